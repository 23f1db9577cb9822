/*
 * Tests the configuration file: parse_config_yaml turns YAML text into a Config or an error
 * message, serialize_config_yaml and config_to_json turn a Config back into text, and save_config
 * writes it into a directory. The helpers parse_ok and parse_error record a test failure when a
 * text does not give the expected outcome, so each case needs one call. Alias and tag cases are
 * sized from kYamlStrictCountBounds rather than fixed numbers, so they stay on the same side of
 * the bounds. The last tests cover find_context, upsert_context and the two path helpers.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "config_test_support.hpp"
#include "session/atomic_write.hpp"
#include "session/config_file.hpp"
#include "session/yaml_strict_reader.hpp"
#include "yaml_texts.hpp"

using namespace pelox;
using namespace pelox::testing;

namespace {

// On a refused text the failure is recorded with the parser's message and a default Config is
// returned, so the caller's later checks fail on empty members instead of dereferencing a failed
// result.
Config parse_ok(const std::string& text) {
    auto config = parse_config_yaml(text);
    EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error());
    return config.ok() ? *config : Config{};
}

// Only name and server are set; the other members keep their defaults, which is why such a context
// is written with just those two keys (see DeclaredOrderAndOmissions).
Context ctx(const std::string& name, const std::string& server) {
    Context context;
    context.name = name;
    context.server = server;
    return context;
}

// An unexpected success is already reported here and yields "", so the caller's search for a
// message part then finds nothing, except for an empty part.
std::string parse_error(const std::string& text) {
    auto config = parse_config_yaml(text);
    EXPECT_FALSE(config.ok()) << text;
    return config.ok() ? "" : config.error();
}

}  // namespace

// Only apiVersion and kind are required: current_context stays absent and contexts empty when
// their keys are left out.
TEST(ConfigRead, MinimalFileHasNoContexts) {
    Config config = parse_ok("apiVersion: x\nkind: Config\n");
    EXPECT_EQ(config.api_version, "x");
    EXPECT_EQ(config.kind, "Config");
    EXPECT_FALSE(config.current_context);
    EXPECT_TRUE(config.contexts.empty());
}

// Unknown keys are skipped at the top level (extra, even with a mapping value) and inside a
// context (colour), and the booleans accept the True and FALSE spellings.
TEST(ConfigRead, FullContextAndUnknownKeysSkipped) {
    Config config = parse_ok(
        "apiVersion: apps.example/v9\n"
        "kind: Config\n"
        "extra: {a: 1}\n"
        "current-context: prod\n"
        "contexts:\n"
        "- name: prod\n"
        "  server: https://p.example\n"
        "  user: ann\n"
        "  environment: staging\n"
        "  protected: True\n"
        "  allow_orders: FALSE\n"
        "  colour: blue\n"
        "- name: ' dev '\n"
        "  server: http://localhost:8080\n");
    EXPECT_EQ(config.api_version, "apps.example/v9");
    EXPECT_EQ(config.current_context, "prod");
    ASSERT_EQ(config.contexts.size(), 2u);
    const Context& prod = config.contexts[0];
    EXPECT_EQ(prod.user, "ann");
    EXPECT_EQ(prod.environment, "staging");
    EXPECT_TRUE(prod.is_protected);
    EXPECT_EQ(prod.allow_orders, false);
    const Context& dev = config.contexts[1];
    // The quoted name keeps its blanks: names are read as written, not trimmed.
    EXPECT_EQ(dev.name, " dev ");
    // The dev context names neither flag nor a user, so each reads back false or absent.
    EXPECT_FALSE(dev.is_protected);
    EXPECT_FALSE(dev.allow_orders);
    EXPECT_FALSE(dev.user);
}

// Each case pairs a refused text with a part its error message must contain. Empty text and a text
// holding only a comment both count as a document without apiVersion, a second context without
// server is still reported, a plain string where a context belongs names Context, a mapping for
// contexts names sequence, and a second document after --- is refused although it is valid on its
// own.
TEST(ConfigRead, RefusedTexts) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    const Case cases[] = {
        {"kind: Config\n", "missing field `apiVersion`"},
        {"", "missing field `apiVersion`"},
        {"# only a comment\n", "missing field `apiVersion`"},
        {"apiVersion: x\n", "missing field `kind`"},
        {"apiVersion: x\nkind: Config\ncontexts: []\ncontexts: []\n", "duplicate field `contexts`"},
        {"apiVersion: x\nkind: Config\nkind: Config\n", "duplicate field `kind`"},
        {"apiVersion: x\nkind: Config\ncontexts:\n- name: a\n  server: s\n- name: b\n", "missing field `server`"},
        {"apiVersion: x\nkind: Config\ncontexts:\n- server: s\n", "missing field `name`"},
        {"apiVersion: x\nkind: Config\ncontexts:\n- name: a\n  name: b\n  server: s\n", "duplicate field `name`"},
        {"apiVersion: x\nkind: Config\ncontexts:\n- just-a-string\n", "Context"},
        {"apiVersion: x\nkind: Config\ncontexts: {a: 1}\n", "sequence"},
        {"apiVersion: x\nkind: Config\n---\napiVersion: y\nkind: Config\n", "more than one document"},
        {"apiVersion: [x\n", ""},
        {"- a\n- b\n", "Config"},
    };
    // find with an empty message_part matches at 0 in any message, so the unclosed flow sequence
    // only checks that the text is refused.
    for (const Case& c : cases) EXPECT_NE(parse_error(c.text).find(c.message_part), std::string::npos) << c.text;
}

// A node used again through an alias counts each time it is used, and a tag
// written through a %TAG handle counts whole at each node: a config.yaml
// that produces more than its bounds is refused before its contexts copy
// anything, one within them reads.
TEST(ConfigRead, AliasesAndTagsCountEachTimeTheyAreUsed) {
    // Sizes derive from the strict reader's bounds, so each case keeps its outcome if the bounds
    // change.
    const YamlCountBounds bounds = kYamlStrictCountBounds;
    const std::string head = "apiVersion: x\nkind: Config\n";
    // A tenth of the text bound, used again by each `- *c`.
    const std::string anchored =
        "contexts:\n- &c\n  name: a\n  server: |\n" + yaml_block_lines(bounds.max_text_bytes / 10, 4);
    const std::string long_tag = std::string(60'000, 't');
    // The %TAG line holds the long prefix once, but each of the max_text_bytes / 60000 + 1 nodes
    // counts the whole tag: with a bound of 1,000,000 bytes that is 17 nodes of more than 60,000
    // bytes each, over 1,020,000 bytes counted, while the file itself stays far smaller.
    const std::string tagged = "%TAG !e! tag:example.com,2024:" + long_tag + "\n---\n" + head + "extra:\n" +
                               repeated("- !e!x a\n", bounds.max_text_bytes / long_tag.size() + 1);
    const std::string too_much_text = fmt::format(
        "the documents hold more than {} bytes of text (an alias counts each time it is used)", bounds.max_text_bytes);
    const std::string too_many_values =
        fmt::format("the documents hold more than {} values (an alias counts each time it is used)", bounds.max_values);
    // The anchored context holds a tenth of the text bound and counts once where it is defined and
    // once per alias: nine uses make nine tenths and read, eleven make eleven tenths and are
    // refused. The small-context row reaches the value bound, not the text bound, through
    // max_values / 3 aliases.
    const struct {
        const char* name;
        std::string text;
        std::string error;  // "" when the text reads
    } rows[] = {
        {"nine_uses", head + anchored + repeated("- *c\n", 8), ""},
        {"eleven_uses", head + anchored + repeated("- *c\n", 10), too_much_text},
        {"nested_lists_of_aliases", head + billion_laughs(), too_many_values},
        {"uses_of_a_small_context",
         head + "contexts:\n- &c {name: a, server: s}\n" + repeated("- *c\n", bounds.max_values / 3), too_many_values},
        {"tag_handle", tagged, too_much_text},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto config = parse_config_yaml(row.text);
        // For a text that should read, the error side is "" and equals the row's empty error; for
        // a refused one the whole message must match.
        EXPECT_EQ(config.ok() ? "" : config.error(), row.error);
        // Refused texts have nothing more to check, and a text that read although a refusal was
        // expected is already reported above.
        if (!config.ok() || !row.error.empty()) continue;
        // Nine contexts: the anchored one plus eight aliases, the last of which must hold the
        // whole server text.
        ASSERT_EQ(config->contexts.size(), 9u);
        // The integer divisions round a tenth of the bound down to a multiple of 64: a tenth of
        // 1,000,000 bytes, 100,000, gives 1562 × 64 = 99,968.
        EXPECT_EQ(config->contexts[8].server.size(), bounds.max_text_bytes / 10 / 64 * 64);
    }
}

// Only true, True, TRUE and the matching false spellings are booleans; yes, on, y, 1, quoted
// strings and mixed case are refused for both keys with "expected a boolean".
TEST(ConfigRead, BooleansOnlyInCoreSpellings) {
    for (const char* value : {"true", "True", "TRUE", "false", "False", "FALSE"}) {
        std::string text =
            std::string("apiVersion: x\nkind: Config\ncontexts:\n- name: a\n  server: s\n  protected: ") + value +
            "\n  allow_orders: " + value + "\n";
        Config config = parse_ok(text);
        ASSERT_EQ(config.contexts.size(), 1u);
        // The first letter decides: t or T for the three true spellings.
        bool expected = value[0] == 't' || value[0] == 'T';
        EXPECT_EQ(config.contexts[0].is_protected, expected) << value;
        EXPECT_EQ(config.contexts[0].allow_orders, expected) << value;
    }
    // Each spelling is tried for each key on its own, so a refusal can't come from the other key.
    for (const char* value : {"yes", "on", "y", "1", "\"true\"", "'false'", "tRUE"}) {
        for (const char* key : {"protected", "allow_orders"}) {
            std::string text = std::string("apiVersion: x\nkind: Config\ncontexts:\n- name: a\n  server: s\n  ") + key +
                               ": " + value + "\n";
            EXPECT_NE(parse_error(text).find("expected a boolean"), std::string::npos) << key << ": " << value;
        }
    }
}

// Parsing accepts any kind; config_kind_error compares it with Config afterwards,
// case-sensitively, and returns nothing when it matches.
TEST(ConfigRead, KindIsCheckedAfterParsing) {
    EXPECT_FALSE(config_kind_error(parse_ok("apiVersion: x\nkind: Config\n")));
    EXPECT_EQ(config_kind_error(parse_ok("apiVersion: x\nkind: Settings\n")), "kind is 'Settings', expected 'Config'");
    EXPECT_EQ(config_kind_error(parse_ok("apiVersion: x\nkind: config\n")), "kind is 'config', expected 'Config'");
}

// Keys come out in declared order, not sorted. current-context is left out when absent while
// contexts is always written, even as []; protected appears only when true, but allow_orders is
// written as soon as it has a value, here false, and a context from ctx has neither.
TEST(ConfigWrite, DeclaredOrderAndOmissions) {
    Config config = config_default();
    config.current_context = "prod";
    // Aggregate order: name, server, user, environment, is_protected, allow_orders.
    config.contexts.push_back(Context{"prod", "https://p", "ann", "stage", true, false});
    config.contexts.push_back(ctx("dev", "https://d"));
    EXPECT_EQ(config_to_json(config).dump(),
              R"({"apiVersion":"config.nortavel.dev/v1alpha1","kind":"Config","current-context":"prod",)"
              R"("contexts":[{"name":"prod","server":"https://p","user":"ann","environment":"stage",)"
              R"("protected":true,"allow_orders":false},{"name":"dev","server":"https://d"}]})");
    Config no_current = config_default();
    EXPECT_EQ(config_to_json(no_current).dump(),
              R"({"apiVersion":"config.nortavel.dev/v1alpha1","kind":"Config","contexts":[]})");
}

// The writer must quote values that would otherwise read as null, a boolean, a number, a comment,
// a mapping or nothing ('null', 'yes', '123', '#x', "a: b", ''), or the text would not read back
// to an equal Config.
TEST(ConfigWrite, TextReadsBackToTheSameConfig) {
    Config config = parse_ok(
        "apiVersion: x\nkind: Config\nunknown: 1\ncontexts:\n"
        "- {name: 'null', server: 'yes', protected: false, allow_orders: true, other: 2}\n"
        "- {name: \"a: b\", server: '#x', environment: '123', user: ''}\n");
    auto text = serialize_config_yaml(config);
    ASSERT_TRUE(text.ok());
    // Unknown keys are not kept in the Config, so they never reach the written text.
    EXPECT_EQ(text->find("unknown"), std::string::npos);
    EXPECT_EQ(text->find("other"), std::string::npos);
    // protected: false is omitted and still reads back equal, because an absent key reads as
    // false.
    EXPECT_EQ(text->find("protected"), std::string::npos);
    Config again = parse_ok(*text);
    EXPECT_EQ(again, config);
    EXPECT_EQ(again.contexts[0].allow_orders, true);
}

// write_contexts_json indents by two spaces and ends with a newline, also for the empty list.
TEST(ConfigWrite, ContextsJson) {
    EXPECT_EQ(*write_contexts_json({}), "[]\n");
    EXPECT_EQ(*write_contexts_json({ctx("a", "https://s")}),
              "[\n  {\n    \"name\": \"a\",\n    \"server\": \"https://s\"\n  }\n]\n");
}

// save_config creates the missing directories new/pelox and leaves the configuration directory
// with mode 0700.
TEST(ConfigWrite, SaveConfigWritesTheFileAtomically) {
    TempDir dir;
    std::filesystem::path config_dir = std::filesystem::path(dir.path()) / "new" / "pelox";
    Config config = parse_ok("apiVersion: x\nkind: Config\n");
    ASSERT_TRUE(save_config(config, config_dir).ok());
    // read_file_if_exists gives a result holding an optional text, hence the check of both and the
    // double dereference.
    auto text = read_file_if_exists(config_path(config_dir));
    ASSERT_TRUE(text.ok() && *text);
    Config again = parse_ok(**text);
    EXPECT_EQ(again.api_version, "x");
    EXPECT_EQ(file_mode(config_dir.string()), 0700u);
}

// find_context compares names exactly, with case and blanks, and returns the first of equal names;
// upsert_context replaces that first one in place, leaves the later duplicate, and appends a name
// it does not find.
TEST(ConfigContexts, FindAndUpsertUseTheFirstOfEqualNames) {
    Config config = config_default();
    config.contexts = {ctx("a", "1"), ctx("b", "2"), ctx("a", "3")};
    ASSERT_NE(find_context(config.contexts, "a"), nullptr);
    EXPECT_EQ(find_context(config.contexts, "a")->server, "1");
    EXPECT_EQ(find_context(config.contexts, "A"), nullptr);
    EXPECT_EQ(find_context(config.contexts, "a "), nullptr);

    upsert_context(config, ctx("a", "9"));
    ASSERT_EQ(config.contexts.size(), 3u);
    EXPECT_EQ(config.contexts[0].server, "9");
    EXPECT_EQ(config.contexts[2].server, "3");

    upsert_context(config, ctx("c", "4"));
    ASSERT_EQ(config.contexts.size(), 4u);
    EXPECT_EQ(config.contexts[3].name, "c");
}

// Both files sit directly in the given directory.
TEST(ConfigPaths, JoinTheFileNames) {
    EXPECT_EQ(config_path("/x/pelox"), std::filesystem::path("/x/pelox/config.yaml"));
    EXPECT_EQ(credentials_path("/x/pelox"), std::filesystem::path("/x/pelox/credentials"));
}
