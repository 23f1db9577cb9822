// The completion scripts in real shells, and `completion` / `__reference` as
// commands: each script is loaded by its shell, which is then asked what it
// offers at a few positions of a command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

#include "process.hpp"

using namespace pelox::testing;

namespace {

// Tries each PATH directory in order, then /usr/bin and /bin as a fallback, and returns the first
// "dir/name" that access(X_OK) accepts. For example, with PATH "/opt/x::/usr/local/bin" and name
// zsh it tries /opt/x/zsh, skips the empty field, then tries /usr/local/bin/zsh, /usr/bin/zsh and
// /bin/zsh. It returns nullopt when none is executable.
std::optional<std::string> find_shell(const std::string& name) {
    std::string dirs = "/usr/bin:/bin";
    if (const char* path = std::getenv("PATH")) dirs = std::string(path) + ":" + dirs;
    std::stringstream in(dirs);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        // An empty PATH field would make the candidate "/name", a file in the root directory, so
        // it is skipped.
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Declares both var_found and the const string var in the enclosing scope, so it must stand at the
// top level of a test body. GTEST_SKIP returns from the test, so the test is skipped rather than
// failed when the shell is absent.
#define REQUIRE_SHELL(var, name)                                                                     \
    auto var##_found = find_shell(name);                                                             \
    if (!var##_found) GTEST_SKIP() << name << " is not installed (scripts/deps --test installs it)"; \
    const std::string var = *var##_found

// Blank lines are dropped, so a trailing newline adds no empty candidate, and empty output gives
// an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

// The separator goes only between words while out is non-empty. join({"pelox","get",""}) gives
// "pelox get ", and that trailing space is what makes zsh and fish complete a fresh, empty word.
std::string join(const std::vector<std::string>& words, const char* sep = " ") {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : sep) + w;
    return out;
}

// A working directory with the generated script and one manifest file to
// offer for -f.
struct Workspace {
    TempDir dir;
    ProcessOptions options;
    std::string script;

    // Generates the script with `completion <shell>` in the temporary directory and saves it as
    // pelox-completion.<shell>. It then creates nortavel.yaml so the `-f nort` position has
    // exactly one file to offer.
    explicit Workspace(const std::string& shell) {
        options.env = base_env(dir.path());
        options.cwd = dir.path();
        auto r = run_pelox({"completion", shell}, options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        script = dir.file("pelox-completion." + shell);
        write_file(script, r.out);
        write_file(dir.file("nortavel.yaml"), "kind: Facet\n");
    }
};

// One position on a command line: the words typed, the last being the one
// under completion, with what must and must not be offered.
struct Position {
    std::vector<std::string> words;
    // Each entry must appear among the candidates; with exact set, nothing else may appear.
    std::vector<std::string> offered;
    // Each entry must be absent; this is checked even when exact is false.
    std::vector<std::string> not_offered = {};
    bool exact = false;  // nothing but `offered`
    bool files = false;  // needs file-name completion
};

// Built once as a static and shared by every shell test. Fields follow the aggregate order words,
// offered, not_offered, exact, files. For example, the `--u` row demands --use, forbids
// --unprotected and accepts nothing else.
const std::vector<Position>& positions() {
    static const std::vector<Position> cases = {
        {{"pelox", "ge"}, {"get"}, {}, true},
        {{"pelox", ""}, {"get", "config", "auth", "api-resources", "help"}, {"__reference"}},
        {{"pelox", "config", "s"}, {"set-context"}, {}, true},
        {{"pelox", "get", "--o"}, {"--output"}, {}, true},
        {{"pelox", "--context", "prod", "get", "facets", "--c"}, {"--context"}, {}, true},
        {{"pelox", "version", "-o", ""}, {"json", "yaml"}, {}, true},
        {{"pelox", "completion", ""}, {"bash", "elvish", "fish", "powershell", "zsh"}, {}, true},
        {{"pelox", "config", "set-context", "prod", "--allow-orders", ""}, {"true", "false"}, {}, true},
        {{"pelox", "config", "set-context", "prod", "--u"}, {"--use"}, {"--unprotected"}, true},
        {{"pelox", "create", "secret", ""}, {"k8s", "password", "token", "docker-registry"}, {"generic", "secrets"}},
        {{"pelox", "create", "secret", "generic", "db", "--from-"},
         {"--from-file", "--from-env", "--from-stdin"},
         {},
         true},
        {{"pelox", "-v", "auth", "t"}, {"token"}, {}, true},
        {{"pelox", "help", "con"}, {"config"}, {}, true},
        {{"pelox", "apply", "-f", "nort"}, {"nortavel.yaml"}, {}, true, true},
    };
    return cases;
}

// Candidates are compared as a set, so their order and any duplicates do not matter; exact demands
// set equality with offered.
void check(const Position& p, const std::vector<std::string>& got) {
    SCOPED_TRACE("completing: " + join(p.words) + " -> " + join(got, " | "));
    std::set<std::string> have(got.begin(), got.end());
    for (const auto& w : p.offered) EXPECT_TRUE(have.count(w)) << "missing " << w;
    for (const auto& w : p.not_offered) EXPECT_FALSE(have.count(w)) << "offered " << w;
    if (p.exact) {
        EXPECT_EQ(have, std::set<std::string>(p.offered.begin(), p.offered.end()));
    }
}

// ---- bash: COMP_WORDS and COMP_CWORD, then the function that `complete -p` names.

constexpr const char* kBashQuery = R"(source "$1" || exit 3
shift
spec=$(complete -p pelox) || exit 4
fn=${spec#*-F }
fn=${fn%% *}
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$fn" pelox "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

TEST(CompletionShells, Bash) {
    REQUIRE_SHELL(bash, "bash");
    Workspace ws("bash");
    for (const auto& p : positions()) {
        // With -c, "bash" becomes $0 and the script path becomes $1, which the query shifts away,
        // leaving the words as "$@". COMP_CWORD then points at the last word. Exit 3 means
        // sourcing failed and exit 4 means no `complete -p pelox` registration was found.
        std::vector<std::string> args = {"--norc", "--noprofile", "-c", kBashQuery, "bash", ws.script};
        args.insert(args.end(), p.words.begin(), p.words.end());
        auto r = run_process(bash, args, ws.options);
        // ASSERT stops at the first position whose query fails, because its output would mean
        // nothing.
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        check(p, lines_of(r.out));
    }
}

// ---- zsh: a real interactive zsh on a pseudo-terminal (zsh/zpty) with
// compinit; TAB runs the completion system, and a compadd wrapper reports
// the matches it was given.

constexpr const char* kZshCapture = R"(zmodload zsh/zpty || exit 3
zpty z zsh -f -i
zpty -w z "PS1='' PS2='' RPS1=''; unset zle_bracketed_paste"
zpty -w z 'autoload -Uz compinit && compinit -u -D'
zpty -w z "source ${(q)1}"
zpty -w z 'setopt extendedglob'
zpty -w z 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  local -a __hits
  builtin compadd -A __hits "$@"
  local __h; for __h in $__hits; do print -r -- "MAT""CH:$__h"; done
  builtin compadd "$@"
}'
zpty -w z 'mark () { print -r -- "MA""RK:" }'
zpty -w z 'compprefuncs=( mark ); comppostfuncs=( mark )'
zpty -w z "bindkey '^M' undefined-key"
zpty -w z "$2"$'\t'
buf=
repeat 1000; do
  if zpty -rt z chunk; then
    buf+=$chunk
    [[ $buf == *MARK:*MARK:* ]] && break
  else
    sleep 0.02
  fi
done
zpty -d z
[[ $buf == *MARK:*MARK:* ]] || exit 4
buf=${buf#*MARK:}
buf=${buf%%MARK:*}
for line in ${(f)buf}; do
  [[ $line == *MATCH:* ]] && print -r -- ${${line#*MATCH:}%%$'\r'*}
done
exit 0
)";

TEST(CompletionShells, Zsh) {
    REQUIRE_SHELL(zsh, "zsh");
    Workspace ws("zsh");
    // The capture script types each definition into the pty, and the terminal echoes it back. The
    // markers are split ("MAT""CH", "MA""RK") so the echoed text never contains them and only
    // printed output is matched.
    write_file(ws.dir.file("capture.zsh"), kZshCapture);
    for (const auto& p : positions()) {
        // $1 is the script and $2 the joined command line, which the capture types followed by a
        // TAB. Only the MATCH lines between the two MARK lines are printed. Exit 4 means both
        // marks did not arrive within 1000 polls.
        auto r = run_process(zsh, {"-f", ws.dir.file("capture.zsh"), ws.script, join(p.words)}, ws.options);
        ASSERT_EQ(r.exit_code, 0) << join(p.words) << "\n" << r.err;
        check(p, lines_of(r.out));
    }
}

// ---- fish: `complete -C`, which prints "candidate<TAB>description".

TEST(CompletionShells, Fish) {
    REQUIRE_SHELL(fish, "fish");
    Workspace ws("fish");
    // Stays false unless some position's output holds the token help text byte for byte; it is
    // checked once, after all positions.
    bool described = false;
    for (const auto& p : positions()) {
        auto r = run_process(
            fish, {"--no-config", "-c", "source $argv[1]; and complete -C $argv[2]", ws.script, join(p.words)},
            ws.options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> got;
        for (const auto& line : lines_of(r.out)) {
            // Keeps the text before the tab; a line with no tab gives npos, and substr then keeps
            // the whole line.
            got.push_back(line.substr(0, line.find('\t')));
            if (line ==
                "token\tPrint the token, for scripts (for example `curl -H \"Authorization: Bearer $(pelox auth "
                "token)\"`)")
                described = true;
        }
        check(p, got);
    }
    EXPECT_TRUE(described) << "help texts are shown as descriptions, unchanged";
}

// ---- elvish: the completer runs with a stand-in for the interactive editor's
// namespace (a script run by elvish has none); it offers every candidate and
// elvish's own matcher keeps those that begin with the typed word.

constexpr const char* kElvishEditor =
    "var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) "
    "&complex-candidate~={|s &display=''| echo $s } "
    "&complete-filename~={|s| echo $s'<file>' }])\n";

// Wraps the text in single quotes and doubles each embedded quote: it's becomes 'it''s', and an
// empty word becomes ''.
std::string elvish_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

TEST(CompletionShells, Elvish) {
    REQUIRE_SHELL(elvish, "elvish");
    Workspace ws("elvish");
    const std::string script = read_file(ws.script);
    const std::string loaded = ws.dir.file("loaded.elv");
    write_file(loaded, kElvishEditor + script);
    // -compileonly parses the file without running it, so a syntax fault shows up here rather than
    // as an unclear failure at the first position.
    auto compiled = run_process(elvish, {"-compileonly", loaded}, ws.options);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;

    for (const auto& p : positions()) {
        if (p.files) continue;  // file names come from the editor itself
        std::string call = "$edit:completion:arg-completer[pelox]";
        for (const auto& w : p.words) call += " " + elvish_quote(w);
        const std::string query = ws.dir.file("query.elv");
        write_file(query, kElvishEditor + script + call + "\n");
        auto r = run_process(elvish, {"-norc", query}, ws.options);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::vector<std::string> got;
        for (const auto& c : lines_of(r.out))
            if (c.rfind(p.words.back(), 0) == 0) got.push_back(c);
        check(p, got);
    }
}

// ---- Loading a script runs nothing: every command a script could reach is a
// logging stub on PATH.

struct Stubs {
    TempDir dir;
    std::string log;
    // log is built from dir, which works only because dir is declared before log and so is
    // constructed first.
    Stubs() : log(dir.file("ran.log")) {
        for (const char* name :
             {"pelox",   "curl",   "sh",    "bash", "ls",     "cat",      "sed",     "awk",      "grep", "tr",
              "uname",   "id",     "touch", "rm",   "env",    "mkdir",    "dirname", "basename", "tty",  "stty",
              "sort",    "head",   "tail",  "date", "whoami", "hostname", "git",     "python3",  "perl", "seq",
              "compdef", "printf", "echo",  "test", "true",   "false",    "expr",    "xargs",    "find", "which"}) {
            std::string path = dir.file(name);
            // Each stub appends "$0 $*" to the log, so ran() shows which command was called and
            // with what arguments.
            write_file(path, "#!/bin/sh\necho \"$0 $*\" >> '" + log + "'\n");
            ::chmod(path.c_str(), 0755);
        }
    }
    // The log exists only once some stub has run, so an empty result means nothing was executed.
    std::string ran() const { return ::access(log.c_str(), F_OK) == 0 ? read_file(log) : std::string(); }
};

TEST(CompletionShells, LoadingAScriptRunsNoCommand) {
    struct Load {
        std::string shell;
        // The appended path becomes $1 for bash and zsh, whose $0 is the trailing shell name, and
        // $argv[1] for fish.
        std::vector<std::string> args;  // the script's path is appended
    };
    const std::vector<Load> loads = {
        {"bash",
         {"--norc", "--noprofile", "-c", "source \"$1\"; COMP_WORDS=(pelox auth t); COMP_CWORD=2; _pelox", "bash"}},
        // compinit first, with the normal PATH; then the script with the stubs only.
        {"zsh", {"-f", "-c", "autoload -Uz compinit && compinit -u -D; PATH=$STUBS; source \"$1\"", "zsh"}},
        {"fish", {"--no-config", "-c", "source $argv[1]; and complete -C 'pelox auth t' >/dev/null"}},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.shell);
        auto shell = find_shell(load.shell);
        if (!shell) {
            // A missing shell counts as a failure here, not a skip, so this check cannot silently
            // pass.
            ADD_FAILURE() << load.shell << " is not installed (scripts/deps --test installs it)";
            continue;
        }
        Workspace ws(load.shell);
        Stubs stubs;
        // Only the zsh command reads STUBS: it runs compinit with the normal PATH and switches
        // PATH itself just before sourcing.
        ws.options.env["STUBS"] = stubs.dir.path();
        // Bash and fish get the stubs as their whole PATH from the start.
        if (load.shell != "zsh") ws.options.env["PATH"] = stubs.dir.path();
        auto args = load.args;
        args.push_back(ws.script);
        auto r = run_process(*shell, args, ws.options);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(stubs.ran(), "");
    }
    if (auto elvish = find_shell("elvish")) {
        Workspace ws("elvish");
        Stubs stubs;
        ws.options.env["PATH"] = stubs.dir.path();
        const std::string query = ws.dir.file("query.elv");
        write_file(query,
                   kElvishEditor + read_file(ws.script) + "$edit:completion:arg-completer[pelox] pelox auth t\n");
        auto r = run_process(*elvish, {"-norc", query}, ws.options);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(stubs.ran(), "");
    } else {
        ADD_FAILURE() << "elvish is not installed (scripts/deps --test installs it)";
    }
}

// ---- The commands themselves.

TEST(CompletionCommand, RegistersPeloxWhateverTheExecutableIsCalled) {
    TempDir dir;
    const std::string renamed = dir.file("other-tool");
    // The symlink gives the same binary another name; every script must still register `pelox` and
    // never the invoked name.
    ASSERT_EQ(::symlink(pelox_binary().c_str(), renamed.c_str()), 0);
    ProcessOptions options;
    options.env = base_env(dir.path());
    for (const char* shell : {"bash", "zsh", "fish", "elvish", "powershell"}) {
        SCOPED_TRACE(shell);
        auto direct = run_pelox({"completion", shell}, options);
        auto r = run_process(renamed, {"completion", shell}, options);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, direct.out);
        EXPECT_EQ(r.out.find("other-tool"), std::string::npos);
    }
    auto bash = run_process(renamed, {"completion", "bash"}, options);
    // The bash script must bind the _pelox function to the command name pelox.
    EXPECT_NE(bash.out.find("\ncomplete -F _pelox 'pelox'\n"), std::string::npos);
}

TEST(CompletionCommand, UnknownShellIsAUsageError) {
    TempDir dir;
    ProcessOptions options;
    options.env = base_env(dir.path());
    // Shell names are matched case-sensitively, and an empty name is refused too; each case must
    // exit 2 with nothing on stdout.
    for (const char* shell : {"sh", "PowerShell", ""}) {
        auto r = run_pelox({"completion", shell}, options);
        EXPECT_EQ(r.exit_code, 2) << shell;
        EXPECT_EQ(r.out, "");
    }
}

TEST(CompletionCommand, WriteFailuresAreReportedButAClosedPipeIsNot) {
    TempDir dir;
    ProcessOptions options;
    options.env = base_env(dir.path());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"completion", "bash"}, "error: cannot write the completion script: "},
        {{"completion", "powershell"}, "error: cannot write the completion script: "},
        {{"__reference"}, "error: cannot write the command reference: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join(c.args));
        // sh runs with $0 set to the binary, and exec sends its stdout to /dev/full, where each
        // write fails. The program must exit 1 with a single stderr line.
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", pelox_binary()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto full = run_process("/bin/sh", args, options);
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_EQ(full.err.rfind(c.message, 0), 0u) << full.err;
        EXPECT_EQ(lines_of(full.err).size(), 1u) << full.err;

        ProcessOptions closed = options;
        // Here the reader closes the pipe early; that must give exit 0 and no stderr, unlike the
        // /dev/full case.
        closed.close_stdout_early = true;
        auto pipe = run_pelox(c.args, closed);
        EXPECT_EQ(pipe.exit_code, 0);
        EXPECT_EQ(pipe.err, "");
    }
}

TEST(ReferenceCommand, PrintsTheDocumentAndIsHidden) {
    TempDir dir;
    ProcessOptions options;
    options.env = base_env(dir.path());
    auto r = run_pelox({"__reference"}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("# pelox command reference\n\n", 0), 0u);
    // Checks that the exit-code table, a command section and an option row are present in the
    // generated reference.
    EXPECT_NE(r.out.find("\n| 130 | Interrupted (Ctrl-C while waiting; the job keeps running) |\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n## `pelox deploy`\n"), std::string::npos);
    EXPECT_NE(r.out.find("| `--to <TARGET>` | The target (the portal's facet environment). |\n"), std::string::npos);
    // `--help` must not list __reference, so the command stays hidden.
    EXPECT_EQ(run_pelox({"--help"}, options).out.find("__reference"), std::string::npos);
}

}  // namespace
