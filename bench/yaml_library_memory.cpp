// Peak memory and time of reading YAML texts that make the YAML library hold
// back what it reads (nested flow collections line after line, nodes stacked
// with nothing between them, a flow collection after an anchor, many %TAG
// directives), texts that once cost time by their square, and large valid
// ones (scalars of each style with long runs of empty lines among them,
// empty block scalars one after another in an indented collection, block
// scalars below their keys whose text stands left of their indicator):
// `diff -f` of manifests of 8 and 31 MiB (the ratio of their times is about
// 3.9 when the time grows with the size) and `config get-contexts` of a 1 MiB
// config.yaml. Then 1 MiB config.yaml and credentials files that use a large
// node again and again through aliases, or a long %TAG prefix on each node,
// and large valid ones: `config get-contexts` and `auth token`.
// `bench-yaml_library_memory OTHER_PELOX` runs an earlier build beside it.
// Prints figures and each run's exit code; asserts nothing.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "yaml_texts.hpp"

namespace {

using namespace pelox::bench;
namespace fs = std::filesystem;

constexpr int kRounds = 3;
constexpr std::size_t kManifestBytes[] = {std::size_t{8} << 20, std::size_t{31} << 20};
constexpr std::size_t kConfigBytes = std::size_t{1} << 20;

// Writes a text of about `bytes` to a file, a line at a time: the spawned
// runs count the memory of this process too, which so stays small.
using Writer = std::function<void(std::ostream& out, std::size_t bytes)>;

struct Shape {
    const char* name;
    Writer write;
};

// `line` again and again, after `head` and before `tail`, up to about `bytes`.
Writer lines_of(std::string head, std::string line, std::string tail = "") {
    return [=](std::ostream& out, std::size_t bytes) {
        out << head;
        for (std::size_t written = head.size() + tail.size(); written + line.size() <= bytes; written += line.size()) {
            out << line;
        }
        out << tail;
    };
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// `head`, then `block_bytes` of a block scalar's lines (indented by four
// spaces), then the lines `make(1)`, `make(2)`, ... up to `uses` of them (0:
// no limit) or to about `bytes`.
Writer numbered_lines(std::string head, std::size_t block_bytes, std::function<std::string(int)> make, int uses = 0) {
    return [=](std::ostream& out, std::size_t bytes) {
        const std::string block_line = "    " + std::string(63, 'y') + "\n";
        out << head;
        std::size_t written = head.size();
        for (std::size_t text = 0; text + 64 <= block_bytes; text += 64) {
            out << block_line;
            written += block_line.size();
        }
        for (int i = 1; uses == 0 || i <= uses; ++i) {
            const std::string line = make(i);
            if (written + line.size() > bytes) break;
            out << line;
            written += line.size();
        }
    };
}

// A run of empty lines: the YAML library forms a scalar's text by rescanning
// the run after each line break before it.
const std::string kEmptyRun(std::size_t{64} << 10, '\n');

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"[ x16383 a line", lines_of("", std::string(16383, '[') + "\n")},
        {"{ x16383 a line", lines_of("", std::string(16383, '{') + "\n")},
        {"[ a line", lines_of("", "[\n")},
        {"\"a\" a line", lines_of("", "\"a\"\n")},
        {"[] a line", lines_of("", "[]\n")},
        {"&a a line", lines_of("", "&a\n")},
        {"[ \"a\" \"b\"…", lines_of("[ \"a\"\n", "  \"b\"\n")},
        {"BOM, - &a [ x, …", lines_of("\xEF\xBB\xBF- &a [\n", "  x,\n")},
        {"quote in a block scalar, &a [ x, …", lines_of("&m key: |\n  \"quoted text\nk2:\n  &a [\n", "  x,\n")},
        {"%TAG lines",
         [](std::ostream& out, std::size_t bytes) {
             std::size_t written = 0;
             for (int i = 0; written + 32 < bytes; ++i) {
                 const std::string line = fmt::format("%TAG !t{}! tag:x,{}:\n", i, i);
                 out << line;
                 written += line.size();
             }
             out << "--- a\n";
         }},
        {"%YAML 1.1, %TAG…NEL%TAG… lines",
         [](std::ostream& out, std::size_t bytes) {
             out << "%YAML 1.1\n";
             std::size_t written = 10;
             for (int i = 0; written + 32 < bytes; ++i) {
                 const std::string directive =
                     fmt::format("%TAG !t{}! tag:x,{}:{}", i, i, i % 4096 == 4095 ? "\n" : "\u0085");
                 out << directive;
                 written += directive.size();
             }
             out << "\n--- a\n";
         }},
        {"valid: x,:,:…,:x plain scalar", lines_of("k: a\n  [b\n", "  x" + repeated(",:", 500) + "x\n")},
        {"valid: keys", lines_of("", "key: [a, b, {c: d}]\n")},
        {"valid: list items", lines_of("list:\n", "  - {name: x, tags: [a, b]}\n")},
        {"valid: block scalar", lines_of("a: |\n", "  " + std::string(76, 'y') + "\n")},
        {"valid: flow items", lines_of("[\n", "  \"item\",\n", "]\n")},
        {"valid: literal, 64 Ki empty lines after each", lines_of("- ", "|\n  x\n" + kEmptyRun + "- ", "x\n")},
        {"valid: folded, 64 Ki empty lines after each", lines_of("- ", ">\n  x\n" + kEmptyRun + "- ", "x\n")},
        {"valid: plain, 64 Ki empty lines in each", lines_of("", "- x\n" + kEmptyRun + "  y\n")},
        {"valid: single-quoted, 64 Ki empty lines in each", lines_of("", "- 'x\n" + kEmptyRun + "  y'\n")},
        {"valid: double-quoted, 64 Ki empty lines in each", lines_of("", "- \"x\n" + kEmptyRun + "  y\"\n")},
        {"valid: empty block scalars, a key each at column 2",
         numbered_lines("k0:\n", 0, [](int i) { return fmt::format("  k{}: |\n", i); })},
        {"valid: empty block scalars, a list item each at column 2", lines_of("k0:\n", "  - >\n")},
        {"valid: block scalars below their keys, text left of the anchor",
         numbered_lines("k0:\n", 0,
                        [](int i) { return fmt::format("  k{}:\n      &a{} |\n    # text {}\n", i, i, i); })},
        {"valid: block scalars below their list items, text left of the indicator",
         lines_of("k0:\n", "  -\n      >\n    text\n")},
    };
    return all;
}

