/*
 * Tests shell completion built from the CLI tree. completion_nodes flattens cli_command() into
 * nodes keyed by a space-separated path, each carrying children, flags and positionals. The
 * quote_* functions turn text into literals for each shell, and completion_script renders the
 * script for each shell. The checks cover several rules: hidden commands are left out, and hidden
 * flags are kept but marked not offered. Help text may reach a script only inside quoted literals,
 * and scripts register under the root's name. Because the PowerShell script cannot be run here, a
 * small hand-written scanner checks its structure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/cli_tree.hpp"
#include "cli/completion/completion.hpp"

using namespace pelox;

namespace {

// Linear search for an exact path match, returning nullptr when none is found. Callers assert
// non-null before dereferencing.
const CompletionNode* find_node(const std::vector<CompletionNode>& nodes, const std::string& path) {
    for (const auto& n : nodes)
        if (n.path == path) return &n;
    return nullptr;
}

// A flag matches when the spelling is any one of its spellings, so a short or a long form finds
// the same entry.
const CompletionFlag* find_flag(const CompletionNode& node, const std::string& spelling) {
    for (const auto& f : node.flags)
        if (std::find(f.spellings.begin(), f.spellings.end(), spelling) != f.spellings.end()) return &f;
    return nullptr;
}

// Help text holding a command substitution, backticks and double quotes. It serves as a probe that
// must show up in scripts only inside quoted literals.
const char* const kTokenAbout =
    "Print the token, for scripts (for example `curl -H \"Authorization: Bearer $(pelox auth token)\"`)";

}  // namespace

TEST(Completion, QuotingKeepsEveryTextLiteral) {
    struct Case {
        std::string text, posix, fish, elvish, powershell;
    };
    // POSIX and fish close the quote, add an escaped quote and reopen it ("it's" becomes
    // 'it'\''s'), while elvish and PowerShell double the quote. Only fish doubles backslashes.
    // PowerShell also doubles the three-byte sequences at each end of the sixth case.
    const std::vector<Case> cases = {
        {"plain", "'plain'", "'plain'", "'plain'", "'plain'"},
        {"it's", "'it'\\''s'", "'it'\\''s'", "'it''s'", "'it''s'"},
        {"$(rm -rf ~) `id`", "'$(rm -rf ~) `id`'", "'$(rm -rf ~) `id`'", "'$(rm -rf ~) `id`'", "'$(rm -rf ~) `id`'"},
        {"a\\.b", "'a\\.b'", "'a\\\\.b'", "'a\\.b'", "'a\\.b'"},
        {"", "''", "''", "''", "''"},
        {"\xE2\x80\x99quoted\xE2\x80\x98", "'\xE2\x80\x99quoted\xE2\x80\x98'", "'\xE2\x80\x99quoted\xE2\x80\x98'",
         "'\xE2\x80\x99quoted\xE2\x80\x98'", "'\xE2\x80\x99\xE2\x80\x99quoted\xE2\x80\x98\xE2\x80\x98'"},
        {"\xE2\x80\xA6 ellipsis", "'\xE2\x80\xA6 ellipsis'", "'\xE2\x80\xA6 ellipsis'", "'\xE2\x80\xA6 ellipsis'",
         "'\xE2\x80\xA6 ellipsis'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_posix(c.text), c.posix) << c.text;
        EXPECT_EQ(quote_fish(c.text), c.fish) << c.text;
        EXPECT_EQ(quote_elvish(c.text), c.elvish) << c.text;
        EXPECT_EQ(quote_powershell(c.text), c.powershell) << c.text;
    }
}

TEST(Completion, NodesComeFromTheTreeWithoutHiddenItems) {
    auto nodes = completion_nodes(cli_command());
    ASSERT_FALSE(nodes.empty());
    // The root comes first, so nodes.front() is the top-level command, whose children are checked
    // for the hidden name.
    EXPECT_EQ(nodes.front().path, "pelox");
    EXPECT_EQ(find_node(nodes, "pelox __reference"), nullptr);
    for (const auto& c : nodes.front().children) EXPECT_NE(c.name, "__reference");

    // Hidden aliases are walked, not offered as names.
    const auto* secret = find_node(nodes, "pelox create secret");
    ASSERT_NE(secret, nullptr);
    ASSERT_FALSE(secret->children.empty());
    // The first child of the secret node is k8s, with "generic" listed as its alias, and it still
    // gets its own node.
    EXPECT_EQ(secret->children.front().name, "k8s");
    EXPECT_EQ(secret->children.front().aliases, std::vector<std::string>{"generic"});
    ASSERT_NE(find_node(nodes, "pelox create secret k8s"), nullptr);

    // Globals and the parser's flags at every level; hidden flags known but not offered.
    const auto* set_context = find_node(nodes, "pelox config set-context");
    ASSERT_NE(set_context, nullptr);
    ASSERT_NE(find_flag(*set_context, "--context"), nullptr);
    // The global --context flag appears at this nested level too, and it takes a required value.
    EXPECT_EQ(find_flag(*set_context, "--context")->value, FlagValue::Required);
    ASSERT_NE(find_flag(*set_context, "--unprotected"), nullptr);
    // The hidden flag is present, so a typed value can still be handled, but offered is false.
    EXPECT_FALSE(find_flag(*set_context, "--unprotected")->offered);
    ASSERT_NE(find_flag(*set_context, "--allow-orders"), nullptr);
    // The boolean-valued flag offers exactly "true" and "false" as its value choices.
    EXPECT_EQ(find_flag(*set_context, "--allow-orders")->values.choices, (std::vector<std::string>{"true", "false"}));

    const auto* apply = find_node(nodes, "pelox apply");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(find_flag(*apply, "-f"), nullptr);
    // The -f value completes as file names rather than from a fixed list.
    EXPECT_TRUE(find_flag(*apply, "-f")->values.files);

    const auto* rotate = find_node(nodes, "pelox rotate");
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(find_flag(*rotate, "--generate")->value, FlagValue::Optional);

    const auto* completion = find_node(nodes, "pelox completion");
    ASSERT_NE(completion, nullptr);
    ASSERT_EQ(completion->positionals.size(), 1u);
    // The single positional lists the five shell words in alphabetical order.
    EXPECT_EQ(completion->positionals[0].choices,
              (std::vector<std::string>{"bash", "elvish", "fish", "powershell", "zsh"}));

    const auto* help = find_node(nodes, "pelox help");
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->positionals.size(), 1u);
    EXPECT_EQ(help->positionals[0].choices.front(), "get");
    // Help's positional offers command names starting with "get" and never the hidden command.
    EXPECT_EQ(std::count(help->positionals[0].choices.begin(), help->positionals[0].choices.end(), "__reference"), 0);
}

TEST(Completion, EveryScriptHoldsHelpTextsOnlyAsQuotedLiterals) {
    const CommandSpec root = cli_command();
    struct Case {
        CompletionShell shell;
        std::string (*quote)(std::string_view);
    };
    for (const auto& c : {Case{CompletionShell::Bash, quote_posix}, Case{CompletionShell::Zsh, quote_posix},
                          Case{CompletionShell::Fish, quote_fish}, Case{CompletionShell::Elvish, quote_elvish},
                          Case{CompletionShell::PowerShell, quote_powershell}}) {
        // SCOPED_TRACE labels any failure inside this loop body with the shell's word.
        SCOPED_TRACE(completion_shell_word(c.shell));
        std::string script = completion_script(c.shell, root);
        // The root keeps its real name here, so "other-name" must be absent; the next test renames
        // the root to it.
        EXPECT_EQ(script.find("__reference"), std::string::npos);
        EXPECT_EQ(script.find("other-name"), std::string::npos);
        if (c.shell == CompletionShell::Bash) {
            // bash shows no descriptions
            EXPECT_EQ(script.find("$(pelox auth token)"), std::string::npos);
            continue;
        }
        std::string text = kTokenAbout;
        // Zsh is given "name:description" pairs, so its literal carries the "token:" prefix before
        // quoting.
        std::string literal = c.quote(c.shell == CompletionShell::Zsh ? "token:" + text : text);
        std::size_t literals = 0;
        // Counts occurrences of the quoted probe text. Searching from at + 1 moves past each hit.
        for (auto at = script.find(literal); at != std::string::npos; at = script.find(literal, at + 1)) ++literals;
        std::size_t mentions = 0;
        for (auto at = script.find("$(pelox auth token)"); at != std::string::npos;
             at = script.find("$(pelox auth token)", at + 1))
            ++mentions;
        EXPECT_GE(literals, 1u);
        // Equal counts mean every raw appearance of the substitution lies inside a quoted literal,
        // never bare in the script.
        EXPECT_EQ(literals, mentions);
    }
}

TEST(Completion, ScriptsRegisterTheRootName) {
    CommandSpec root = cli_command();
    // Changing only the name shows each shell registers whatever root name it is given. For bash
    // the hyphen becomes an underscore in the function name _other_name.
    root.name = "other-name";
    EXPECT_NE(completion_script(CompletionShell::Bash, root).find("complete -F _other_name 'other-name'\n"),
              std::string::npos);
    EXPECT_NE(completion_script(CompletionShell::Zsh, root).find("#compdef other-name\n"), std::string::npos);
    EXPECT_NE(completion_script(CompletionShell::Fish, root).find("complete -c 'other-name' -f -a "),
              std::string::npos);
    EXPECT_NE(completion_script(CompletionShell::Elvish, root).find("set edit:completion:arg-completer['other-name']"),
              std::string::npos);
    EXPECT_NE(completion_script(CompletionShell::PowerShell, root)
                  .find("Register-ArgumentCompleter -Native -CommandName 'other-name' -ScriptBlock {"),
              std::string::npos);
}

// PowerShell is not available here, so its script is checked for structure:
// every string closes, brackets balance outside strings and comments, and the
// data is matched case-sensitively (-v and -V are different flags).
TEST(Completion, PowerShellScriptIsWellFormed) {
    const std::string script = completion_script(CompletionShell::PowerShell, cli_command());
    std::vector<char> stack;
    bool in_single = false, in_double = false, in_comment = false;
    // Returns the byte length of a single-quote token at i. That is 1 for an ASCII apostrophe, 3
    // for a three-byte sequence that starts 0xE2 0x80 with a third byte from 0x98 to 0x9B, and 0
    // otherwise. This matches the sequences that quote_powershell doubled above.
    auto is_single_quote = [&](std::size_t i) {
        if (script[i] == '\'') return 1u;
        if (static_cast<unsigned char>(script[i]) == 0xE2 && i + 2 < script.size() &&
            static_cast<unsigned char>(script[i + 1]) == 0x80 && static_cast<unsigned char>(script[i + 2]) >= 0x98 &&
            static_cast<unsigned char>(script[i + 2]) <= 0x9B)
            return 3u;
        return 0u;
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (in_comment) {
            // A comment ends at the newline, and the newline itself is skipped.
            in_comment = c != '\n';
            continue;
        }
        if (in_single) {
            if (auto n = is_single_quote(i)) {
                // Only a quote followed by another of the same byte length counts as an escaped
                // pair. For n = 1, i advances by 1 and the loop's ++i steps past both quotes.
                if (is_single_quote(i + n) == n)
                    i += 2 * n - 1;  // doubled quote
                else {
                    in_single = false;
                    i += n - 1;
                }
            }
            continue;
        }
        if (in_double) {
            // Inside double quotes a backtick escapes the next character, so that character is
            // skipped.
            if (c == '`')
                ++i;
            else if (c == '"')
                in_double = false;
            continue;
        }
        if (auto n = is_single_quote(i)) {
            in_single = true;
            i += n - 1;
        } else if (c == '"') {
            in_double = true;
        } else if (c == '#') {
            in_comment = true;
        } else if (c == '{' || c == '(' || c == '[') {
            stack.push_back(c);
        } else if (c == '}' || c == ')' || c == ']') {
            // ASSERT aborts the test at the first bad closer and reports its byte index.
            ASSERT_FALSE(stack.empty()) << "unbalanced at " << i;
            char open = stack.back();
            stack.pop_back();
            ASSERT_EQ(open, c == '}' ? '{' : c == ')' ? '(' : '[') << "mismatched at " << i;
        }
    }
    EXPECT_FALSE(in_single);
    EXPECT_FALSE(in_double);
    EXPECT_TRUE(stack.empty());

    // The first Register-ArgumentCompleter preceded by a newline must be the full registration
    // line for 'pelox'. The next check rules out both finds being npos.
    EXPECT_EQ(script.find("\nRegister-ArgumentCompleter -Native -CommandName 'pelox' -ScriptBlock {\n"),
              script.find("\nRegister-ArgumentCompleter"));
    EXPECT_NE(script.find("Register-ArgumentCompleter"), std::string::npos);
    // A switch without -CaseSensitive would match -v and -V alike, so only the case-sensitive form
    // may appear.
    EXPECT_EQ(script.find("switch -Exact ("), std::string::npos);
    EXPECT_NE(script.find("switch -CaseSensitive -Exact ($cmdpath)"), std::string::npos);
    EXPECT_NE(
        script.find("$n.Flags = @('--context', '--server', '-v', '--verbose', '-h', '--help', '-V', '--version')"),
        std::string::npos);
    // The version node's nested switch on $key offers json and yaml for -o, and it also compares
    // case-sensitively.
    EXPECT_NE(script.find("'pelox version' {\n                switch -CaseSensitive -Exact ($key) {\n"
                          "                    '-o' { $choices = @('json', 'yaml') }\n"),
              std::string::npos);
    // Case-insensitive comparisons would confuse -v with -V.
    for (const char* op : {" -eq '", " -ne 'value", " -like ", " -match "})
        EXPECT_EQ(script.find(op), std::string::npos) << op;
}
