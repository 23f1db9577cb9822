/*
 * Turns kind records into table cells according to each KindColumn's path and format, and lays the
 * cells out as aligned rows. kind_column_cell finds the value through column_path_value, then
 * formats it as plain text, an age or running duration measured against a given `now`, joined
 * names or branches, a count, or a tally of binding states. KindTable passes each cell through
 * terminal_text, widens its columns as records arrive, and packs the cell text into one string
 * with a parallel size list, writing a marker instead of text when a cell repeats the one above.
 * write rebuilds each row from that string.
 */
#include "output/kind_tables.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "json_access.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal_time.hpp"

namespace pelox {

namespace {

constexpr std::string_view kNone = "<none>";

// No column is padded wider than this.
constexpr std::size_t kMaxCellWidth = 65535;

// The delivery states of a secret binding, in the order the SECRETS column
// counts them; other states follow in the order they are first met.
constexpr std::string_view kBindingStateOrder[] = {"ok", "stale", "pending", "unreferenced"};

std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_cell_text(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return;
        case nlohmann::json::value_t::string: out += value.get_ref<const std::string&>(); return;
        // Nested arrays flatten recursively: [["a","b"],1] gives "a,b,1". A null element adds
        // nothing but still gets its comma, so ["a",null] gives "a,".
        case nlohmann::json::value_t::array: {
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                append_cell_text(out, item);
            }
            return;
        }
        default: out += compact_json(value); return;
    }
}

std::string age_cell(const nlohmann::json& value, std::int64_t now) {
    const auto time = parse_portal_timestamp(value);
    if (!time) return std::string(kNone);
    return format_age(saturating_seconds_between(now, time->seconds));
}

std::string elapsed_cell(const KindColumn& column, const nlohmann::json& record, const nlohmann::json& start_value,
                         std::int64_t now) {
    const auto start = parse_portal_timestamp(start_value);
    if (!start) return std::string(kNone);
    std::optional<PortalInstant> end;
    if (column.end_path) {
        if (const auto* end_value = column_path_value(record, *column.end_path))
            end = parse_portal_timestamp(*end_value);
    }
    const auto phase = json_path_str(record, "status.phase");
    const bool running = phase && *phase == "Running";
    if (!end && !running) return std::string(kNone);
    const std::int64_t until = end ? end->seconds : now;
    return format_age(saturating_seconds_between(until, start->seconds));
}

std::string names_cell(const nlohmann::json& items) {
    std::string out;
    bool first = true;
    for (const auto& item : items) {
        const auto* name = json_get(item, "name");
        // Items without a string name are skipped without leaving an empty slot between the
        // commas.
        if (name == nullptr || !name->is_string()) continue;
        if (!first) out += ',';
        first = false;
        out += name->get_ref<const std::string&>();
    }
    return out;
}

std::string branch_text(const nlohmann::json& entry) {
    const auto* branch = json_get(entry, "branch");
    return branch != nullptr && branch->is_string() ? branch->get<std::string>() : std::string();
}

std::string branches_cell(const nlohmann::json& entries) {
    if (entries.empty()) return {};
    const std::string first = branch_text(entries.front());
    bool all_same = true;
    for (const auto& entry : entries) {
        if (branch_text(entry) != first) {
            all_same = false;
            break;
        }
    }
    // When every entry has the same branch, including when none has one and all are empty, that
    // branch alone is shown. Otherwise each entry is shown as image=branch, or as the bare branch
    // when it has no string image: "a=main,b=dev".
    if (all_same) return first;
    std::string out;
    bool leading = true;
    for (const auto& entry : entries) {
        if (!leading) out += ',';
        leading = false;
        const auto* image = json_get(entry, "image");
        if (image != nullptr && image->is_string())
            out += fmt::format("{}={}", image->get_ref<const std::string&>(), branch_text(entry));
        else
            out += branch_text(entry);
    }
    return out;
}

std::string binding_states_cell(const nlohmann::json& bindings) {
    if (bindings.empty()) return "-";
    bool any_state = false;
    for (const auto& binding : bindings) {
        if (json_get(binding, "state") != nullptr) {
            any_state = true;
            break;
        }
    }
    // If no binding carries a state at all, only their number is shown, e.g. "3".
    if (!any_state) return fmt::format("{}", bindings.size());

    // The known states are seeded first with zero counts, so they print in fixed order ahead of
    // any other states. A missing or non-string state counts as "unknown". For example, states ok,
    // pending, ok and lost give "2 ok, 1 pending, 1 lost", and states with a zero count are
    // skipped.
    std::vector<std::pair<std::string, std::size_t>> tally;
    for (std::string_view state : kBindingStateOrder) tally.emplace_back(std::string(state), 0);
    for (const auto& binding : bindings) {
        const auto* state = json_get(binding, "state");
        const std::string word =
            state != nullptr && state->is_string() ? state->get<std::string>() : std::string("unknown");
        bool counted = false;
        for (auto& [known, count] : tally) {
            if (known == word) {
                ++count;
                counted = true;
                break;
            }
        }
        if (!counted) tally.emplace_back(word, 1);
    }
    std::string out;
    for (const auto& [word, count] : tally) {
        if (count == 0) continue;
        if (!out.empty()) out += ", ";
        out += fmt::format("{} {}", count, word);
    }
    return out;
}

}  // namespace