// A config.yaml and a credentials file of one shape.
struct FileShape {
    const char* name;
    Writer config;
    Writer credentials;
};

constexpr const char* kConfigHead = "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\n";

// `text` alone, whatever the size.
Writer whole_text(std::string text) {
    return [=](std::ostream& out, std::size_t) { out << text; };
}

const std::vector<FileShape>& file_shapes() {
    constexpr std::size_t kValueBytes = 480'000;
    const std::string context = std::string(kConfigHead) + "contexts:\n- &c\n  name: a\n  server: |\n";
    const std::string token = "tokens:\n  t0: &t |\n";
    const std::string nested_lists = pelox::testing::billion_laughs();
    const auto use_context = [](int) { return std::string("- *c\n"); };
    const auto use_token = [](int i) { return fmt::format("  t{}: *t\n", i); };
    const std::string tag = "%TAG !e! tag:example.com,2024:" + std::string(60'000, 'a') + "\n---\n";
    static const std::vector<FileShape> all = {
        {"300 uses of a 480 KB value", numbered_lines(context, kValueBytes, use_context, 300),
         numbered_lines(token, kValueBytes, use_token, 300)},
        {"uses of a 480 KB value to the end", numbered_lines(context, kValueBytes, use_context),
         numbered_lines(token, kValueBytes, use_token)},
        {"nested lists of aliases", whole_text(kConfigHead + nested_lists),
         whole_text(nested_lists + "tokens:\n  t1: nvpat_a\n")},
        {"? a line", lines_of("", "?\n"), lines_of("", "?\n")},
        {"a 60 KB %TAG prefix on each node", lines_of(tag + kConfigHead + "extra:\n", "- !e!b x\n"),
         lines_of(tag + "extra:\n", "- !e!b x\n")},
        {"valid: contexts",
         numbered_lines(std::string(kConfigHead) + "contexts:\n", 0,
                        [](int i) {
                            return fmt::format(
                                "- name: ctx-{:06}\n  server: https://portal-{:06}.example.com\n"
                                "  user: user{}\n  environment: staging\n",
                                i, i, i);
                        }),
         numbered_lines("tokens:\n", 0, [](int i) { return fmt::format("  t{}: nvpat_{:040}\n", i, i); })},
    };
    return all;
}

// The median seconds of this build's runs.
double measure(const std::string& what, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const char* earlier) {
    double median = 0;
    for (const char* program : {static_cast<const char*>(PELOX_BINARY), earlier}) {
        if (program == nullptr) continue;
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        if (program == earlier) {
            // An earlier build may take minutes and gigabytes: one run.
            const ChildRun run = run_child(argv, env);
            std::printf("  %-24s earlier  %.1f ms  peak %.1f MiB  exit %d\n", what.c_str(), run.seconds * 1000,
                        run.peak_mib, run.exit_code);
            continue;
        }
        int exit_code = 0;
        const Timed timed = time_runs(kRounds, [&] {
            const ChildRun run = run_child(argv, env);
            exit_code = run.exit_code;
            return run;
        });
        median = timed.seconds.median;
        std::printf("  %-24s this     %s  peak %s  exit %d\n", what.c_str(), shown(timed.seconds, "ms", 1000).c_str(),
                    shown(timed.peak_mib, "MiB").c_str(), exit_code);
    }
    return median;
}

}  // namespace

