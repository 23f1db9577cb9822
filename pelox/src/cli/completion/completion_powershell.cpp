// The PowerShell completion script: a native argument completer that walks
// the command's elements through the data of each command. Every comparison
// is case-sensitive, as the parser's are (-v and -V are different flags).
#include <string>

#include "cli/completion/completion.hpp"

namespace pelox {

namespace {

std::string q(std::string_view text) { return quote_powershell(text); }

std::string array_of(const std::vector<std::string>& words) {
    std::string out = "@(";
    for (const auto& w : words) out += (out.size() > 2 ? ", " : "") + q(w);
    return out + ")";
}

std::string node_function(const std::vector<CompletionNode>& nodes) {
    std::string out =
        "    # The data of one command: its sub-commands (names and hidden aliases, with\n"
        "    # their paths), those offered with their descriptions, its flags (hidden\n"
        "    # ones included, with their kinds), those offered with their descriptions,\n"
        "    # and its positional arguments.\n"
        "    $nodeOf = {\n"
        "        param($cmdpath)\n"
        "        $n = @{ Subs = @(); SubPaths = @(); OfferNames = @(); OfferDescs = @(); Flags = @(); FlagKinds = "
        "@();\n"
        "                FlagNames = @(); FlagDescs = @(); NPos = 0; Repeat = $false }\n"
        "        switch -CaseSensitive -Exact ($cmdpath) {\n";
    for (const auto& node : nodes) {
        const auto [subs, paths] = completion_unzip(completion_sub_paths(node));
        const auto [names, descs] = completion_unzip(completion_offered_subs(node));
        const auto [flags, kinds] = completion_unzip(completion_flag_kinds(node));
        const auto [flag_names, flag_descs] = completion_unzip(completion_offered_flags(node));
        out += "            " + q(node.path) + " {\n";
        auto set = [&](const char* field, const std::vector<std::string>& words) {
            if (!words.empty()) out += std::string("                $n.") + field + " = " + array_of(words) + "\n";
        };
        set("Subs", subs);
        set("SubPaths", paths);
        set("OfferNames", names);
        set("OfferDescs", descs);
        set("Flags", flags);
        set("FlagKinds", kinds);
        set("FlagNames", flag_names);
        set("FlagDescs", flag_descs);
        if (!node.positionals.empty()) {
            out += "                $n.NPos = " + std::to_string(node.positionals.size()) + "\n";
            if (node.last_positional_repeats) out += "                $n.Repeat = $true\n";
        }
        out += "            }\n";
    }
    out += "        }\n        $n\n    }\n\n";
    return out;
}

std::string values_function(const std::vector<CompletionNode>& nodes) {
    std::string out =
        "    # The values offered for a flag of a command, or for its positional\n"
        "    # argument @N. File names are left to PowerShell's own completion.\n"
        "    $valuesOf = {\n"
        "        param($cmdpath, $key)\n"
        "        $choices = @()\n"
        "        switch -CaseSensitive -Exact ($cmdpath) {\n";
    for (const auto& node : nodes) {
        std::string clauses;
        for (const auto& e : completion_value_entries(node)) {
            if (e.values.choices.empty()) continue;
            for (const auto& key : e.keys)
                clauses += "                    " + q(key) + " { $choices = " + array_of(e.values.choices) + " }\n";
        }
        if (clauses.empty()) continue;
        out += "            " + q(node.path) + " {\n                switch -CaseSensitive -Exact ($key) {\n" + clauses +
               "                }\n            }\n";
    }
    out += "        }\n        $choices\n    }\n\n";
    return out;
}

constexpr std::string_view kEngine = R"(    $ordinal = [System.StringComparison]::Ordinal
    $typed = "$wordToComplete"
    $words = [System.Collections.Generic.List[string]]::new()
    foreach ($element in $commandAst.CommandElements) {
        if ($element.Extent.StartOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words.Add($element.Value)
        } else {
            $words.Add($element.Extent.Text)
        }
    }
    # The word being completed is not part of the walk.
    $end = $words.Count
    if ($typed -ne '' -and $end -gt 1) { $end-- }

