/*
 * Parses the output-format option and prints kind records as a table, wide table, JSON, YAML,
 * names, or the text of a JSONPath query. render_objects is the single renderer: it writes into a
 * PrintedText whose `flush` hook, when print_final_records sets it, sends each piece of about a
 * megabyte to standard output as it gathers. render_records leaves the hook empty and returns the
 * whole text. Lists are written object by object as the text of a List document rather than by
 * building that document. "No ... found." goes to `err`, apart from `out`.
 */
#include "output/printers.hpp"

#include <fmt/format.h>

#include <functional>

#include "json_access.hpp"
#include "jsonpath.hpp"
#include "kind_object_list.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/kind_tables.hpp"
#include "output/yaml_writer.hpp"
#include "program/process_exit.hpp"
#include "text_ascii.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

constexpr std::string_view kJsonPathPrefix = "jsonpath=";

CliError unknown_output_format(std::string_view text) {
    return cli_error_usage(
        fmt::format("unknown output format '{}': use table, wide, json, yaml, name or jsonpath=<expr>", text));
}

std::string node_text(const nlohmann::json& node) {
    // Strings print without quotes; anything else prints as compact JSON: "a" gives a, and {"x":1}
    // gives {"x":1}.
    if (node.is_string()) return node.get<std::string>();
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CliResult<OutputFormat> parse_output_format(const std::optional<std::string>& text) {
    // An absent option yields a default-constructed OutputFormat.
    if (!text) return OutputFormat{};
    static constexpr std::pair<std::string_view, OutputFormatKind> kWords[] = {
        {"table", OutputFormatKind::Table}, {"wide", OutputFormatKind::Wide}, {"json", OutputFormatKind::Json},
        {"yaml", OutputFormatKind::Yaml},   {"name", OutputFormatKind::Name},
    };
    // Matching is exact and case-sensitive.
    for (const auto& [word, kind] : kWords)
        if (*text == word) return OutputFormat{kind, {}};
    const std::string_view view(*text);
    if (view.starts_with(kJsonPathPrefix)) {
        const std::string_view expression = view.substr(kJsonPathPrefix.size());
        // "jsonpath=" followed only by blank text falls through to the unknown-format error. A
        // valid expression is compiled here once and kept in `query`.
        if (!trim_unicode(expression).empty()) {
            OutputFormat format = OutputFormat::jsonpath(std::string(expression));
            format.query = PELOX_TRY(compile_jsonpath_expression(expression));
            return format;
        }
    }
    return Err{unknown_output_format(view)};
}

std::string record_display_name(const KindRow& row, const nlohmann::json& object) {
    const std::string& kind_name = row.kind->name;
    const std::string kind = ascii_lower(kind_name);
    // A record without a name still prints as "kind/".
    const std::string name(json_path_str(object, "metadata.name").value_or(std::string_view()));
    // A Target with a facet prints as "target/<facet>/<name>".
    if (kind_name == "Target") {
        if (const auto facet = json_path_str(object, "metadata.facet"))
            return fmt::format("{}/{}/{}\n", kind, *facet, name);
    }
    return fmt::format("{}/{}\n", kind, name);
}

std::string normalise_jsonpath_expression(std::string_view expression) {
    std::string_view text = trim_unicode(expression);
    // "{.metadata.name}" becomes ".metadata.name" and then "$.metadata.name". "items[0]" becomes
    // "$.items[0]", and "$.x" is kept as it is.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = trim_unicode(text.substr(1, text.size() - 2));
    else
        text = trim_unicode(text);
    if (text.starts_with('$')) return std::string(text);
    if (text.starts_with('.') || text.starts_with('[')) return fmt::format("${}", text);
    return fmt::format("$.{}", text);
}

CliResult<JsonPathQuery> compile_jsonpath_expression(std::string_view expression) {
    auto query = jsonpath_parse(normalise_jsonpath_expression(expression));
    // The message quotes the expression as the user gave it, not the normalised form.
    if (!query.ok()) return Err{cli_error_usage(fmt::format("invalid jsonpath '{}': {}", expression, query.error()))};
    return std::move(query).value();
}

std::string jsonpath_query_text(const JsonPathQuery& query, const nlohmann::json& document) {
    std::string out;
    bool first = true;
    // Matches are joined by single spaces with no trailing newline; no match gives empty text.
    for (const nlohmann::json* node : jsonpath_evaluate(query, document)) {
        if (!first) out += ' ';
        first = false;
        out += node_text(*node);
    }
    return out;
}

CliResult<std::string> jsonpath_output_text(std::string_view expression, const nlohmann::json& document) {
    const JsonPathQuery query = PELOX_TRY(compile_jsonpath_expression(expression));
    return jsonpath_query_text(query, document);
}

namespace {

// How much printed text gathers before it is written out.
constexpr std::size_t kWrittenPiece = std::size_t{1} << 20;

// Where printed text goes: kept whole in `out`, or, when `flush` is set,
// handed to it whenever a piece has gathered (and at the end).
struct PrintedText {
    std::string out;
    std::string err;
    std::function<void(std::string&)> flush;

    void gathered() {
        // A piece is handed over only once at least kWrittenPiece bytes have gathered. The hook
        // must empty `out`, or every later call would flush again.
        if (flush && out.size() >= kWrittenPiece) flush(out);
    }
};

// The document of a List of the objects, for queries that look at it whole.
nlohmann::json list_document(nlohmann::json::array_t items) {
    return nlohmann::json{{"apiVersion", "v1"}, {"items", std::move(items)}, {"kind", "List"}};
}

void append_json_text(std::string& out, const nlohmann::json& value, unsigned int indent) {
    // The library's serializer appends straight into `out` with pretty printing, non-ASCII kept,
    // an indent step of 2 and a starting indent of 4. This puts each object at the depth it would
    // have under "items" in json_text of the whole List.
    nlohmann::detail::serializer<nlohmann::json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                            nlohmann::json::error_handler_t::replace);
    serializer.dump(value, true, false, 2, indent);
}

// json_text of the List document, one object at a time.
void write_json_list(PrintedText& text, const KindObjectList& objects) {
    if (objects.empty()) {
        text.out += "{\n  \"apiVersion\": \"v1\",\n  \"items\": [],\n  \"kind\": \"List\"\n}\n";
        return;
    }
    text.out += "{\n  \"apiVersion\": \"v1\",\n  \"items\": [\n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        text.out += "    ";
        append_json_text(text.out, objects.at(i), 4);
        // Every item except the last is followed by a comma.
        text.out += i + 1 < objects.size() ? ",\n" : "\n";
        text.gathered();
    }
    text.out += "  ],\n  \"kind\": \"List\"\n}\n";
}

