#include <csignal>

#include "console.hpp"

int main(int, char**) {
    std::signal(SIGPIPE, SIG_IGN);
    pelox::write_stderr("pelox: not yet assembled\n");
    return 2;
}
