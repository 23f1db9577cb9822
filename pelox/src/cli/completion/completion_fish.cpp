// The fish completion script: one `complete` rule whose candidates come from
// a function that walks the command line through the data of each command.
#include <string>

#include "cli/completion/completion.hpp"

namespace pelox {

namespace {

std::string q(std::string_view text) { return quote_fish(text); }

// A `case` label that matches the key literally (fish's case treats * and ?
// as wildcards even inside quotes).
std::string case_label(std::string_view key) {
    std::string escaped;
    for (char c : key) {
        if (c == '*' || c == '?' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return q(escaped);
}

std::string case_labels(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) out += " " + case_label(k);
    return out;
}

std::string list_of(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += " " + q(w);
    return out;
}

std::string node_function(const std::vector<CompletionNode>& nodes, const std::string& v) {
    std::string out =
        "# The data of one command: its sub-commands (names and hidden aliases, with\n"
        "# their paths), those offered with their descriptions, its flags (hidden ones\n"
        "# included, with their kinds), those offered with their descriptions, and its\n"
        "# positional arguments.\n"
        "function " +
        v + "node --argument-names cmdpath\n";
    for (const char* name : {"subs", "sub_paths", "sub_offer", "flags", "flag_kinds", "flag_offer"})
        out += "    set -g " + v + name + "\n";
    out += "    set -g " + v + "npos 0\n    set -g " + v + "repeat 0\n    switch $cmdpath\n";
    for (const auto& node : nodes) {
        const auto [subs, paths] = completion_unzip(completion_sub_paths(node));
        const auto [flags, kinds] = completion_unzip(completion_flag_kinds(node));
        const auto sub_offer = completion_flatten(completion_offered_subs(node));
        const auto flag_offer = completion_flatten(completion_offered_flags(node));
        out += "        case " + case_label(node.path) + "\n";
        auto set = [&](const char* name, const std::vector<std::string>& words) {
            if (!words.empty()) out += "            set -g " + v + name + list_of(words) + "\n";
        };
        set("subs", subs);
        set("sub_paths", paths);
        set("sub_offer", sub_offer);
        set("flags", flags);
        set("flag_kinds", kinds);
        set("flag_offer", flag_offer);
        if (!node.positionals.empty()) {
            out += "            set -g " + v + "npos " + std::to_string(node.positionals.size()) + "\n";
            if (node.last_positional_repeats) out += "            set -g " + v + "repeat 1\n";
        }
    }
    out += "    end\nend\n\n";
    return out;
}

std::string values_function(const std::vector<CompletionNode>& nodes, const std::string& v) {
    std::string out =
        "# The values offered for a flag of a command, or for its positional argument\n"
        "# @N: fixed words, and whether file names fit.\n"
        "function " +
        v +
        "values --argument-names cmdpath key\n"
        "    set -g " +
        v +
        "choices\n"
        "    set -g " +
        v +
        "files 0\n"
        "    switch $cmdpath\n";
    for (const auto& node : nodes) {
        auto entries = completion_value_entries(node);
        if (entries.empty()) continue;
        out += "        case " + case_label(node.path) + "\n            switch $key\n";
        for (const auto& e : entries) {
            out += "                case" + case_labels(e.keys) + "\n";
            if (!e.values.choices.empty())
                out += "                    set -g " + v + "choices" + list_of(e.values.choices) + "\n";
            if (e.values.files) out += "                    set -g " + v + "files 1\n";
        }
        out += "            end\n";
    }
    out += "    end\nend\n\n";
    return out;
}

constexpr std::string_view kEngine = R"(# The kind of a flag of the current command: none, value or optional.
function __@ID@_kind --argument-names flag
    set -l i (contains -i -- $flag $__@ID@_flags)
    if test -n "$i"
        echo $__@ID@_flag_kinds[$i]
    end
end

function __@ID@_offer_values --argument-names prefix typed
    for c in $__@ID@_choices
        printf '%s\n' $prefix$c
    end
    if test $__@ID@_files = 1
        for f in (__fish_complete_path $typed)
            printf '%s\n' $prefix$f
        end
    end
end

function __@ID@_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -e words[1]
    set -l cmdpath @PROG@
    set -l want ''
    set -l wanted ''
    set -l only_pos 0
    set -l pos 0
    __@ID@_node $cmdpath
    for word in $words
        if test -n "$want"
            if begin
                    test $want = value; and not string match -q -- '-?*' $word
                end
                or begin
                    test $want = optional; and test -n "$word"; and not string match -q -- '-*' $word
                end
                set want ''
                continue
            end
            set want ''
        end
        if test $only_pos = 0; and test "$word" = '--'
            set only_pos 1
        else if test $only_pos = 0; and string match -q -- '--?*' $word
            set -l name (string split -m 1 -- '=' $word)[1]
            set -l kind (__@ID@_kind $name)
            if not string match -q -- '*=*' $word; and contains -- "$kind" value optional
                set want $kind
                set wanted $name
            end
        else if test $only_pos = 0; and string match -q -- '-?*' $word
            set -l chars (string split -- '' (string sub -s 2 -- $word))
            set -l n (count $chars)
            set -l j 1
            while test $j -le $n
                set -l kind (__@ID@_kind -$chars[$j])
                if contains -- "$kind" value optional
                    if test $j -eq $n
                        set want $kind
                        set wanted -$chars[$j]
                    end
                    break
                end
                test "$kind" = none; or break
                set j (math $j + 1)
            end
        else
            set -l i (contains -i -- $word $__@ID@_subs)
            if test -n "$i"
                set cmdpath $__@ID@_sub_paths[$i]
                set pos 0
                __@ID@_node $cmdpath
            else
                set pos (math $pos + 1)
            end
        end
    end

    if test "$want" = value
        __@ID@_values $cmdpath $wanted
        __@ID@_offer_values '' $cur
    else if test $only_pos = 0; and string match -q -- '--*=*' $cur
        set -l parts (string split -m 1 -- '=' $cur)
        __@ID@_values $cmdpath $parts[1]
        __@ID@_offer_values $parts[1]'=' $parts[2]
    else if test $only_pos = 0; and string match -q -- '-*' $cur
        if set -q __@ID@_flag_offer[1]
            printf '%s\t%s\n' $__@ID@_flag_offer
        end
    else
        if set -q __@ID@_sub_offer[1]
            printf '%s\t%s\n' $__@ID@_sub_offer
        end
        if test $__@ID@_repeat = 1; and test $pos -ge $__@ID@_npos
            set pos (math $__@ID@_npos - 1)
        end
        __@ID@_values $cmdpath '@'$pos
        __@ID@_offer_values '' $cur
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@ID@_complete)'
)";

}  // namespace

std::string fish_completion_script(const CommandSpec& root) {
    auto nodes = completion_nodes(root);
    const std::string id = completion_identifier(root.name);
    const std::string v = "__" + id + "_";
    std::string out = "# fish completion for " + root.name + "; generated by `" + root.name +
                      " completion fish`, do not edit.\n# Load it with: " + root.name + " completion fish | source\n\n";
    out += node_function(nodes, v);
    out += values_function(nodes, v);
    out += fill_template(kEngine, id, q(root.name));
    return out;
}

}  // namespace pelox
