// What the HTTP layer reports when a request got no usable answer.
#pragma once

#include <string>
#include <vector>

namespace pelox {

struct TransportFailure {
    bool timed_out = false;       // a connect or overall time limit, or an I/O time-out
    bool connect_failed = false;  // no connection to the server was established
    // Descriptions of the failure, outermost first; the last is the root cause.
    std::vector<std::string> causes;
    bool answer_too_large = false;  // the answer grew past kMaxAnswerBytes; never retried
};

}  // namespace pelox
