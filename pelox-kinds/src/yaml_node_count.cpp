#include "yaml_node_count.hpp"

#include <fmt/format.h>

namespace pelox {

namespace {

// "the documents hold more than {how much}": the count has no one place.
YamlError beyond(std::string how_much) {
    return YamlError{YamlProblem::Refused,
                     {},
                     fmt::format("the documents hold more than {} (an alias counts each time it is used)", how_much)};
}

}  // namespace

Result<void, YamlError> YamlNodeCount::visit(const YamlNode& node) {
    const bool key = key_is_next();
    if (!open_.empty() && open_.back().mapping) open_.back().key_next = !key;
    if (!key && ++values_ > bounds_.max_values) return Err{beyond(fmt::format("{} values", bounds_.max_values))};
    // A tag written through a %TAG handle is held whole by each node that
    // names it, however short the handle.
    const bool tagged = node.tag != "?" && node.tag != "!";
    text_bytes_ += (node.is_scalar() ? node.text.size() : 0) + (tagged ? node.tag.size() : 0);
    if (text_bytes_ > bounds_.max_text_bytes) {
        return Err{beyond(fmt::format("{} bytes of text", bounds_.max_text_bytes))};
    }
    if (!node.is_scalar()) open_.push_back(OpenCollection{node.is_mapping(), true});
    return {};
}

Result<void, YamlError> YamlNodeCount::leave(const YamlNode&) {
    open_.pop_back();
    return {};
}

}  // namespace pelox
