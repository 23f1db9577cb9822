#include "yaml_writer.hpp"

namespace pelox {

// Placeholder until the real writer lands.
std::string yaml_text(const nlohmann::json& value) { return value.dump() + "\n"; }
std::string yaml_text(const nlohmann::ordered_json& value) { return value.dump() + "\n"; }

}  // namespace pelox
