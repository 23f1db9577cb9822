/*
 * Turns the argument words into typed records in one left-to-right pass over a command tree.
 * Parser descends into a subcommand at each recognised command word and records every flag and
 * positional as an ArgMatch, kept under its argument key at the current level, or in one shared
 * map for global arguments. Once the words are used up, finish fills still-unset arguments from
 * the environment and checks the required subcommand and arguments. records then builds the
 * globals record from the root and the chosen command's value from the last level. Help, version
 * and usage errors stop the parse and come back as a ParseExit instead of a ParsedLine.
 */
#include "cli/cli_parser.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "text_ascii.hpp"
#include "text_utf8.hpp"

namespace pelox {

namespace {

// The matches of one command level.
struct CommandMatches {
    const CommandSpec* command = nullptr;
    std::map<std::string, ArgMatch> args;              // by argument key; globals are kept apart
    std::optional<std::vector<std::string>> external;  // pass-through words of an unknown sub-command
};

struct ArgMatches {
    std::vector<CommandMatches> levels;       // the root first, then each chosen sub-command
    std::map<std::string, ArgMatch> globals;  // global arguments, given at any level or from the environment
};

// A lone "-" is a plain word rather than a flag, so it can be given as a value or a positional.
bool looks_like_flag(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

bool is_blank(const std::string& text) {
    // An empty text counts as blank; the accepted whitespace is space and the characters from tab
    // to carriage return.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Checks a value against the argument's type; the error message when it does not fit.
std::optional<std::string> check_value(const ArgSpec& arg, const std::string& value) {
    switch (arg.value_type) {
        case ValueType::Text:
            // Values become names, paths on the portal and JSON text, all
            // UTF-8; only a local file name may be any bytes. The bytes are
            // not echoed: they cannot be shown faithfully.
            if (arg.value_hint != ValueHint::FilePath && !utf8_valid(value))
                return fmt::format("invalid value for '{}': the value is not valid UTF-8", render_arg_name(arg));
            return std::nullopt;
        case ValueType::U32: {
            bool digits = !value.empty() &&
                          std::all_of(value.begin(), value.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
            std::uint64_t n = 0;
            // Each digit is added to a 64-bit sum that is checked after every step, so the sum
            // cannot wrap: "4294967296" fails on its last digit. Empty text, signs and spaces fail
            // the digit check, so "-1" and "+5" are refused.
            for (std::size_t k = 0; digits && k < value.size(); ++k) {
                n = n * 10 + static_cast<std::uint64_t>(value[k] - '0');
                if (n > 0xFFFFFFFFull) digits = false;
            }
            if (digits) return std::nullopt;
            return fmt::format("invalid value '{}' for '{}': expected a whole decimal number from 0 to 4294967295",
                               value, render_arg_name(arg));
        }
        case ValueType::Bool:
        case ValueType::Choice: {
            std::vector<std::string> names;
            if (arg.value_type == ValueType::Bool) names = {"true", "false"};
            for (const auto& v : arg.possible_values) {
                // A hidden choice is accepted when typed exactly, although the error message never
                // lists it.
                if (v.name == value) return std::nullopt;
                if (!v.hidden) names.push_back(v.name);
            }
            // For Bool, "true" and "false" are accepted even when no possible values are declared.
            if (std::find(names.begin(), names.end(), value) != names.end()) return std::nullopt;
            return fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", value, render_arg_name(arg),
                               join_words(names, ", "));
        }
    }
    // Reached only for a value type outside the enumerators.
    return std::nullopt;
}

class Parser {
public:
    Parser(const CommandSpec& root, const std::vector<std::string>& args, const EnvLookup& env)
        : root_(root), args_(args), env_(env) {}

    Result<ParsedLine, ParseExit> parse() {
        path_.push_back(&root_);
        matches_.levels.push_back(CommandMatches{&root_, {}, std::nullopt});
        // With no words at all, the root's short help becomes the stderr text, and the process
        // exits with the usage code.
        if (args_.empty()) return Err{ParseExit{ExitCode::Usage, "", render_help(path_, false)}};

        // After "--", every word is treated as a plain word, even one that starts with "-"; the
        // "--" itself is consumed.
        bool only_positional = false;
        while (i_ < args_.size()) {
            const std::string& word = args_[i_];
            std::optional<ParseExit> stop;
            if (!only_positional && word == "--") {
                only_positional = true;
                ++i_;
                continue;
            }
            // Words are dispatched by shape: "--name" or "--name=value", then "-abc" clusters,
            // else a command word or a positional. Each handler advances i_ itself.
            if (!only_positional && word.rfind("--", 0) == 0) {
                stop = long_flag(word);
            } else if (!only_positional && looks_like_flag(word)) {
                stop = short_flags(word);
            } else {
                stop = plain_word(word);
            }
            // The first stop ends the parse, and later words are never read.
            if (stop) return Err{std::move(*stop)};
        }
        // finish runs only after every word is read, so a value given on the line always wins over
        // the environment.
        if (auto stop = finish()) return Err{std::move(*stop)};
        return records();
    }

private:
    ParseExit error(const std::string& message) const {
        return ParseExit{ExitCode::Usage, "", render_parse_error(path_, message)};
    }

    const CommandSpec& current() const { return *path_.back(); }

    ArgMatch& store(const ArgSpec& arg) {
        // Globals share one map across all levels, so a Set or switch global given at the root and
        // again under a subcommand counts as a repeat and is an error.
        return arg.global ? matches_.globals[arg.key()] : matches_.levels.back().args[arg.key()];
    }

    std::optional<ParseExit> long_flag(const std::string& word) {
        std::string body = word.substr(2);
        std::optional<std::string> inline_value;
        // Only the first "=" splits the word, so "--label=a=b" gives the value "a=b".
        if (auto eq = body.find('='); eq != std::string::npos) {
            inline_value = body.substr(eq + 1);
            body.resize(eq);
        }
        const ArgSpec* arg = current().find_long(body);
        // Only the current command's long names are searched; globals are found because completion
        // copied them into each subcommand.
        if (!arg) return error(fmt::format("unexpected argument '--{}' found", body));
        // i_ moves past the flag before apply runs, because apply may take the next word as the
        // value.
        ++i_;
        return apply(*arg, inline_value, true);
    }

    std::optional<ParseExit> short_flags(const std::string& word) {
        ++i_;
        // Each letter after the dash is a short flag, so "-vv" counts twice. The first letter that
        // takes a value ends the cluster, with the rest of the word, minus a leading "=", as its
        // value: "-ojson" and "-o=json" both give "json".
        for (std::size_t j = 1; j < word.size(); ++j) {
            char c = word[j];
            const ArgSpec* arg = current().find_short(c);
            if (!arg) return error(fmt::format("unexpected argument '-{}' found", std::string(1, c)));
            std::string rest = word.substr(j + 1);
            if (arg->takes_value()) {
                std::optional<std::string> inline_value;
                if (!rest.empty()) inline_value = rest[0] == '=' ? rest.substr(1) : rest;
                return apply(*arg, inline_value, false);
            }
            std::optional<std::string> inline_value;
            // A switch letter followed by "=" passes the rest on as an inline value, which apply
            // reports as an error.
            if (!rest.empty() && rest[0] == '=') inline_value = rest.substr(1);
            if (auto stop = apply(*arg, inline_value, false)) return stop;
            if (inline_value) break;
        }
        return std::nullopt;
    }

    std::optional<ParseExit> apply(const ArgSpec& arg, const std::optional<std::string>& inline_value, bool long_form) {
        // Messages name the argument as the user typed it: the long name for the long form, else
        // the short letter, else the rendered name.
        const std::string shown = long_form && arg.long_name ? "--" + *arg.long_name
                                  : arg.short_name           ? std::string("-") + *arg.short_name
                                                             : render_arg_name(arg);
        switch (arg.action) {
            // Help stops the parse with success; the long help is shown only for the long
            // spelling, since long_form is false for -h.
            case ArgAction::Help: return ParseExit{ExitCode::Success, render_help(path_, long_form), ""};
            case ArgAction::Version:
                // The version shown is the current command's, which completion copies from the
                // parent when unset.
                return ParseExit{ExitCode::Success, fmt::format("{} {}\n", root_.name, current().version.value_or("")),
                                 ""};
            case ArgAction::SetTrue:
            case ArgAction::Count: {
                if (inline_value)
                    return error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                             *inline_value, shown));
                ArgMatch& m = store(arg);
                // A switch given twice is an error; a counter keeps counting but stops at 255, the
                // largest value its u8 member holds.
                if (arg.action == ArgAction::SetTrue && m.occurrences > 0)
                    return error(fmt::format("the argument '{}' cannot be used multiple times", shown));
                if (m.occurrences < 255) ++m.occurrences;
                // Erases any match of the overridden arguments from the current level's map only;
                // globals are kept in a separate map and are untouched.
                for (const auto& other : arg.overrides) matches_.levels.back().args.erase(other);
                return std::nullopt;
            }
            case ArgAction::Set:
            case ArgAction::Append: break;
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else if (arg.missing_value) {
            // With a missing_value, the next word becomes the value only when it is non-empty and
            // does not start with "-". Otherwise the missing value is used, so "-o -v" gives -o
            // its missing value and leaves -v to be parsed.
            if (i_ < args_.size() && !args_[i_].empty() && args_[i_][0] != '-') {
                value = args_[i_++];
            } else {
                value = *arg.missing_value;
            }
        } else if (i_ < args_.size() && !looks_like_flag(args_[i_])) {
            value = args_[i_++];
        } else {
            return error(fmt::format("a value is required for '{}' but none was supplied", render_arg_name(arg)));
        }
        return store_value(arg, value);
    }

    std::optional<ParseExit> store_value(const ArgSpec& arg, const std::string& value) {
        ArgMatch& m = store(arg);
        // A repeated Set argument fails before its value is checked; Append keeps every value in
        // order.
        if (arg.action == ArgAction::Set && m.occurrences > 0)
            return error(fmt::format("the argument '{}' cannot be used multiple times", render_arg_name(arg)));
        // The value is checked before it is stored, so a failed check leaves the match unchanged.
        if (auto problem = check_value(arg, value)) return error(*problem);
        m.values.push_back(value);
        ++m.occurrences;
        return std::nullopt;
    }

    std::optional<ParseExit> plain_word(const std::string& word) {
        const CommandSpec& cmd = current();
        // A command with subcommands takes no positionals: each plain word must name a subcommand
        // or start the pass-through words.
        if (!cmd.subcommands.empty()) {
            const CommandSpec* sub = cmd.find_subcommand(word);
            // Only the completion-added help entry, which has no args and no subcommands, acts as
            // the help command; a declared command named help is descended into like any other.
            if (sub && sub->name == "help" && sub->subcommands.empty() && sub->args.empty()) return help_command();
            if (sub) {
                path_.push_back(sub);
                matches_.levels.push_back(CommandMatches{sub, {}, std::nullopt});
                // Positional counting starts again at each new level.
                positional_index_ = 0;
                ++i_;
                // A parent with help_when_empty and nothing after it shows its short help as a
                // usage stop.
                if (sub->help_when_empty && i_ == args_.size())
                    return ParseExit{ExitCode::Usage, "", render_help(path_, false)};
                return std::nullopt;
            }
            // With external_subcommands, the unknown word and every word after it, flags included,
            // are kept as pass-through words, and parsing ends.
            if (cmd.external_subcommands) {
                matches_.levels.back().external =
                    std::vector<std::string>(args_.begin() + static_cast<std::ptrdiff_t>(i_), args_.end());
                i_ = args_.size();
                return std::nullopt;
            }
            return error(fmt::format("unrecognized subcommand '{}'", word));
        }
        auto positionals = cmd.positionals();
        if (positional_index_ >= positionals.size()) return error(fmt::format("unexpected argument '{}' found", word));
        const ArgSpec& arg = *positionals[positional_index_];
        // An appending positional keeps the index where it is, so it takes every remaining plain
        // word.
        if (arg.action != ArgAction::Append) ++positional_index_;
        ++i_;
        return store_value(arg, word);
    }

    // `help [VERB [SUB-VERB...]]`: the long help of that command on stdout.
    ParseExit help_command() {
        // The words after help are walked as a path starting at the current command. A word that
        // names no subcommand, or names help again, is an error shown with the usage of the path
        // walked so far.
        CommandPath target = path_;
        for (std::size_t j = i_ + 1; j < args_.size(); ++j) {
            const CommandSpec* sub = target.back()->find_subcommand(args_[j]);
            if (!sub || sub->name == "help") {
                path_ = target;
                return error(fmt::format("unrecognized subcommand '{}'", args_[j]));
            }
            target.push_back(sub);
        }
        return ParseExit{ExitCode::Success, render_help(target, true), ""};
    }

    std::optional<ParseExit> finish() {
        // Environment values fill arguments of every command on the path, globals into the shared
        // map, and only where nothing was given on the line.
        for (const auto* cmd : path_) {
            for (const auto& arg : cmd->args) {
                if (!arg.env) continue;
                ArgMatch& m = store(arg);
                if (m.occurrences > 0) continue;
                auto value = env_(*arg.env);
                if (!value || is_blank(*value)) continue;
                // Only text values are checked here; a failing value names its variable in the
                // error message.
                if (arg.value_type == ValueType::Text) {
                    if (auto problem = check_value(arg, *value))
                        return error(fmt::format("{} (from {})", *problem, *arg.env));
                }
                m.values.push_back(*value);
                // Counting it as one occurrence makes the required check and filled_record treat
                // it as given.
                m.occurrences = 1;
                m.from_env = true;
            }
        }
        const CommandSpec& leaf = current();
        const auto& level = matches_.levels.back();
        // Pass-through words satisfy a required subcommand.
        if (leaf.subcommand_required && !level.external) {
            std::vector<std::string> names;
            for (const auto& sub : leaf.subcommands)
                if (!sub.hidden) names.push_back(sub.name);
            std::string path_text;
            for (const auto* c : path_) path_text += (path_text.empty() ? "" : " ") + c->name;
            return error(fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                                     path_text, join_words(names, ", ")));
        }
        std::vector<std::string> missing;
        for (const auto& arg : leaf.args) {
            if (!arg.required || arg.global) continue;
            auto found = level.args.find(arg.key());
            if (found == level.args.end() || found->second.occurrences == 0) missing.push_back(render_arg_name(arg));
        }
        if (!missing.empty())
            return error("the following required arguments were not provided:\n  " + join_words(missing, "\n  "));
        return std::nullopt;
    }

    // The root's record from the global arguments, and the chosen command's
    // value from its own arguments (or its pass-through words).
    Result<ParsedLine, ParseExit> records() const {
        const CommandMatches& leaf = matches_.levels.back();
        ParsedLine line;
        line.globals = filled_record(root_, matches_.globals, true);
        // Pass-through words go to the command's external_value, and a command with a record gets
        // it filled. A command with neither is reached only when no subcommand was required, and
        // it cannot run.
        if (leaf.external) {
            line.command = leaf.command->external_value(*leaf.external);
        } else if (leaf.command->record.blank) {
            line.command = filled_record(*leaf.command, leaf.args, false);
        } else {
            return Err{error("a subcommand is required but one was not provided")};
        }
        return line;
    }

    static std::any filled_record(const CommandSpec& cmd, const std::map<std::string, ArgMatch>& given, bool globals) {
        // A command without a record yields an empty std::any.
        if (!cmd.record.blank) return {};
        std::any record = cmd.record.blank();
        for (const auto& arg : cmd.args) {
            // The root's args are read with globals set and the leaf's without, so each argument
            // fills only one of the two records; arguments without a store are skipped.
            if (!arg.store || arg.global != globals) continue;
            auto found = given.find(arg.key());
            // Only matched arguments are stored, so unset members keep the defaults the blank
            // record gives them.
            if (found != given.end() && found->second.occurrences > 0) arg.store(record, found->second);
        }
        return cmd.record.finish(record);
    }

    // The members are references, so the root, the words and the lookup must outlive the Parser;
    // parse_command_line keeps them alive for its single call.
    const CommandSpec& root_;
    const std::vector<std::string>& args_;
    const EnvLookup& env_;
    ArgMatches matches_;
    CommandPath path_;
    // Index of the next unread word.
    std::size_t i_ = 0;
    std::size_t positional_index_ = 0;
};

}  // namespace

// Each lookup reads the process environment at the time it is called, not when the lookup is made;
// an unset variable yields nullopt.
EnvLookup process_env() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

Result<ParsedLine, ParseExit> parse_command_line(const CommandSpec& root, const std::vector<std::string>& args,
                                                 const EnvLookup& env) {
    // Each call uses a fresh Parser, since one parse uses up its word index, path and matches.
    return Parser(root, args, env).parse();
}

}  // namespace pelox
