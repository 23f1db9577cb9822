/*
 * Makes a libfyaml diagnostic object that sends error-level messages to the caller's callback,
 * then a parser that reports through it.
 */
#include "yaml_library_parser.hpp"

namespace pelox {

YamlLibraryParser yaml_library_parser(fy_diag_output_fn report, void* user) {
    YamlLibraryParser made;
    struct fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    diag_cfg.output_fn = report;
    diag_cfg.user = user;
    diag_cfg.level = FYET_ERROR;
    diag_cfg.colorize = false;
    made.diag.reset(fy_diag_create(&diag_cfg));
    // When the diag cannot be made, no parser is made, and the caller gets both pointers null.
    if (!made.diag) return made;
    struct fy_parse_cfg cfg {};
    // ORing the enum's values yields an int, so the result is cast back to the flags type.
    cfg.flags = static_cast<enum fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DISABLE_DEPTH_LIMIT |
                                                     FYPCF_DEFAULT_VERSION_1_2 | FYPCF_ALLOW_DUPLICATE_KEYS);
    cfg.diag = made.diag.get();
    made.parser.reset(fy_parser_create(&cfg));
    return made;
}

}  // namespace pelox