    $cmdpath = @PROG@
    $node = & $nodeOf $cmdpath
    $want = ''
    $wanted = ''
    $onlyPos = $false
    $pos = 0
    $kindOf = {
        param($flag)
        $at = [Array]::IndexOf([object[]]$node.Flags, [object]$flag)
        if ($at -ge 0) { $node.FlagKinds[$at] } else { '' }
    }
    for ($i = 1; $i -lt $end; $i++) {
        $word = $words[$i]
        if ($want -ne '') {
            $w = $want
            $want = ''
            if (($w -ceq 'value' -and -not ($word.Length -gt 1 -and $word.StartsWith('-', $ordinal))) -or
                ($w -ceq 'optional' -and $word -ne '' -and -not $word.StartsWith('-', $ordinal))) {
                continue
            }
        }
        if (-not $onlyPos -and $word -ceq '--') {
            $onlyPos = $true
        } elseif (-not $onlyPos -and $word.StartsWith('--', $ordinal)) {
            $name = $word.Split([char]'=', 2)[0]
            $kind = & $kindOf $name
            if (-not $word.Contains('=') -and ($kind -ceq 'value' -or $kind -ceq 'optional')) {
                $want = $kind
                $wanted = $name
            }
        } elseif (-not $onlyPos -and $word.Length -gt 1 -and $word.StartsWith('-', $ordinal)) {
            for ($j = 1; $j -lt $word.Length; $j++) {
                $flag = '-' + $word[$j]
                $kind = & $kindOf $flag
                if ($kind -ceq 'value' -or $kind -ceq 'optional') {
                    if ($j -eq $word.Length - 1) {
                        $want = $kind
                        $wanted = $flag
                    }
                    break
                }
                if ($kind -cne 'none') { break }
            }
        } else {
            $at = [Array]::IndexOf([object[]]$node.Subs, [object]$word)
            if ($at -ge 0) {
                $cmdpath = $node.SubPaths[$at]
                $node = & $nodeOf $cmdpath
                $pos = 0
            } else {
                $pos++
            }
        }
    }

    $results = [System.Collections.Generic.List[System.Management.Automation.CompletionResult]]::new()
    $add = {
        param($text, $tip, $type)
        if ($text.StartsWith($typed, $ordinal)) {
            if ([string]::IsNullOrEmpty($tip)) { $tip = $text }
            $results.Add([System.Management.Automation.CompletionResult]::new($text, $text, $type, $tip))
        }
    }
    if ($want -ceq 'value') {
        foreach ($c in (& $valuesOf $cmdpath $wanted)) { & $add $c '' 'ParameterValue' }
    } elseif (-not $onlyPos -and $typed.StartsWith('--', $ordinal) -and $typed.Contains('=')) {
        $parts = $typed.Split([char]'=', 2)
        foreach ($c in (& $valuesOf $cmdpath $parts[0])) { & $add ($parts[0] + '=' + $c) '' 'ParameterValue' }
    } elseif (-not $onlyPos -and $typed.StartsWith('-', $ordinal)) {
        for ($k = 0; $k -lt $node.FlagNames.Count; $k++) {
            & $add $node.FlagNames[$k] $node.FlagDescs[$k] 'ParameterName'
        }
    } else {
        for ($k = 0; $k -lt $node.OfferNames.Count; $k++) {
            & $add $node.OfferNames[$k] $node.OfferDescs[$k] 'ParameterValue'
        }
        if ($node.Repeat -and $pos -ge $node.NPos) { $pos = $node.NPos - 1 }
        foreach ($c in (& $valuesOf $cmdpath ('@' + $pos))) { & $add $c '' 'ParameterValue' }
    }
    $results
}
)";

}  // namespace

std::string powershell_completion_script(const CommandSpec& root) {
    auto nodes = completion_nodes(root);
    const std::string prog = q(root.name);
    std::string out = "# PowerShell completion for " + root.name + "; generated by `" + root.name +
                      " completion powershell`, do not edit.\n# Load it with: " + root.name +
                      " completion powershell | Out-String | Invoke-Expression\n\n";
    out += "Register-ArgumentCompleter -Native -CommandName " + prog + " -ScriptBlock {\n";
    out += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
    out += node_function(nodes);
    out += values_function(nodes);
    out += fill_template(kEngine, completion_identifier(root.name), prog);
    return out;
}

}  // namespace pelox
