#include "output/printers.hpp"

#include <fmt/format.h>

#include "output/clock.hpp"
#include "output/console.hpp"
#include "jsonpath.hpp"
#include "output/kind_tables.hpp"
#include "json_access.hpp"
#include "program/process_exit.hpp"
#include "text_ascii.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

constexpr std::string_view kJsonPathPrefix = "jsonpath=";

CliError unknown_output_format(std::string_view text) {
    return cli_error_usage(fmt::format(
        "unknown output format '{}': use table, wide, json, yaml, name or jsonpath=<expr>", text));
}

// The document the json, yaml and jsonpath formats print: the object itself
// when exactly one was named and found, else a List of them all. With
// `owned` (the vector `objects` views) the objects are moved in, not copied.
nlohmann::json records_document(std::span<const nlohmann::json> objects, std::vector<nlohmann::json>* owned,
                                bool single) {
    if (single && objects.size() == 1) return owned ? std::move(owned->front()) : objects.front();
    nlohmann::json items = nlohmann::json::array();
    items.get_ref<nlohmann::json::array_t&>().reserve(objects.size());
    if (owned) {
        for (auto& object : *owned) items.push_back(std::move(object));
    } else {
        for (const auto& object : objects) items.push_back(object);
    }
    return nlohmann::json{{"apiVersion", "v1"}, {"items", std::move(items)}, {"kind", "List"}};
}

std::string node_text(const nlohmann::json& node) {
    if (node.is_string()) return node.get<std::string>();
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CliResult<OutputFormat> parse_output_format(const std::optional<std::string>& text) {
    if (!text) return OutputFormat{};
    static constexpr std::pair<std::string_view, OutputFormatKind> kWords[] = {
        {"table", OutputFormatKind::Table}, {"wide", OutputFormatKind::Wide},
        {"json", OutputFormatKind::Json},   {"yaml", OutputFormatKind::Yaml},
        {"name", OutputFormatKind::Name},
    };
    for (const auto& [word, kind] : kWords)
        if (*text == word) return OutputFormat{kind, {}};
    const std::string_view view(*text);
    if (view.starts_with(kJsonPathPrefix)) {
        const std::string_view expression = view.substr(kJsonPathPrefix.size());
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
    const std::string name(json_path_str(object, "metadata.name").value_or(std::string_view()));
    if (kind_name == "Target") {
        if (const auto facet = json_path_str(object, "metadata.facet"))
            return fmt::format("{}/{}/{}\n", kind, *facet, name);
    }
    return fmt::format("{}/{}\n", kind, name);
}

std::string normalise_jsonpath_expression(std::string_view expression) {
    std::string_view text = trim_unicode(expression);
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
    if (!query.ok())
        return Err{cli_error_usage(fmt::format("invalid jsonpath '{}': {}", expression, query.error()))};
    return std::move(query).value();
}

std::string jsonpath_query_text(const JsonPathQuery& query, const nlohmann::json& document) {
    std::string out;
    bool first = true;
    for (const nlohmann::json* node : jsonpath_evaluate(query, document)) {
        if (!first) out += ' ';
        first = false;
        out += node_text(*node);
    }
    return out;
}

CliResult<std::string> jsonpath_output_text(std::string_view expression,
                                            const nlohmann::json& document) {
    const JsonPathQuery query = PELOX_TRY(compile_jsonpath_expression(expression));
    return jsonpath_query_text(query, document);
}

namespace {

// render_records; with `owned`, the objects are moved into the document and
// the document is left to the process exit.
CliResult<PrintedRecords> render_objects(const KindRow& row, std::span<const nlohmann::json> objects,
                                         std::vector<nlohmann::json>* owned, const OutputFormat& format, bool single,
                                         std::int64_t now) {
    PrintedRecords printed;
    switch (format.kind) {
    case OutputFormatKind::Table:
    case OutputFormatKind::Wide:
        if (objects.empty())
            printed.err = fmt::format("No {} found.\n", row.plural);
        else
            printed.out = print_kind_table(row.columns, objects,
                                           format.kind == OutputFormatKind::Wide, now);
        break;
    case OutputFormatKind::Json:
    case OutputFormatKind::Yaml:
    case OutputFormatKind::JsonPath: {
        nlohmann::json document = records_document(objects, owned, single);
        if (format.kind == OutputFormatKind::JsonPath)
            printed.out = format.query ? jsonpath_query_text(*format.query, document)
                                       : PELOX_TRY(jsonpath_output_text(format.expression, document));
        else
            printed.out = PELOX_TRY(render_json_or_yaml(document, format.kind == OutputFormatKind::Yaml));
        if (owned) leave_to_process_exit(std::move(document));
        break;
    }
    case OutputFormatKind::Name:
        for (const auto& object : objects) printed.out += record_display_name(row, object);
        break;
    }
    return printed;
}

CliStatus write_printed(const CliResult<PrintedRecords>& printed) {
    if (!printed.ok()) return Err{printed.error()};
    if (!printed->err.empty()) write_stderr(printed->err);
    if (!printed->out.empty()) write_stdout(printed->out);
    return {};
}

std::int64_t now_for(const OutputFormat& format) {
    const bool table = format.kind == OutputFormatKind::Table || format.kind == OutputFormatKind::Wide;
    return table ? clock_now().seconds : 0;
}

}  // namespace

CliResult<PrintedRecords> render_records(const KindRow& row, std::span<const nlohmann::json> objects,
                                         const OutputFormat& format, bool single, std::int64_t now) {
    return render_objects(row, objects, nullptr, format, single, now);
}

CliStatus print_records(const KindRow& row, std::span<const nlohmann::json> objects,
                        const OutputFormat& format, bool single) {
    return write_printed(render_objects(row, objects, nullptr, format, single, now_for(format)));
}

CliStatus print_final_records(const KindRow& row, std::vector<nlohmann::json>&& objects, const OutputFormat& format,
                              bool single) {
    auto printed = render_objects(row, objects, &objects, format, single, now_for(format));
    leave_to_process_exit(std::move(objects));
    return write_printed(printed);
}

}  // namespace pelox
