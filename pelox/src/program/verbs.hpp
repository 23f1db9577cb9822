// One function per verb, declared with its command's records under
// commands/<noun>/ (the <noun>_cli.hpp headers, all gathered by cli_args.hpp);
// `run` (dispatch.hpp) routes the parsed command line to them.
#pragma once

#include <string_view>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
