#include "convert_products.hpp"

#include <fmt/format.h>

#include "convert_fields.hpp"
#include "json_access.hpp"
#include "kind_object.hpp"
#include "kinds_errors.hpp"
#include "word_tables.hpp"

namespace pelox {

using nlohmann::json;

namespace {

std::optional<json> opt_object(json object) {
    if (object.is_object() && object.empty()) return std::nullopt;
    return object;
}

// For each item of the array at `path`, a copy of its `member`; items
// without it are skipped. None when the value is not an array.
std::optional<json> id_list(const json& record, std::string_view path, std::string_view member) {
    const json* items = json_path(record, path);
    if (items == nullptr || !items->is_array()) return std::nullopt;
    json out = json::array();
    for (const json& item : *items) {
        if (auto value = field_copy(item, member)) out.push_back(std::move(*value));
    }
    return out;
}

std::optional<json> environment_slugs(const json& record) {
    const json* items = json_path(record, "environments");
    if (items == nullptr || !items->is_array()) return std::nullopt;
    json slugs = json::array();
    for (const json& item : *items) {
        if (auto slug = field_text(item, "slug")) slugs.push_back(std::move(*slug));
    }
    if (slugs.empty()) return std::nullopt;
    return slugs;
}

json vm_section(const json& vm) {
    return json_object_from_fields({
        {"ip", field_text(vm, "ip")},
        {"hostname", field_text(vm, "hostname")},
        {"cpu", field_copy(vm, "cpu")},
        {"memory", field_copy(vm, "memory")},
        {"diskSize", field_copy(vm, "diskSize")},
        {"template", field_text(vm, "template")},
        {"location", field_text(vm, "location")},
        {"role", field_text(vm, "role")},
    });
}

json cluster_section(const json& cluster) {
    return json_object_from_fields({
        {"masters", field_copy(cluster, "numMasters")},
        {"workers", field_copy(cluster, "numWorkers")},
        {"version", field_text(cluster, "k8sVersion")},
        {"vmPlan", field_text(cluster, "vmPlan")},
        {"template", field_text(cluster, "template")},
        {"attachedVolumes", id_list(cluster, "attachedPVs", "contractId")},
        {"attachedSmartHosts", id_list(cluster, "attachedSmartHosts", "contractId")},
    });
}

json vpn_section(const json& record) {
    std::optional<json> clients;
    if (const json* items = json_path(record, "vpnClients"); items != nullptr && items->is_array()) {
        clients = json::array();
        for (const json& item : *items) {
            clients->push_back(json_object_from_fields({
                {"name", field_text(item, "name")},
                {"ip", field_text(item, "ip")},
            }));
        }
    }
    return json_object_from_fields({
        {"subnet", field_text(record, "vpnSubnetCidr")},
        {"clients", std::move(clients)},
    });
}

json volume_section(const json& record) {
    return json_object_from_fields({
        {"sizeGb", field_copy(record, "pv.size")},
        {"type", field_text(record, "pv.type")},
    });
}

json smart_host_section(const json& record) {
    return json_object_from_fields({
        {"control", field_text(record, "controlType")},
        {"publicIp", field_text(record, "publicIp")},
        {"location", field_text(record, "nodeLocation")},
        {"vpnIp", field_text(record, "vpnClient.ip")},
        {"allowedIPs", field_text(record, "allowedIPs")},
        {"gateway", field_text(record, "interfaceGateway")},
        {"listenPort", field_copy(record, "vpnListenPort")},
        {"peers", id_list(record, "peers", "peerContractId")},
    });
}

json convert_contract(const json& record) {
    const auto type = json_path_str(record, "type");
    json spec = json_object_from_fields({
        {"type", json(type ? std::string(*type) : std::string("GENERIC"))},
        {"product", field_text(record, "product.name")},
    });
    const auto product = json_path_str(record, "product.name");
    const std::string_view word = product ? *product : std::string_view();
    std::optional<std::pair<const char*, json>> section;
    if (word == "VM")
        section.emplace("vm", vm_section(json_index(record, "vm")));
    else if (word == "K8S")
        section.emplace("cluster", cluster_section(json_index(record, "cluster")));
    else if (word == "VPN")
        section.emplace("vpn", vpn_section(record));
    else if (word == "PV")
        section.emplace("volume", volume_section(record));
    else if (word == "SMART")
        section.emplace("smartHost", smart_host_section(record));
    if (section && !section->second.empty()) spec[section->first] = std::move(section->second);

    json status = json_object_from_fields({
        {"phase", json(product_phase(record))},
        {"supportedCommands", field_copy(record, "supportedCommands")},
    });
    const KindInfo& info = kind_info(KindId::Contract);
    return kind_object(info.api_version, info.name, product_metadata(record), std::move(spec), std::move(status));
}

unsigned long long counter_part(const json& counter, std::string_view key) {
    const json& value = json_index(counter, key);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<unsigned long long>(value.get<std::int64_t>());
    }
    return 0;
}

std::optional<json> non_empty_items(const json& record, std::string_view key, json (*convert)(const json&)) {
    const json* items = json_get(record, key);
    if (items == nullptr || !items->is_array() || items->empty()) return std::nullopt;
    json out = json::array();
    for (const json& item : *items) out.push_back(convert(item));
    return out;
}

json image_object(const json& item) {
    return json_object_from_fields({
        {"name", field_text(item, "imageName")},
        {"source", convert_git_source(json_get(item, "buildContextRef"))},
        {"dockerfile", field_text(item, "dockerfilePath")},
        {"artifactExports", field_copy(item, "artifactExports")},
    });
}

json app_object(const json& item) {
    return json_object_from_fields({
        {"name", field_text(item, "appName")},
        {"source", convert_git_source(json_get(item, "sourceRef"))},
        {"adapter", field_text(item, "adapter")},
        {"exposed", field_is_true(item, "exposed") ? std::optional<json>(true) : std::nullopt},
    });
}

json convert_facet(const json& record) {
    const auto type = json_path_str(record, "type");

    std::optional<json> version;
    if (const json* counter = json_get(record, "semverCounter")) {
        version = fmt::format("{}.{}.{}", counter_part(*counter, "major"), counter_part(*counter, "minor"),
                              counter_part(*counter, "patch"));
    }

    std::optional<json> helm_chart;
    if (field_is_true(record, "usesChartPreset")) {
        helm_chart = json{{"preset", "generic-service"}};
    } else {
        helm_chart = convert_git_source(json_path(record, "helmChartContext.chartRepository"));
    }

    std::optional<json> wordpress;
    if (type && *type == "WP") {
        wordpress = opt_object(json_object_from_fields({
            {"subdomain", field_text(record, "wp.ispSubdomain")},
            {"username", field_text(record, "wp.ispUsername")},
            {"database", field_text(record, "wp.ispDatabaseName")},
        }));
    }

    json spec = json_object_from_fields({
        {"type", json(facet_type_kind_word(type))},
        {"version", std::move(version)},
        {"defaultPlatforms", field_copy(record, "defaultPlatforms")},
        {"images", non_empty_items(record, "dockerList", image_object)},
        {"apps", non_empty_items(record, "appList", app_object)},
        {"helmChart", std::move(helm_chart)},
        {"wordpress", std::move(wordpress)},
    });
    json metadata = json_object_from_fields({
        {"name", field_text(record, "name")},
        {"uid", field_text(record, "slug")},
        {"id", field_id(record)},
        {"creationTimestamp", field_time(record, "created")},
    });
    json status = json_object_from_fields({{"phase", json(product_phase(record))}});
    const KindInfo& info = kind_info(KindId::Facet);
    return kind_object(info.api_version, info.name, std::move(metadata), std::move(spec), std::move(status));
}

}  // namespace

