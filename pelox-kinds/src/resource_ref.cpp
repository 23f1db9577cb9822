#include "resource_ref.hpp"

#include <fmt/format.h>

#include "text_ascii.hpp"
#include "unicode_trim.hpp"

namespace pelox {

Result<ResourceRef, std::string> parse_resource_ref(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return Err{std::string("an empty name")};

    ResourceRef ref;
    std::string_view rest = trimmed;
    if (const auto at = trimmed.find('@'); at != std::string_view::npos) {
        const std::string_view before = trimmed.substr(0, at);
        const std::string_view after = trimmed.substr(at + 1);
        if (before.empty() || after.empty()) {
            return Err{fmt::format("'{}': expected <facet>@<version>", trimmed)};
        }
        ref.version = std::string(after);
        rest = before;
    }
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        const std::string_view parent = rest.substr(0, slash);
        const std::string_view name = rest.substr(slash + 1);
        if (parent.empty() || name.empty() || name.find('/') != std::string_view::npos) {
            return Err{fmt::format("'{}': expected <parent>/<name>", trimmed)};
        }
        if (ref.version) {
            return Err{fmt::format("'{}': use either <parent>/<name> or <facet>@<version>, not both", trimmed)};
        }
        ref.parent = std::string(parent);
        ref.name = std::string(name);
    } else {
        ref.name = std::string(rest);
    }
    return ref;
}

std::optional<std::uint64_t> resource_ref_numeric_id(const ResourceRef& ref) {
    if (ref.parent || ref.version) return std::nullopt;
    return parse_u64_digits(ref.name);
}

}  // namespace pelox
