// I-Regexp (RFC 9485), the interoperable regular expressions of match() and
// search(), run on PCRE2 in UTF mode.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelox::jsonpath {

// Translates an I-Regexp to PCRE2 syntax: '.' becomes a class that excludes
// only "\n" and "\r", groups become non-capturing, '^' and '$' stay
// assertions, and every other literal character is escaped. Gives nothing
// when the pattern is not a valid I-Regexp.
std::optional<std::string> iregexp_to_pcre2(std::string_view pattern);

class IRegexp {
public:
    // Compiles a pattern; `whole` anchors it at both ends of the subject (as
    // match() needs), otherwise it may match anywhere (search()). Gives
    // nullptr when the pattern is not a valid I-Regexp or PCRE2 refuses it.
    static std::unique_ptr<IRegexp> compile(std::string_view pattern, bool whole);

    ~IRegexp();
    IRegexp(const IRegexp&) = delete;
    IRegexp& operator=(const IRegexp&) = delete;

    // False also when the subject is not valid UTF-8 or the match runs out
    // of its step budget.
    bool matches(std::string_view subject) const;

private:
    struct Impl;
    explicit IRegexp(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Compiled patterns of one evaluation, so a filter over many nodes compiles
// each pattern once.
class IRegexpCache {
public:
    // nullptr when the pattern is invalid.
    const IRegexp* get(const std::string& pattern, bool whole);

private:
    std::unordered_map<std::string, std::unique_ptr<IRegexp>> anchored_;
    std::unordered_map<std::string, std::unique_ptr<IRegexp>> unanchored_;
};

}  // namespace pelox::jsonpath
