// yaml-eval: reads a YAML stream on standard input, converts it as the
// manifest reader does and prints its documents as one compact JSON array.
// Exit codes: 0 done; 2 not valid YAML ("invalid: {message}" on stderr);
// 3 valid YAML refused on purpose ("refused: {message}").
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "json_access.hpp"
#include "yaml_to_json.hpp"

int main(int argc, char**) {
    if (argc != 1) {
        std::fputs("usage: yaml-eval < stream.yaml\n", stderr);
        return 1;
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto documents = pelox::yaml_stream_to_json(input);
    if (!documents.ok()) {
        const bool invalid = documents.error().problem == pelox::YamlProblem::Invalid;
        std::fprintf(stderr, "%s: %s\n", invalid ? "invalid" : "refused", documents.error().message().c_str());
        return invalid ? 2 : 3;
    }
    nlohmann::json array = nlohmann::json::array();
    for (auto& document : *documents) array.push_back(std::move(document));
    const std::string text = pelox::json_compact_text(array);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
