// The `api-resources` verb: the resource types, their short names and verbs.
#include "kinds_table.hpp"
#include "output/console.hpp"
#include "program/verbs.hpp"

namespace pelox {

CliStatus run_api_resources(const Cli&) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : kind_rows()) rows.push_back(api_resources_cells(row));
    write_stdout(print_table(api_resources_header(), rows));
    return {};
}

}  // namespace pelox
