#include "yaml_tree.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <libfyaml.h>

#include "text_utf8.hpp"
#include "yaml_library_parser.hpp"
#include "yaml_read_plan.hpp"

namespace pelox {
namespace {

// libfyaml reports errors as "{input}:{line}:{column}: error: {message}"
// followed by the source line; the first error is kept.
struct Diagnostics {
    std::string first_error;

    static void collect(struct fy_diag*, void* user, const char* buf, size_t len) {
        auto* self = static_cast<Diagnostics*>(user);
        if (self->first_error.empty()) self->first_error.assign(buf, len);
    }

    // The quote of a quoted scalar the text ended inside of, when that is the fault.
    char open_quote() const {
        if (first_error.find("double-quoted scalar without closing quote") != std::string::npos) return '"';
        if (first_error.find("single-quoted scalar without closing quote") != std::string::npos) return '\'';
        return 0;
    }

    YamlError error() const {
        const std::string_view text(first_error);
        const std::string_view line = text.substr(0, text.find('\n'));
        const std::size_t marker = line.find(": error: ");
        if (marker == std::string_view::npos) return YamlError{YamlProblem::Invalid, {}, "the text is not valid YAML"};
        YamlError error{YamlProblem::Invalid, {}, std::string(line.substr(marker + 9))};
        const std::string_view place = line.substr(0, marker);
        const std::size_t column_colon = place.rfind(':');
        if (column_colon == std::string_view::npos || column_colon == 0) return error;
        const std::size_t line_colon = place.rfind(':', column_colon - 1);
        if (line_colon == std::string_view::npos) return error;
        const auto number = [](std::string_view digits) {
            std::size_t value = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
            return value;
        };
        error.mark = YamlMark{number(place.substr(line_colon + 1, column_colon - line_colon - 1)),
                              number(place.substr(column_colon + 1))};
        return error;
    }
};

std::string token_text(struct fy_token* token) {
    if (token == nullptr) return {};
    std::size_t length = 0;
    const char* text = fy_token_get_text(token, &length);
    return text == nullptr ? std::string() : std::string(text, length);
}

// Where a node begins: at its anchor or tag when it has one. The marks of an
// anchor, an alias and a quoted scalar fall after their first character (the
// `&`, the `*`, the opening quote).
std::optional<YamlMark> event_mark(struct fy_event* event) {
    const enum fy_node_style style = fy_event_get_node_style(event);
    const bool marked_inside =
        event->type == FYET_ALIAS ||
        (event->type == FYET_SCALAR && (style == FYNS_SINGLE_QUOTED || style == FYNS_DOUBLE_QUOTED));
    const struct {
        struct fy_token* token;
        bool after_first_character;
    } candidates[] = {{fy_event_get_anchor_token(event), true},
                      {fy_event_get_tag_token(event), false},
                      {fy_event_get_token(event), marked_inside}};
    std::optional<YamlMark> earliest;
    std::size_t earliest_pos = 0;
    for (const auto& [token, after_first_character] : candidates) {
        if (token == nullptr) continue;
        const struct fy_mark* mark = fy_token_start_mark(token);
        if (mark == nullptr || mark->line < 0 || mark->column < 0) continue;
        const std::size_t back = after_first_character && mark->column > 0 && mark->input_pos > 0 ? 1 : 0;
        if (!earliest || mark->input_pos - back < earliest_pos) {
            earliest =
                YamlMark{static_cast<std::size_t>(mark->line) + 1, static_cast<std::size_t>(mark->column) + 1 - back};
            earliest_pos = mark->input_pos - back;
        }
    }
    return earliest;
}

// libfyaml 0.7.12 sizes some folded scalars right but fills them short (an
// empty line before a more indented one loses its break, and a zero byte
// ends the text). Its other way to the same text tells: both must agree.
bool folded_text_is_whole(struct fy_token* token, const std::string& text) {
    const char* again = fy_token_get_text0(token);
    return again != nullptr && std::string_view(again) == text;
}

// How far before a cut a fault must lie to be the text's own: a node that
// ends this far before it was read whole, and so was what tells whether it
// is a key (YAML keeps an implicit key within 1024 characters).
constexpr std::size_t kCutMargin = 4096;

struct LongLine {
    std::size_t start;  // the line's first byte
    std::size_t cut;    // where the read ends: the longest line's length into it, on a character's first byte
};

std::optional<LongLine> first_long_line(std::string_view text, std::size_t line_bytes) {
    for (std::size_t start = 0; start < text.size();) {
        const YamlTextLine line = yaml_line_at(text, start);
        if (line.end - line.start > line_bytes) {
            std::size_t cut = start + line_bytes;
            while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            return LongLine{start, cut};
        }
        start = line.next;
    }
    return std::nullopt;
}

// The offset just past the last token of an event.
std::size_t event_end(struct fy_event* event) {
    std::size_t end = 0;
    for (struct fy_token* token :
         {fy_event_get_token(event), fy_event_get_anchor_token(event), fy_event_get_tag_token(event)}) {
        if (token == nullptr) continue;
        if (const struct fy_mark* mark = fy_token_end_mark(token); mark != nullptr && mark->input_pos > 0) {
            end = std::max(end, static_cast<std::size_t>(mark->input_pos));
        }
    }
    return end;
}

class TreeBuilder {
public:
    TreeBuilder(std::size_t max_depth, YamlNodeWatcher* watcher) : max_depth_(max_depth), watcher_(watcher) {}

