// Waiting on the program's single thread without freezing it.
#pragma once

namespace gleanwell {

// Waits `seconds` (nothing when it is zero or less). With `pumpEvents` the thread's event loop
// runs meanwhile, so window handlers, timers and the resume processor's events are delivered;
// the wait sleeps between events instead of spinning. Elapsed time is measured on a monotonic
// clock, so a wait across midnight or a clock change still ends on time.
void WaitSeconds(float seconds, bool pumpEvents);

}  // namespace gleanwell
