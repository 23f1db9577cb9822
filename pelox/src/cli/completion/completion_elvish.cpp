// The elvish completion script: an argument completer holding a map of the
// visible commands, walked for the words typed so far.
#include <string>

#include "cli/completion/completion.hpp"

namespace pelox {

namespace {

std::string q(std::string_view text) { return quote_elvish(text); }

std::string list_of(const std::vector<std::string>& words) {
    std::string out = "[";
    for (const auto& w : words) out += (out.size() > 1 ? " " : "") + q(w);
    return out + "]";
}

// [&'a'='b' ...] of pairs, or [&] when empty.
std::string map_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return "[&]";
    std::string out = "[";
    for (const auto& [k, v] : pairs) out += (out.size() > 1 ? " &" : "&") + q(k) + "=" + q(v);
    return out + "]";
}

// [[name description] ...]
std::string offer_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out = "[";
    for (const auto& [name, description] : pairs)
        out += (out.size() > 1 ? " [" : "[") + q(name) + " " + q(description) + "]";
    return out + "]";
}

std::string node_entry(const CompletionNode& node) {
    std::string values;
    for (const auto& e : completion_value_entries(node))
        for (const auto& key : e.keys)
            values += (values.empty() ? "&" : " &") + q(key) + "=[&choices=" + list_of(e.values.choices) +
                      " &files=" + (e.values.files ? "$true" : "$false") + "]";
    std::string out = "        &" + q(node.path) + "=[\n";
    out += "            &subs=" + map_of(completion_sub_paths(node)) + "\n";
    out += "            &offer=" + offer_of(completion_offered_subs(node)) + "\n";
    out += "            &flags=" + map_of(completion_flag_kinds(node)) + "\n";
    out += "            &flag-offer=" + offer_of(completion_offered_flags(node)) + "\n";
    out += "            &values=" + (values.empty() ? std::string("[&]") : "[" + values + "]") + "\n";
    out += "            &npos=(num " + std::to_string(node.positionals.size()) + ")\n";
    out += std::string("            &repeat=") + (node.last_positional_repeats ? "$true" : "$false") + "\n";
    out += "        ]\n";
    return out;
}

constexpr std::string_view kEngine = R"(    var cmdpath = @PROG@
    var node = $nodes[$cmdpath]
    var want = ''
    var wanted = ''
    var only-pos = $false
    var pos = (num 0)
    var typed = $words[-1]
    var kind = {|flag| if (has-key $node[flags] $flag) { put $node[flags][$flag] } else { put '' } }
    var flag-like = {|w| and (str:has-prefix $w '-') (> (count $w) 1) }
    var values = {|key|
        if (has-key $node[values] $key) { put $node[values][$key] } else { put [&choices=[] &files=$false] }
    }
    var cand = {|text desc|
        if (eq $desc '') { edit:complex-candidate $text } else { edit:complex-candidate $text &display=$text' -- '$desc }
    }
    for word $words[1..-1] {
        if (not-eq $want '') {
            var w = $want
            set want = ''
            if (or (and (eq $w value) (not ($flag-like $word))) ^
                   (and (eq $w optional) (not-eq $word '') (not (str:has-prefix $word '-')))) {
                continue
            }
        }
        if (and (not $only-pos) (eq $word '--')) {
            set only-pos = $true
        } elif (and (not $only-pos) (str:has-prefix $word '--')) {
            var name = (str:split &max=2 '=' $word | take 1)
            var k = ($kind $name)
            if (and (not (str:contains $word '=')) (has-value [value optional] $k)) {
                set want = $k
                set wanted = $name
            }
        } elif (and (not $only-pos) ($flag-like $word)) {
            var n = (count $word)
            for j [(range 1 $n)] {
                var k = ($kind '-'$word[$j])
                if (has-value [value optional] $k) {
                    if (== $j (- $n 1)) {
                        set want = $k
                        set wanted = '-'$word[$j]
                    }
                    break
                }
                if (not-eq $k none) {
                    break
                }
            }
        } elif (has-key $node[subs] $word) {
            set cmdpath = $node[subs][$word]
            set node = $nodes[$cmdpath]
            set pos = (num 0)
        } else {
            set pos = (+ $pos 1)
        }
    }

    if (eq $want value) {
        var v = ($values $wanted)
        for c $v[choices] { edit:complex-candidate $c }
        if $v[files] { edit:complete-filename $typed }
    } elif (and (not $only-pos) (str:has-prefix $typed '--') (str:contains $typed '=')) {
        var parts = [(str:split &max=2 '=' $typed)]
        var v = ($values $parts[0])
        for c $v[choices] { edit:complex-candidate $parts[0]'='$c }
    } elif (and (not $only-pos) (str:has-prefix $typed '-')) {
        for f $node[flag-offer] { $cand $f[0] $f[1] }
    } else {
        for s $node[offer] { $cand $s[0] $s[1] }
        var i = $pos
        if (and $node[repeat] (>= $pos $node[npos])) {
            set i = (- $node[npos] 1)
        }
        var v = ($values '@'(to-string $i))
        for c $v[choices] { edit:complex-candidate $c }
        if $v[files] { edit:complete-filename $typed }
    }
}
)";

}  // namespace

std::string elvish_completion_script(const CommandSpec& root) {
    auto nodes = completion_nodes(root);
    const std::string prog = q(root.name);
    std::string out = "# elvish completion for " + root.name + "; generated by `" + root.name +
                      " completion elvish`, do not edit.\n# Load it with: eval (" + root.name +
                      " completion elvish | slurp)\n\nuse str\n\n";
    out += "set edit:completion:arg-completer[" + prog + "] = {|@words|\n";
    out +=
        "    # The data of each command: its sub-commands (names and hidden aliases, with\n"
        "    # their paths), those offered with their descriptions, its flags (hidden ones\n"
        "    # included, with their kinds), those offered, the values of its flags and\n"
        "    # positional arguments (@N), and its positional arguments.\n";
    out += "    var nodes = [\n";
    for (const auto& node : nodes) out += node_entry(node);
    out += "    ]\n";
    out += fill_template(kEngine, completion_identifier(root.name), prog);
    return out;
}

}  // namespace pelox
