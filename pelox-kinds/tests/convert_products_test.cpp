/*
 * Tests the product converters. convert_environment builds iam Environment objects, and
 * convert_product builds infra Contract or apps Facet objects chosen by the KindId.
 * facet_ident_from_json, source_ref_ids and percent_encode_path_byte are checked on their own.
 * Records with nulls, blanks, wrong JSON types or a non-object top level never make a converter
 * fail; unusable values are just dropped. Strings are trimmed and blank ones left out. Ids accept
 * unsigned integers or digit strings, with a leading "+" allowed.
 */
#include "convert_products.hpp"

#include <gtest/gtest.h>

#include "convert_fixture.hpp"

namespace pelox {
namespace {

using nlohmann::json;
using testing::ConvertCase;
using testing::expect_conversions;

#define IAM R"("apiVersion": "iam.nortavel.dev/v1alpha1", "kind": "Environment")"
#define INFRA R"("apiVersion": "infra.nortavel.dev/v1alpha1", "kind": "Contract")"
#define APPS_FACET R"("apiVersion": "apps.nortavel.dev/v1alpha1", "kind": "Facet")"

// The slug becomes uid and "12" becomes id 12. A negative id, blank slug, non-string vlanName,
// empty myRole or null memberCount is dropped, but sshKeyCount 0 is kept. status appears only when
// a role, member count or key count survives. An array record still gives empty metadata and spec.
TEST(ConvertEnvironment, Records) {
    const ConvertCase cases[] = {
        {"trimmed name, digit-string id, nothing else", R"({"name": "  prod ", "slug": "prod", "id": "12"})",
         "{" IAM R"(, "metadata": {"name": "prod", "uid": "prod", "id": 12}, "spec": {}})"},
        {"every member",
         R"({"name": "Prod", "slug": "prod", "id": 3, "vlanName": "v1", "myRole": "OWNER",
             "memberCount": 4, "sshKeyCount": 0})",
         "{" IAM R"(, "metadata": {"name": "Prod", "uid": "prod", "id": 3}, "spec": {"vlan": "v1"},
             "status": {"role": "OWNER", "members": 4, "sshKeys": 0}})"},
        {"nulls, blanks and odd types",
         R"({"name": null, "slug": " ", "id": -4, "vlanName": 7, "myRole": "", "memberCount": null})",
         "{" IAM R"(, "metadata": {}, "spec": {}})"},
        {"not an object", R"([1, 2])", "{" IAM R"(, "metadata": {}, "spec": {}})"},
    };
    expect_conversions(cases, convert_environment);
}

