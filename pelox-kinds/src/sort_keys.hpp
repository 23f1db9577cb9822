// Sort keys of listed records and finders that pick one record out of a
// list. All text comparisons are byte-wise (a proper prefix sorts first).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "resource_ref.hpp"

namespace pelox {

struct NameIdKey {
    std::string name;  // empty when the record has none
    std::optional<std::uint64_t> id;
};

// "name" and json_object_id of a portal record.
NameIdKey name_id_key(const nlohmann::json& record);
// "metadata.name" and json_metadata_id of a kind object.
NameIdKey metadata_name_id_key(const nlohmann::json& object);
// "metadata.facet" and json_metadata_id of a kind object.
NameIdKey metadata_facet_id_key(const nlohmann::json& object);

// Names first; with equal names a missing id sorts before any id.
std::strong_ordering name_id_key_cmp(const NameIdKey& a, const NameIdKey& b);

bool name_id_less(const nlohmann::json& a, const nlohmann::json& b);
bool metadata_name_id_less(const nlohmann::json& a, const nlohmann::json& b);
bool metadata_facet_id_less(const nlohmann::json& a, const nlohmann::json& b);
// By json_metadata_id; a record without one sorts first.
bool json_u64_less(const nlohmann::json& a, const nlohmann::json& b);
// Four texts compared in field order.
bool four_text_less(const std::array<std::string_view, 4>& a, const std::array<std::string_view, 4>& b);
bool kinds_str_less(std::string_view a, std::string_view b);
bool kinds_str_eq(std::string_view a, std::string_view b);

// Stable sorts by metadata_name_id_less, metadata_facet_id_less and
// name_id_less. Each object's key is computed once, not per comparison.
void sort_kind_objects_by_name(std::vector<nlohmann::json>& objects);
void sort_kind_objects_by_facet(std::vector<nlohmann::json>& objects);
void sort_records_by_name(std::vector<nlohmann::json>& records);

// ---- finders: the first object in list order that matches (all tests of
// one object are made before the next object is looked at) ----

const nlohmann::json* find_by_name_or_slug(std::span<const nlohmann::json> list, std::string_view text);
const nlohmann::json* find_by_slug_or_name(std::span<const nlohmann::json> list, std::string_view text);
inline const nlohmann::json* find_by_name_or_slug_str(std::span<const nlohmann::json> list, std::string_view text) {
    return find_by_name_or_slug(list, text);
}
// "slug" equals the reference's name, or "name" does, or the reference's
// numeric id equals the object's id.
const nlohmann::json* find_by_resource_ref(std::span<const nlohmann::json> list, const ResourceRef& ref);
const nlohmann::json* find_by_metadata_name_or_uid(std::span<const nlohmann::json> list, std::string_view text);
// The text of the first object whose value at the path is a string.
std::optional<std::string> first_str_at_path(std::span<const nlohmann::json> list, std::string_view path);
// The "slug" of the first object reference that has one.
std::optional<std::string> first_slug(std::span<const nlohmann::json> list);

}  // namespace pelox
