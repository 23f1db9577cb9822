// The bash completion script.
#include <string>

#include "cli/completion/completion.hpp"
#include "cli/completion/completion_posix.hpp"

namespace pelox {

namespace {

std::string q(std::string_view text) { return quote_posix(text); }

// "('a' 'b' ...)" of a list of words.
std::string array_of(const std::vector<std::string>& words) {
    std::string out = "(";
    for (const auto& w : words) out += (out.size() > 1 ? " " : "") + q(w);
    return out + ")";
}

// "name:description" for zsh's _describe; a colon in the name is escaped.
std::string describe_entry(const std::string& name, const std::string& description) {
    std::string out;
    for (char c : name) {
        if (c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return description.empty() ? out : out + ":" + description;
}

std::string case_labels(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : " | ") + q(k);
    return out;
}

}  // namespace

std::string posix_node_function(const std::vector<CompletionNode>& nodes, const std::string& id, bool described) {
    const std::string v = "_" + id + "_";
    std::string out = fill_template(
        "# The data of one command: its sub-commands (word and path pairs, hidden\n"
        "# aliases included) and those offered, its flags (spelling and kind pairs,\n"
        "# hidden ones included) and those offered, and its positional arguments.\n"
        "_@ID@_node() {\n"
        "    _@ID@_subs=() _@ID@_sub_names=() _@ID@_flags=() _@ID@_flag_names=()\n"
        "    _@ID@_npos=0 _@ID@_repeat=0\n"
        "    case $1 in\n",
        id, "");
    for (const auto& node : nodes) {
        const auto subs = completion_flatten(completion_sub_paths(node));
        const auto flags = completion_flatten(completion_flag_kinds(node));
        std::vector<std::string> sub_names, flag_names;
        for (const auto& [name, description] : completion_offered_subs(node))
            sub_names.push_back(described ? describe_entry(name, description) : name);
        for (const auto& [spelling, description] : completion_offered_flags(node))
            flag_names.push_back(described ? describe_entry(spelling, description) : spelling);
        out += "    " + q(node.path) + ")\n";
        if (!subs.empty()) out += "        " + v + "subs=" + array_of(subs) + "\n";
        if (!sub_names.empty()) out += "        " + v + "sub_names=" + array_of(sub_names) + "\n";
        if (!flags.empty()) out += "        " + v + "flags=" + array_of(flags) + "\n";
        if (!flag_names.empty()) out += "        " + v + "flag_names=" + array_of(flag_names) + "\n";
        if (!node.positionals.empty())
            out += "        " + v + "npos=" + std::to_string(node.positionals.size()) + " " + v +
                   "repeat=" + (node.last_positional_repeats ? "1" : "0") + "\n";
        out += "        ;;\n";
    }
    out += "    esac\n}\n\n";
    return out;
}

std::string posix_values_function(const std::vector<CompletionNode>& nodes, const std::string& id) {
    const std::string v = "_" + id + "_";
    std::string out = fill_template(
        "# The values offered for a flag of a command, or for its positional\n"
        "# argument @N: fixed words, and whether file names fit.\n"
        "_@ID@_values() {\n"
        "    _@ID@_choices=() _@ID@_files=0\n"
        "    case $1 in\n",
        id, "");
    for (const auto& node : nodes) {
        auto entries = completion_value_entries(node);
        if (entries.empty()) continue;
        out += "    " + q(node.path) + ")\n        case $2 in\n";
        for (const auto& e : entries) {
            out += "        " + case_labels(e.keys) + ")";
            if (!e.values.choices.empty()) out += " " + v + "choices=" + array_of(e.values.choices);
            if (e.values.files) out += " " + v + "files=1";
            out += " ;;\n";
        }
        out += "        esac\n        ;;\n";
    }
    out += "    esac\n}\n\n";
    return out;
}

namespace {

constexpr std::string_view kEngine = R"(# The kind of a flag of the current command: none, value or optional.
_@ID@_kind() {
    local i
    REPLY=
    for ((i = 0; i < ${#_@ID@_flags[@]}; i += 2)); do
        if [[ ${_@ID@_flags[i]} == "$1" ]]; then
            REPLY=${_@ID@_flags[i + 1]}
            return
        fi
    done
}

# The path of a sub-command of the current command, by name or alias.
_@ID@_child() {
    local i
    REPLY=
    for ((i = 0; i < ${#_@ID@_subs[@]}; i += 2)); do
        if [[ ${_@ID@_subs[i]} == "$1" ]]; then
            REPLY=${_@ID@_subs[i + 1]}
            return
        fi
    done
}

# Adds the words that begin with the typed text, each after the prefix.
_@ID@_offer() {
    local prefix=$1 typed=$2 word
    shift 2
    for word; do
        if [[ $word == "$typed"* ]]; then
            COMPREPLY+=("$prefix$word")
        fi
    done
}

_@ID@_offer_values() {
    local prefix=$1 typed=$2 file
    _@ID@_offer "$prefix" "$typed" "${_@ID@_choices[@]}"
    if ((_@ID@_files)); then
        compopt -o filenames 2>/dev/null
        while IFS= read -r file; do
            COMPREPLY+=("$prefix$file")
        done < <(compgen -f -- "$typed")
    fi
}

_@ID@() {
    local cur=${COMP_WORDS[COMP_CWORD]} cmdpath=@PROG@ word want= wanted= only_pos=0 pos=0 i j REPLY
    local -a _@ID@_subs _@ID@_sub_names _@ID@_flags _@ID@_flag_names _@ID@_choices
    local _@ID@_npos _@ID@_repeat _@ID@_files
    COMPREPLY=()
    _@ID@_node "$cmdpath"
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $want ]]; then
            # bash splits --flag=value into three words
            [[ $word == = ]] && continue
            if [[ $want == value && $word != -?* ]] || [[ $want == optional && -n $word && $word != -* ]]; then
                want=
                continue
            fi
            want=
        fi
        if ((!only_pos)) && [[ $word == -- ]]; then
            only_pos=1
        elif ((!only_pos)) && [[ $word == --?* ]]; then
            _@ID@_kind "${word%%=*}"
            if [[ $word != *=* && ($REPLY == value || $REPLY == optional) ]]; then
                want=$REPLY wanted=$word
            fi
        elif ((!only_pos)) && [[ $word == -?* ]]; then
            for ((j = 1; j < ${#word}; j++)); do
                _@ID@_kind "-${word:j:1}"
                if [[ $REPLY == value || $REPLY == optional ]]; then
                    if ((j == ${#word} - 1)); then
                        want=$REPLY wanted=-${word:j:1}
                    fi
                    break
                fi
                [[ $REPLY == none ]] || break
            done
        else
            _@ID@_child "$word"
            if [[ -n $REPLY ]]; then
                cmdpath=$REPLY pos=0
                _@ID@_node "$cmdpath"
            else
                ((pos++))
            fi
        fi
    done

    [[ $cur == = && -n $want ]] && cur=
    if [[ $want == value ]]; then
        _@ID@_values "$cmdpath" "$wanted"
        _@ID@_offer_values '' "$cur"
    elif ((!only_pos)) && [[ $cur == --*=* ]]; then
        _@ID@_values "$cmdpath" "${cur%%=*}"
        _@ID@_offer_values "${cur%%=*}=" "${cur#*=}"
    elif ((!only_pos)) && [[ $cur == -* ]]; then
        _@ID@_offer '' "$cur" "${_@ID@_flag_names[@]}"
    else
        _@ID@_offer '' "$cur" "${_@ID@_sub_names[@]}"
        if ((_@ID@_repeat && pos >= _@ID@_npos)); then
            pos=$((_@ID@_npos - 1))
        fi
        _@ID@_values "$cmdpath" "@$pos"
        _@ID@_offer_values '' "$cur"
    fi
    return 0
}

complete -F _@ID@ @PROG@
)";

}  // namespace

std::string bash_completion_script(const CommandSpec& root) {
    auto nodes = completion_nodes(root);
    std::string out = "# bash completion for " + root.name + "; generated by `" + root.name +
                      " completion bash`, do not edit.\n"
                      "# Load it with: source <(" +
                      root.name + " completion bash)\n\n";
    const std::string id = completion_identifier(root.name);
    out += posix_node_function(nodes, id, false);
    out += posix_values_function(nodes, id);
    out += fill_template(kEngine, id, q(root.name));
    return out;
}

}  // namespace pelox
