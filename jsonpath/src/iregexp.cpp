#define PCRE2_CODE_UNIT_WIDTH 8
#include "iregexp.hpp"

#include <pcre2.h>

#include "text_ascii.hpp"
#include "text_utf8.hpp"

namespace pelox::jsonpath {
namespace {

// Deeper group nesting than this is refused (PCRE2's own limit is 250).
constexpr int kMaxGroupNesting = 200;
// Compiled patterns kept per evaluation before the cache starts over.
constexpr std::size_t kMaxCachedPatterns = 256;
// Backtracking budget of one match, so a pathological pattern fails fast.
constexpr std::uint32_t kMatchLimit = 1'000'000;

// Writes one literal character in PCRE2 syntax, inside or outside a class.
void emit_literal(std::string& out, char32_t cp) {
    if (cp >= 0x80 || is_ascii_alnum(cp)) {
        utf8_append(out, cp);
    } else if (cp < 0x20 || cp == 0x7F) {
        static const char* hex = "0123456789abcdef";
        out += "\\x{";
        out += hex[cp >> 4];
        out += hex[cp & 0xF];
        out += '}';
    } else {
        // A backslash before ASCII punctuation always means the character itself.
        out += '\\';
        out += static_cast<char>(cp);
    }
}

class Translator {
public:
    explicit Translator(std::string_view pattern) : p_(pattern) {}

    std::optional<std::string> run() {
        if (!utf8_valid(p_)) return std::nullopt;
        if (!regexp() || pos_ != p_.size()) return std::nullopt;
        return std::move(out_);
    }

private:
    std::string_view p_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string out_;

    bool at_end() const { return pos_ >= p_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : '\0'; }
    char32_t next_code_point() {
        char32_t cp = 0;
        pos_ += utf8_decode_at(p_, pos_, cp);  // checked to be UTF-8 up front
        return cp;
    }

    // i-regexp = branch *( "|" branch )
    bool regexp() {
        if (++depth_ > kMaxGroupNesting) return false;
        if (!branch()) return false;
        while (peek() == '|' && !at_end()) {
            ++pos_;
            out_ += '|';
            if (!branch()) return false;
        }
        --depth_;
        return true;
    }

    // branch = *piece ; piece = atom [ quantifier ]
    bool branch() {
        while (!at_end() && peek() != '|' && peek() != ')') {
            if (!atom()) return false;
            if (!quantifier()) return false;
        }
        return true;
    }

    bool quantifier() {
        const char c = peek();
        if (c == '*' || c == '+' || c == '?') {
            ++pos_;
            out_ += c;
            return true;
        }
        if (c != '{') return true;
        ++pos_;
        std::string min, max;
        if (!digits(min)) return false;
        bool comma = false;
        if (peek() == ',') {
            ++pos_;
            comma = true;
            if (peek() != '}' && !digits(max)) return false;
        }
        if (peek() != '}') return false;
        ++pos_;
        if (!max.empty() && number_less(max, min)) return false;
        out_ += '{' + min + (comma ? "," : "") + max + '}';
        return true;
    }

    bool digits(std::string& out) {
        while (peek() >= '0' && peek() <= '9') out += p_[pos_++];
        return !out.empty();
    }

    static bool number_less(const std::string& a, const std::string& b) {
        const auto strip = [](const std::string& s) {
            const std::size_t nz = s.find_first_not_of('0');
            return nz == std::string::npos ? std::string("0") : s.substr(nz);
        };
        const std::string x = strip(a), y = strip(b);
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    }

    // atom = NormalChar / charClass / ( "(" i-regexp ")" )
    bool atom() {
        const char c = peek();
        switch (c) {
            case '(':
                ++pos_;
                out_ += "(?:";
                if (!regexp() || peek() != ')') return false;
                ++pos_;
                out_ += ')';
                return true;
            case '.':
                ++pos_;
                out_ += "[^\\n\\r]";
                return true;
            case '^':
            case '$':
                // Passed through as start and end assertions, as the RFC's own
                // mapping to PCRE-style engines does (and users expect); '$'
                // only matches at the very end (PCRE2_DOLLAR_ENDONLY).
                ++pos_;
                out_ += c;
                return true;
            case '[': return char_class();
            case '\\': return escape(out_);
            case ')':
            case '*':
            case '+':
            case '?':
            case ']':
            case '{':
            case '}':
            case '|': return false;
            default: emit_literal(out_, next_code_point()); return true;
        }
    }

    // SingleCharEsc, catEsc or complEsc, starting at the backslash.
    bool escape(std::string& out) {
        ++pos_;
        const char c = peek();
        if (c == 'p' || c == 'P') return category(out);
        char32_t cp;
        if (!single_char_escape(cp)) return false;
        emit_literal(out, cp);
        return true;
    }