    // Takes one event; an error ends the read.
    Result<void, YamlError> take(struct fy_event* event) {
        switch (event->type) {
            case FYET_DOCUMENT_START:
                anchors_.clear();
                root_ = nullptr;
                return {};
            case FYET_DOCUMENT_END:
                if (root_ == nullptr) {
                    YamlNode& empty = new_node(YamlNodeKind::Scalar, "?", event);
                    attach(empty);
                    PELOX_TRY_VOID(tell_visit(empty));
                }
                stream_.documents.push_back(root_);
                return {};
            case FYET_SCALAR: {
                const bool plain =
                    fy_event_get_node_style(event) == FYNS_PLAIN || fy_event_get_node_style(event) == FYNS_ANY;
                YamlNode& node = new_node(YamlNodeKind::Scalar, plain ? "?" : "!", event);
                node.text = token_text(event->scalar.value);
                if (fy_event_get_node_style(event) == FYNS_FOLDED &&
                    !folded_text_is_whole(event->scalar.value, node.text)) {
                    return Err{YamlError{YamlProblem::Refused, node.mark,
                                         "this folded scalar cannot be read exactly; write it with | or in quotes"}};
                }
                name_anchor(event, node);
                attach(node);
                return tell_visit(node);
            }
            case FYET_ALIAS: {
                const std::string name = token_text(event->alias.anchor);
                const auto target = anchors_.find(name);
                if (target == anchors_.end()) {
                    return Err{YamlError{YamlProblem::Invalid, event_mark(event).value_or(YamlMark{}),
                                         fmt::format("no anchor `{}` comes before this alias", text_excerpt(name))}};
                }
                // Attached first: a node that names itself is then met again
                // inside itself, until the nesting limit stops the walk.
                attach(*target->second);
                if (watcher_ == nullptr) return {};
                return replay(*target->second, open_.size() + 1);
            }
            case FYET_SEQUENCE_START:
            case FYET_MAPPING_START: {
                const bool mapping = event->type == FYET_MAPPING_START;
                YamlNode& node = new_node(mapping ? YamlNodeKind::Mapping : YamlNodeKind::Sequence, "?", event);
                if (open_.size() + 1 > max_depth_) return Err{too_deep(node)};
                name_anchor(event, node);
                // Attached as it opens, so that the tree read so far is whole.
                attach(node);
                open_.push_back(OpenCollection{&node, nullptr});
                return tell_visit(node);
            }
            case FYET_SEQUENCE_END:
            case FYET_MAPPING_END: {
                const YamlNode* node = open_.back().node;
                open_.pop_back();
                if (watcher_ == nullptr) return {};
                return watcher_->leave(*node);
            }
            default: return {};
        }
    }

    YamlStream finish() && { return std::move(stream_); }

private:
    struct OpenCollection {
        YamlNode* node;
        const YamlNode* pending_key;
    };

    YamlError too_deep(const YamlNode& node) const {
        return YamlError{YamlProblem::Refused, node.mark,
                         fmt::format("the nesting is deeper than {} levels", max_depth_)};
    }

    Result<void, YamlError> tell_visit(const YamlNode& node) {
        if (watcher_ == nullptr) return {};
        return watcher_->visit(node);
    }

