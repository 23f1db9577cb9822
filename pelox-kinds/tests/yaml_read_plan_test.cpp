#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conformance_suite.hpp"
#include "yaml_library_parser.hpp"
#include "yaml_read_plan.hpp"

namespace pelox {
namespace {

using nlohmann::json;

// The reader's parser, silent: the faults of invalid texts are not what is
// looked at here.
YamlLibraryParser quiet_parser() {
    return yaml_library_parser([](struct fy_diag*, void*, const char*, size_t) {}, nullptr);
}

// The tokens libfyaml's scanner starts on each line (from 0) of a text, up
// to the end of the text or its first fault; the stream's own are left out.
std::vector<std::size_t> scanned_tokens_per_line(const std::string& text) {
    std::vector<std::size_t> per_line;
    const YamlLibraryParser library = quiet_parser();
    struct fy_parser* const parser = library.parser.get();
    if (parser == nullptr || fy_parser_set_string(parser, text.data(), text.size()) != 0) return per_line;
    while (struct fy_token* token = fy_scan(parser)) {
        const enum fy_token_type type = fy_token_get_type(token);
        const struct fy_mark* mark = fy_token_start_mark(token);
        if (type != FYTT_STREAM_START && type != FYTT_STREAM_END && mark != nullptr && mark->line >= 0) {
            const auto line = static_cast<std::size_t>(mark->line);
            if (per_line.size() <= line) per_line.resize(line + 1);
            ++per_line[line];
        }
        fy_scan_token_free(parser, token);
    }
    return per_line;
}

// The most tokens the library holds back while it reads each line (from 0):
// read a byte at a time, those it has read past but not handed on.
std::vector<std::size_t> held_tokens_per_line(const std::string& text, const std::vector<std::size_t>& scanned) {
    struct Feed {
        const std::string* text;
        std::size_t fed = 0;
    } feed{&text};
    const auto give_a_byte = [](void* user, void* buffer, size_t count) -> ssize_t {
        auto* self = static_cast<Feed*>(user);
        if (count == 0 || self->fed >= self->text->size()) return 0;
        static_cast<char*>(buffer)[0] = (*self->text)[self->fed++];
        return 1;
    };
    std::vector<std::size_t> line_of_offset;  // the line of each byte
    for (std::size_t from = 0, line = 0; from < text.size(); ++line) {
        const YamlTextLine at = yaml_line_at(text, from);
        line_of_offset.resize(at.next, line);
        from = at.next;
    }
    std::vector<std::size_t> held(line_of_offset.empty() ? 0 : line_of_offset.back() + 1, 0);
    const YamlLibraryParser library = quiet_parser();
    struct fy_parser* const parser = library.parser.get();
    if (parser == nullptr || fy_parser_set_input_callback(parser, &feed, give_a_byte) != 0) return held;
    std::size_t handed_on = 0;
    while (struct fy_token* token = fy_scan(parser)) {
        const enum fy_token_type type = fy_token_get_type(token);
        fy_scan_token_free(parser, token);
        if (type == FYTT_STREAM_START || type == FYTT_STREAM_END || feed.fed == 0) continue;
        // Every token of the lines before the one being read has been read.
        const std::size_t reading = line_of_offset[feed.fed - 1];
        std::size_t read = 0;
        for (std::size_t line = 0; line < reading && line < scanned.size(); ++line) read += scanned[line];
        if (read > handed_on) held[reading] = std::max(held[reading], read - handed_on);
        ++handed_on;
    }
    return held;
}

// Up to every line, the library has started no more tokens than the tally
// allows. A key's token stands where the key begins, which in a flow
// collection may be some lines before its `:`, where the tally counts it.
// And while it reads a line, it holds back no more of the lines before than
// the tally says it may hold after them.
void expect_tally_holds(const std::string& text) {
    constexpr std::size_t kKeysAhead = 6;
    const std::vector<std::size_t> scanned = scanned_tokens_per_line(text);
    const std::vector<std::size_t> held = held_tokens_per_line(text, scanned);
    YamlTokenTally tally;
    std::size_t scanned_so_far = 0;
    std::size_t line_index = 0;
    for (std::size_t from = 0; from < text.size(); ++line_index) {
        const YamlTextLine line = yaml_line_at(text, from);
        const std::size_t held_before = tally.held();
        tally.add_line(std::string_view(text).substr(line.start, line.end - line.start));
        scanned_so_far += line_index < scanned.size() ? scanned[line_index] : 0;
        ASSERT_LE(scanned_so_far, tally.total() + kKeysAhead) << "up to line " << line_index + 1;
        if (line_index < held.size()) {
            ASSERT_LE(held[line_index], held_before + kKeysAhead) << "held while reading line " << line_index + 1;
        }
        from = line.next;
    }
}

TEST(YamlLineTokenBound, HoldsForEveryTextOfTheYamlTestSuite) {
    const std::optional<json> cases = testing::conformance_suite_cases("yaml-test-suite.json");
    if (!cases) GTEST_SKIP() << "yaml-test-suite not found";
    for (const json& c : *cases) {
        const std::string yaml = c.at("yaml").get<std::string>();
        SCOPED_TRACE(c.at("id").get<std::string>() + "\n" + yaml);
        expect_tally_holds(yaml);
    }
}

// Lines whose tokens depend on what they continue: the tally must hold
// whatever the text before left open.
TEST(YamlLineTokenBound, HoldsWhateverTheLineContinues) {
    const std::string lines[] = {
        "a: [b, {c: d}], e: \"f: [g, h]\" # i: [j]",
        "x\" [a, b, c] \"y",
        "x' [a, b, c] 'y",
        "  x: [a, b], \"c\"",
        "don't: [a, 'b', c]",
        "- - ? &a !t [*a, b]: c",
        "--- [a, b] # c",
        "  # \"a\" [b, c]",
        "\"a\":[b,c]",
        "a\xC2\x85[b, c]\xE2\x80\xA8- d: e",
        "  text: [a, b",
    };
    const std::string before[] = {"", "k: \"", "k: '", "k: |\n  x\n", "k: |\n", "k: a\n", "[\n", "{ k\n", "- [a,\n"};
    for (const std::string& line : lines) {
        for (const std::string& start : before) {
            SCOPED_TRACE(start + line);
            expect_tally_holds(start + line + "\n" + line + "\n");
        }
    }
}

// Texts that make the library hold many tokens, valid texts with runs of
// lines it never holds, and runs of plain text, which it can only read as
// one scalar or refuse within a few lines.
TEST(YamlLineTokenBound, HoldsForTextsThatHoldMany) {
    const auto repeat = [](std::string head, const std::string& line, int times) {
        for (int i = 0; i < times; ++i) head += line;
        return head;
    };
    const std::string texts[] = {
        repeat("", "[\n", 200),
        repeat("k:\n  [\n", "   {\n", 200),
        repeat("", "\"a\"\n", 200),
        repeat("k: v\n", "&a\n", 200),
        repeat("[ \"a\"\n", "  \"b\"\n", 200),
        repeat("", "[]\n", 200),
        repeat("k: |\n", "  x: [y, \"z\n\n", 200),
        repeat("k: v\n", "x\n  y\n", 100),
        repeat("[\n", "  {\"name\": \"x\", \"tags\": [a, b]},\n", 200),
        repeat("- ", "- [a,\n  b]\n", 100),
        repeat("- &x [\n", "  a: b,\n", 200),
        repeat("? \n  - 'x'\n  - [a,\n", "     b,\n", 200) + "     c]\n",
        repeat("[ !t {\n", "  a,\n", 200),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        expect_tally_holds(text);
    }
    YamlTokenTally tally;
    for (int i = 0; i < 1000; ++i) tally.add_line(i % 7 ? "  words of text" : "");
    EXPECT_LE(tally.total(), 3u);
}

// Texts of many shapes, drawn at random from a small grammar of block and
// flow collections, anchors, tags, explicit keys, quoted, plain and block
// scalars and comments, with the same seeds each run.
class TextGrammar {
public:
    explicit TextGrammar(unsigned seed) : random_(seed) {}

