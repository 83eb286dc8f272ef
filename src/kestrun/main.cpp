// kestrun NAME: terminates the current user's processes whose executable name ends with NAME
// (without regard to case). The resume processor's client starts it when a request has timed
// out, to end a server that no longer answers.
#include "platform/processes.h"

#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr,
                     "usage: kestrun NAME\n"
                     "Terminates your processes whose executable name ends with NAME.\n");
        return argc == 2 ? 0 : 2;
    }
    std::string_view name = argv[1];
    // Callers may quote the name as a Windows command line would.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    const int count = gleanwell::KillProcessByName(name);
    std::printf("%d\n", count);
    return 0;
}
