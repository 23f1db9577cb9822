#include "yaml_tree.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <libfyaml.h>

#include "text_utf8.hpp"
#include "yaml_block_scalar_stand_ins.hpp"
#include "yaml_library_memory.hpp"
#include "yaml_lines.hpp"
#include "yaml_scalar_text.hpp"

namespace pelox {
namespace {

// libfyaml reports errors as "{input}:{line}:{column}: error: {message}"
// followed by the source line, and warnings alike; the first error is kept.
struct Diagnostics {
    const YamlLibraryMemory& memory;
    std::string first_error;
    bool error_before_refusal = false;  // an error came before any allocation failed for the cap

    static void collect(struct fy_diag*, void* user, const char* buf, size_t len) {
        auto* self = static_cast<Diagnostics*>(user);
        const std::string_view piece(buf, len);
        if (self->first_error.empty() && is_error(piece)) {
            self->first_error = piece;
            self->error_before_refusal = !self->memory.refused();
        }
    }

    // Whether a piece of output begins an error, not a warning: it begins
    // with the place, in the text the library names "<memory-@...>", and
    // the level follows ("<memory-@...>:{line}:{column}: error: "). The
    // source line the library quotes next comes as a piece of its own.
    static bool is_error(std::string_view piece) {
        if (!piece.starts_with("<memory-@")) return false;
        const std::size_t place_end = piece.find(": ");
        return place_end != std::string_view::npos && piece.substr(place_end + 2).starts_with("error: ");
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

struct DiagDeleter {
    void operator()(struct fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct ParserDeleter {
    void operator()(struct fy_parser* parser) const { fy_parser_destroy(parser); }
};

// A parser for YAML 1.2 unless a text asks for another version, with
// duplicate keys left to the reader and no depth limit of its own: it keeps
// its state on the heap, and the reader caps the depth against its own limit
// rather than the library's fixed one. Its messages go to `diagnostics`.
// Either pointer is null when the library could not make it.
struct LibraryParser {
    std::unique_ptr<struct fy_diag, DiagDeleter> diag;
    std::unique_ptr<struct fy_parser, ParserDeleter> parser;
};

LibraryParser library_parser(Diagnostics& diagnostics) {
    LibraryParser made;
    struct fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    diag_cfg.output_fn = &Diagnostics::collect;
    diag_cfg.user = &diagnostics;
    diag_cfg.level = FYET_ERROR;
    diag_cfg.colorize = false;
    made.diag.reset(fy_diag_create(&diag_cfg));
    if (!made.diag) return made;
    struct fy_parse_cfg cfg {};
    cfg.flags = static_cast<enum fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DISABLE_DEPTH_LIMIT |
                                                     FYPCF_DEFAULT_VERSION_1_2 | FYPCF_ALLOW_DUPLICATE_KEYS);
    cfg.diag = made.diag.get();
    made.parser.reset(fy_parser_create(&cfg));
    return made;
}

// The text of an anchor, an alias or a tag, as the library forms it: they
// hold no line break. A scalar's text is formed by the reader (scalar_text).
std::string token_text(struct fy_token* token) {
    if (token == nullptr) return {};
    std::size_t length = 0;
    const char* text = fy_token_get_text(token, &length);
    return text == nullptr ? std::string() : std::string(text, length);
}

// Where an event's node begins, as an offset and as a mark.
struct EventStart {
    std::size_t offset;
    YamlMark mark;
};

// Where a node begins: at its anchor or tag when it has one. The marks of an
// anchor, an alias and a quoted scalar fall after their first character (the
// `&`, the `*`, the opening quote).
std::optional<EventStart> event_start(struct fy_event* event) {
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
    std::optional<EventStart> earliest;
    for (const auto& [token, after_first_character] : candidates) {
        if (token == nullptr) continue;
        const struct fy_mark* mark = fy_token_start_mark(token);
        if (mark == nullptr || mark->line < 0 || mark->column < 0) continue;
        const std::size_t back = after_first_character && mark->column > 0 && mark->input_pos > 0 ? 1 : 0;
        if (!earliest || mark->input_pos - back < earliest->offset) {
            earliest = EventStart{mark->input_pos - back, YamlMark{static_cast<std::size_t>(mark->line) + 1,
                                                                   static_cast<std::size_t>(mark->column) + 1 - back}};
        }
    }
    return earliest;
}

std::optional<YamlMark> event_mark(struct fy_event* event) {
    const std::optional<EventStart> start = event_start(event);
    return start ? std::optional(start->mark) : std::nullopt;
}

// Whether a scalar event is a plain scalar.
bool plain_scalar(struct fy_event* event) {
    const enum fy_node_style style = fy_event_get_node_style(event);
    return style == FYNS_PLAIN || style == FYNS_ANY;
}

// How far before a cut a fault must lie to be the text's own: a node that
// ends this far before it was read whole, and so was what tells whether it
// is a key (YAML keeps an implicit key within 1024 characters).
constexpr std::size_t kCutMargin = 4096;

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

// Where a read stopped because the library's copy of the text reads
// otherwise than the text: it is read again with the stand-ins put right.
struct Misread {
    enum class Kind {
        Swallowed,   // the library read the siblings of an empty block scalar into it
        CutShort,    // the library ended a block scalar before its text
        WrongGuess,  // a stand-in where no block scalar stands that the library reads wrong
        Unreadable,  // the library read the stand-in on into the lines after it
        Failed,      // the library failed after stand-ins that it has not read yet
    };
    Kind kind;
    std::size_t indicator = 0;  // the block scalar's `|` or `>`
    std::size_t swallowed = 0;  // the first character of the line after it that is not empty
    YamlBlockLines lines = {};  // CutShort: the scalar's lines
    bool text = false;          // WrongGuess, Unreadable: the stand-in held lines of text as comments
};

class TreeBuilder {
public:
    // The library reads `library`: the text, or a copy of it that differs
    // only where it has stand-ins for block scalars that it would read
    // wrong (see yaml_block_scalar_stand_ins.hpp). The watcher is not told
    // again of the first `told_before` nodes and ends: an earlier read of
    // the same text told it of them.
    TreeBuilder(std::string_view text, const YamlLibraryText& library, std::size_t max_depth, YamlNodeWatcher* watcher,
                std::size_t told_before)
        : text_(text),
          library_(library),
          library_text_(library.view()),
          max_depth_(max_depth),
          watcher_(watcher),
          told_before_(told_before) {}

    // Takes one event; an error ends the read.
    Result<void, YamlError> take(struct fy_event* event) {
        const std::size_t before = read_to_;
        read_to_ = std::max(read_to_, event_end(event));
        const YamlTextStandIn* stand_in = PELOX_TRY(pass_text_stand_ins(event));
        switch (event->type) {
            case FYET_DOCUMENT_START: {
                anchors_.clear();
                root_ = nullptr;
                // A %YAML directive sets the line breaks from there on, for
                // the documents after it too, until the next one.
                struct fy_document_state* state = event->document_start.document_state;
                document_1_1_ = false;
                if (state != nullptr && fy_document_state_version_explicit(state)) {
                    const struct fy_version yaml_1_1 { 1, 1 };
                    document_1_1_ = fy_version_compare(fy_document_state_version(state), &yaml_1_1) <= 0;
                    line_breaks_ = document_1_1_ ? YamlLineBreaks::Yaml11 : YamlLineBreaks::Yaml12;
                }
                return {};
            }
            case FYET_DOCUMENT_END:
                if (root_ == nullptr) {
                    YamlNode& empty = new_node(YamlNodeKind::Scalar, "?", event);
                    attach(empty);
                    PELOX_TRY_VOID(tell_visit(empty));
                }
                stream_.documents.push_back(root_);
                return {};
            case FYET_SCALAR: {
                const bool plain = plain_scalar(event);
                if (stand_in != nullptr) return take_text_stand_in(event, *stand_in);
                if (plain && stands_in(event)) return take_empty_block_scalar(event);
                std::string text = PELOX_TRY(scalar_text(event, before));
                YamlNode& node = new_node(YamlNodeKind::Scalar, plain ? "?" : "!", event);
                node.text = std::move(text);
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
                open_.push_back(
                    OpenCollection{&node, nullptr, block_column(event), fy_event_get_node_style(event) == FYNS_BLOCK});
                return tell_visit(node);
            }
            case FYET_SEQUENCE_END:
            case FYET_MAPPING_END: {
                const YamlNode* node = open_.back().node;
                open_.pop_back();
                return tell_leave(*node);
            }
            default: return {};
        }
    }

    YamlStream finish() && { return std::move(stream_); }

    // Just past the last token handed on.
    std::size_t read_to() const { return read_to_; }

    // Where the read stopped to be read again, if it did.
    const std::optional<Misread>& misread() const { return misread_; }

    // How many nodes and ends the watcher has been told of, over this read and those before.
    std::size_t told() const { return std::max(told_, told_before_); }

    // The indicator of the first stand-in holding lines of text as comments
    // that the library has yet to read, if any.
    std::optional<std::size_t> text_stand_in_ahead() const {
        const std::vector<YamlTextStandIn>& stand_ins = library_.text_stand_ins();
        if (next_text_stand_in_ == stand_ins.size()) return std::nullopt;
        return stand_ins[next_text_stand_in_].indicator;
    }

private:
    struct OpenCollection {
        YamlNode* node;
        const YamlNode* pending_key;
        std::size_t block_column;  // where a block scalar's indentation indicator counts from, inside it
        bool block;                // a block collection, not a flow one
    };

    bool unicode_breaks() const { return line_breaks_ == YamlLineBreaks::Yaml11; }

    // The collection a block scalar stands in, when it is a block collection.
    const OpenCollection* block_parent() const {
        return !open_.empty() && open_.back().block ? &open_.back() : nullptr;
    }

    Result<void, YamlError> stop(Misread misread) {
        misread_ = misread;
        return Err{YamlError{}};
    }

    // Whether a plain scalar begins at a stand-in.
    bool stands_in(struct fy_event* event) const {
        const struct fy_mark* start = fy_token_start_mark(event->scalar.value);
        return start != nullptr && start->input_pos < text_.size() &&
               library_text_[start->input_pos] != text_[start->input_pos];
    }

    // The column of the block collection that a block scalar stands in,
    // none at the top level.
    std::optional<std::size_t> parent_column() const {
        if (open_.empty()) return std::nullopt;
        return open_.back().block_column;
    }

    // The text stand-ins that the library has passed by the event it hands
    // on: each must be the plain scalar it reads there, or stand with the
    // lines it holds as comments inside a scalar that the library reads
    // (where they are text). The one this event is, if any.
    Result<const YamlTextStandIn*, YamlError> pass_text_stand_ins(struct fy_event* event) {
        const std::vector<YamlTextStandIn>& stand_ins = library_.text_stand_ins();
        if (next_text_stand_in_ == stand_ins.size()) return nullptr;
        const std::optional<EventStart> start = event_start(event);
        if (!start) return nullptr;
        std::optional<std::pair<std::size_t, std::size_t>> value;  // a scalar's token
        if (event->type == FYET_SCALAR && event->scalar.value != nullptr) {
            const struct fy_mark* start = fy_token_start_mark(event->scalar.value);
            const struct fy_mark* end = fy_token_end_mark(event->scalar.value);
            if (start != nullptr && end != nullptr) value.emplace(start->input_pos, end->input_pos);
        }
        while (next_text_stand_in_ < stand_ins.size()) {
            const YamlTextStandIn& stand_in = stand_ins[next_text_stand_in_];
            if (stand_in.indicator >= start->offset) {
                if (!value || stand_in.indicator >= value->second) break;
                if (stand_in.indicator == value->first && plain_scalar(event)) return &stand_in;
                if (stand_in.indicator > value->first && stand_in.written_to <= value->second) {
                    ++next_text_stand_in_;
                    continue;
                }
            }
            misread_ = Misread{.kind = Misread::Kind::WrongGuess, .indicator = stand_in.indicator, .text = true};
            return Err{YamlError{}};
        }
        return nullptr;
    }

    // Where the line that goes on at `at` ends, and where the next line begins.
    std::pair<std::size_t, std::size_t> line_of(std::size_t at) const {
        const std::size_t line_end = yaml_line_end(text_, at, unicode_breaks());
        return {line_end, line_end + yaml_line_break_length(text_, line_end, unicode_breaks())};
    }

    // A block scalar with text that stands for itself, or a refusal where
    // YAML or the library allows it not.
    Result<void, YamlError> check_text_lines(const YamlBlockLines& lines) const {
        if (lines.overlong_empty_line) {
            return Err{YamlError{YamlProblem::Invalid, yaml_offset_mark(text_, *lines.overlong_empty_line),
                                 "this line of spaces holds more spaces than the first line of text of the block "
                                 "scalar it begins, which YAML does not allow; remove the spaces or give the scalar "
                                 "an indentation indicator (as in `|2`)"}};
        }
        if (lines.tab_after) {
            return Err{YamlError{YamlProblem::Invalid, yaml_offset_mark(text_, *lines.tab_after),
                                 "a tab begins this line after the text of a block scalar, which YAML does not "
                                 "allow; write the line with spaces"}};
        }
        // In a YAML 1.1 document the library may read a line in the first
        // column that begins with `%` as a directive after the root, and
        // so does the reader's walk of its lines.
        if (open_.empty() && lines.first->indentation == 0 && document_1_1_) {
            for (std::size_t at = lines.first->start; at < lines.to;) {
                const auto [line_end, next_line] = line_of(at);
                if (text_[at] == '%') {
                    return Err{YamlError{YamlProblem::Refused, yaml_offset_mark(text_, at),
                                         "in a YAML 1.1 document the YAML library would read this line as a "
                                         "directive rather than as text of the block scalar above; write that "
                                         "scalar's `|` or `>` in the first column"}};
                }
                at = next_line == line_end ? lines.to : next_line;
            }
        }
        return {};
    }

    // The plain scalar that stands for the indicator of a block scalar whose
    // lines of text the library reads as comments: the block scalar is taken
    // when those are its lines, and its text is formed from them.
    Result<void, YamlError> take_text_stand_in(struct fy_event* event, const YamlTextStandIn& stand_in) {
        const std::size_t indicator = stand_in.indicator;
        const auto [line_end, next_line] = line_of(indicator);
        if (!open_.empty() && !open_.back().block) {
            return stop(Misread{.kind = Misread::Kind::WrongGuess, .indicator = indicator, .text = true});
        }
        // A node on a line of its own stands deeper than its collection; an
        // empty one the library reads as it is.
        const std::optional<std::size_t> parent = parent_column();
        const std::optional<YamlMark> node_start = event_mark(event);
        const YamlBlockLines lines = yaml_block_lines(text_, next_line, parent, unicode_breaks());
        if ((parent && node_start && node_start->column <= *parent + 1) || !lines.first) {
            return stop(Misread{.kind = Misread::Kind::WrongGuess, .indicator = indicator, .text = true});
        }
        PELOX_TRY_VOID(check_text_lines(lines));
        if (lines.from != stand_in.lines_from || lines.to != stand_in.lines_to) {
            return stop(Misread{.kind = Misread::Kind::CutShort, .indicator = indicator, .lines = lines});
        }
        const struct fy_mark* token_end = fy_token_end_mark(event->scalar.value);
        if (token_end == nullptr || token_end->input_pos > line_end) {
            return stop(Misread{.kind = Misread::Kind::Unreadable,
                                .indicator = indicator,
                                .swallowed = lines.first->start + lines.first->indentation,
                                .text = true});
        }
        ++next_text_stand_in_;
        // The next node's header is looked for after the scalar's lines.
        read_to_ = std::max(read_to_, lines.to);
        YamlNode& node = block_scalar_node(event);
        if (const std::optional<YamlBlockHeader> header = yaml_block_header(text_, indicator, line_breaks_)) {
            node.text = yaml_block_scalar_text(text_.substr(next_line, lines.to - next_line), *header,
                                               parent.value_or(0), lines.to == text_.size(), line_breaks_);
        }
        name_anchor(event, node);
        attach(node);
        return tell_visit(node);
    }

    // The node of a block scalar that a plain scalar stands in for: a block
    // scalar without properties is placed where its lines begin.
    YamlNode& block_scalar_node(struct fy_event* event) {
        const struct fy_mark* start = fy_token_start_mark(event->scalar.value);
        YamlNode& node = new_node(YamlNodeKind::Scalar, "!", event);
        if (fy_event_get_anchor_token(event) == nullptr && fy_event_get_tag_token(event) == nullptr &&
            start->line >= 0) {
            node.mark = YamlMark{static_cast<std::size_t>(start->line) + 2, 1};
        }
        return node;
    }

    // A block scalar without an indentation indicator that the library has
    // read, at both of its ends: its first line that holds more than spaces
    // is its first line of text where it stands deeper than the collection
    // holding it (at the top level, always), and else the line after it.
    Result<void, YamlError> check_block_scalar(const YamlBlockHeader& header, std::size_t start, std::size_t end) {
        if (!open_.empty() && !open_.back().block) return {};
        const std::optional<YamlContentLine> first =
            yaml_first_content_line(text_, start, text_.size(), unicode_breaks());
        if (!first) return {};
        const std::size_t first_character = first->start + first->indentation;
        if (first_character < end) {
            // Read into the scalar: an empty one read past its end?
            const std::optional<std::size_t> parent = parent_column();
            if (parent && first->indentation <= *parent) {
                return stop(Misread{
                    .kind = Misread::Kind::Swallowed, .indicator = header.indicator, .swallowed = first_character});
            }
            return {};
        }
        // Left out of the scalar: rightly where the scalar is empty.
        const YamlBlockLines lines = yaml_block_lines(text_, start, parent_column(), unicode_breaks());
        if (!lines.first) return {};
        PELOX_TRY_VOID(check_text_lines(lines));
        return stop(Misread{.kind = Misread::Kind::CutShort, .indicator = header.indicator, .lines = lines});
    }

    // The plain scalar that stands for an empty block scalar's indicator:
    // the block scalar is taken when it is empty where it stands, and its
    // text is formed from the empty lines after its indicator's line.
    Result<void, YamlError> take_empty_block_scalar(struct fy_event* event) {
        const struct fy_mark* start = fy_token_start_mark(event->scalar.value);
        const std::size_t indicator = start->input_pos;
        const auto [line_end, next_line] = line_of(indicator);
        const OpenCollection* parent = block_parent();
        const std::optional<YamlContentLine> content =
            yaml_first_content_line(text_, next_line, text_.size(), unicode_breaks());
        if (parent == nullptr || !content || content->indentation > parent->block_column) {
            return stop(Misread{Misread::Kind::WrongGuess, indicator});
        }
        const std::size_t swallowed = content->start + content->indentation;
        const struct fy_mark* token_end = fy_token_end_mark(event->scalar.value);
        if (token_end == nullptr || token_end->input_pos > line_end) {
            return stop(Misread{Misread::Kind::Unreadable, indicator, swallowed});
        }
        const std::optional<YamlBlockHeader> header = yaml_block_header(text_, indicator, line_breaks_);
        YamlNode& node = block_scalar_node(event);
        if (header) {
            node.text = yaml_block_scalar_text(text_.substr(next_line, content->start - next_line), *header,
                                               parent->block_column, false, line_breaks_);
        }
        name_anchor(event, node);
        attach(node);
        return tell_visit(node);
    }

    // The column of a block collection: where its first entry or key
    // begins. Inside a flow collection no block scalar can stand.
    std::size_t block_column(struct fy_event* event) const {
        const std::size_t outer = open_.empty() ? 0 : open_.back().block_column;
        if (fy_event_get_node_style(event) != FYNS_BLOCK) return outer;
        struct fy_token* token = fy_event_get_token(event);
        const struct fy_mark* mark = token != nullptr ? fy_token_start_mark(token) : nullptr;
        return mark != nullptr && mark->column >= 0 ? static_cast<std::size_t>(mark->column) : outer;
    }

    // A scalar's text, formed from where it stands in the text. `before` is
    // where the tokens handed on before it end: a block scalar's indicator
    // is the first after them and after its own anchor and tag.
    // A block scalar that the library read past its end stops the read.
    Result<std::string, YamlError> scalar_text(struct fy_event* event, std::size_t before) {
        struct fy_token* token = event->scalar.value;
        if (token == nullptr) return std::string();
        const struct fy_mark* start = fy_token_start_mark(token);
        const struct fy_mark* end = fy_token_end_mark(token);
        if (start == nullptr || end == nullptr || end->input_pos < start->input_pos || end->input_pos > text_.size()) {
            return std::string();
        }
        const std::string_view raw = text_.substr(start->input_pos, end->input_pos - start->input_pos);
        switch (fy_event_get_node_style(event)) {
            case FYNS_SINGLE_QUOTED: return yaml_flow_scalar_text(raw, YamlFlowStyle::SingleQuoted, line_breaks_);
            case FYNS_DOUBLE_QUOTED: return yaml_flow_scalar_text(raw, YamlFlowStyle::DoubleQuoted, line_breaks_);
            case FYNS_LITERAL:
            case FYNS_FOLDED: {
                std::size_t header_from = before;
                for (struct fy_token* prefix : {fy_event_get_anchor_token(event), fy_event_get_tag_token(event)}) {
                    const struct fy_mark* prefix_end = prefix != nullptr ? fy_token_end_mark(prefix) : nullptr;
                    if (prefix_end != nullptr) header_from = std::max(header_from, prefix_end->input_pos);
                }
                const std::optional<YamlBlockHeader> header =
                    yaml_block_header(text_.substr(0, start->input_pos), header_from, line_breaks_);
                if (!header) return std::string();
                if (header->indentation == 0) {
                    PELOX_TRY_VOID(check_block_scalar(*header, start->input_pos, end->input_pos));
                }
                const std::size_t indentation = open_.empty() ? 0 : open_.back().block_column;
                return yaml_block_scalar_text(raw, *header, indentation, end->input_pos == text_.size(), line_breaks_);
            }
            default: return yaml_flow_scalar_text(raw, YamlFlowStyle::Plain, line_breaks_);
        }
    }

    YamlError too_deep(const YamlNode& node) const {
        return YamlError{YamlProblem::Refused, node.mark,
                         fmt::format("the nesting is deeper than {} levels", max_depth_)};
    }

    // Whether the watcher is to be told of the next node or end: not when
    // an earlier read told it already.
    bool tells() { return watcher_ != nullptr && ++told_ > told_before_; }

    Result<void, YamlError> tell_visit(const YamlNode& node) {
        if (!tells()) return {};
        return watcher_->visit(node);
    }

    Result<void, YamlError> tell_leave(const YamlNode& collection) {
        if (!tells()) return {};
        return watcher_->leave(collection);
    }

    // Tells the watcher of a node used again, and of everything in it, at
    // the depth where it is used.
    Result<void, YamlError> replay(const YamlNode& node, std::size_t depth) {
        if (!node.is_scalar() && depth > max_depth_) return Err{too_deep(node)};
        PELOX_TRY_VOID(tell_visit(node));
        if (node.is_scalar()) return {};
        for (const YamlNode* item : node.items) PELOX_TRY_VOID(replay(*item, depth + 1));
        for (const auto& [key, value] : node.members) {
            PELOX_TRY_VOID(replay(*key, depth + 1));
            PELOX_TRY_VOID(replay(*value, depth + 1));
        }
        return tell_leave(node);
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

    std::string_view text_;
    const YamlLibraryText& library_;
    std::string_view library_text_;
    std::size_t next_text_stand_in_ = 0;  // the first text stand-in that the library has not passed
    bool document_1_1_ = false;           // the document asks for YAML 1.1 or less
    std::size_t max_depth_;
    YamlNodeWatcher* watcher_;
    std::size_t told_before_;
    std::size_t told_ = 0;
    std::optional<Misread> misread_;
    std::size_t read_to_ = 0;
    YamlLineBreaks line_breaks_ = YamlLineBreaks::Yaml12;
    YamlStream stream_;
    std::vector<OpenCollection> open_;
    std::unordered_map<std::string, const YamlNode*> anchors_;
    const YamlNode* root_ = nullptr;
};

// One read of a text from its start, up to its first fault.
struct Read {
    YamlStream stream;
    std::optional<YamlError> fault;
    bool library_fault = false;      // the library refused the text, rather than a node being refused
    std::size_t read_to = 0;         // just past the last token handed on
    std::optional<Misread> misread;  // the read stopped to be read again
    std::size_t told = 0;            // the nodes and ends the watcher has been told of
};

// The library reads `library_copy`, the text with the stand-ins written in.
Read read_once(std::string_view text, const YamlLibraryText& library_copy, const YamlReadBounds& bounds,
               YamlNodeWatcher* watcher, std::size_t told_before) {
    const std::string_view library_text = library_copy.view();
    Read read;
    read.told = told_before;
    // Counts from before the parser is made until after it is gone, and
    // frees what the library may have lost on a fault.
    YamlLibraryMemory memory(bounds.library_bytes);
    Diagnostics diagnostics{memory, {}, false};
    const LibraryParser library = library_parser(diagnostics);
    struct fy_parser* const parser = library.parser.get();
    if (parser == nullptr || fy_parser_set_string(parser, library_text.data(), library_text.size()) != 0) {
        read.fault = YamlError{YamlProblem::Invalid, {}, "cannot start the YAML parser"};
        read.library_fault = true;
        return read;
    }
    memory.enforce_cap();
    TreeBuilder builder(text, library_copy, bounds.max_depth, watcher, told_before);
    // What an allocation that failed may have touched is never used; a
    // node's text is made as it is taken, and may be cut short too.
    while (struct fy_event* event = fy_parser_parse(parser)) {
        if (memory.refused()) {
            fy_parser_event_free(parser, event);
            break;
        }
        auto taken = builder.take(event);
        read.read_to = builder.read_to();
        read.told = builder.told();
        fy_parser_event_free(parser, event);
        if (memory.refused()) break;
        if (!taken.ok()) {
            if (builder.misread()) {
                read.misread = builder.misread();
            } else {
                read.fault = std::move(taken).error();
            }
            return read;
        }
    }
    // A read during which an allocation failed is never taken: the library
    // may have gone on without what it could not allocate.
    if (memory.refused() && !(diagnostics.error_before_refusal && fy_parser_get_stream_error(parser))) {
        // Everything after the last node handed on may be what the library holds.
        read.fault = YamlError{
            YamlProblem::Refused, yaml_offset_mark(text, yaml_next_node_start(text, read.read_to)),
            fmt::format("reading on from here takes the YAML library more than {} MiB of memory; write long or deeply "
                        "nested flow collections as block collections",
                        bounds.library_bytes >> 20)};
        return read;
    }
    if (fy_parser_get_stream_error(parser)) {
        // Lines that the copy holds as comments where the text has none may
        // have made the fault: the text is read again without them.
        if (const std::optional<std::size_t> ahead = builder.text_stand_in_ahead()) {
            read.misread = Misread{.kind = Misread::Kind::Failed, .indicator = *ahead};
            return read;
        }
        read.fault = diagnostics.error();
        read.library_fault = true;
        return read;
    }
    read.stream = std::move(builder).finish();
    return read;
}

// The most reads of one text: each read after the first puts right a
// stand-in that the one before found wrong or missing.
constexpr std::size_t kMostReads = 4;

// Where the reads ran out, or the library reads a stand-in on past its line.
YamlError misread_refusal(std::string_view text, const Misread& misread) {
    const auto refused = [&](std::size_t at, const char* what) {
        return YamlError{YamlProblem::Refused, yaml_offset_mark(text, at), what};
    };
    constexpr const char* kEndedBeforeItsText =
        "the YAML library would end the block scalar above before this line, its first line of text; give that "
        "scalar an indentation indicator (as in `|2`) or indent its lines at least as deep as its `|` or `>`";
    constexpr const char* kSwallowed =
        "the YAML library would read this line into the empty block scalar before it; write that value as \"\" "
        "instead (`key: \"\"`)";
    switch (misread.kind) {
        case Misread::Kind::CutShort:
            return refused(misread.lines.first->start + misread.lines.first->indentation, kEndedBeforeItsText);
        case Misread::Kind::Unreadable:
            return refused(misread.swallowed, misread.text ? kEndedBeforeItsText : kSwallowed);
        case Misread::Kind::Swallowed: return refused(misread.swallowed, kSwallowed);
        case Misread::Kind::WrongGuess:
            if (!misread.text) {
                return refused(misread.indicator,
                               "this block scalar cannot be read exactly: the text holds too many block scalars that "
                               "the YAML library reads past their end; write empty values as \"\" (`key: \"\"`)");
            }
            [[fallthrough]];
        case Misread::Kind::Failed:
            return refused(misread.indicator,
                           "this block scalar cannot be read exactly: the text holds too many block scalars that the "
                           "YAML library ends before their text; give them indentation indicators (as in `|2`)");
    }
    return refused(misread.indicator, "this block scalar cannot be read exactly");
}

// Reads a text, with the block scalars that the library would read wrong
// put right (see yaml_block_scalar_stand_ins.hpp): the library reads a copy
// with stand-ins for them, and a read that finds one missing or wrong is
// made again, the watcher told only of what it was not told.
Read read_text(std::string_view text, const YamlReadBounds& bounds, YamlNodeWatcher* watcher) {
    YamlLibraryText library(text);
    std::size_t told = 0;
    for (std::size_t reads = 1;; ++reads) {
        Read read = read_once(text, library, bounds, watcher, told);
        told = read.told;
        if (!read.misread) return read;
        const Misread& misread = *read.misread;
        if (reads == kMostReads || misread.kind == Misread::Kind::Unreadable) {
            read.fault.emplace(misread_refusal(text, misread));
            return read;
        }
        switch (misread.kind) {
            case Misread::Kind::Swallowed: library.stand_in_empty(misread.indicator); break;
            case Misread::Kind::CutShort: library.stand_in_text(misread.indicator, misread.lines); break;
            case Misread::Kind::WrongGuess: library.put_back(misread.indicator); break;
            case Misread::Kind::Failed: library.put_back_text_from(misread.indicator); break;
            case Misread::Kind::Unreadable: break;
        }
    }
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
    const std::optional<YamlLineFault> line_fault = first_line_fault(text, bounds.line_bytes);
    Read read = read_text(line_fault ? text.substr(0, line_fault->read_to) : text, bounds, watcher);
    if (line_fault && line_fault->kind == YamlLineFault::Kind::ExcessTagDirective) {
        // The text before that directive is read, and a fault in it comes
        // first, but for one the library finds where the read ends: the cut
        // made that one, the text then ending in directives.
        const YamlMark directive = yaml_offset_mark(text, line_fault->line_start);
        const bool stands = read.fault && !(read.library_fault && read.fault->mark.line != 0 &&
                                            std::pair(read.fault->mark.line, read.fault->mark.column) >=
                                                std::pair(directive.line, directive.column));
        if (stands) return Err{std::move(*read.fault)};
        return Err{YamlError{YamlProblem::Refused, directive,
                             fmt::format("more than {} %TAG directives before a document", kYamlMaxTagDirectives)}};
    }
    if (line_fault) {
        // A text cut short is refused whatever happens; a fault found in it
        // stands when the cut cannot have made it: a count over the whole
        // read (it has no place), or a node that ends well before the cut.
        const bool stands = read.fault && !read.library_fault &&
                            (read.fault->mark.line == 0 || read.read_to + kCutMargin <= line_fault->read_to);
        if (stands) return Err{std::move(*read.fault)};
        return Err{
            YamlError{YamlProblem::Refused, yaml_offset_mark(text, line_fault->line_start),
                      fmt::format("the line is longer than {} bytes; break it across lines", bounds.line_bytes)}};
    }
    if (read.fault) return Err{std::move(*read.fault)};
    return std::move(read.stream);
}

}  // namespace pelox