const nlohmann::json* column_path_value(const nlohmann::json& record, std::string_view path) {
    std::size_t start = 0;
    while (true) {
        // "a.b|c" tries "a.b" first and then "c". The first alternative that json_path resolves
        // wins. A path with no '|' is tried once.
        const std::size_t bar = path.find('|', start);
        const std::string_view alternative =
            path.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (const auto* value = json_path(record, alternative)) return value;
        if (bar == std::string_view::npos) return nullptr;
        start = bar + 1;
    }
}

std::string json_cell_text(const nlohmann::json& value) {
    std::string out;
    append_cell_text(out, value);
    return out;
}

std::string kind_column_cell(const KindColumn& column, const nlohmann::json& record, std::int64_t now) {
    const nlohmann::json* value = column_path_value(record, column.path);
    if (value == nullptr) return column.format == ColumnFormat::Count ? "0" : std::string(kNone);
    switch (column.format) {
        case ColumnFormat::Plain:
        case ColumnFormat::List: return json_cell_text(*value);
        case ColumnFormat::Age: return age_cell(*value, now);
        case ColumnFormat::Elapsed: return elapsed_cell(column, record, *value, now);
        // A non-array value in a list-shaped format falls back to the generic cell text.
        case ColumnFormat::Names: return value->is_array() ? names_cell(*value) : json_cell_text(*value);
        case ColumnFormat::Branches: return value->is_array() ? branches_cell(*value) : json_cell_text(*value);
        case ColumnFormat::Count: return value->is_array() ? fmt::format("{}", value->size()) : json_cell_text(*value);
        case ColumnFormat::BindingStates:
            return value->is_array() ? binding_states_cell(*value) : json_cell_text(*value);
    }
    // Reached only if `format` holds a value outside the enumerators, since every listed case
    // returns.
    return json_cell_text(*value);
}

KindTable::KindTable(const std::vector<KindColumn>& columns, bool wide, std::int64_t now) : now_(now) {
    for (const auto& column : columns) {
        if (column.wide_only && !wide) continue;
        // `shown_` holds pointers into `columns`, so that vector must outlive the table.
        shown_.push_back(&column);
        headers_.push_back(column.header);
        widths_.push_back(std::min(utf8_length(column.header), kMaxCellWidth));
    }
    last_row_.resize(shown_.size());
}

void KindTable::reserve(std::size_t rows) { cell_sizes_.reserve(rows * shown_.size()); }

void KindTable::add(const nlohmann::json& record) {
    const std::size_t columns = shown_.size();
    for (std::size_t i = 0; i < columns; ++i) {
        std::string cell = kind_column_cell(*shown_[i], record, now_);
        if (cell.empty()) cell = kNone;
        const std::string shown = terminal_text(cell);
        // A repeated cell still widens its column here, before the check for a repeat below.
        widths_[i] = std::max(widths_[i], std::min(utf8_length(shown), kMaxCellWidth));
        // A cell like the one above it is kept once (long runs of alike
        // records cost no text).
        if (rows_ > 0 && shown == last_row_[i]) {
            // `rows_ > 0` makes the first row store every cell as text, which gives each marker in
            // later rows a real cell to refer back to.
            cell_sizes_.push_back(kSameAsAbove);
            continue;
        }
        cells_ += shown;
        cell_sizes_.push_back(static_cast<std::uint32_t>(shown.size()));
        last_row_[i] = shown;
    }
    ++rows_;
}

void KindTable::write(std::string& out, const std::function<void(std::string&)>& written) const {
    // The row starts as the header views. After the header line, a slot is replaced only when a
    // cell has stored text, so a marked cell keeps the view left from the row above. All views
    // point into members, so `written` may empty `out` safely.
    std::vector<std::string_view> row(headers_.begin(), headers_.end());
    append_table_row(out, widths_, row);
    const std::string_view cells(cells_);
    std::size_t offset = 0;
    std::size_t next_cell = 0;
    for (std::size_t r = 0; r < rows_; ++r) {
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            // Sizes are read back in the same row-major order in which add pushed them, with
            // `offset` advancing only past stored text.
            const std::uint32_t size = cell_sizes_[next_cell++];
            if (size == kSameAsAbove) continue;
            row[i] = cells.substr(offset, size);
            offset += size;
        }
        append_table_row(out, widths_, row);
        if (written) written(out);
    }
}

std::string print_kind_table(const std::vector<KindColumn>& columns, std::span<const nlohmann::json> records, bool wide,
                             std::int64_t now) {
    KindTable table(columns, wide, now);
    for (const auto& record : records) table.add(record);
    std::string out;
    table.write(out, nullptr);
    return out;
}

}  // namespace pelox
