// Portal records of IAM environments, contracts and facets as Environment,
// Contract and Facet kind objects, and small readers of facet records.
// Conversions never fail: what the portal leaves out is left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "kinds_table.hpp"

namespace pelox {

nlohmann::json convert_environment(const nlohmann::json& record);

// With KindId::Facet a Facet kind object, with any other id a Contract.
nlohmann::json convert_product(const nlohmann::json& record, KindId kind);

// {git, path} of a portal git reference; none when the reference is absent
// (null pointer or JSON null).
std::optional<nlohmann::json> convert_git_source(const nlohmann::json* reference);

// The metadata of a contract: name, uid, id, environments, creationTimestamp.
nlohmann::json product_metadata(const nlohmann::json& record);

// The trimmed "serviceStatus", or "Pending" when absent or empty.
std::string product_phase(const nlohmann::json& record);

// A facet's identity as the portal operations need it.
struct FacetIdent {
    std::uint64_t id = 0;
    std::string type;  // "GENERIC" when the record has none
    std::string name;  // empty when absent
};

// BadInput "the facet has no id" when "id" is not a non-negative integer or
// a digit string.
ApiResult<FacetIdent> facet_ident_from_json(const std::string& request_id, const nlohmann::json& record);

// Git-reference id -> image name ("dockerList") and app name ("appList");
// a later entry with the same id wins.
std::map<std::string, std::string> source_ref_ids(const nlohmann::json& facet_record);

// Appends one byte of a name in its percent-encoded form for a request path
// segment: unreserved characters as they are, every other byte as %XX.
void percent_encode_path_byte(std::string& out, unsigned char byte);

}  // namespace pelox
