#include "kinds_table.hpp"

#include "api_version.hpp"
#include "text_ascii.hpp"

namespace pelox {

namespace {

KindInfo make_info(std::string name, const std::string& group, std::vector<std::string> verbs, KindId id,
                   KindScope scope, bool action_record) {
    return KindInfo{std::move(name), api_version_of_group(group), std::move(verbs), id, scope, action_record};
}

std::vector<KindInfo> build_infos() {
    std::vector<KindInfo> infos;
    infos.push_back(
        make_info("Environment", "iam", {"get", "describe"}, KindId::Environment, KindScope::Account, false));
    infos.push_back(
        make_info("Contract", "infra", {"get", "describe"}, KindId::Contract, KindScope::Environment, false));
    infos.push_back(make_info("Facet", "apps", {"get", "describe"}, KindId::Facet, KindScope::Account, false));
    infos.push_back(make_info("Target", "apps", {"get", "describe"}, KindId::Target, KindScope::Facet, false));
    infos.push_back(
        make_info("Build", "apps", {"get", "describe", "create", "wait"}, KindId::Build, KindScope::Facet, true));
    infos.push_back(
        make_info("Release", "apps", {"get", "describe", "create"}, KindId::Release, KindScope::Facet, true));
    infos.push_back(make_info("Deployment", "apps", {"get", "describe", "create", "wait"}, KindId::Deployment,
                              KindScope::Facet, true));
    infos.push_back(make_info("Secret", "vault", {"get", "describe", "create", "rotate", "delete", "audit", "apply"},
                              KindId::Secret, KindScope::Any, false));
    return infos;
}

KindColumn plain(std::string header, std::string path) {
    return KindColumn{ColumnFormat::Plain, std::nullopt, std::move(header), std::move(path), false};
}

KindColumn column(ColumnFormat format, std::string header, std::string path) {
    return KindColumn{format, std::nullopt, std::move(header), std::move(path), false};
}

KindColumn wide(KindColumn c) {
    c.wide_only = true;
    return c;
}

KindColumn elapsed(std::string header, std::string path, std::string end_path) {
    return KindColumn{ColumnFormat::Elapsed, std::move(end_path), std::move(header), std::move(path), false};
}

KindColumn age() { return column(ColumnFormat::Age, "AGE", "metadata.creationTimestamp"); }

KindColumn name_col() { return plain("NAME", "metadata.name"); }
KindColumn uid_col() { return plain("UID", "metadata.uid"); }
KindColumn status_col() { return plain("STATUS", "status.phase"); }

KindRow make_row(std::string plural, std::string singular, std::vector<std::string> short_names, KindId kind,
                 std::vector<std::string> type_filter, std::vector<std::string> group_words,
                 std::vector<KindColumn> columns) {
    return KindRow{std::move(plural),      std::move(singular),    std::move(short_names), &kind_info(kind),
                   std::move(type_filter), std::move(group_words), std::move(columns)};
}

std::vector<KindRow> build_rows() {
    using F = ColumnFormat;
    std::vector<KindRow> rows;
    rows.push_back(make_row(
        "environments", "environment", {"env", "envs"}, KindId::Environment, {}, {},
        {name_col(), plain("SLUG", "metadata.uid"), plain("ROLE", "status.role"), plain("MEMBERS", "status.members"),
         plain("SSH-KEYS", "status.sshKeys"), wide(plain("VLAN", "spec.vlan"))}));
    rows.push_back(make_row(
        "contracts", "contract", {"ct"}, KindId::Contract, {}, {"all", "infra"},
        {name_col(), uid_col(), plain("TYPE", "spec.type"), status_col(),
         column(F::List, "ENVIRONMENTS", "metadata.environments"), age(), wide(plain("PRODUCT", "spec.product"))}));
    rows.push_back(
        make_row("vms", "vm", {}, KindId::Contract, {"VM"}, {},
                 {name_col(), uid_col(), status_col(), plain("IP", "spec.vm.ip"), plain("CPU", "spec.vm.cpu"),
                  plain("MEMORY", "spec.vm.memory"), plain("DISK", "spec.vm.diskSize"),
                  wide(plain("TEMPLATE", "spec.vm.template")), wide(plain("LOCATION", "spec.vm.location"))}));
    rows.push_back(make_row("k8s", "k8s", {"cluster", "clusters"}, KindId::Contract, {"K8S"}, {},
                            {name_col(), uid_col(), status_col(), plain("MASTERS", "spec.cluster.masters"),
                             plain("WORKERS", "spec.cluster.workers"), plain("VERSION", "spec.cluster.version"),
                             wide(column(F::Count, "PVS", "spec.cluster.attachedVolumes")),
                             wide(column(F::Count, "SMART-HOSTS", "spec.cluster.attachedSmartHosts"))}));
    rows.push_back(make_row("vpns", "vpn", {}, KindId::Contract, {"VPN"}, {},
                            {name_col(), uid_col(), status_col(), plain("SUBNET", "spec.vpn.subnet"),
                             column(F::Count, "CLIENTS", "spec.vpn.clients")}));
    rows.push_back(make_row("pvs", "pv", {"volume", "volumes"}, KindId::Contract, {"PV"}, {},
                            {name_col(), uid_col(), status_col(), plain("SIZE-GB", "spec.volume.sizeGb"),
                             plain("TYPE", "spec.volume.type")}));
    rows.push_back(make_row(
        "smarthosts", "smarthost", {"sh"}, KindId::Contract, {"SMART"}, {},
        {name_col(), uid_col(), status_col(), plain("VPN-IP", "spec.smartHost.vpnIp"),
         plain("CONTROL", "spec.smartHost.control"), plain("PUBLIC-IP", "spec.smartHost.publicIp"),
         plain("LOCATION", "spec.smartHost.location"), wide(column(F::Count, "PEERS", "spec.smartHost.peers"))}));
    rows.push_back(
        make_row("facets", "facet", {}, KindId::Facet, {}, {"all", "apps"},
                 {name_col(), uid_col(), plain("TYPE", "spec.type"), status_col(), plain("VERSION", "spec.version"),
                  age(), wide(column(F::List, "PLATFORMS", "spec.defaultPlatforms")),
                  wide(column(F::Names, "IMAGES/APPS", "spec.images|spec.apps"))}));
    rows.push_back(make_row("docker", "docker", {"dockers"}, KindId::Facet, {"DOCKER"}, {},
                            {name_col(), uid_col(), status_col(), plain("VERSION", "spec.version"),
                             column(F::List, "PLATFORMS", "spec.defaultPlatforms"), age(),
                             wide(column(F::Names, "IMAGES", "spec.images"))}));
    rows.push_back(
        make_row("wp", "wp", {"wordpress"}, KindId::Facet, {"WP"}, {},
                 {name_col(), uid_col(), status_col(), plain("SUBDOMAIN", "spec.wordpress.subdomain"), age()}));
    rows.push_back(make_row("sveltekit", "sveltekit", {}, KindId::Facet, {"SVELTEKIT"}, {},
                            {name_col(), uid_col(), status_col(), plain("VERSION", "spec.version"), age(),
                             wide(column(F::Names, "APPS", "spec.apps"))}));
    rows.push_back(make_row("targets", "target", {"tgt"}, KindId::Target, {}, {"apps"},
                            {plain("FACET", "metadata.facet"), name_col(), plain("CLUSTER", "spec.cluster"),
                             plain("NAMESPACE", "spec.namespace"), wide(plain("VALUES", "spec.values.git")),
                             wide(column(F::BindingStates, "SECRETS", "status.secrets"))}));
    rows.push_back(
        make_row("builds", "build", {}, KindId::Build, {}, {"apps"},
                 {plain("ID", "metadata.name"), plain("FACET", "metadata.facet"), plain("VERSION", "spec.version"),
                  column(F::Branches, "BRANCH", "spec.branches"), plain("PHASE", "status.phase"),
                  elapsed("DURATION", "status.startTime", "status.completionTime"), age(),
                  wide(column(F::List, "PLATFORMS", "spec.platforms"))}));
    rows.push_back(make_row("releases", "release", {"rel"}, KindId::Release, {}, {"apps"},
                            {plain("FACET", "metadata.facet"), plain("TAG", "metadata.name"), age()}));
    rows.push_back(
        make_row("deployments", "deployment", {"deploy", "deploys"}, KindId::Deployment, {}, {"apps"},
                 {plain("ID", "metadata.name"), plain("FACET", "metadata.facet"), plain("TARGET", "spec.target"),
                  plain("RELEASE", "spec.release"), plain("PHASE", "status.phase"),
                  elapsed("DURATION", "status.startTime", "status.completionTime"), age()}));
    rows.push_back(make_row(
        "secrets", "secret", {}, KindId::Secret, {}, {},
        {name_col(), plain("SCOPE", "metadata.scope"), plain("TYPE", "spec.type"), plain("VERSION", "status.version"),
         plain("ROTATION", "status.rotation"), age(), wide(plain("REVEAL-POLICY", "spec.revealPolicy")),
         wide(plain("SOURCE", "status.source")), wide(column(F::Age, "LAST-ACCESSED", "status.lastAccessed"))}));
    return rows;
}

bool contains(const std::vector<std::string>& list, std::string_view word) {
    for (const auto& item : list) {
        if (item == word) return true;
    }
    return false;
}

}  // namespace

std::string_view kind_scope_text(KindScope scope) {
    switch (scope) {
        case KindScope::Account: return "account";
        case KindScope::Environment: return "environment";
        case KindScope::Facet: return "facet";
        case KindScope::Any: return "account,environment,facet";
    }
    return "account";
}

const std::vector<KindInfo>& kind_infos() {
    static const std::vector<KindInfo> infos = build_infos();
    return infos;
}

const KindInfo& kind_info(KindId id) { return kind_infos().at(static_cast<std::size_t>(id)); }

const std::vector<KindRow>& kind_rows() {
    static const std::vector<KindRow> rows = build_rows();
    return rows;
}

const std::vector<std::string>& kind_type_codes() {
    static const std::vector<std::string> codes{"VM", "K8S", "VPN", "PV", "SMART", "DOCKER", "WP", "SVELTEKIT"};
    return codes;
}

std::vector<std::string> contract_type_codes() {
    const auto& codes = kind_type_codes();
    return {codes.begin(), codes.begin() + 5};
}

std::vector<std::string> facet_type_codes() {
    const auto& codes = kind_type_codes();
    return {codes.begin() + 5, codes.end()};
}

const KindRow* find_kind_row(std::string_view word) {
    const std::string lowered = ascii_lower(word);
    for (const KindRow& row : kind_rows()) {
        if (row.plural == lowered || row.singular == lowered || contains(row.short_names, lowered)) {
            return &row;
        }
        if (row.type_filter.empty() && ascii_lower(row.kind->name) == lowered) return &row;
    }
    return nullptr;
}

std::vector<std::string> kind_row_type_filter(const KindRow& row) {
    if (!row.type_filter.empty()) return row.type_filter;
    if (row.kind->id == KindId::Facet) return facet_type_codes();
    return contract_type_codes();
}

const KindRow* next_kind_row_of_group(std::size_t& position, std::string_view word) {
    const auto& rows = kind_rows();
    while (position < rows.size()) {
        const KindRow& row = rows[position++];
        if (contains(row.group_words, word)) return &row;
    }
    return nullptr;
}

std::vector<const KindRow*> kind_rows_of_group(std::string_view word) {
    std::vector<const KindRow*> out;
    for (std::size_t i = 0; const KindRow* row = next_kind_row_of_group(i, word);) {
        out.push_back(row);
    }
    return out;
}

std::vector<std::string> api_resources_header() {
    return {"NAME", "SHORTNAMES", "APIVERSION", "KIND", "SCOPE", "VERBS"};
}

std::vector<std::string> api_resources_cells(const KindRow& row) {
    std::string kind = row.kind->name;
    if (!row.type_filter.empty()) kind += " (" + join_words(row.type_filter, ",") + ")";
    return {row.plural,
            join_words(row.short_names, ","),
            row.kind->api_version,
            std::move(kind),
            std::string(kind_scope_text(row.kind->scope)),
            join_words(row.kind->verbs, ",")};
}

}  // namespace pelox
