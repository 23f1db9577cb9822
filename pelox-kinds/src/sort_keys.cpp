#include "sort_keys.hpp"

#include <algorithm>

#include "json_access.hpp"

namespace pelox {

using nlohmann::json;

NameIdKey name_id_key(const json& record) {
    return {json_path_string_or_empty(record, "name"), json_object_id(record)};
}

NameIdKey metadata_name_id_key(const json& object) {
    return {json_path_string_or_empty(object, "metadata.name"), json_metadata_id(object)};
}

NameIdKey metadata_facet_id_key(const json& object) {
    return {json_path_string_or_empty(object, "metadata.facet"), json_metadata_id(object)};
}

std::strong_ordering name_id_key_cmp(const NameIdKey& a, const NameIdKey& b) {
    // std::string_view compares with char_traits<char>, which orders bytes
    // as unsigned char: byte order.
    const int by_name = std::string_view(a.name).compare(b.name);
    if (by_name != 0) return by_name < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a.id && !b.id) return std::strong_ordering::equal;
    if (!a.id) return std::strong_ordering::less;
    if (!b.id) return std::strong_ordering::greater;
    return *a.id <=> *b.id;
}

bool name_id_less(const json& a, const json& b) { return name_id_key_cmp(name_id_key(a), name_id_key(b)) < 0; }

bool metadata_name_id_less(const json& a, const json& b) {
    return name_id_key_cmp(metadata_name_id_key(a), metadata_name_id_key(b)) < 0;
}

bool metadata_facet_id_less(const json& a, const json& b) {
    return name_id_key_cmp(metadata_facet_id_key(a), metadata_facet_id_key(b)) < 0;
}

bool json_u64_less(const json& a, const json& b) {
    const auto ia = json_metadata_id(a);
    const auto ib = json_metadata_id(b);
    if (!ib) return false;
    if (!ia) return true;
    return *ia < *ib;
}

bool four_text_less(const std::array<std::string_view, 4>& a, const std::array<std::string_view, 4>& b) {
    for (std::size_t i = 0; i < 4; ++i) {
        const int c = a[i].compare(b[i]);
        if (c != 0) return c < 0;
    }
    return false;
}

bool kinds_str_less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

bool kinds_str_eq(std::string_view a, std::string_view b) { return a == b; }

namespace {

// A key that points into its object: valid while the object stays put.
struct KeyAt {
    std::string_view text;
    std::optional<std::uint64_t> id;
    std::size_t index;
};

// Stable sort by (text at `text_path`, id) with every key taken once; the
// objects are then moved, never copied, into their places.
void stable_sort_by_text_and_id(std::vector<json>& objects, std::string_view text_path,
                                std::optional<std::uint64_t> (*id_of)(const json&)) {
    std::vector<KeyAt> keys;
    keys.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        keys.push_back({json_path_str(objects[i], text_path).value_or(std::string_view()), id_of(objects[i]), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const KeyAt& a, const KeyAt& b) {
        const int by_text = a.text.compare(b.text);
        if (by_text != 0) return by_text < 0;
        if (!a.id || !b.id) return !a.id && b.id;
        return *a.id < *b.id;
    });
    std::vector<json> sorted;
    sorted.reserve(objects.size());
    for (const KeyAt& key : keys) sorted.push_back(std::move(objects[key.index]));
    objects = std::move(sorted);
}

}  // namespace

void sort_kind_objects_by_name(std::vector<json>& objects) {
    stable_sort_by_text_and_id(objects, "metadata.name", json_metadata_id);
}

void sort_kind_objects_by_facet(std::vector<json>& objects) {
    stable_sort_by_text_and_id(objects, "metadata.facet", json_metadata_id);
}

void sort_records_by_name(std::vector<json>& records) { stable_sort_by_text_and_id(records, "name", json_object_id); }

namespace {

bool text_matches(const json& object, std::string_view path, std::string_view text) {
    const auto found = json_path_str(object, path);
    return found && *found == text;
}

const json* find_first_of_two(std::span<const json> list, std::string_view first, std::string_view second,
                              std::string_view text) {
    for (const json& object : list) {
        if (text_matches(object, first, text) || text_matches(object, second, text)) return &object;
    }
    return nullptr;
}

}  // namespace

const json* find_by_name_or_slug(std::span<const json> list, std::string_view text) {
    return find_first_of_two(list, "name", "slug", text);
}

const json* find_by_slug_or_name(std::span<const json> list, std::string_view text) {
    return find_first_of_two(list, "slug", "name", text);
}

const json* find_by_resource_ref(std::span<const json> list, const ResourceRef& ref) {
    const auto wanted_id = resource_ref_numeric_id(ref);
    for (const json& object : list) {
        if (text_matches(object, "slug", ref.name) || text_matches(object, "name", ref.name)) {
            return &object;
        }
        if (wanted_id && json_object_id(object) == wanted_id) return &object;
    }
    return nullptr;
}

const json* find_by_metadata_name_or_uid(std::span<const json> list, std::string_view text) {
    return find_first_of_two(list, "metadata.name", "metadata.uid", text);
}

std::optional<std::string> first_str_at_path(std::span<const json> list, std::string_view path) {
    for (const json& object : list) {
        if (const auto text = json_path_str(object, path)) return std::string(*text);
    }
    return std::nullopt;
}

std::optional<std::string> first_slug(std::span<const json> list) { return first_str_at_path(list, "slug"); }

}  // namespace pelox
