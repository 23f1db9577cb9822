// What a read of YAML produces, counted as it is read: the values (a
// mapping's keys are not values) and the bytes of text of keys, scalars and
// explicit tags. It watches the read (see YamlNodeWatcher), so an alias
// counts again each time it is used, and the read ends where a count passes
// its bound. Readers that build something of their own from the nodes keep
// one and ask it whether a node is a key.
#pragma once

#include <cstddef>
#include <vector>

#include "result.hpp"
#include "yaml_tree.hpp"

namespace pelox {

struct YamlCountBounds {
    std::size_t max_values = 0;      // values produced, over all documents
    std::size_t max_text_bytes = 0;  // bytes of keys, scalars and explicit tags produced
};

class YamlNodeCount final : public YamlNodeWatcher {
public:
    explicit YamlNodeCount(YamlCountBounds bounds) : bounds_(bounds) {}

    // Whether the next node the read tells of is a mapping's key.
    bool key_is_next() const { return !open_.empty() && open_.back().mapping && open_.back().key_next; }

    Result<void, YamlError> visit(const YamlNode& node) override;
    Result<void, YamlError> leave(const YamlNode& collection) override;

private:
    struct OpenCollection {
        bool mapping;
        bool key_next;
    };

    YamlCountBounds bounds_;
    std::size_t values_ = 0;
    std::size_t text_bytes_ = 0;
    std::vector<OpenCollection> open_;
};

}  // namespace pelox