    // Tells the watcher of a node used again, and of everything in it, at
    // the depth where it is used.
    Result<void, YamlError> replay(const YamlNode& node, std::size_t depth) {
        if (!node.is_scalar() && depth > max_depth_) return Err{too_deep(node)};
        PELOX_TRY_VOID(watcher_->visit(node));
        if (node.is_scalar()) return {};
        for (const YamlNode* item : node.items) PELOX_TRY_VOID(replay(*item, depth + 1));
        for (const auto& [key, value] : node.members) {
            PELOX_TRY_VOID(replay(*key, depth + 1));
            PELOX_TRY_VOID(replay(*value, depth + 1));
        }
        return watcher_->leave(node);
    }

    YamlNode& new_node(YamlNodeKind kind, const char* untagged, struct fy_event* event) {
        YamlNode& node = stream_.add_node();
        node.kind = kind;
        struct fy_token* tag = fy_event_get_tag_token(event);
        node.tag = tag != nullptr ? token_text(tag) : std::string(untagged);
        // An empty node has no text of its own: it sits where its collection does.
        if (auto mark = event_mark(event)) {
            node.mark = *mark;
        } else if (!open_.empty()) {
            node.mark = open_.back().node->mark;
        }
        return node;
    }

    void name_anchor(struct fy_event* event, const YamlNode& node) {
        if (struct fy_token* anchor = fy_event_get_anchor_token(event)) anchors_[token_text(anchor)] = &node;
    }

    void attach(const YamlNode& node) {
        if (open_.empty()) {
            root_ = &node;
            return;
        }
        OpenCollection& parent = open_.back();
        if (parent.node->is_sequence()) {
            parent.node->items.push_back(&node);
        } else if (parent.pending_key == nullptr) {
            parent.pending_key = &node;
        } else {
            parent.node->members.emplace_back(parent.pending_key, &node);
            parent.pending_key = nullptr;
        }
    }

