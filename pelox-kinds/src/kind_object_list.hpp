// A list of kind objects held compactly: every object as its MessagePack
// bytes in large shared blocks, beside the text it sorts by. A listing of a
// million small records costs a few dozen bytes per record instead of a tree
// of nodes each; an object is decoded again only when it is looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelox {

// The objects [begin, end) of a list, by index.
struct IndexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class KindObjectList {
public:
    // The text each object sorts by and that key_text gives: the string at
    // this dotted path ("metadata.name" or "metadata.facet"), empty when the
    // object has none there.
    explicit KindObjectList(std::string_view key_path = "metadata.name");
    explicit KindObjectList(std::span<const nlohmann::json> objects);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::string& key_path() const { return key_path_; }

    void reserve(std::size_t count) { entries_.reserve(count); }
    void push_back(const nlohmann::json& object);
    // The object at the index, decoded: equal to the object that was added.
    nlohmann::json at(std::size_t index) const;
    // The objects put in the order of the runs: the runs together hold every
    // object once, and the objects of each run keep their order. Done in
    // place, without a copy of the list.
    void arrange_runs(std::span<const IndexRange> runs);
    // The object at the index becomes this one.
    void replace(std::size_t index, const nlohmann::json& object);
    // The sort text of the object at the index.
    std::string_view key_text(std::size_t index) const;
    // The object's "metadata.id" when it is a non-negative integer.
    std::optional<std::uint64_t> metadata_id(std::size_t index) const;

    // Stable sort by the key text (bytes), then by metadata id (none first).
    void sort_by_key_and_id();

    // The bytes the list has taken for its objects and their entries.
    std::size_t held_bytes() const;

    // Every object decoded, in order; the list is left empty.
    std::vector<nlohmann::json> take_all();

private:
    // 24 bytes an object, beside its bytes.
    struct Entry {
        const char* data = nullptr;  // the key text, then the object's bytes
        std::uint64_t id = 0;
        std::uint32_t key_size = 0;
        std::uint32_t object_size : 31 = 0;
        std::uint32_t has_id : 1 = 0;
    };

    Entry append(const nlohmann::json& object);
    std::string_view bytes_of(const Entry& entry) const;

    std::string key_path_;
    // Blocks never move once made, so entries point into them.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_bytes_ = 0;
    std::size_t block_left_ = 0;
    char* block_end_ = nullptr;
    std::string scratch_;  // the bytes of the object being added
    std::vector<Entry> entries_;
};

}  // namespace pelox
