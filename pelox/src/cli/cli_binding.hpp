// Arguments bound to the members of their command's record where they are
// declared: the parser fills typed records, and nothing reads an argument
// back by a name. A member of another record does not compile.
#pragma once

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/cli_model.hpp"

namespace pelox {

// An argument and where its value goes in a record of type `Rec`.
template <class Rec>
struct BoundArg {
    ArgSpec spec;
    std::function<void(Rec&, const ArgMatch&)> set;
};

// Arguments of one record, added to a command as the group `id`.
template <class Rec>
struct ArgGroup {
    std::string id;
    std::vector<BoundArg<Rec>> args;
};

// How a match becomes a member's value. The parser has checked the value
// against the argument's type (digits in range, true or false, a choice).
inline void assign_match(std::string& member, const ArgMatch& m) { member = m.values.front(); }
inline void assign_match(std::optional<std::string>& member, const ArgMatch& m) { member = m.values.front(); }
inline void assign_match(std::vector<std::string>& member, const ArgMatch& m) { member = m.values; }
inline void assign_match(bool& member, const ArgMatch&) { member = true; }
inline void assign_match(std::uint8_t& member, const ArgMatch& m) {
    member = static_cast<std::uint8_t>(std::min<std::uint32_t>(m.occurrences, 255));
}
inline void assign_match(std::optional<std::uint32_t>& member, const ArgMatch& m) {
    member = static_cast<std::uint32_t>(std::stoull(m.values.front()));
}
inline void assign_match(std::optional<bool>& member, const ArgMatch& m) { member = m.values.front() == "true"; }

// The value type the parser checks for a member type.
template <class T>
constexpr ValueType value_type_for(ValueType declared) {
    if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) return ValueType::U32;
    if constexpr (std::is_same_v<T, std::optional<bool>>) return ValueType::Bool;
    return declared;
}

template <class Rec, class T>
BoundArg<Rec> ArgSpec::to(T Rec::*member) && {
    value_type = value_type_for<T>(value_type);
    return BoundArg<Rec>{std::move(*this), [member](Rec& r, const ArgMatch& m) { assign_match(r.*member, m); }};
}

// A value that maps to its member through `convert` (a parser-checked choice).
template <class Rec, class T, class Convert>
BoundArg<Rec> ArgSpec::to(T Rec::*member, Convert convert) && {
    return BoundArg<Rec>{std::move(*this),
                         [member, convert](Rec& r, const ArgMatch& m) { r.*member = convert(m.values.front()); }};
}

template <class Rec>
BoundArg<Rec> ArgSpec::to(std::function<void(Rec&, const ArgMatch&)> setter) && {
    return BoundArg<Rec>{std::move(*this), std::move(setter)};
}

// On a named argument: the same, bound from a copy.
template <class Rec, class T>
BoundArg<Rec> ArgSpec::to(T Rec::*member) const& {
    return ArgSpec(*this).to(member);
}

template <class Rec, class T, class Convert>
BoundArg<Rec> ArgSpec::to(T Rec::*member, Convert convert) const& {
    return ArgSpec(*this).to(member, std::move(convert));
}

template <class Rec>
BoundArg<Rec> ArgSpec::to(std::function<void(Rec&, const ArgMatch&)> setter) const& {
    return ArgSpec(*this).to(std::move(setter));
}

// The group of a record kept in the member `member` of an outer record.
template <class Outer, class Inner>
ArgGroup<Outer> project(Inner Outer::*member, ArgGroup<Inner> group) {
    ArgGroup<Outer> out{std::move(group.id), {}};
    for (auto& arg : group.args)
        out.args.push_back(
            BoundArg<Outer>{std::move(arg.spec),
                            [member, set = std::move(arg.set)](Outer& r, const ArgMatch& m) { set(r.*member, m); }});
    return out;
}

// A command whose arguments fill a `Rec`; `finish` turns the filled record
// into the value the program runs.
template <class Rec>
class CommandDef {
public:
    template <class Finish>
    CommandDef(CommandSpec command, Finish finish) : spec(std::move(command)) {
        spec.record.blank = [] { return std::any(Rec{}); };
        spec.record.finish = [finish](std::any& filled) {
            return std::any(finish(std::move(*std::any_cast<Rec>(&filled))));
        };
    }

    // Appends the arguments of the group (made when new) in order.
    CommandDef& add(ArgGroup<Rec> group) {
        std::vector<ArgSpec> specs;
        for (auto& arg : group.args) specs.push_back(erased(std::move(arg)));
        spec.add_group(group.id, std::move(specs));
        return *this;
    }

    // Appends one argument outside any group.
    CommandDef& add(BoundArg<Rec> arg) {
        spec.args.push_back(erased(std::move(arg)));
        return *this;
    }

    // Appends a group whose record is the member `member`.
    template <class Inner>
    CommandDef& add(Inner Rec::*member, ArgGroup<Inner> group) {
        return add(project(member, std::move(group)));
    }

    CommandSpec spec;

private:
    // The argument with a store into the record this command makes.
    static ArgSpec erased(BoundArg<Rec> arg) {
        arg.spec.store = [set = std::move(arg.set)](std::any& record, const ArgMatch& m) {
            set(*std::any_cast<Rec>(&record), m);
        };
        return std::move(arg.spec);
    }
};

}  // namespace pelox
