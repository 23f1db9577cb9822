// The libfyaml parser the YAML reader reads with, and how it is set up.
#pragma once

#include <memory>

#include <libfyaml.h>

namespace pelox {

struct YamlLibraryDiagDeleter {
    void operator()(struct fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct YamlLibraryParserDeleter {
    void operator()(struct fy_parser* parser) const { fy_parser_destroy(parser); }
};

// A parser for YAML 1.2 unless a text asks for another version, with
// duplicate keys left to the reader and no depth limit of its own: it keeps
// its state on the heap, and the reader caps the depth against its own limit
// rather than the library's fixed one. Its error messages go to `report` with `user`, never to a stream.
// Either pointer is null when the library could not make it.
struct YamlLibraryParser {
    std::unique_ptr<struct fy_diag, YamlLibraryDiagDeleter> diag;
    std::unique_ptr<struct fy_parser, YamlLibraryParserDeleter> parser;
};

YamlLibraryParser yaml_library_parser(fy_diag_output_fn report, void* user);

}  // namespace pelox
