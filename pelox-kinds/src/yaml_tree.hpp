// A YAML stream read into a tree of nodes, with the position of each node.
//
// libfyaml parses; nothing here gives the scalars a meaning. Where the
// library would read a block scalar wrong (an empty one on into the lines
// after it, or one whose text begins left of its indicator as empty), it
// reads a copy of the text that keeps every place, and the reader puts the
// scalar right (see yaml_block_scalar_stand_ins.hpp). Aliases are shared: an alias is the very node its anchor names,
// so a node may be reached more than once (even from inside itself). The nesting of the text is capped while it is
// read, before any tree is built. A reader that must stop early (a limit, a repeated key) watches the nodes as they are
// read.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"

namespace pelox {

// Line and column from 1 (the column in characters); 0 when unknown.
struct YamlMark {
    std::size_t line = 0;
    std::size_t column = 0;
};

// "line {}, column {}: ", or "" when the mark is unknown.
std::string yaml_mark_prefix(YamlMark mark);

enum class YamlNodeKind { Scalar, Sequence, Mapping };

struct YamlNode {
    YamlNodeKind kind = YamlNodeKind::Scalar;
    // "?" for an untagged plain scalar or collection, "!" for an untagged
    // quoted or block scalar, else the full tag ("tag:yaml.org,2002:str").
    std::string tag;
    std::string text;  // a scalar's value; an empty node is an empty plain scalar
    YamlMark mark;
    std::vector<const YamlNode*> items;                                // a sequence's
    std::vector<std::pair<const YamlNode*, const YamlNode*>> members;  // a mapping's, in order

    bool is_scalar() const { return kind == YamlNodeKind::Scalar; }
    bool is_sequence() const { return kind == YamlNodeKind::Sequence; }
    bool is_mapping() const { return kind == YamlNodeKind::Mapping; }
    // An untagged plain scalar the core schema reads as null ("", "~", "null").
    bool is_null() const;
};

// The documents of a stream; owns every node.
class YamlStream {
public:
    YamlStream() = default;
    YamlStream(YamlStream&&) = default;
    YamlStream& operator=(YamlStream&&) = default;
    YamlStream(const YamlStream&) = delete;
    YamlStream& operator=(const YamlStream&) = delete;

    std::vector<const YamlNode*> documents;  // an empty document is an empty plain scalar

    YamlNode& add_node() { return nodes_.emplace_back(); }

private:
    std::deque<YamlNode> nodes_;  // a deque keeps each node's address
};

enum class YamlProblem {
    Invalid,  // the text is not YAML
    Refused,  // YAML that we refuse on purpose (a limit)
};

struct YamlError {
    YamlProblem problem = YamlProblem::Invalid;
    YamlMark mark;     // where, when known
    std::string what;  // the fault, without the place

    // "line {}, column {}: {what}", or the fault alone when the place is unknown.
    std::string message() const { return yaml_mark_prefix(mark) + what; }
};

// The longest line read. libfyaml holds back every token of a line for as
// long as the line may still turn out to be an implicit key (YAML caps those
// at 1024 characters; the library does not), so a long line of a flow list
// sits in memory token by token, a few hundred bytes each, before its first
// event. A text is read only up to where its first longer line passes this
// length, and refused there, unless what was read before already fails.
inline constexpr std::size_t kYamlMaxLineBytes = std::size_t{512} << 10;

// The most %TAG directives before one document: the library compares each
// with all those before it, so many of them cost time by their square.
inline constexpr std::size_t kYamlMaxTagDirectives = 100;

// The most memory the library may hold while it reads a manifest. It hands
// a token on only once it knows whether the token begins a mapping key, and
// some texts keep that open for long (flow collections opened line after
// line, nodes stacked with nothing between them, a flow collection after an
// anchor): it then holds every token it reads, a few hundred bytes each. A
// valid line of the longest length takes it at most about 120 MiB.
inline constexpr std::size_t kYamlLibraryBytes = std::size_t{160} << 20;

// Told of the nodes in the order a walk of the finished tree would meet them,
// each as soon as it is read: `visit` a scalar, or a list or mapping as it
// opens (its items, or its keys and values, follow, then `leave`). An alias
// is told as the whole node it names, again each time it is used, so a small
// text can be a long walk: the watcher bounds it by what it counts. An error
// ends the read there.
class YamlNodeWatcher {
public:
    virtual ~YamlNodeWatcher() = default;
    virtual Result<void, YamlError> visit(const YamlNode& node) = 0;
    virtual Result<void, YamlError> leave(const YamlNode& collection) = 0;
};

// What one read may take.
struct YamlReadBounds {
    // Lists and mappings nested deeper (aliases counted as the nodes they
    // name, when watched) are refused.
    std::size_t max_depth = 128;
    // The memory the library may hold while it reads: where reading on would
    // take more, the text is refused.
    std::size_t library_bytes = kYamlLibraryBytes;
    // The text is read only up to the first longer line, and refused there.
    std::size_t line_bytes = kYamlMaxLineBytes;
};

// The stream's documents, within the bounds; more than kYamlMaxTagDirectives
// %TAG directives before a document are refused too. YAML allows no NUL
// byte: a text holding one is not YAML.
Result<YamlStream, YamlError> parse_yaml_stream(std::string_view text, const YamlReadBounds& bounds = {},
                                                YamlNodeWatcher* watcher = nullptr);

}  // namespace pelox
