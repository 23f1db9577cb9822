// Reading a YAML stream into JSON values, one per document.
//
// libfyaml parses (see yaml_tree.hpp); this layer decides what the scalars mean. Plain scalars
// follow the YAML 1.2 core schema (null, true/false, decimal, 0o and 0x
// integers, floats, .inf/.nan); everything else, and every quoted scalar, is
// text. Mapping keys must be unique, non-null scalars. Because an alias is a
// shared node, a small text can expand to a huge value: the number of values,
// the bytes of text and the nesting depth produced are capped. The values are
// built and checked as the text is read, so the first fault ends the read:
// the text after it is never parsed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"
#include "yaml_tree.hpp"

namespace pelox {

struct YamlLimits {
    std::size_t max_values = 200'000;        // values produced, over all documents
    std::size_t max_text_bytes = 32u << 20;  // bytes of keys, scalars and explicit tags produced
    YamlReadBounds read = {};                // nesting, the library's memory, line length
};

// One JSON value per document of the stream, in stream order (an empty
// document is null). The error tells text that is not YAML from YAML that
// is refused on purpose (a tag outside the core schema, a null, list or
// mapping key, a duplicate key, a limit).
Result<std::vector<nlohmann::json>, YamlError> yaml_stream_to_json(std::string_view text,
                                                                   const YamlLimits& limits = {});

// The same, with failures as one text: "{label}: {what and where}".
Result<std::vector<nlohmann::json>, std::string> yaml_documents_to_json(std::string_view text, std::string_view label,
                                                                        const YamlLimits& limits = {});

// The JSON value of a plain (unquoted, untagged) scalar under the core schema.
nlohmann::json resolve_plain_scalar(std::string_view text);

}  // namespace pelox
