/*
 * Tests the output layer. parse_output_format turns a format text into an OutputFormat and
 * compiles a JSONPath expression at that point. render_records renders a kind's records in that
 * format into separate out and err texts, and print_records is checked to fail with the same
 * message. JSON and YAML wrap zero or several records in a List document with apiVersion v1, while
 * `single` with exactly one record prints that object itself. Name lines, tables and the
 * empty-result notice depend on the kind row. JSONPath runs against the List document, and its
 * output is compared with a query over the whole document built at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinds_table.hpp"
#include "output/printers.hpp"

using namespace pelox;
using nlohmann::json;

namespace {

constexpr std::int64_t kNow = 1740830400;  // 2025-03-01T12:00:00Z
// The message for an unknown format; replace_braces puts the rejected text in place of "{}".
constexpr const char* kUnknownFormat =
    "unknown output format '{}': use table, wide, json, yaml, name or jsonpath=<expr>";

// Same lookup as in kind_tables_test: an unknown word is reported as a failure that names it.
const KindRow& row(std::string_view word) {
    const KindRow* found = find_kind_row(word);
    EXPECT_NE(found, nullptr) << word;
    return *found;
}

json facet(const char* name, const char* version) {
    return json{{"apiVersion", "apps.nortavel.dev/v1alpha1"},
                {"kind", "Facet"},
                {"metadata", {{"name", name}, {"uid", std::string("uid-") + name}}},
                {"spec", {{"type", "docker"}, {"version", version}}}};
}

std::vector<json> three_facets() { return {facet("web", "1.0.0"), facet("api", "2.1.0"), facet("worker", "0.3.0")}; }

// Renders with the fixed kNow. On error the failure is recorded with its message and an empty
// PrintedRecords is returned, so the following comparisons fail rather than read an error value.
PrintedRecords render(const KindRow& kind_row, const std::vector<json>& objects, const OutputFormat& format,
                      bool single) {
    auto printed = render_records(kind_row, objects, format, single, kNow);
    EXPECT_TRUE(printed.ok()) << (printed.ok() ? "" : printed.error().message);
    return printed.ok() ? *printed : PrintedRecords{};
}

// Always uses the facets row. single defaults to false, so the objects are wrapped in a List
// before the query runs.
std::string jsonpath_out(const std::string& expression, const std::vector<json>& objects, bool single = false) {
    return render(row("facets"), objects, OutputFormat::jsonpath(expression), single).out;
}

// Replaces only the first "{}", which is the only one in kUnknownFormat.
std::string replace_braces(std::string templ, const std::string& text) {
    templ.replace(templ.find("{}"), 2, text);
    return templ;
}

}  // namespace

// No text at all (nullopt) means Table. Kinds other than JsonPath carry an empty expression and no
// compiled query.
TEST(ParseOutputFormat, AcceptedTexts) {
    using K = OutputFormatKind;
    const struct {
        std::optional<std::string> text;
        OutputFormat format;
    } cases[] = {
        {std::nullopt, {K::Table, ""}},
        {"table", {K::Table, ""}},
        {"wide", {K::Wide, ""}},
        {"json", {K::Json, ""}},
        {"yaml", {K::Yaml, ""}},
        {"name", {K::Name, ""}},
        {"jsonpath={.kind}", OutputFormat::jsonpath("{.kind}")},
        // The expression is kept exactly as given, blanks included.
        {"jsonpath= {.kind}", OutputFormat::jsonpath(" {.kind}")},
        {"jsonpath=$.items[0]", OutputFormat::jsonpath("$.items[0]")},
    };
    for (const auto& c : cases) {
        auto parsed = parse_output_format(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text.value_or("<none>");
        EXPECT_EQ(*parsed, c.format) << c.text.value_or("<none>");
        EXPECT_EQ(parsed->expression, c.format.expression);
        // A JSONPath expression is compiled as it is parsed.
        EXPECT_EQ(parsed->query.has_value(), parsed->kind == K::JsonPath);
    }
}

// Each bad expression fails while parsing, as a Usage error that starts with the expression as
// given and goes on to the compiler's reason. "jsonpath=x" becomes an expression that itself
// starts with "jsonpath=", and "{}" fails because it normalises to "$." (see
// NormaliseJsonPathExpression).
TEST(ParseOutputFormat, AnExpressionThatDoesNotCompileFailsAtOnce) {
    for (const std::string expression : {"{.kind", "jsonpath=x", " {.items[}", "{.items[?@.a==]}", "{}"}) {
        auto parsed = parse_output_format("jsonpath=" + expression);
        ASSERT_FALSE(parsed.ok()) << expression;
        const std::string prefix = "invalid jsonpath '" + expression + "': ";
        EXPECT_TRUE(parsed.error().message.starts_with(prefix)) << parsed.error().message;
        EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
    }
}

// Matching is exact and case-sensitive, with no trimming and no aliases such as "yml". A JSONPath
// whose expression is empty or only blanks counts as an unknown format rather than an invalid
// expression, and no hint is attached.
TEST(ParseOutputFormat, RejectedTextsAreUsageErrors) {
    for (const std::string text :
         {"", "yml", "JSON", " json", "json ", "Table", "jsonpath", "jsonpath=", "jsonpath=   ", "jsonpath=\t\n",
          "jsonpath:{.a}", "JSONPATH={.a}", "custom-columns=NAME:.metadata.name"}) {
        auto parsed = parse_output_format(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().message, replace_braces(kUnknownFormat, text));
        EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
        EXPECT_FALSE(parsed.error().hint.has_value());
    }
}

// Equality compares the kind and, for JSONPath, the exact expression text. One trailing blank
// makes two formats unequal, and Table never equals a JSONPath whose text is "table".
TEST(OutputFormatEquality, JsonPathComparesExpressions) {
    EXPECT_EQ(OutputFormat::jsonpath("{.a}"), OutputFormat::jsonpath("{.a}"));
    EXPECT_FALSE(OutputFormat::jsonpath("{.a}") == OutputFormat::jsonpath("{.a} "));
    EXPECT_FALSE(OutputFormat{OutputFormatKind::Json} == OutputFormat{OutputFormatKind::Yaml});
    EXPECT_FALSE(OutputFormat{OutputFormatKind::Table} == OutputFormat::jsonpath("table"));
}

TEST(PrintRecords, JsonDocuments) {
    const KindRow& facets = row("facets");
    const OutputFormat json_format{OutputFormatKind::Json};
    const std::vector<json> one{facet("web", "1.0.0")};

    // One object named and found: the object itself.
    EXPECT_EQ(json::parse(render(facets, one, json_format, true).out), one.front());

    // Not named: a List with one item, keys apiVersion, items, kind.
    const std::string list = render(facets, one, json_format, false).out;
    // The List is printed with two-space indentation, its keys in sorted order apiVersion, items,
    // kind, and a final newline.
    EXPECT_TRUE(list.starts_with("{\n  \"apiVersion\": \"v1\",\n  \"items\": [\n    {\n")) << list;
    EXPECT_EQ(json::parse(list), (json{{"apiVersion", "v1"}, {"items", one}, {"kind", "List"}}));
    EXPECT_TRUE(list.ends_with("  ],\n  \"kind\": \"List\"\n}\n"));

    // Several objects with `single`, and none at all: Lists too.
    EXPECT_EQ(json::parse(render(facets, three_facets(), json_format, true).out)["items"].size(), 3u);
    // With no records, even `single` gives an empty List. err stays empty because JSON output
    // carries no "No … found." notice, unlike tables.
    const PrintedRecords empty = render(facets, {}, json_format, true);
    EXPECT_EQ(empty.out, "{\n  \"apiVersion\": \"v1\",\n  \"items\": [],\n  \"kind\": \"List\"\n}\n");
    EXPECT_EQ(empty.err, "");
}

// YAML sorts keys and quotes a string that would read as a number, such as '1187'. List items are
// indented under items with "  - ", and an empty list is written inline as [].
TEST(PrintRecords, YamlDocuments) {
    const KindRow& builds = row("builds");
    const OutputFormat yaml{OutputFormatKind::Yaml};
    const json build = {{"kind", "Build"}, {"metadata", {{"name", "1187"}, {"facet", "web"}}}};
    EXPECT_EQ(render(builds, {build}, yaml, true).out,
              "kind: Build\n"
              "metadata:\n"
              "  facet: web\n"
              "  name: '1187'\n");
    EXPECT_EQ(render(builds, {build}, yaml, false).out,
              "apiVersion: v1\n"
              "items:\n"
              "  - kind: Build\n"
              "    metadata:\n"
              "      facet: web\n"
              "      name: '1187'\n"
              "kind: List\n");
    EXPECT_EQ(render(builds, {}, yaml, false).out, "apiVersion: v1\nitems: []\nkind: List\n");
}

// A name line is the row's singular word, then "facet/" when metadata.facet is a string, then the
// name. A facet that is not a string is skipped, and a name that is not a string leaves nothing
// after the slash. Words such as "docker" and "wp" resolve to facet rows, and "vms" and
// "smarthosts" resolve to contract rows.
TEST(PrintRecords, NameLines) {
    const OutputFormat name{OutputFormatKind::Name};
    const json staging = {{"metadata", {{"name", "staging"}, {"facet", "shop-api"}}}};
    const json bare_target = {{"metadata", {{"name", "staging"}}}};
    const json odd_facet = {{"metadata", {{"name", "staging"}, {"facet", 7}}}};
    EXPECT_EQ(render(row("targets"), {staging, bare_target, odd_facet}, name, false).out,
              "target/shop-api/staging\ntarget/staging\ntarget/staging\n");

    const struct {
        const char* word;
        json object;
        const char* line;
    } cases[] = {
        {"facets", facet("web", "1"), "facet/web\n"},
        {"docker", facet("web", "1"), "facet/web\n"},
        {"wp", facet("blog", "1"), "facet/blog\n"},
        {"vms", {{"metadata", {{"name", "db-1"}}}}, "contract/db-1\n"},
        {"smarthosts", {{"metadata", {{"name", "mx"}}}}, "contract/mx\n"},
        {"builds", {{"metadata", {{"name", "1187"}, {"facet", "web"}}}}, "build/1187\n"},
        {"secrets", {{"metadata", {{"name", "db-password"}}}}, "secret/db-password\n"},
        {"environments", {{"metadata", {{"name", 12}}}}, "environment/\n"},
        {"releases", json::object(), "release/\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(record_display_name(row(c.word), c.object), c.line) << c.word;

    // With no records the name format writes nothing to either stream.
    const PrintedRecords none = render(row("builds"), {}, name, false);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
}

// Table and wide output with no records write nothing to out and "No <plural> found." to err,
// taking the plural from the row's word.
TEST(PrintRecords, TablesAndTheEmptyNotice) {
    const PrintedRecords empty = render(row("builds"), {}, OutputFormat{OutputFormatKind::Table}, false);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "No builds found.\n");
    EXPECT_EQ(render(row("vms"), {}, OutputFormat{OutputFormatKind::Wide}, false).err, "No vms found.\n");

    json web = facet("web", "1.0.0");
    web["metadata"]["creationTimestamp"] = "2025-03-01T11:58:30Z";
    web["spec"]["defaultPlatforms"] = {"linux/amd64"};
    EXPECT_EQ(render(row("facets"), {web}, OutputFormat{OutputFormatKind::Table}, true).out,
              "NAME   UID       TYPE     STATUS   VERSION   AGE\n"
              "web    uid-web   docker   <none>   1.0.0     1m\n");
    EXPECT_EQ(render(row("facets"), {web}, OutputFormat{OutputFormatKind::Wide}, true).out,
              "NAME   UID       TYPE     STATUS   VERSION   AGE   PLATFORMS     IMAGES/APPS\n"
              "web    uid-web   docker   <none>   1.0.0     1m    linux/amd64   <none>\n");
}

// Queries run against the List document. Several results are joined with one blank and get no
// trailing newline, and objects print as compact JSON. Outer braces, blanks and a leading "$" or
// "." are optional. A missing path prints nothing, and so does items.length, since an array has no
// such member.
TEST(PrintRecords, JsonPathValuesJoinedWithoutNewline) {
    const std::vector<json> facets = three_facets();
    const struct {
        const char* expression;
        const char* out;
    } cases[] = {
        {"{.items[*].metadata.name}", "web api worker"},
        {"{.items[0].metadata}", R"({"name":"web","uid":"uid-web"})"},
        {"{.kind}", "List"},
        {" {.kind} ", "List"},
        {"{ .apiVersion }", "v1"},
        {".items[1].spec.version", "2.1.0"},
        {"[\"kind\"]", "List"},
        {"items[2].metadata.name", "worker"},
        {"$.items[-1].metadata.name", "worker"},
        {"{$.items.length}", ""},
        {"{.items[?@.metadata.name=='api'].spec}", R"({"type":"docker","version":"2.1.0"})"},
        {"{.nothing}", ""},
        {"{.items[0].spec.type.extra}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonpath_out(c.expression, facets), c.out) << c.expression;

    // Strings print bare, while other scalars print as JSON text, so null prints "null". .status.*
    // gives the members in key order: f, list, n, none, ok.
    const json numbers = {{"metadata", {{"name", "x"}}},
                          {"status", {{"n", 42}, {"f", 1.5}, {"ok", true}, {"none", nullptr}, {"list", {"a", 1}}}}};
    const struct {
        const char* expression;
        const char* out;
    } single_cases[] = {
        {"{.status.n}", "42"},        {"{.metadata.name}", "x"},
        {"{.status.f}", "1.5"},       {"{.status.ok}", "true"},
        {"{.status.none}", "null"},   {"{.status.list}", R"(["a",1])"},
        {"{.status.list[*]}", "a 1"}, {"{.status.*}", R"(1.5 ["a",1] 42 null true)"},
    };
    for (const auto& c : single_cases) EXPECT_EQ(jsonpath_out(c.expression, {numbers}, true), c.out) << c.expression;
}

// Outer blanks are trimmed, and one pair of outer braces is stripped, but only when both are
// present. Then a body that starts with "$" is kept, one that starts with "." or "[" gets a "$" in
// front, and anything else gets "$.", so "{}" becomes "$." and "{{.kind}}" becomes "$.{.kind}".
TEST(NormaliseJsonPathExpression, BracesBlanksAndRoot) {
    const struct {
        const char* expression;
        const char* query;
    } cases[] = {
        {"{.items[0]}", "$.items[0]"},
        {"metadata.name", "$.metadata.name"},
        {"  { .kind }  ", "$.kind"},
        {"{{.kind}}", "$.{.kind}"},
        {"{.kind", "$.{.kind"},
        {".kind}", "$.kind}"},
        {"$..name", "$..name"},
        {"{$}", "$"},
        {"{}", "$."},
        {"{", "$.{"},
        {"[0]", "$[0]"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_jsonpath_expression(c.expression), c.query) << c.expression;
}

// The message quotes the expression as given, not its normalised query, and carries a reason after
// the prefix. print_records returns the same message.
TEST(PrintRecords, InvalidJsonPathIsAUsageErrorNamingTheExpressionAsGiven) {
    for (const std::string expression : {"{{.kind}}", "{.kind", " {.items[}", "{.items[?@.a==]}", "{}"}) {
        auto printed = render_records(row("facets"), three_facets(), OutputFormat::jsonpath(expression), false, kNow);
        ASSERT_FALSE(printed.ok()) << expression;
        const std::string prefix = "invalid jsonpath '" + expression + "': ";
        EXPECT_TRUE(printed.error().message.starts_with(prefix)) << printed.error().message;
        EXPECT_GT(printed.error().message.size(), prefix.size()) << expression;
        EXPECT_EQ(printed.error().exit_code, ExitCode::Usage);
        EXPECT_FALSE(printed.error().hint.has_value());
        // print_records fails the same way and writes nothing.
        auto status = print_records(row("facets"), three_facets(), OutputFormat::jsonpath(expression), false);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, printed.error().message);
    }
}

// JSON output must equal dump(2) of the whole List with the replace handler plus a newline, so
// text that is not UTF-8 is replaced rather than raising an error. YAML output must equal the List
// printed as one object.
TEST(PrintRecords, ListsPrintedObjectByObjectEqualTheWholeDocument) {
    // Objects of every JSON type, with text that is not UTF-8 and numbers of
    // every kind, printed as the List document would be printed whole.
    std::vector<json> objects = three_facets();
    objects[0]["spec"]["odd"] = {{"bytes", "caf\xc3\xa9 \xff\xfe"},
                                 {"numbers", {0, -3, 1.5, -0.0, 1e300, 18446744073709551615ull}},
                                 {"nested", {{"a", json::array({json::object(), json::array(), nullptr, true})}}}};
    objects[1]["status"] = {{"phase", "Running"}, {"list", {"yes", "1.0", "", "a: b"}}};
    // Three lists: several objects, none, and one.
    for (const std::vector<json>& list : {objects, std::vector<json>{}, std::vector<json>{objects[2]}}) {
        const json document = {{"apiVersion", "v1"}, {"items", list}, {"kind", "List"}};
        EXPECT_EQ(render(row("facets"), list, OutputFormat{OutputFormatKind::Json}, false).out,
                  document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
        EXPECT_EQ(render(row("facets"), list, OutputFormat{OutputFormatKind::Yaml}, false).out,
                  render(row("facets"), {document}, OutputFormat{OutputFormatKind::Yaml}, true).out);
        // Queries that can go item by item and queries that need the whole.
        for (const char* expression :
             {"{.items[*].metadata.name}", "{.items[?@.spec.version > '1'].spec}", "{.items.*.spec.odd..*}",
              "{.items[0].metadata.name}", "{.items[-1:]}", "{..name}", "{.kind}",
              "{.items[?@.metadata.name == $.items[0].metadata.name].metadata.uid}", "{.items[*, *].metadata.name}",
              "{.items..name}", "{.items}"}) {
            SCOPED_TRACE(expression);
            // The reference text is the same expression compiled on its own and queried once over
            // the whole List, so filters that refer to the root, negative slices, recursive
            // descent and unions must agree with the per-object output.
            const auto query = compile_jsonpath_expression(expression);
            ASSERT_TRUE(query.ok());
            EXPECT_EQ(jsonpath_out(expression, list), jsonpath_query_text(*query, document));
        }
    }
}
