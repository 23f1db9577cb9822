// The six output formats of every command that prints kind objects (table,
// wide, json, yaml, name, jsonpath=EXPR) and the printer of a list of kind
// objects in one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "jsonpath.hpp"
#include "kind_object_list.hpp"
#include "kinds_table.hpp"

namespace pelox {

enum class OutputFormatKind : std::uint8_t {
    Table = 0,
    Wide = 1,
    Json = 2,
    Yaml = 3,
    Name = 4,
    JsonPath = 5,
};

// An output format; `expression` is the text after "jsonpath=" for JsonPath
// and empty for every other kind. `query` is that expression compiled, set by
// parse_output_format so that a bad expression fails before any work is done;
// a format built by hand without it is compiled when it prints.
struct OutputFormat {
    OutputFormatKind kind = OutputFormatKind::Table;
    std::string expression;
    std::optional<JsonPathQuery> query;

    OutputFormat() = default;
    OutputFormat(OutputFormatKind kind_, std::string expression_ = {})
        : kind(kind_), expression(std::move(expression_)) {}

    static OutputFormat jsonpath(std::string expression) {
        return OutputFormat{OutputFormatKind::JsonPath, std::move(expression)};
    }

    // Equal kinds, and for JsonPath byte-equal expressions.
    friend bool operator==(const OutputFormat& a, const OutputFormat& b) {
        if (a.kind != b.kind) return false;
        return a.kind != OutputFormatKind::JsonPath || a.expression == b.expression;
    }
};

// The `-o` text as given (none: Table). "table", "wide", "json", "yaml" and
// "name" exactly, or "jsonpath=" with a non-blank expression kept as given
// and compiled at once. Anything else is the usage error "unknown output
// format '{}': ..."; an expression that does not compile is the usage error
// of compile_jsonpath_expression.
CliResult<OutputFormat> parse_output_format(const std::optional<std::string>& text);

// The name line of an object, ending in "\n": "facet/web",
// "target/shop-api/staging", "build/1187".
std::string record_display_name(const KindRow& row, const nlohmann::json& object);

// What the printer writes: `out` for standard output, `err` for standard
// error (only the empty-table notice).
struct PrintedRecords {
    std::string out;
    std::string err;
};

// The whole output of print_records without writing it; `now` (seconds since
// the epoch) measures the ages of the table formats.
CliResult<PrintedRecords> render_records(const KindRow& row, std::span<const nlohmann::json> objects,
                                         const OutputFormat& format, bool single, std::int64_t now);

// Prints the objects in the format: a table (or "No {} found." on standard
// error when there are none), JSON or YAML of the document, name lines, or
// the values a JSONPath query selects. The document is the object itself
// when `single` is set and there is exactly one, else a List of them all.
// Fails only on an invalid JSONPath expression (exit 2) or a rendering
// failure (exit 1); nothing is written then.
CliStatus print_records(const KindRow& row, std::span<const nlohmann::json> objects, const OutputFormat& format,
                        bool single);
// print_records for a listing held compactly. Long outputs are written
// piece by piece as they are made.
CliStatus print_final_records(const KindRow& row, const KindObjectList& objects, const OutputFormat& format,
                              bool single);

// The JSONPath query that a `jsonpath=` expression stands for: trimmed, one
// pair of enclosing braces removed, trimmed again, and "$" or "$." put in
// front unless it starts with "$" ("{.items[0]}" is "$.items[0]",
// "metadata.name" is "$.metadata.name").
std::string normalise_jsonpath_expression(std::string_view expression);

// The query of a `jsonpath=` expression (normalised first). One that does
// not parse is the usage error "invalid jsonpath '{}': {}" naming the
// expression as given.
CliResult<JsonPathQuery> compile_jsonpath_expression(std::string_view expression);

// The values that the query selects in the document, each string without
// quotes and every other value as compact JSON, joined with single blanks and
// with no newline at the end.
std::string jsonpath_query_text(const JsonPathQuery& query, const nlohmann::json& document);

// compile_jsonpath_expression, then jsonpath_query_text.
CliResult<std::string> jsonpath_output_text(std::string_view expression, const nlohmann::json& document);

}  // namespace pelox