// A missing or non-string type becomes "GENERIC". The product name is trimmed, but its vm,
// cluster, vpn, volume or smartHost section appears only when the untrimmed name matches exactly,
// so " VM" gets none. Environment slugs skip blank or missing ones, and the phase is the trimmed
// serviceStatus or else "Pending". A cluster with nothing usable is left out, while an empty
// attachedPVs list is kept. Smart hosts keep numeric or string contractIds, and peers keep only
// peerContractId. Non-object vpn clients become {} in place. An offset time is shifted to UTC, and
// an unparseable one is dropped.
TEST(ConvertContract, Records) {
    const ConvertCase cases[] = {
        {"virtual machine",
         R"({"name": "vm-1", "slug": "vm-1-x", "id": 7, "type": "VM", "product": {"name": "VM"},
             "created": 1709283900000, "serviceStatus": " Active ",
             "environments": [{"slug": "prod"}, {"slug": " "}, {"name": "x"}, {"slug": "dev"}],
             "vm": {"ip": "10.0.0.1", "cpu": 2, "memory": 4096, "diskSize": 20.5, "template": "debian",
                    "location": null, "role": ""},
             "supportedCommands": ["start", "stop"]})",
         "{" INFRA R"(, "metadata": {"name": "vm-1", "uid": "vm-1-x", "id": 7,
             "environments": ["prod", "dev"], "creationTimestamp": "2024-03-01T09:05:00Z"},
             "spec": {"type": "VM", "product": "VM", "vm": {"ip": "10.0.0.1", "cpu": 2, "memory": 4096,
                      "diskSize": 20.5, "template": "debian"}},
             "status": {"phase": "Active", "supportedCommands": ["start", "stop"]}})"},
        {"product word with a blank: no section",
         R"({"product": {"name": " VM"}, "vm": {"ip": "10.0.0.1"}, "environments": [{"x": 1}]})",
         "{" INFRA R"(, "metadata": {}, "spec": {"type": "GENERIC", "product": "VM"},
             "status": {"phase": "Pending"}})"},
        {"cluster with an empty volume list",
         R"({"type": 5, "product": {"name": "K8S"},
             "cluster": {"numMasters": 1, "numWorkers": 3, "k8sVersion": "1.29", "attachedPVs": [],
                         "attachedSmartHosts": [{"contractId": 9}, {"contractId": null}, {}, {"contractId": "10"}]}})",
         "{" INFRA R"(, "metadata": {}, "spec": {"type": "GENERIC", "product": "K8S",
             "cluster": {"masters": 1, "workers": 3, "version": "1.29", "attachedVolumes": [],
                         "attachedSmartHosts": [9, "10"]}}, "status": {"phase": "Pending"}})"},
        {"cluster without lists", R"({"product": {"name": "K8S"}, "cluster": {"attachedPVs": "x"}})",
         "{" INFRA R"(, "metadata": {}, "spec": {"type": "GENERIC", "product": "K8S"},
             "status": {"phase": "Pending"}})"},
        {"vpn", R"({"product": {"name": "VPN"}, "vpnSubnetCidr": "10.8.0.0/24",
                    "vpnClients": [{"name": "laptop", "ip": "10.8.0.2"}, {}, 3]})",
         "{" INFRA R"(, "metadata": {}, "spec": {"type": "GENERIC", "product": "VPN",
             "vpn": {"subnet": "10.8.0.0/24", "clients": [{"name": "laptop", "ip": "10.8.0.2"}, {}, {}]}},
             "status": {"phase": "Pending"}})"},
        {"volume", R"({"product": {"name": "PV"}, "pv": {"size": 50, "type": " ssd "}})",
         "{" INFRA R"(, "metadata": {}, "spec": {"type": "GENERIC", "product": "PV",
             "volume": {"sizeGb": 50, "type": "ssd"}}, "status": {"phase": "Pending"}})"},
        {"smart host", R"({"product": {"name": "SMART"}, "controlType": "ssh", "publicIp": "1.2.3.4",
                           "nodeLocation": "fra", "vpnClient": {"ip": "10.8.0.9"}, "allowedIPs": "0.0.0.0/0",
                           "interfaceGateway": "10.8.0.1", "vpnListenPort": 51820,
                           "peers": [{"peerContractId": 4}, {"contractId": 5}]})",
         "{" INFRA R"(, "metadata": {}, "spec": {"type": "GENERIC", "product": "SMART",
             "smartHost": {"control": "ssh", "publicIp": "1.2.3.4", "location": "fra", "vpnIp": "10.8.0.9",
                           "allowedIPs": "0.0.0.0/0", "gateway": "10.8.0.1", "listenPort": 51820,
                           "peers": [4]}}, "status": {"phase": "Pending"}})"},
        {"unknown product, time as text with offset",
         R"({"product": {"name": "DNS"}, "created": "2024-03-01T10:05:00+01:00", "type": "DNS"})",
         "{" INFRA R"(, "metadata": {"creationTimestamp": "2024-03-01T09:05:00Z"},
             "spec": {"type": "DNS", "product": "DNS"}, "status": {"phase": "Pending"}})"},
        {"garbage time", R"({"created": "soon"})",
         "{" INFRA R"(, "metadata": {}, "spec": {"type": "GENERIC"}, "status": {"phase": "Pending"}})"},
    };
    expect_conversions(cases, [](const json& r) { return convert_product(r, KindId::Contract); });
}

