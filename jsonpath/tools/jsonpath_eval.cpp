// jsonpath-eval QUERY: evaluates QUERY on the JSON document on standard
// input and prints the selected nodes as one compact JSON array.
// Exit codes: 0 done, 2 invalid query (prints "invalid"), 1 bad input.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "jsonpath.hpp"

namespace {

// Standard input whole, read in large blocks.
std::string read_standard_input() {
    std::string input;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) input.append(block, got);
    if (std::ferror(stdin)) throw std::runtime_error("cannot read standard input");
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: jsonpath-eval QUERY < document.json\n", stderr);
        return 1;
    }
    auto query = pelox::jsonpath_parse(argv[1]);
    if (!query) {
        std::fputs("invalid\n", stdout);
        std::fprintf(stderr, "%s\n", query.error().c_str());
        return 2;
    }
    try {
        const std::string input = read_standard_input();
        const nlohmann::json document = nlohmann::json::parse(input);
        nlohmann::json result = nlohmann::json::array();
        for (const nlohmann::json* node : pelox::jsonpath_evaluate(*query, document)) result.push_back(*node);
        const std::string text = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jsonpath-eval: %s\n", e.what());
        return 1;
    }
    return 0;
}
