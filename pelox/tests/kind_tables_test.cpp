/*
 * Tests how JSON records become table text: json_cell_text for a single value, column_path_value
 * for dotted paths with "|" alternatives, and print_kind_table, which renders a header and one row
 * per record from a kind's columns, the records, a wide flag and the current time. The helper
 * cell() builds a one-column table over a record whose member "v" holds the value and strips the
 * header, so each case checks one cell per ColumnFormat. Ages and durations are measured against
 * the fixed kNow, so the expected texts never depend on the clock. The later tests use the real
 * rows of the kinds table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinds_table.hpp"
#include "output/console.hpp"
#include "output/kind_tables.hpp"

using namespace pelox;
using nlohmann::json;

namespace {

// 2025-03-01T12:00:00Z
constexpr std::int64_t kNow = 1740830400;

// Returns the kinds-table row for a word such as "facets". An unknown word is reported as a test
// failure that names the word.
const KindRow& row(std::string_view word) {
    const KindRow* found = find_kind_row(word);
    EXPECT_NE(found, nullptr) << word;
    return *found;
}

// A column with only its format and path set. The header is "X" and the column is not wide-only.
// The second member stays empty, and ElapsedDuration shows that an Elapsed column takes its end
// path from it.
KindColumn column(ColumnFormat format, std::string path) {
    return KindColumn{format, std::nullopt, "X", std::move(path), false};
}

// A null value_json leaves "v" out, so the member is missing, which differs from the JSON literal
// null. The header line of column "X" is "X\n", two characters, hence substr(2). The returned cell
// still ends with its row's newline.
std::string cell(ColumnFormat format, const char* value_json) {
    json record = json::object();
    if (value_json != nullptr) record["v"] = json::parse(value_json);
    return print_kind_table({column(format, "v")}, std::vector<json>{record}, false, kNow)
        .substr(2);  // drop the header line "X\n"
}

}  // namespace

// Objects print compactly with sorted keys, so {"b":2,"a":1} gives {"a":1,"b":2}. Arrays are
// flattened at every depth and joined with commas, a null item becomes an empty piece, and an
// object inside an array stays JSON. Both null and [] give "".
TEST(JsonCellText, EveryJsonType) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"null", ""},   {R"("web")", "web"},
        {R"("")", ""},  {"true", "true"},
        {"3", "3"},     {"-7", "-7"},
        {"1.5", "1.5"}, {R"({"b":2,"a":1})", R"({"a":1,"b":2})"},
        {"[]", ""},     {R"(["a",1,null,["b",["c"]],{"k":true}])", R"(a,1,,b,c,{"k":true})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_cell_text(json::parse(c.value)), c.text) << c.value;
}

// Alternatives are tried left to right, and a null member counts as absent, so spec.images (null)
// gives way to spec.apps. A present 0 is a value. A path that runs through a string, such as
// phase.deeper, gives nullptr, and so does a record that is not an object.
TEST(ColumnPathValue, AlternativesAndAbsentValues) {
    const json record = json::parse(R"({"spec":{"images":null,"apps":[{"name":"a"}],"n":0},
                                         "status":{"phase":"Ready"}})");
    // A null spec.images is not returned; the apps array is.
    const json* images_or_apps = column_path_value(record, "spec.images|spec.apps");
    ASSERT_NE(images_or_apps, nullptr);
    EXPECT_EQ(*images_or_apps, json::parse(R"([{"name":"a"}])"));
    EXPECT_EQ(*column_path_value(record, "spec.missing|status.phase"), "Ready");
    EXPECT_EQ(*column_path_value(record, "spec.n"), 0);
    EXPECT_EQ(column_path_value(record, "spec.images"), nullptr);
    EXPECT_EQ(column_path_value(record, "spec.missing|status.phase.deeper"), nullptr);
    EXPECT_EQ(column_path_value(json("text"), "spec"), nullptr);
}

TEST(KindTableCells, ByColumnFormat) {
    using F = ColumnFormat;
    // The Age cases: 1740830310000 is kNow*1000 − 90000, a millisecond time 90 s before kNow. Ages
    // round down to the largest unit, so 90 s shows "1m" and two days show "2d". Numeric
    // milliseconds parse both bare and quoted, while a fraction, an array or free text do not.
    const struct {
        F format;
        const char* value;  // null: the member is missing
        // The expected cell. Names skips elements that are not objects or whose name is not a
        // string, and passes a bare string through. Branches prints an element without an image as
        // its branch alone and one without a branch as "image=". BindingStates tallies with ok
        // first and unknown last, counting a missing or null state as unknown. If no element has a
        // state it prints the plain count, and a bare number prints as it is.
        const char* text;
    } cases[] = {
        // Absent, null and empty values show "<none>"; a Count shows "0".
        {F::Plain, nullptr, "<none>"},
        {F::Plain, "null", "<none>"},
        {F::Plain, R"("")", "<none>"},
        {F::Plain, "[]", "<none>"},
        {F::Plain, "false", "false"},
        {F::List, R"(["linux/amd64","linux/arm64"])", "linux/amd64,linux/arm64"},
        {F::Count, nullptr, "0"},
        {F::Count, "null", "0"},
        {F::Count, "[]", "0"},
        {F::Count, "[1,2,3]", "3"},
        {F::Count, "7", "7"},
        {F::Count, R"("")", "<none>"},
        // Ages against now; future times are 0s; what does not parse is <none>.
        {F::Age, R"("2025-03-01T11:58:30Z")", "1m"},
        {F::Age, "1740830310000", "1m"},
        {F::Age, R"("1740830310000")", "1m"},
        {F::Age, R"("2025-03-01T12:05:00Z")", "0s"},
        {F::Age, R"("2025-02-27T12:00:00Z")", "2d"},
        {F::Age, R"("yesterday")", "<none>"},
        {F::Age, R"(["2025-03-01T11:58:30Z"])", "<none>"},
        {F::Age, "1.5", "<none>"},
        {F::Age, nullptr, "<none>"},
        // Names of the elements that have a string name.
        {F::Names, R"([{"name":"web"},{"repo":"x"},{"name":3},"s",{"name":"worker"}])", "web,worker"},
        {F::Names, R"([{"repo":"x"}])", "<none>"},
        {F::Names, R"("web")", "web"},
        // Branches: one text when all agree, else image=branch pieces.
        {F::Branches, R"([{"image":"web","branch":"main"},{"image":"worker","branch":"main"}])", "main"},
        {F::Branches, R"([{"image":"web","branch":"main"},{"image":"worker","branch":"feature/x"}])",
         "web=main,worker=feature/x"},
        {F::Branches, R"([{"image":"web","branch":"main"},{"branch":"dev"}])", "web=main,dev"},
        {F::Branches, R"([{"image":"web","branch":"main"},{"image":"api"}])", "web=main,api="},
        {F::Branches, R"([{"image":"web"}])", "<none>"},
        {F::Branches, "[]", "<none>"},
        {F::Branches, R"("main")", "main"},
        // Binding states: "-" for none, a count without states, else a tally.
        {F::BindingStates, "[]", "-"},
        {F::BindingStates, R"([{"name":"a"},{"name":"b"}])", "2"},
        {F::BindingStates, R"([{"state":"pending"},{"state":"ok"},{"state":"ok"}])", "2 ok, 1 pending"},
        {F::BindingStates,
         R"([{"state":"rejected"},{"state":"stale"},{"state":"ok"},{"state":"ok"},{"name":"x"},{"state":null}])",
         "2 ok, 1 stale, 1 rejected, 2 unknown"},
        {F::BindingStates, "3", "3"},
        {F::BindingStates, nullptr, "<none>"},
    };
    // Each expected text gets the row's newline. On failure the message shows the format's enum
    // number and the raw value.
    for (const auto& c : cases)
        EXPECT_EQ(cell(c.format, c.value), std::string(c.text) + "\n")
            << static_cast<int>(c.format) << " " << (c.value ? c.value : "<missing>");
}

TEST(KindTableCells, ElapsedDuration) {
    // Elapsed format, end path, header "DURATION", start path, and not wide-only.
    const KindColumn duration{ColumnFormat::Elapsed, "status.completionTime", "DURATION", "status.startTime", false};
    const struct {
        const char* status;
        const char* text;
    } cases[] = {
        {R"({"phase":"Succeeded","startTime":"2025-03-01T11:00:00Z","completionTime":"2025-03-01T11:04:10Z"})", "4m"},
        // Running without an end: measured to now.
        {R"({"phase":"Running","startTime":"2025-03-01T10:30:00Z"})", "1h30m"},
        // Running with an end that does not parse: still to now.
        {R"({"phase":"Running","startTime":"2025-03-01T11:59:00Z","completionTime":"soon"})", "1m"},
        // Finished without a completion time, or no start: <none>.
        {R"({"phase":"Succeeded","startTime":"2025-03-01T11:00:00Z"})", "<none>"},
        {R"({"phase":"Running"})", "<none>"},
        {R"({"phase":"Running","startTime":"later"})", "<none>"},
        // An end before the start.
        {R"({"phase":"Failed","startTime":"2025-03-01T11:00:00Z","completionTime":"2025-03-01T10:00:00Z"})", "0s"},
    };
    for (const auto& c : cases) {
        // Each case's status sits under "status" of an otherwise empty record, where the column's
        // two paths point.
        const json record = {{"status", json::parse(c.status)}};
        EXPECT_EQ(print_kind_table({duration}, std::vector<json>{record}, false, kNow),
                  std::string("DURATION\n") + c.text + "\n")
            << c.status;
    }
}

// Every row of the kinds table, as a table and as a wide table, for an
// object that has none of the columns' members: headers in column order,
// wide-only columns only in the wide form, "<none>" (or "0" for counts).
TEST(KindTable, EveryRowWithEmptyObject) {
    // One empty object, so every column's path is absent.
    const std::vector<json> records{json::object()};
    for (const KindRow& kind_row : kind_rows()) {
        for (bool wide : {false, true}) {
            std::vector<std::string> headers;
            std::vector<std::string> cells;
            for (const KindColumn& c : kind_row.columns) {
                // Wide-only columns are left out of the expected narrow table, and column order is
                // kept.
                if (c.wide_only && !wide) continue;
                headers.push_back(c.header);
                cells.push_back(c.format == ColumnFormat::Count ? "0" : "<none>");
            }
            // The expected text comes from print_table, so this also checks that print_kind_table
            // lays out cells exactly as the generic table printer does.
            const std::string expected = print_table(headers, {cells});
            EXPECT_EQ(print_kind_table(kind_row.columns, records, wide, kNow), expected)
                << kind_row.plural << (wide ? " wide" : "");
        }
    }
}

// Columns are padded to their widest cell plus three blanks. TYPE is as wide as "sveltekit" (9 + 3
// = 12), so "docker" is followed by six blanks, and the last column is never padded. The second
// facet's null images falls through to apps in IMAGES/APPS. Its creation time is nine days before
// kNow, which gives "9d".
TEST(KindTable, FacetsTableAndWide) {
    const std::vector<json> facets{
        json::parse(R"({"apiVersion":"apps.nortavel.dev/v1alpha1","kind":"Facet",
            "metadata":{"name":"web","uid":"f-1","creationTimestamp":"2025-03-01T11:58:30Z"},
            "spec":{"type":"docker","version":"1.4.0","defaultPlatforms":["linux/amd64","linux/arm64"],
                    "images":[{"name":"web"},{"name":"worker"}]},
            "status":{"phase":"Ready"}})"),
        json::parse(R"({"metadata":{"name":"shop","uid":"f-2","creationTimestamp":"2025-02-20T12:00:00Z"},
            "spec":{"type":"sveltekit","images":null,"apps":[{"name":"storefront"}]}})"),
    };
    EXPECT_EQ(print_kind_table(row("facets").columns, facets, false, kNow),
              "NAME   UID   TYPE        STATUS   VERSION   AGE\n"
              "web    f-1   docker      Ready    1.4.0     1m\n"
              "shop   f-2   sveltekit   <none>   <none>    9d\n");
    // The wide form adds PLATFORMS (a List) and IMAGES/APPS (Names) after AGE.
    EXPECT_EQ(print_kind_table(row("facets").columns, facets, true, kNow),
              "NAME   UID   TYPE        STATUS   VERSION   AGE   PLATFORMS                 IMAGES/APPS\n"
              "web    f-1   docker      Ready    1.4.0     1m    linux/amd64,linux/arm64   web,worker\n"
              "shop   f-2   sveltekit   <none>   <none>    9d    <none>                    storefront\n");
}

TEST(KindTable, TargetsWideShowsBindingStates) {
    const std::vector<json> targets{
        json::parse(R"({"metadata":{"name":"staging","facet":"shop-api"},
            "spec":{"cluster":"k1","namespace":"shop","values":{"git":"repo#values.yaml"}},
            "status":{"secrets":[{"state":"ok"},{"state":"pending"},{"state":"ok"}]}})"),
        json::parse(R"({"metadata":{"name":"prod","facet":"shop-api"},
            "spec":{"cluster":"k2","namespace":"shop"},"status":{"secrets":[]}})"),
    };
    EXPECT_EQ(print_kind_table(row("targets").columns, targets, false, kNow),
              "FACET      NAME      CLUSTER   NAMESPACE\n"
              "shop-api   staging   k1        shop\n"
              "shop-api   prod      k2        shop\n");
    EXPECT_EQ(print_kind_table(row("targets").columns, targets, true, kNow),
              "FACET      NAME      CLUSTER   NAMESPACE   VALUES             SECRETS\n"
              "shop-api   staging   k1        shop        repo#values.yaml   2 ok, 1 pending\n"
              "shop-api   prod      k2        shop        <none>             -\n");
}

TEST(KindTable, BuildsWithBranchesAndDurations) {
    const std::vector<json> builds{
        json::parse(R"({"metadata":{"name":"1187","facet":"web","creationTimestamp":"2025-03-01T10:00:00Z"},
            "spec":{"version":"1.4.0","branches":[{"image":"web","branch":"main"},{"image":"worker","branch":"main"}],
                    "platforms":["linux/amd64"]},
            "status":{"phase":"Running","startTime":"2025-03-01T11:55:00Z"}})"),
        json::parse(R"({"metadata":{"name":"1186","facet":"web","creationTimestamp":"2025-03-01T09:00:00Z"},
            "spec":{"branches":[{"image":"web","branch":"main"},{"image":"worker","branch":"feature/x"}]},
            "status":{"phase":"Succeeded","startTime":"2025-03-01T09:00:05Z",
                      "completionTime":"2025-03-01T09:06:35Z"}})"),
    };
    EXPECT_EQ(print_kind_table(row("builds").columns, builds, true, kNow),
              "ID     FACET   VERSION   BRANCH                      PHASE       DURATION   AGE   PLATFORMS\n"
              "1187   web     1.4.0     main                        Running     5m         2h    linux/amd64\n"
              "1186   web     <none>    web=main,worker=feature/x   Succeeded   6m         3h    <none>\n");
}

// With no records the table is just its header line. The "No … found." notice comes from
// render_records, as printers_test shows, not from print_kind_table.
TEST(KindTable, NoRecordsGivesTheHeaderOnly) {
    EXPECT_EQ(print_kind_table(row("releases").columns, std::vector<json>{}, false, kNow), "FACET   TAG   AGE\n");
}
