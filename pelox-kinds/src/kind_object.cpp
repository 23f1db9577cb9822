#include "kind_object.hpp"

namespace pelox {

nlohmann::json kind_object(std::string_view api_version, std::string_view kind, nlohmann::json metadata,
                           nlohmann::json spec, nlohmann::json status) {
    nlohmann::json object = nlohmann::json::object();
    object["apiVersion"] = std::string(api_version);
    object["kind"] = std::string(kind);
    object["metadata"] = std::move(metadata);
    object["spec"] = std::move(spec);
    if (status.is_object() && !status.empty()) object["status"] = std::move(status);
    return object;
}

}  // namespace pelox
