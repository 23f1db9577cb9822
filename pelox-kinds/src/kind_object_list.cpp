#include "kind_object_list.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "json_access.hpp"

namespace pelox {

using nlohmann::json;

KindObjectList::KindObjectList(std::string_view key_path) : key_path_(key_path) {}

KindObjectList::KindObjectList(std::span<const json> objects) : KindObjectList() {
    entries_.reserve(objects.size());
    for (const json& object : objects) push_back(object);
}

namespace {

// The size of the blocks the bytes are kept in (a larger object gets a block
// of its own).
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

std::string_view KindObjectList::bytes_of(const Entry& entry) const {
    return std::string_view(entry.data, std::size_t{entry.key_size} + entry.object_size);
}

KindObjectList::Entry KindObjectList::append(const json& object) {
    const std::string_view key = json_path_str(object, key_path_).value_or(std::string_view());
    scratch_.assign(key);
    json::to_msgpack(object, nlohmann::detail::output_adapter<char>(scratch_));
    Entry entry;
    // Portal answers are read up to 128 MiB, so no object comes near 2 GiB.
    entry.key_size = static_cast<std::uint32_t>(key.size());
    entry.object_size = static_cast<std::uint32_t>(scratch_.size() - key.size()) & 0x7FFFFFFFu;
    if (const auto id = json_metadata_id(object)) {
        entry.has_id = 1;
        entry.id = *id;
    }
    // Listings of records that convert alike (the same skeleton for every
    // record without members, say) keep the bytes once.
    if (!entries_.empty() && bytes_of(entries_.back()) == scratch_ && entries_.back().key_size == entry.key_size) {
        entry.data = entries_.back().data;
        return entry;
    }
    if (scratch_.size() > block_left_) {
        const std::size_t size = std::max(kBlockSize, scratch_.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        block_bytes_ += size;
        block_end_ = blocks_.back().get();
        block_left_ = size;
    }
    std::memcpy(block_end_, scratch_.data(), scratch_.size());
    entry.data = block_end_;
    block_end_ += scratch_.size();
    block_left_ -= scratch_.size();
    return entry;
}

void KindObjectList::push_back(const json& object) { entries_.push_back(append(object)); }

json KindObjectList::at(std::size_t index) const {
    const Entry& entry = entries_.at(index);
    const char* begin = entry.data + entry.key_size;
    return json::from_msgpack(begin, begin + entry.object_size);
}

void KindObjectList::arrange_runs(std::span<const IndexRange> runs) {
    // Where each run is now: moving a run forward moves the ones it passes
    // back by its length.
    std::vector<IndexRange> places(runs.begin(), runs.end());
    std::size_t placed = 0;  // the objects before this index are in place
    for (std::size_t r = 0; r < places.size(); ++r) {
        const auto [begin, end] = places[r];
        if (begin == end) continue;
        if (begin != placed) {
            const auto first = entries_.begin();
            std::rotate(first + static_cast<std::ptrdiff_t>(placed), first + static_cast<std::ptrdiff_t>(begin),
                        first + static_cast<std::ptrdiff_t>(end));
            for (std::size_t later = r + 1; later < places.size(); ++later) {
                IndexRange& place = places[later];
                if (place.begin >= placed && place.begin < begin) {
                    place.begin += end - begin;
                    place.end += end - begin;
                }
            }
        }
        placed += end - begin;
    }
    assert(placed == entries_.size());
}

void KindObjectList::replace(std::size_t index, const json& object) { entries_.at(index) = append(object); }

std::string_view KindObjectList::key_text(std::size_t index) const {
    const Entry& entry = entries_.at(index);
    return std::string_view(entry.data, entry.key_size);
}

std::optional<std::uint64_t> KindObjectList::metadata_id(std::size_t index) const {
    const Entry& entry = entries_.at(index);
    if (!entry.has_id) return std::nullopt;
    return entry.id;
}

void KindObjectList::sort_by_key_and_id() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        const int by_text = std::string_view(a.data, a.key_size).compare(std::string_view(b.data, b.key_size));
        if (by_text != 0) return by_text < 0;
        if (!a.has_id || !b.has_id) return !a.has_id && b.has_id;
        return a.id < b.id;
    });
}

std::size_t KindObjectList::held_bytes() const { return block_bytes_ + entries_.capacity() * sizeof(Entry); }

std::vector<json> KindObjectList::take_all() {
    std::vector<json> objects;
    objects.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) objects.push_back(at(i));
    entries_.clear();
    entries_.shrink_to_fit();
    blocks_.clear();
    block_bytes_ = 0;
    block_left_ = 0;
    block_end_ = nullptr;
    return objects;
}

}  // namespace pelox