    std::string text() {
        std::string out;
        for (int i = 0, n = pick(5) + 1; i < n; ++i) {
            switch (pick(5)) {
                case 0: out += "- " + node(1, 2) + "\n"; break;
                case 1: out += "k" + std::to_string(i) + ": " + node(1, 0) + "\n"; break;
                case 2: out += std::string(pick(2) ? "&r " : "") + flow(0, 0) + "\n"; break;
                case 3: out += "--- " + scalar() + "\n"; break;
                default: out += "# c\n"; break;
            }
        }
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string scalar() {
        static const char* const kScalars[] = {"a",
                                               "b c",
                                               "\"q\"",
                                               "'s'",
                                               "\"m\n  l\"",
                                               "1",
                                               "x: y",
                                               "&a v",
                                               "!t w",
                                               "*a",
                                               "''",
                                               "\"\"",
                                               "- e",
                                               "? k",
                                               "k: [a,\n  b]",
                                               "\"k\": {x: 1}",
                                               "&p [q]",
                                               "? [r,\n s]: t",
                                               "u\n  v",
                                               "# c\n  w"};
        return kScalars[pick(20)];
    }

    std::string flow(int depth, int indent) {
        const bool list = pick(2) == 0;
        std::string out = list ? "[" : "{";
        for (int i = 0, n = pick(7); i < n; ++i) {
            if (i > 0) out += ",";
            out += pick(3) == 0 ? "\n" + std::string(indent + 1, ' ') : " ";
            if (depth < 3 && pick(3) == 0) {
                static const char* const kProperties[] = {"", "&x ", "!t "};
                out += kProperties[pick(3)] + flow(depth + 1, indent + 1);
            } else {
                out += scalar();
            }
        }
        if (pick(4) == 0) out += "\n" + std::string(indent + 1, ' ');
        return out + (list ? "]" : "}");
    }

    std::string node(int depth, int indent) {
        const std::string pad(indent, ' ');
        const int kind = depth > 3 ? 0 : pick(6);
        std::string out;
        switch (kind) {
            case 0: return scalar();
            case 1: {
                static const char* const kProperties[] = {"", "&z ", "!t ", "&z !t ", "? "};
                return kProperties[pick(5)] + flow(depth, indent);
            }
            case 2:
                out = "|";
                for (int i = 0, n = pick(3) + 1; i < n; ++i) out += "\n" + pad + "  t[x] \"y";
                return out;
            case 3:
                for (int i = 0, n = pick(3) + 1; i < n; ++i) out += "\n" + pad + "  - " + node(depth + 1, indent + 4);
                return out;
            case 4:
                for (int i = 0, n = pick(3) + 1; i < n; ++i) {
                    out += "\n" + pad + "  k" + std::to_string(i) + ": " + node(depth + 1, indent + 2);
                }
                return out;
            default: return "? " + node(depth + 1, indent + 2) + "\n" + pad + ": " + scalar();
        }
    }

    std::mt19937 random_;
};

TEST(YamlLineTokenBound, HoldsForTextsOfManyShapes) {
    for (unsigned seed = 0; seed < 3000; ++seed) {
        const std::string text = TextGrammar(seed).text();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
        expect_tally_holds(text);
    }
}

std::vector<std::size_t> trial_ends(std::string_view text, std::size_t budget) {
    std::vector<std::size_t> ends;
    YamlTrialPlan plan(text, budget);
    while (const std::optional<std::size_t> end = plan.next()) ends.push_back(*end);
    return ends;
}

TEST(YamlReadPlan, TrialEndsFallAtLineEndsWithinTheBudget) {
    EXPECT_TRUE(trial_ends("a: 1\nb: [1, 2]\n", 1000).empty());
    std::string text = "[\n";
    for (int i = 0; i < 100; ++i) text += "[a, b]\n";  // 5 each, and no line ends an item
    const std::vector<std::size_t> ends = trial_ends(text, 51);
    ASSERT_EQ(ends.size(), 9u);
    EXPECT_EQ(ends.front(), 2u + 10 * 7);
    for (std::size_t i = 1; i < ends.size(); ++i) EXPECT_EQ(ends[i] - ends[i - 1], 10u * 7);
    // A line is never split, however many tokens it holds.
    EXPECT_EQ(trial_ends(std::string(500, '[') + "\n[]\n", 52), std::vector<std::size_t>{501});
}

// Lines that begin with a key, or with a block list's entry, or that end
// an item of a flow collection, leave nothing held: a text of them, however
// long, is read at once. Items under an anchor's key are held to the end.
TEST(YamlReadPlan, KeysEntriesAndItemsOnTheirLinesNeedNoTrial) {
    std::string keys;
    for (int i = 0; i < 1000; ++i) keys += "key" + std::to_string(i) + ": [a, b, {c: d}]\n";
    std::string entries = "list:\n";
    for (int i = 0; i < 1000; ++i) entries += "  - {\"name\": \"x\", \"tags\": [a, b]}\n";
    std::string json = "[\n";
    for (int i = 0; i < 1000; ++i) json += "  {\n    \"name\": \"x\",\n    \"tags\": [\"a\", \"b\"]\n  },\n";
    std::string items = "[\n";
    for (int i = 0; i < 1000; ++i) items += "  a,\n";
    for (const std::string& text : {keys, entries, json, items}) {
        EXPECT_TRUE(trial_ends(text, 100).empty()) << text.substr(0, 40);
    }
    for (const std::string anchored : {"- &x [\n", "&x [\n", "k: [ &x [\n", "? [\n", "k:\n  !!seq [\n"}) {
        const std::string text = anchored + items.substr(2);
        YamlTrialPlan plan(text, 100);
        EXPECT_EQ(plan.next(), std::nullopt) << anchored;
        EXPECT_EQ(plan.long_held_collection(),
                  std::optional<std::size_t>(anchored.rfind('\n', anchored.size() - 2) + 1))
            << anchored;
    }
}

TEST(YamlReadPlan, TokensFollowOnlyOnLinesAfterTheFault) {
    const std::string text = "a: [1,\n  2,\n\n  # c\n  3]\n";
    EXPECT_TRUE(yaml_tokens_follow(text, 2, text.size()));
    EXPECT_FALSE(yaml_tokens_follow(text, 9, 21));  // blank and comment lines only
    EXPECT_TRUE(yaml_tokens_follow(text, 9, text.size()));
    EXPECT_FALSE(yaml_tokens_follow(text, 20, text.size() - 1));
}

TEST(YamlReadPlan, OpenQuoteStartsWhereTheScalarBegins) {
    const std::string text = "a: \"x\"\nb: \"y \\\" 'z\n  \\\\\" c: 'p ''q'' \n";
    EXPECT_EQ(yaml_open_quote_start(text, 18, '"'), std::optional<std::size_t>(10));
    EXPECT_EQ(yaml_open_quote_start(text, text.size(), '\''), std::optional<std::size_t>(28));
    EXPECT_EQ(yaml_open_quote_start("a: 1\n", 5, '"'), std::nullopt);
}

TEST(YamlReadPlan, PositionsCountEveryKindOfLineEnd) {
    const std::string text = "a\r\nb\rc\nd\xC3\xA9x";
    const struct {
        std::size_t offset;
        YamlMark mark;
    } rows[] = {{0, {1, 1}}, {3, {2, 1}}, {5, {3, 1}}, {7, {4, 1}}, {10, {4, 3}}, {text.size(), {4, 4}}};
    for (const auto& row : rows) {
        const YamlMark mark = yaml_offset_mark(text, row.offset);
        EXPECT_EQ(mark.line, row.mark.line) << row.offset;
        EXPECT_EQ(mark.column, row.mark.column) << row.offset;
        EXPECT_EQ(yaml_mark_offset(text, row.mark), row.offset) << row.offset;
    }
    // A text that asks for YAML 1.1 has NEL, LS and PS end lines too.
    EXPECT_EQ(yaml_mark_offset("%YAML 1.1\n--- a\xC2\x85"
                               "b\n",
                               YamlMark{3, 1}),
              17u);
    EXPECT_EQ(yaml_mark_offset("%YAML 1.2\n--- a\xC2\x85"
                               "b\n",
                               YamlMark{3, 1}),
              19u);
}

}  // namespace
}  // namespace pelox
