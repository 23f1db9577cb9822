#include "manifest_json.hpp"

#include <fmt/format.h>

#include "json_access.hpp"

namespace pelox {

nlohmann::json artifact_exports_to_json(const std::vector<ArtifactExport>& exports) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : exports) {
        nlohmann::json item = {{"name", e.name}, {"stage", e.stage}, {"path", e.path}};
        if (e.kind) item["kind"] = *e.kind;
        out.push_back(std::move(item));
    }
    return out;
}

nlohmann::json value_ref_to_json(const ValueRefSpec& ref) {
    struct Visitor {
        nlohmann::json operator()(const std::string& word) const { return word; }
        nlohmann::json operator()(const KeyRefSpec& r) const { return {{"key", r.key}}; }
        nlohmann::json operator()(const EnvRefSpec& r) const { return {{"env", env_map_to_json(r.env)}}; }
        nlohmann::json operator()(const MountRefSpec& r) const { return {{"mount", r.mount}}; }
        nlohmann::json operator()(const PlainRefSpec& r) const { return {{"value", r.value}}; }
    };
    return std::visit(Visitor{}, ref);
}

const std::string& secret_ref_name(const SecretRefSpec& ref) {
    if (const auto* name = std::get_if<std::string>(&ref)) return *name;
    return std::get<ScopedSecretRef>(ref).name;
}

std::vector<std::string> plaintext_in_helm_warnings(const std::string& label,
                                                    const std::vector<BindingSpec>& bindings) {
    std::vector<std::string> warnings;
    for (const auto& binding : bindings) {
        if (!binding.values) continue;
        std::string keys;
        for (const auto& [path, ref] : *binding.values) {
            if (!std::holds_alternative<PlainRefSpec>(ref)) continue;
            if (!keys.empty()) keys += ", ";
            keys += std::get<PlainRefSpec>(ref).value;
        }
        if (keys.empty()) continue;
        const std::string& name = binding.name ? *binding.name : secret_ref_name(binding.secret);
        warnings.push_back(
            fmt::format("{}: spec.secrets[{}] puts the value of {} into Helm values in plaintext (plaintextInHelm); "
                        "every release revision keeps it",
                        label, name, keys));
    }
    return warnings;
}

}  // namespace pelox
