// The table and wide formats: kind objects shown as a text table whose
// columns come from the kinds table.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinds_table.hpp"

namespace pelox {

// The table text of the records: the columns in their order (wide-only ones
// only when `wide`), one row per record, every empty cell shown as "<none>".
// Ages and running durations are measured against `now` (seconds since the
// epoch). Never fails.
std::string print_kind_table(const std::vector<KindColumn>& columns, std::span<const nlohmann::json> records, bool wide,
                             std::int64_t now);

// print_kind_table built one record at a time: the cells of all rows are
// kept in one text, so that a long listing costs little beyond its text.
class KindTable {
public:
    KindTable(const std::vector<KindColumn>& columns, bool wide, std::int64_t now);
    // Room for this many rows.
    void reserve(std::size_t rows);
    void add(const nlohmann::json& record);
    // Appends the header line and the rows to `out`, calling `written` (when
    // given) after each row, which may take the text out.
    void write(std::string& out, const std::function<void(std::string&)>& written) const;

private:
    std::int64_t now_;
    std::vector<const KindColumn*> shown_;
    std::vector<std::string> headers_;
    std::vector<std::size_t> widths_;
    std::string cells_;
    // The size of each cell in `cells_`, or kSameAsAbove.
    std::vector<std::uint32_t> cell_sizes_;
    std::vector<std::string> last_row_;
    std::size_t rows_ = 0;

    static constexpr std::uint32_t kSameAsAbove = 0xFFFFFFFF;
};

// The value at a column path: alternatives separated by '|' are tried in
// order, each a dotted path; null pointer when none gives a non-null value.
const nlohmann::json* column_path_value(const nlohmann::json& record, std::string_view path);

// The cell text of a value: null is empty, a string its characters, an array
// its elements' texts joined with "," (nested arrays flattened), anything
// else compact JSON.
std::string json_cell_text(const nlohmann::json& value);

// The cell of one column for one record, before empty cells become "<none>".
std::string kind_column_cell(const KindColumn& column, const nlohmann::json& record, std::int64_t now);

}  // namespace pelox
