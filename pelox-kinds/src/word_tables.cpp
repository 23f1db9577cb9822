#include "word_tables.hpp"

#include <array>
#include <cstdint>

#include "text_ascii.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

constexpr std::array kSecretTypes{
    WordMapRow{"K8S_SECRET", "K8sSecret"},
    WordMapRow{"PASSWORD", "Password"},
    WordMapRow{"TOKEN", "Token"},
    WordMapRow{"DOCKER_REGISTRY", "DockerRegistry"},
    WordMapRow{"TLS_CERT", "TlsCert"},
    WordMapRow{"SSH_KEYPAIR", "SshKeyPair"},
    WordMapRow{"WIREGUARD_KEYPAIR", "WireguardKeyPair"},
};
constexpr std::array kSecretFormats{
    WordMapRow{"KEY_VALUE", "KeyValue"},
    WordMapRow{"HELM_VALUES", "HelmValues"},
};
constexpr std::array kRevealPolicies{
    WordMapRow{"REVEAL_ALLOWED", "RevealAllowed"},
    WordMapRow{"SHOW_ONCE", "ShowOnce"},
};
constexpr std::array kSecretOrigins{
    WordMapRow{"USER", "User"},
    WordMapRow{"SYSTEM", "System"},
};

constexpr std::array<std::string_view, 5> kContractProducts{"VM", "K8S", "VPN", "PV", "SMART"};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::span<const WordMapRow> word_map_rows(WordMap map) {
    switch (map) {
        case WordMap::SecretType: return kSecretTypes;
        case WordMap::SecretFormat: return kSecretFormats;
        case WordMap::RevealPolicy: return kRevealPolicies;
        case WordMap::SecretOrigin: return kSecretOrigins;
    }
    return {};
}

std::string portal_word_to_kind_word(WordMap map, std::string_view word) {
    for (const WordMapRow& row : word_map_rows(map)) {
        if (row.portal == word) return std::string(row.kind);
    }
    return std::string(word);
}

std::optional<std::string> portal_word_of(WordMap map, std::string_view word) {
    for (const WordMapRow& row : word_map_rows(map)) {
        if (equal_ignoring_ascii_case(row.kind, word) || equal_ignoring_ascii_case(row.portal, word)) {
            return std::string(row.portal);
        }
    }
    return std::nullopt;
}

std::string facet_type_kind_word(std::optional<std::string_view> portal_type) {
    if (!portal_type) return "GENERIC";
    if (*portal_type == "DOCKER") return "Docker";
    if (*portal_type == "WP") return "WordPress";
    if (*portal_type == "SVELTEKIT") return "SvelteKit";
    return std::string(*portal_type);
}

std::span<const std::string_view> contract_products() { return kContractProducts; }

std::string_view job_phase_of_status(const nlohmann::json* status) {
    if (status == nullptr || !status->is_string()) return "Pending";
    const auto& word = status->get_ref<const std::string&>();
    if (word == "INPROGRESS") return "Running";
    if (word == "SUCCESS") return "Succeeded";
    if (word == "FAILURE") return "Failed";
    if (word == "ABORTED") return "Aborted";
    return "Pending";
}

bool job_phase_is_terminal(std::string_view phase) {
    return phase == "Succeeded" || phase == "Failed" || phase == "Aborted";
}

std::string rotation_policy_to_kind(std::string_view portal) {
    if (portal.empty() || portal == "NONE") return "none";
    if (portal == "MANUAL") return "manual";
    return std::string(portal) + "d";
}

std::optional<std::string> parse_rotation_policy(std::string_view text) {
    std::string word(trim_unicode(text));
    for (char& c : word) c = ascii_lower(c);
    if (word == "none") return "NONE";
    if (word == "manual") return "MANUAL";
    std::string_view days = word;
    if (!days.empty() && days.back() == 'd') days.remove_suffix(1);
    if (!days.empty() && days.front() == '+') days.remove_prefix(1);
    if (days.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : days) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return std::to_string(value);
}

}  // namespace pelox
