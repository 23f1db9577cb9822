#include "program/process_exit.hpp"

namespace pelox {

namespace {

// Never destroyed: reachable until the end, and freed by nobody.
std::vector<std::vector<nlohmann::json>>& left_values() {
    static auto* values = new std::vector<std::vector<nlohmann::json>>();
    return *values;
}

}  // namespace

void leave_to_process_exit(nlohmann::json&& value) {
    std::vector<nlohmann::json> one;
    one.push_back(std::move(value));
    left_values().push_back(std::move(one));
}

void leave_to_process_exit(std::vector<nlohmann::json>&& values) { left_values().push_back(std::move(values)); }

}  // namespace pelox
