// Reads of YAML with the YAML library's allocations counted, for the tests
// that then make them fail.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "yaml_library_memory.hpp"
#include "yaml_to_json.hpp"

namespace pelox::testing {

struct CountedRead {
    Result<std::vector<nlohmann::json>, YamlError> documents;
    std::size_t allocations = 0;  // those the library made under the cap, each one a place a failure can go
};

inline CountedRead read_counting_library_allocations(std::string_view text) {
    std::size_t allocations = 0;
    const YamlLibraryAllocationFaults counted([&](std::size_t) {
        ++allocations;
        return false;
    });
    auto documents = yaml_stream_to_json(text);
    return CountedRead{std::move(documents), allocations};
}

// Whether a read was refused because the library would hold more than its
// memory allows (or an allocation of it failed).
inline bool refused_for_library_memory(const YamlError& error) {
    return error.problem == YamlProblem::Refused &&
           error.what.starts_with("reading on from here takes the YAML library more than");
}

}  // namespace pelox::testing
