// Runs the whole yaml-test-suite, when it is present beside the project,
// through the YAML reader: text that is not YAML is refused, valid YAML is
// never called invalid, and what is read equals the suite's JSON. Valid YAML
// refused on purpose (tags outside the core schema, null or non-scalar keys,
// limits) is listed by reason.
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conformance_suite.hpp"
#include "yaml_library_faults.hpp"
#include "yaml_to_json.hpp"

namespace {

using nlohmann::json;

// The suite's JSON texts, one per document, as one array.
json expected_documents(const std::string& texts) {
    json documents = json::array();
    std::istringstream in(texts);
    while (in >> std::ws, in.peek() != std::char_traits<char>::eof()) {
        json document;
        in >> document;
        documents.push_back(std::move(document));
    }
    return documents;
}

// The reason of a refusal on purpose, without its place and its words.
std::string refusal_reason(const std::string& message) {
    for (const char* reason : {"the tag", "a mapping key must not be null", "a mapping key must be a scalar",
                               "duplicate key", "is not a valid", "nesting", "values", "bytes of text"}) {
        if (message.find(reason) != std::string::npos) return reason;
    }
    return message;
}

TEST(YamlTestSuite, EveryCaseIsReadOrRefusedOnPurpose) {
    const std::optional<json> suite = pelox::testing::conformance_suite_cases("yaml-test-suite.json");
    if (!suite) GTEST_SKIP() << "yaml-test-suite not found";
    const json& cases = *suite;
    ASSERT_FALSE(cases.empty());

    std::size_t wrongly_accepted = 0, wrongly_invalid = 0, misread = 0, read = 0, invalid_refused = 0;
    std::map<std::string, std::vector<std::string>> refused_on_purpose;
    for (const json& c : cases) {
        const std::string id = c.at("id").get<std::string>();
        const std::string yaml = c.at("yaml").get<std::string>();
        SCOPED_TRACE(id + " " + c.at("name").get<std::string>() + "\n" + yaml);
        const auto documents = pelox::yaml_stream_to_json(yaml);
        if (c.value("error", false)) {
            if (documents.ok()) {
                ++wrongly_accepted;
                ADD_FAILURE() << "invalid YAML was accepted as " << json(*documents).dump();
            } else {
                ++invalid_refused;
            }
            continue;
        }
        if (!documents.ok()) {
            if (documents.error().problem == pelox::YamlProblem::Invalid) {
                ++wrongly_invalid;
                ADD_FAILURE() << "valid YAML was called invalid: " << documents.error().message();
            } else {
                refused_on_purpose[refusal_reason(documents.error().what)].push_back(id);
            }
            continue;
        }
        ++read;
        if (c.at("json").is_null()) continue;
        const json expected = expected_documents(c.at("json").get<std::string>());
        const json got(*documents);
        if (got != expected) {
            ++misread;
            ADD_FAILURE() << "read as " << got.dump() << ", the suite says " << expected.dump();
        }
    }
    std::ostringstream summary;
    summary << cases.size() << " cases: " << invalid_refused << " invalid ones refused, " << read << " valid ones read";
    for (const auto& [reason, ids] : refused_on_purpose) {
        summary << "\n  refused on purpose (" << reason << "): " << ids.size() << ":";
        for (const auto& id : ids) summary << ' ' << id;
    }
    std::printf("%s\n", summary.str().c_str());
    EXPECT_EQ(wrongly_accepted, 0u);
    EXPECT_EQ(wrongly_invalid, 0u);
    EXPECT_EQ(misread, 0u);
}

// Each allocation of the YAML library is made to fail in turn, alone or with
// all those after it, each time in a read of its own: the read is refused
// for the library's memory (even where the library got past the failure),
// unless a fault of the text came first, and it never crashes or leaks
// (the tests run under the sanitizers).
TEST(YamlTestSuite, EachFailedAllocationOfTheLibraryRefusesTheRead) {
    const std::optional<json> cases = pelox::testing::conformance_suite_cases("yaml-test-suite.json");
    if (!cases) GTEST_SKIP() << "yaml-test-suite not found";
    std::size_t reads = 0;
    for (const json& c : *cases) {
        const std::string yaml = c.at("yaml").get<std::string>();
        SCOPED_TRACE(c.at("id").get<std::string>() + "\n" + yaml);
        const auto [whole, allocations] = pelox::testing::read_counting_library_allocations(yaml);
        for (const bool later_ones_too : {false, true}) {
            for (std::size_t failing = 0; failing < allocations; ++failing) {
                const pelox::YamlLibraryAllocationFaults faults(
                    [&](std::size_t index) { return index == failing || (later_ones_too && index > failing); });
                const auto read = pelox::yaml_stream_to_json(yaml);
                ++reads;
                ASSERT_FALSE(read.ok()) << "allocation " << failing << " failed unseen";
                if (!whole.ok() && read.error().message() == whole.error().message()) continue;
                EXPECT_TRUE(pelox::testing::refused_for_library_memory(read.error()))
                    << "allocation " << failing << ": " << read.error().message();
            }
        }
    }
    std::printf("%zu reads with a failed allocation\n", reads);
}

}  // namespace
