#include "me.hpp"

#include <fmt/format.h>

#include "json_reader.hpp"
#include "portal_request.hpp"

namespace pelox {

namespace {

Result<void, std::string> read_text_member(const nlohmann::json& object, const char* name, bool required,
                                           std::string& out) {
    auto it = object.find(name);
    if (it == object.end()) {
        if (required) return Err{fmt::format("missing member '{}'", name)};
        return {};
    }
    if (!it->is_string()) return Err{fmt::format("invalid type of member '{}': expected a string", name)};
    out = it->get<std::string>();
    return {};
}

}  // namespace

Result<Me, std::string> decode_me(const std::string& body) {
    auto parsed = PELOX_TRY(parse_json_document_checked(body));
    for (const auto& duplicate : parsed.duplicate_members) {
        const std::string& name = duplicate.name;
        bool user_member = duplicate.depth == 1 && (name == "userName" || name == "email" || name == "firstName" ||
                                                    name == "lastName" || name == "roles");
        bool role_member = duplicate.depth == 3 && name == "rolename";
        if (user_member || role_member) return Err{fmt::format("duplicate member '{}'", name)};
    }
    const nlohmann::json& value = parsed.value;
    if (!value.is_object()) return Err{std::string("invalid type: expected an object")};

    Me me;
    PELOX_TRY_VOID(read_text_member(value, "userName", true, me.userName));
    PELOX_TRY_VOID(read_text_member(value, "email", false, me.email));
    PELOX_TRY_VOID(read_text_member(value, "firstName", false, me.firstName));
    PELOX_TRY_VOID(read_text_member(value, "lastName", false, me.lastName));
    if (auto it = value.find("roles"); it != value.end()) {
        if (!it->is_array()) return Err{std::string("invalid type of member 'roles': expected an array")};
        for (std::size_t i = 0; i < it->size(); ++i) {
            const auto& element = (*it)[i];
            if (!element.is_object()) {
                return Err{fmt::format("invalid type of roles[{}]: expected an object", i)};
            }
            Role role;
            auto read = read_text_member(element, "rolename", true, role.rolename);
            if (!read.ok()) return Err{fmt::format("roles[{}]: {}", i, read.error())};
            me.roles.push_back(std::move(role));
        }
    }
    return me;
}

ApiResult<Me> get_me(const PortalClient& client) {
    auto body = PELOX_TRY(portal_request(client, "GET", kMePath, nullptr));
    auto me = decode_me(body);
    if (!me.ok()) {
        return Err{api_error_new(ApiErrorKind::Other,
                                 fmt::format("unexpected answer from GET {}: {}", kMePath, me.error()),
                                 client.request_id())};
    }
    return std::move(me).value();
}

}  // namespace pelox
