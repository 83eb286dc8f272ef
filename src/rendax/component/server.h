// The server face of rendax: serves ProcessResume instances over the protocol (protocol.h),
// reading requests from `input` and writing replies and events to `output`, one request at a
// time, until the input ends or its framing breaks.
#pragma once

namespace gleanwell::rendax {

// Returns the process exit code: 0 when the input ended, 1 when the framing broke or the
// output failed.
int Serve(int input, int output);

}  // namespace gleanwell::rendax