    // The character after a backslash in a SingleCharEsc; false for any other.
    bool single_char_escape(char32_t& cp) {
        const char c = peek();
        switch (c) {
            case 'n': cp = '\n'; break;
            case 'r': cp = '\r'; break;
            case 't': cp = '\t'; break;
            case '(':
            case ')':
            case '*':
            case '+':
            case '-':
            case '.':
            case '?':
            case '[':
            case '\\':
            case ']':
            case '^':
            case '{':
            case '|':
            case '}': cp = static_cast<unsigned char>(c); break;
            default: return false;
        }
        ++pos_;
        return true;
    }

    // "\p{" charProp "}" or "\P{" charProp "}", after the backslash.
    bool category(std::string& out) {
        const char kind = p_[pos_++];
        if (peek() != '{') return false;
        ++pos_;
        const char major = peek();
        std::string_view minors;
        switch (major) {
            case 'L': minors = "lmotu"; break;
            case 'M': minors = "cen"; break;
            case 'N': minors = "dlo"; break;
            case 'P': minors = "cdefios"; break;
            case 'Z': minors = "lps"; break;
            case 'S': minors = "ckmo"; break;
            case 'C': minors = "cfno"; break;
            default: return false;
        }
        ++pos_;
        std::string prop(1, major);
        if (peek() != '}') {
            if (minors.find(peek()) == std::string_view::npos || at_end()) return false;
            prop += p_[pos_++];
        }
        if (peek() != '}') return false;
        ++pos_;
        out += '\\';
        out += kind;
        out += '{' + prop + '}';
        return true;
    }

    // charClassExpr = "[" [ "^" ] ( "-" / CCE1 ) *CCE1 [ "-" ] "]"
    bool char_class() {
        ++pos_;
        std::string cls = "[";
        if (peek() == '^') {
            ++pos_;
            cls += '^';
        }
        bool empty = true;
        if (peek() == '-') {
            ++pos_;
            cls += "\\-";
            empty = false;
        }
        for (;;) {
            if (at_end()) return false;
            const char c = peek();
            if (c == ']') {
                if (empty) return false;
                ++pos_;
                break;
            }
            if (c == '-') {
                // Only allowed as the last character of the class.
                if (peek(1) != ']') return false;
                pos_ += 2;
                cls += "\\-";
                break;
            }
            empty = false;
            if (c == '\\' && (peek(1) == 'p' || peek(1) == 'P')) {
                if (!escape(cls)) return false;
                continue;
            }
            char32_t first;
            if (!class_char(first)) return false;
            if (peek() == '-' && peek(1) != ']') {
                ++pos_;
                char32_t last;
                if (!class_char(last) || last < first) return false;
                emit_literal(cls, first);
                cls += '-';
                emit_literal(cls, last);
            } else {
                emit_literal(cls, first);
            }
        }
        cls += ']';
        out_ += cls;
        return true;
    }

    // CCchar: any character but '-', '[', '\' and ']', or a SingleCharEsc.
    bool class_char(char32_t& cp) {
        const char c = peek();
        if (at_end() || c == '-' || c == '[' || c == ']') return false;
        if (c == '\\') {
            ++pos_;
            return single_char_escape(cp);
        }
        cp = next_code_point();
        return true;
    }
};

}  // namespace

std::optional<std::string> iregexp_to_pcre2(std::string_view pattern) { return Translator(pattern).run(); }

struct IRegexp::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;

    ~Impl() {
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
};

IRegexp::IRegexp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IRegexp::~IRegexp() = default;

std::unique_ptr<IRegexp> IRegexp::compile(std::string_view pattern, bool whole) {
    const std::optional<std::string> translated = iregexp_to_pcre2(pattern);
    if (!translated) return nullptr;
    const std::string source = whole ? "\\A(?:" + *translated + ")\\z" : *translated;
    auto impl = std::make_unique<Impl>();
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    impl->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                      PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C, &error_code, &error_offset, nullptr);
    if (impl->code == nullptr) return nullptr;
    impl->data = pcre2_match_data_create_from_pattern(impl->code, nullptr);
    impl->context = pcre2_match_context_create(nullptr);
    if (impl->data == nullptr || impl->context == nullptr) return nullptr;
    pcre2_set_match_limit(impl->context, kMatchLimit);
    return std::unique_ptr<IRegexp>(new IRegexp(std::move(impl)));
}

bool IRegexp::matches(std::string_view subject) const {
    static const char empty[] = "";
    const char* data = subject.data() != nullptr ? subject.data() : empty;
    const int rc =
        pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(data), subject.size(), 0, 0, impl_->data, impl_->context);
    return rc >= 0;
}

const IRegexp* IRegexpCache::get(const std::string& pattern, bool whole) {
    auto& compiled = whole ? anchored_ : unanchored_;
    if (auto it = compiled.find(pattern); it != compiled.end()) return it->second.get();
    if (compiled.size() >= kMaxCachedPatterns) compiled.clear();
    return compiled.emplace(pattern, IRegexp::compile(pattern, whole)).first->second.get();
}

}  // namespace pelox::jsonpath
