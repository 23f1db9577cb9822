// The YAML that the program wrote, read back by our own reader.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "yaml_to_json.hpp"

namespace pelox::testing {

// The one document of the text; a test failure, and null, when the text is
// not exactly one YAML document.
inline nlohmann::json single_yaml_document(const std::string& text) {
    const auto documents = yaml_stream_to_json(text);
    EXPECT_TRUE(documents.ok() && documents->size() == 1u) << text;
    return documents.ok() && documents->size() == 1u ? documents->front() : nlohmann::json();
}

}  // namespace pelox::testing