    std::size_t max_depth_;
    YamlNodeWatcher* watcher_;
    YamlStream stream_;
    std::vector<OpenCollection> open_;
    std::unordered_map<std::string, const YamlNode*> anchors_;
    const YamlNode* root_ = nullptr;
};

// One read of a text from its start, up to its first fault.
struct Attempt {
    YamlStream stream;
    std::optional<YamlError> fault;
    bool library_fault = false;     // the library refused the text, rather than a node being refused
    bool empty_node_fault = false;  // the node refused has no text of its own (a cut may have emptied it)
    char open_quote = 0;            // the quote of a scalar the text ends inside of, when the library said so
    std::size_t read_to = 0;        // just past the last token taken, when asked to follow it
};

Attempt read_text(std::string_view text, std::size_t max_depth, YamlNodeWatcher* watcher, bool follow_read_to) {
    Attempt attempt;
    if (watcher != nullptr) watcher->restart();
    Diagnostics diagnostics;
    const YamlLibraryParser library = yaml_library_parser(&Diagnostics::collect, &diagnostics);
    struct fy_parser* const parser = library.parser.get();
    if (parser == nullptr || fy_parser_set_string(parser, text.data(), text.size()) != 0) {
        attempt.fault = YamlError{YamlProblem::Invalid, {}, "cannot start the YAML parser"};
        attempt.library_fault = true;
        return attempt;
    }
    TreeBuilder builder(max_depth, watcher);
    while (struct fy_event* event = fy_parser_parse(parser)) {
        const std::size_t end = follow_read_to ? event_end(event) : 0;
        attempt.read_to = std::max(attempt.read_to, end);
        auto taken = builder.take(event);
        fy_parser_event_free(parser, event);
        if (!taken.ok()) {
            attempt.fault = std::move(taken).error();
            attempt.empty_node_fault = follow_read_to && end == 0;
            return attempt;
        }
    }
    if (fy_parser_get_stream_error(parser)) {
        attempt.fault = diagnostics.error();
        attempt.library_fault = true;
        attempt.open_quote = diagnostics.open_quote();
        return attempt;
    }
    attempt.stream = std::move(builder).finish();
    return attempt;
}

// The fault of a trial read of the text up to `end` (a line's end) when the
// whole text has it too: a count over what was read, or a fault with lines
// that may hold tokens between it and the cut. Met on the last line before
// the cut, it may be the cut's own doing (a key or a collection read short),
// and the read goes on.
std::optional<YamlError> trial_fault(std::string_view text, std::size_t end, std::size_t max_depth,
                                     YamlNodeWatcher* watcher) {
    Attempt attempt = read_text(text.substr(0, end), max_depth, watcher, true);
    if (attempt.open_quote != 0) {
        // A quoted scalar runs on past the cut, and the library says so
        // before it hands on the tokens it held until then: the text is
        // read again up to where the scalar begins.
        const std::optional<std::size_t> start = yaml_open_quote_start(text, end, attempt.open_quote);
        if (!start) return std::nullopt;
        end = *start;
        attempt = read_text(text.substr(0, end), max_depth, watcher, true);
        if (attempt.open_quote != 0) return std::nullopt;
    }
    if (!attempt.fault) return std::nullopt;
    if (attempt.fault->mark.line == 0) {
        if (attempt.fault->problem != YamlProblem::Refused) return std::nullopt;
        return std::move(attempt.fault);
    }
    if (attempt.empty_node_fault) return std::nullopt;
    // The library's faults are placed where it met them (the end of the
    // text, for one the cut made); a refused node ends where its last
    // token does.
    const std::size_t met_at =
        attempt.library_fault ? yaml_mark_offset(text.substr(0, end), attempt.fault->mark) : attempt.read_to;
    if (!yaml_tokens_follow(text, met_at, end)) return std::nullopt;
    return std::move(attempt.fault);
}

}  // namespace

std::string yaml_mark_prefix(YamlMark mark) {
    if (mark.line == 0) return "";
    return fmt::format("line {}, column {}: ", mark.line, mark.column);
}

bool YamlNode::is_null() const {
    return kind == YamlNodeKind::Scalar && tag == "?" &&
           (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

Result<YamlStream, YamlError> parse_yaml_stream(std::string_view text, const YamlReadBounds& bounds,
                                                YamlNodeWatcher* watcher) {
    const std::size_t max_depth = bounds.max_depth;
    // libfyaml takes a NUL byte for the end of the text and would quietly
    // drop the rest: whichever of the two faults comes first is reported.
    const std::optional<std::size_t> not_utf8 = utf8_invalid_offset(text);
    if (const std::size_t nul = text.substr(0, not_utf8.value_or(text.size())).find('\0');
        nul != std::string_view::npos) {
        return Err{YamlError{YamlProblem::Invalid, yaml_offset_mark(text, nul),
                             "the text holds a NUL byte, which YAML does not allow"}};
    }
    if (not_utf8) {
        return Err{YamlError{YamlProblem::Invalid, yaml_offset_mark(text, *not_utf8), "the text is not valid UTF-8"}};
    }
    const std::optional<LongLine> long_line = first_long_line(text, bounds.line_bytes);
    const std::string_view read = long_line ? text.substr(0, long_line->cut) : text;
    YamlTrialPlan plan(read, bounds.held_tokens);
    while (const std::optional<std::size_t> end = plan.next()) {
        if (auto fault = trial_fault(text, *end, max_depth, watcher)) return Err{std::move(*fault)};
    }
    // The text is refused at the line where the plan stopped, unless a fault before it comes first.
    const auto refused_at = [&](std::size_t line, std::string what) {
        if (auto fault = trial_fault(text, line, max_depth, watcher)) return std::move(*fault);
        return YamlError{YamlProblem::Refused, yaml_offset_mark(text, line), std::move(what)};
    };
    if (const std::optional<std::size_t> line = plan.long_held_collection()) {
        return Err{refused_at(*line, fmt::format("a flow collection after an anchor, a tag or `?` holds more than {} "
                                                 "tokens here; write it as a block collection",
                                                 bounds.held_tokens))};
    }
    if (const std::optional<std::size_t> line = plan.too_many_tag_directives()) {
        return Err{
            refused_at(*line, fmt::format("more than {} %TAG directives before a document", kYamlMaxTagDirectives))};
    }
    Attempt attempt = read_text(read, max_depth, watcher, long_line.has_value());
    if (long_line) {
        // A text cut short is refused whatever happens; a fault found in it
        // stands when the cut cannot have made it: a count over the whole
        // read (it has no place), or a node that ends well before the cut.
        const bool stands = attempt.fault && !attempt.library_fault &&
                            (attempt.fault->mark.line == 0 || attempt.read_to + kCutMargin <= long_line->cut);
        if (stands) return Err{std::move(*attempt.fault)};
        return Err{
            YamlError{YamlProblem::Refused, yaml_offset_mark(text, long_line->start),
                      fmt::format("the line is longer than {} bytes; break it across lines", bounds.line_bytes)}};
    }
    if (attempt.fault) return Err{std::move(*attempt.fault)};
    return std::move(attempt.stream);
}

}  // namespace pelox
