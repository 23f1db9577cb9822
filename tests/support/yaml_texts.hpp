// YAML texts that the tests of several readers build.
#pragma once

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace pelox::testing {

// `piece` written `times` times.
inline std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Lists of ten lists of ten lists ... nine deep, a line each under the keys
// a0 to a9, each list but the first made of aliases to the one above it: a
// billion values from some 600 bytes.
inline std::string billion_laughs() {
    std::string text = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int level = 1; level <= 9; ++level) {
        text += fmt::format("a{}: &a{} [", level, level);
        for (int i = 0; i < 10; ++i) text += fmt::format("{}*a{}", i ? ", " : "", level - 1);
        text += "]\n";
    }
    return text;
}

// What follows `key: |` for a block scalar of `bytes` bytes of text (whole
// lines of 64), its lines indented by `indent` spaces.
inline std::string yaml_block_lines(std::size_t bytes, std::size_t indent) {
    return repeated(std::string(indent, ' ') + std::string(63, 'y') + "\n", bytes / 64);
}

}  // namespace pelox::testing