int main(int argc, char** argv) {
    require_pelox();
    const char* earlier = argc > 1 ? argv[1] : nullptr;
    const fs::path dir = fs::temp_directory_path() / fmt::format("pelox-bench-yaml-{}", getpid());
    fs::create_directories(dir / "config");
    std::vector<std::string> env = pelox_env("http://127.0.0.1:9");
    for (std::string& entry : env) {
        if (entry.starts_with("PELOX_CONFIG_DIR=")) entry = "PELOX_CONFIG_DIR=" + (dir / "config").string();
    }
    std::printf(
        "median (min–max) of %d runs; `diff -f` of manifests, then `config get-contexts` of a %zu KiB "
        "config.yaml\n",
        kRounds, kConfigBytes >> 10);
    for (const Shape& shape : shapes()) {
        std::printf("%s\n", shape.name);
        std::vector<double> seconds;
        for (const std::size_t bytes : kManifestBytes) {
            const fs::path manifest = dir / "manifest.yaml";
            {
                std::ofstream out(manifest, std::ios::binary);
                shape.write(out, bytes);
            }
            seconds.push_back(
                measure(fmt::format("diff -f, {} MiB", bytes >> 20), {"diff", "-f", manifest.string()}, env, earlier));
        }
        std::printf("  31 MiB against 8 MiB: %.2f× the time\n", seconds[1] / seconds[0]);
        {
            std::ofstream out(dir / "config" / "config.yaml", std::ios::binary);
            shape.write(out, kConfigBytes);
        }
        measure("config get-contexts", {"config", "get-contexts"}, env, earlier);
    }
    std::printf("\n%zu KiB config.yaml and credentials files: `config get-contexts` and `auth token`\n",
                kConfigBytes >> 10);
    // An earlier build may reach for tens of GiB here: every run from now on
    // gets 4 GiB of address space, and one that needs more ends in an error.
    const rlimit address_space{std::size_t{4} << 30, std::size_t{4} << 30};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) fail("cannot limit the address space");
    // The token comes from the credentials file alone.
    std::vector<std::string> file_env = {"PELOX_CREDENTIAL_STORE=file"};
    for (const std::string& entry : env) {
        if (!entry.starts_with("PELOX_TOKEN=")) file_env.push_back(entry);
    }
    for (const FileShape& shape : file_shapes()) {
        std::printf("%s\n", shape.name);
        fs::remove(dir / "config" / "credentials");
        {
            std::ofstream out(dir / "config" / "config.yaml", std::ios::binary);
            shape.config(out, kConfigBytes);
        }
        measure("config get-contexts", {"config", "get-contexts"}, file_env, earlier);
        fs::remove(dir / "config" / "config.yaml");
        {
            std::ofstream out(dir / "config" / "credentials", std::ios::binary);
            shape.credentials(out, kConfigBytes);
        }
        measure("auth token", {"--context", "t1", "auth", "token"}, file_env, earlier);
    }
    fs::remove_all(dir);
    return 0;
}