// yaml_text of the List document, one object at a time.
void write_yaml_list(PrintedText& text, const KindObjectList& objects) {
    if (objects.empty()) {
        text.out += "apiVersion: v1\nitems: []\nkind: List\n";
        return;
    }
    text.out += "apiVersion: v1\nitems:\n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        append_yaml_list_item(text.out, objects.at(i), 2);
        text.gathered();
    }
    text.out += "kind: List\n";
}

void append_query_nodes(std::string& out, bool& first, const JsonPathQuery& query, const nlohmann::json& document) {
    for (const nlohmann::json* node : jsonpath_evaluate(query, document)) {
        if (!first) out += ' ';
        first = false;
        out += node_text(*node);
    }
}

// jsonpath_query_text of the document: over a List one object at a time when
// the query allows it, else over the whole document.
void write_query_text(PrintedText& text, const JsonPathQuery& query, const KindObjectList& objects, bool single) {
    bool first = true;
    // A single request that yields exactly one object runs the query on the object itself, not on
    // a List around it.
    if (single && objects.size() == 1) {
        append_query_nodes(text.out, first, query, objects.at(0));
    } else if (jsonpath_splits_over_member_items(query, "items")) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            nlohmann::json::array_t one;
            one.push_back(objects.at(i));
            append_query_nodes(text.out, first, query, list_document(std::move(one)));
            text.gathered();
        }
    } else {
        nlohmann::json::array_t items;
        items.reserve(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) items.push_back(objects.at(i));
        nlohmann::json document = list_document(std::move(items));
        append_query_nodes(text.out, first, query, document);
        leave_to_process_exit(std::move(document));
    }
}