json convert_environment(const json& record) {
    json metadata = json_object_from_fields({
        {"name", field_text(record, "name")},
        {"uid", field_text(record, "slug")},
        {"id", field_id(record)},
    });
    json spec = json_object_from_fields({{"vlan", field_text(record, "vlanName")}});
    json status = json_object_from_fields({
        {"role", field_text(record, "myRole")},
        {"members", field_copy(record, "memberCount")},
        {"sshKeys", field_copy(record, "sshKeyCount")},
    });
    const KindInfo& info = kind_info(KindId::Environment);
    return kind_object(info.api_version, info.name, std::move(metadata), std::move(spec), std::move(status));
}

json convert_product(const json& record, KindId kind) {
    return kind == KindId::Facet ? convert_facet(record) : convert_contract(record);
}

std::optional<json> convert_git_source(const json* reference) {
    if (reference == nullptr || reference->is_null()) return std::nullopt;
    return json_object_from_fields({
        {"git", field_text(*reference, "repositoryUrl")},
        {"path", field_text(*reference, "repositoryPath")},
    });
}

json product_metadata(const json& record) {
    return json_object_from_fields({
        {"name", field_text(record, "name")},
        {"uid", field_text(record, "slug")},
        {"id", field_id(record)},
        {"environments", environment_slugs(record)},
        {"creationTimestamp", field_time(record, "created")},
    });
}

std::string product_phase(const json& record) {
    const auto phase = field_text(record, "serviceStatus");
    return phase ? phase->get<std::string>() : std::string("Pending");
}

ApiResult<FacetIdent> facet_ident_from_json(const std::string& request_id, const json& record) {
    const auto id = json_object_id(record);
    if (!id) return Err{api_error_bad_input("the facet has no id", request_id)};
    const auto type = json_path_str(record, "type");
    const auto name = json_path_str(record, "name");
    return FacetIdent{*id, type ? std::string(*type) : std::string("GENERIC"),
                      name ? std::string(*name) : std::string()};
}

std::map<std::string, std::string> source_ref_ids(const json& facet_record) {
    std::map<std::string, std::string> ids;
    const auto add_all = [&](std::string_view list, std::string_view id_path, std::string_view name_key) {
        for (const json& item : json_array_items(json_index(facet_record, list))) {
            const auto id = json_path_str(item, id_path);
            const auto name = json_path_str(item, name_key);
            if (id && name) ids[std::string(*id)] = std::string(*name);
        }
    };
    add_all("dockerList", "buildContextRef.id", "imageName");
    add_all("appList", "sourceRef.id", "appName");
    return ids;
}

void percent_encode_path_byte(std::string& out, unsigned char byte) {
    const bool unreserved = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= 'A' && byte <= 'Z') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

}  // namespace pelox
