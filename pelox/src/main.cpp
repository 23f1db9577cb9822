#include <csignal>
#include <string>
#include <vector>

#include "program/program.hpp"

int main(int argc, char** argv) {
    // A closed pipe on stdout must end the program normally, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return pelox::pelox_main(args);
}