// The portal type maps DOCKER to Docker, SVELTEKIT to SvelteKit and WP to WordPress. Other strings
// pass as is, and a missing type gives GENERIC. The version is major.minor.patch from
// semverCounter, with missing, negative or fractional parts as 0: a null counter gives "0.0.0",
// and {-1, 1.5, 3} gives "0.0.3". An app keeps "exposed" only when it is boolean true, and an
// empty appList is left out. Facet metadata carries no environments.
TEST(ConvertFacet, Records) {
    const ConvertCase cases[] = {
        {"docker facet with images and an empty app list",
         R"({"name": "shop", "slug": "shop-x", "id": "+5", "type": "DOCKER", "environments": [{"slug": "p"}],
             "semverCounter": {"major": 1, "minor": 4}, "defaultPlatforms": ["linux/amd64"],
             "dockerList": [
               {"imageName": "web", "buildContextRef": {"id": "r1", "repositoryUrl": "https://git/x", "repositoryPath": "web"},
                "dockerfilePath": "Dockerfile", "artifactExports": []},
               {"imageName": " api ", "buildContextRef": {"id": "r2"}}],
             "appList": [], "usesChartPreset": false,
             "helmChartContext": {"chartRepository": {"repositoryUrl": "https://git/charts", "repositoryPath": "c"}},
             "serviceStatus": "Running"})",
         "{" APPS_FACET R"(, "metadata": {"name": "shop", "uid": "shop-x", "id": 5},
             "spec": {"type": "Docker", "version": "1.4.0", "defaultPlatforms": ["linux/amd64"],
               "images": [{"name": "web", "source": {"git": "https://git/x", "path": "web"},
                           "dockerfile": "Dockerfile", "artifactExports": []},
                          {"name": "api"}],
               "helmChart": {"git": "https://git/charts", "path": "c"}},
             "status": {"phase": "Running"}})"},
        {"sveltekit facet: apps, chart preset, null counter",
         R"({"type": "SVELTEKIT", "semverCounter": null, "usesChartPreset": true,
             "helmChartContext": {"chartRepository": {"repositoryUrl": "https://git/charts"}},
             "appList": [{"appName": "site", "sourceRef": {"repositoryUrl": "https://git/s"}, "adapter": "node",
                          "exposed": true},
                         {"appName": "admin", "exposed": false}, {"appName": "b", "exposed": "yes"}],
             "dockerList": "none"})",
         "{" APPS_FACET R"(, "metadata": {},
             "spec": {"type": "SvelteKit", "version": "0.0.0",
               "apps": [{"name": "site", "source": {"git": "https://git/s"}, "adapter": "node", "exposed": true},
                        {"name": "admin"}, {"name": "b"}],
               "helmChart": {"preset": "generic-service"}},
             "status": {"phase": "Pending"}})"},
        {"wordpress facet; string chart preset uses the repository",
         R"({"type": "WP", "usesChartPreset": "true", "helmChartContext": {"chartRepository": {}},
             "semverCounter": {"major": -1, "minor": 1.5, "patch": 3},
             "wp": {"ispSubdomain": "blog", "ispUsername": " admin ", "ispDatabaseName": ""}})",
         "{" APPS_FACET R"(, "metadata": {},
             "spec": {"type": "WordPress", "version": "0.0.3", "wordpress": {"subdomain": "blog", "username": "admin"}},
             "status": {"phase": "Pending"}})"},
        {"lower-case wp: no wordpress section", R"({"type": "wp", "wp": {"ispSubdomain": "blog"}})",
         "{" APPS_FACET R"(, "metadata": {}, "spec": {"type": "wp"}, "status": {"phase": "Pending"}})"},
        {"no type", R"({})",
         "{" APPS_FACET R"(, "metadata": {}, "spec": {"type": "GENERIC"}, "status": {"phase": "Pending"}})"},
    };
    // A boolean true usesChartPreset gives the "generic-service" preset. Any other value, even the
    // string "true", falls back to the chart repository, and an empty repository gives no
    // helmChart. A wordpress section needs the exact type "WP".
    expect_conversions(cases, [](const json& r) { return convert_product(r, KindId::Facet); });
}

// The id must be an unsigned integer or a digit string, and "+7" reads as 7. A negative id, 1.0, a
// leading space or no id each give BadInput "the facet has no id" with the given request id. The
// type defaults to GENERIC.
TEST(ConvertFacet, Ident) {
    const json good = json::parse(R"({"id": "+7", "name": "shop"})");
    auto ident = facet_ident_from_json("r-9", good);
    ASSERT_TRUE(ident.ok());
    EXPECT_EQ(ident->id, 7u);
    EXPECT_EQ(ident->type, "GENERIC");
    EXPECT_EQ(ident->name, "shop");
    for (const char* bad : {R"({"id": -1})", R"({"id": 1.0})", R"({"id": " 7"})", R"({})"}) {
        auto failed = facet_ident_from_json("r-9", json::parse(bad));
        ASSERT_FALSE(failed.ok()) << bad;
        EXPECT_EQ(failed.error().message, "the facet has no id");
        EXPECT_EQ(failed.error().kind, ApiErrorKind::BadInput);
        EXPECT_EQ(failed.error().request_id, "r-9");
    }
}

// Maps each string source id to its image or app name, docker list first. A later entry with the
// same id overwrites, so "r1" ends as "api". A numeric id, an app with no name and a non-array
// list are skipped.
TEST(ConvertFacet, SourceRefIds) {
    const json facet = json::parse(R"({
        "dockerList": [{"imageName": "web", "buildContextRef": {"id": "r1"}},
                       {"imageName": "api", "buildContextRef": {"id": "r1"}},
                       {"imageName": "num", "buildContextRef": {"id": 4}}],
        "appList": [{"appName": "site", "sourceRef": {"id": "r2"}}, {"sourceRef": {"id": "r3"}}]})");
    EXPECT_EQ(source_ref_ids(facet), (std::map<std::string, std::string>{{"r1", "api"}, {"r2", "site"}}));
    EXPECT_TRUE(source_ref_ids(json::parse(R"({"dockerList": {}})")).empty());
}

// Letters, digits, "-", "_", "." and "~" pass through. Every other byte becomes "%" and two
// upper-case hex digits, including each byte of a multi-byte sequence and "%" itself.
TEST(ConvertFacet, PercentEncoding) {
    const auto encode = [](std::string_view text) {
        std::string out;
        for (const char c : text) percent_encode_path_byte(out, static_cast<unsigned char>(c));
        return out;
    };
    EXPECT_EQ(encode("shop-api_1.0~x"), "shop-api_1.0~x");
    EXPECT_EQ(encode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(encode("?#%"), "%3F%23%25");
}

}  // namespace
}  // namespace pelox