void write_names(PrintedText& text, const KindRow& row, const KindObjectList& objects) {
    // Most kinds' lines need only the name, which the list keeps beside each
    // object; targets also name their facet.
    const bool by_key = objects.key_path() == "metadata.name" && row.kind->name != "Target";
    const std::string prefix = ascii_lower(row.kind->name) + "/";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (by_key) {
            text.out += prefix;
            text.out += objects.key_text(i);
            text.out += '\n';
        } else {
            text.out += record_display_name(row, objects.at(i));
        }
        text.gathered();
    }
}

CliStatus render_objects(PrintedText& text, const KindRow& row, const KindObjectList& objects,
                         const OutputFormat& format, bool single, std::int64_t now) {
    // The only failure comes first, before any text.
    std::optional<JsonPathQuery> compiled;
    // A JSONPath format built without a compiled query is compiled here, before any text is
    // produced.
    if (format.kind == OutputFormatKind::JsonPath && !format.query)
        compiled = PELOX_TRY(compile_jsonpath_expression(format.expression));
    switch (format.kind) {
        case OutputFormatKind::Table:
        case OutputFormatKind::Wide: {
            if (objects.empty()) {
                // An empty table writes only this message, to `err`, and leaves `out` empty.
                text.err = fmt::format("No {} found.\n", row.plural);
                break;
            }
            KindTable table(row.columns, format.kind == OutputFormatKind::Wide, now);
            table.reserve(objects.size());
            for (std::size_t i = 0; i < objects.size(); ++i) table.add(objects.at(i));
            // The table writes into text.out, so the callback ignores its argument and lets
            // `gathered` decide whether to flush.
            table.write(text.out, [&text](std::string&) { text.gathered(); });
            break;
        }
        case OutputFormatKind::Json:
            // With `single` and one object, the object itself is printed. Zero or several objects
            // print a List even when `single` is set.
            if (single && objects.size() == 1)
                text.out = json_text(objects.at(0));
            else
                write_json_list(text, objects);
            break;
        case OutputFormatKind::Yaml:
            if (single && objects.size() == 1)
                text.out = yaml_text(objects.at(0));
            else
                write_yaml_list(text, objects);
            break;
        case OutputFormatKind::JsonPath:
            write_query_text(text, format.query ? *format.query : *compiled, objects, single);
            break;
        case OutputFormatKind::Name: write_names(text, row, objects); break;
    }
    return {};
}

// Only table cells show ages, so the clock is read only for table and wide output; other formats
// get 0.
std::int64_t now_for(const OutputFormat& format) {
    const bool table = format.kind == OutputFormatKind::Table || format.kind == OutputFormatKind::Wide;
    return table ? clock_now().seconds : 0;
}

}  // namespace

CliResult<PrintedRecords> render_records(const KindRow& row, std::span<const nlohmann::json> objects,
                                         const OutputFormat& format, bool single, std::int64_t now) {
    PrintedText text;
    PELOX_TRY_VOID(render_objects(text, row, KindObjectList(objects), format, single, now));
    return PrintedRecords{std::move(text.out), std::move(text.err)};
}

CliStatus print_records(const KindRow& row, std::span<const nlohmann::json> objects, const OutputFormat& format,
                        bool single) {
    return print_final_records(row, KindObjectList(objects), format, single);
}

CliStatus print_final_records(const KindRow& row, const KindObjectList& objects, const OutputFormat& format,
                              bool single) {
    PrintedText text;
    // Writing and then clearing keeps each flushed piece from being written twice.
    text.flush = [](std::string& out) {
        write_stdout(out);
        out.clear();
    };
    PELOX_TRY_VOID(render_objects(text, row, objects, format, single, now_for(format)));
    // Error text is written before the remaining output. Pieces flushed earlier may already be on
    // standard output by then.
    if (!text.err.empty()) write_stderr(text.err);
    if (!text.out.empty()) write_stdout(text.out);
    return {};
}

}  // namespace pelox
