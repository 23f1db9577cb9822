/*
 * Tests the rules checked after decoding: the shape each facet, secret and target type allows,
 * version and release-name formats, binding name clashes, and values-path references. The rows go
 * through read_error on full manifests built by the facet, secret and target helpers, in three
 * instantiations of the single Rules fixture. Direct tests then cover the parse_values_path
 * grammar, validate_value_ref, require_list_path and the bounds of parse_semver_triple.
 */
#include <gtest/gtest.h>

#include "manifest_rules.hpp"
#include "manifest_test_util.hpp"
#include "manifest_values_path.hpp"
#include "semver_triple.hpp"

namespace pelox {
namespace {

using testing::binding;
using testing::ErrorRow;
using testing::kFacetHead;
using testing::kSecretHead;
using testing::kTargetHead;
using testing::P;
using testing::read_error;

// Wraps the given fields in braces under the Facet header, so a row writes only the inner spec
// fields.
std::string facet(const std::string& spec) { return kFacetHead + "spec: {" + spec + "}\n"; }
std::string secret(const std::string& spec) { return kSecretHead + "spec: {" + spec + "}\n"; }
// Puts cluster: c first, so every Target row already has a cluster and varies only the remaining
// fields.
std::string target(const std::string& spec) { return kTargetHead + "spec: {cluster: c, " + spec + "}\n"; }

// Expected message for a {value: …} reference on a binding without plaintextInHelm: true. The "…"
// is part of the message text itself.
const std::string kPlaintext =
    "{value: …} puts the key's value into Helm values in plaintext, where every release revision keeps it; "
    "reference the Secret's name (secretName) or a key's name ({key: …}), or set plaintextInHelm: true on the binding";

// Test names come out as prefix/Rules.Message/row, for example
// Facet/Rules.Message/lower_case_type.
class Rules : public ::testing::TestWithParam<ErrorRow> {};

// A rule failure carries the same prefix as a decoding failure. An empty expected message means
// the text passes both decoding and every rule.
TEST_P(Rules, Message) { EXPECT_EQ(read_error(GetParam().text), GetParam().error); }

// The facet type decides which of images, apps and wordpress may be present, and presence counts
// even when empty, so apps: [] is refused on Docker. Type is case-sensitive. SvelteKit allows one
// exposed app, and the exposed check fires before the repeated-name check, since both apps in
// sveltekit_two_exposed are named a. WordPress needs a non-blank subdomain and has no platforms or
// chart. A version must be three numbers; surrounding blanks, a leading '+' and leading zeros are
// accepted, while two or four parts, a prerelease suffix or an empty part are refused.
INSTANTIATE_TEST_SUITE_P(
    Facet, Rules,
    ::testing::Values(
        ErrorRow{"docker_without_images", facet("type: Docker"), ""},
        ErrorRow{"docker_with_empty_apps", facet("type: Docker, apps: []"),
                 P + ": a Docker facet has images, not apps or wordpress"},
        ErrorRow{"docker_with_chart_and_platforms", facet("type: Docker, helmChart: {git: g}, defaultPlatforms: [a]"),
                 ""},
        ErrorRow{"sveltekit_with_images", facet("type: SvelteKit, images: []"),
                 P + ": a SvelteKit facet has apps, not images or wordpress"},
        ErrorRow{"sveltekit_two_exposed",
                 facet("type: SvelteKit, apps: [{name: a, exposed: true}, {name: a, exposed: true}]"),
                 P + ": spec.apps: only one app can be exposed"},
        ErrorRow{"sveltekit_repeated_name", facet("type: SvelteKit, apps: [{name: web}, {name: api}, {name: web}]"),
                 P + ": spec.apps: 'web' is listed twice"},
        ErrorRow{"wordpress_with_apps", facet("type: WordPress, apps: [], wordpress: {subdomain: b}"),
                 P + ": a WordPress facet has a wordpress site, not images or apps"},
        ErrorRow{"wordpress_with_platforms", facet("type: WordPress, defaultPlatforms: [], wordpress: {subdomain: b}"),
                 P + ": a WordPress facet has no platforms or Helm chart of its own"},
        ErrorRow{"wordpress_without_site", facet("type: WordPress"), P + ": spec.wordpress.subdomain is required"},
        ErrorRow{"wordpress_blank_subdomain", facet("type: WordPress, wordpress: {subdomain: '  '}"),
                 P + ": spec.wordpress.subdomain is required"},
        ErrorRow{"lower_case_type", facet("type: docker"),
                 P + ": a facet's type is Docker, SvelteKit or WordPress, not docker"},
        ErrorRow{"version_plain", facet("type: Docker, version: 1.2.3"), ""},
        ErrorRow{"version_padded", facet("type: Docker, version: ' 1.2.3 '"), ""},
        ErrorRow{"version_plus_and_zeros", facet("type: Docker, version: '+1.02.3'"), ""},
        ErrorRow{"version_two_parts", facet("type: Docker, version: '1.2'"),
                 P + ": spec.version must be major.minor.patch, not '1.2'"},
        ErrorRow{"version_four_parts", facet("type: Docker, version: 1.2.3.4"),
                 P + ": spec.version must be major.minor.patch, not '1.2.3.4'"},
        ErrorRow{"version_prerelease", facet("type: Docker, version: 1.2.3-rc1"),
                 P + ": spec.version must be major.minor.patch, not '1.2.3-rc1'"},
        ErrorRow{"version_empty_part", facet("type: Docker, version: 1..3"),
                 P + ": spec.version must be major.minor.patch, not '1..3'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Having both environment and facet set, even with an empty environment, is reported before spec
// is decoded, so the nonsense key in spec is never reached. Each type allows only its own body
// field. A data key may have up to 253 letters, digits, '-', '_' and '.', and a 254-character key
// gives the same message as a bad character. Format is only for K8sSecret and must be KeyValue. A
// registry password must come from fromEnv or fromFile. SHOW_ONCE and showonce are accepted as
// reveal policies. Rotation accepts 90d, '90' and manual, but refuses 0d and weekly.
INSTANTIATE_TEST_SUITE_P(
    Secret, Rules,
    ::testing::Values(
        ErrorRow{
            "two_scopes_before_spec",
            "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\nmetadata: {name: s, environment: '', facet: w}\n"
            "spec: {nonsense: 1}\n",
            P + ": a secret lives in one scope: metadata.environment or metadata.facet, or neither for the account"},
        ErrorRow{"k8s_ok", secret("type: K8sSecret, format: KeyValue, data: {a.b-c_D: {generate: true}}"), ""},
        ErrorRow{"k8s_with_value", secret("type: K8sSecret, data: {a: {generate: true}}, value: {generate: true}"),
                 P + ": a K8sSecret has spec.data (key → source), not value or registry"},
        ErrorRow{
            "k8s_helm_values", secret("type: K8sSecret, format: HelmValues, data: {a: {generate: true}}"),
            P + ": spec.format HelmValues: apply manages KeyValue secrets; Helm values secrets stay in the portal"},
        ErrorRow{"k8s_empty_data", secret("type: K8sSecret, data: {}"), P + ": spec.data needs at least one key"},
        ErrorRow{"k8s_key_253", secret("type: K8sSecret, data: {" + std::string(253, 'k') + ": {generate: true}}"), ""},
        ErrorRow{
            "k8s_key_254", secret("type: K8sSecret, data: {" + std::string(254, 'k') + ": {generate: true}}"),
            P + ": spec.data key '" + std::string(254, 'k') + "' may contain only letters, digits, '-', '_' and '.'"},
        ErrorRow{"k8s_key_slash", secret("type: K8sSecret, data: {ok: {generate: true}, a/b: {generate: true}}"),
                 P + ": spec.data key 'a/b' may contain only letters, digits, '-', '_' and '.'"},
        ErrorRow{"k8s_key_blank", secret("type: K8sSecret, data: {'a b': {generate: true}}"),
                 P + ": spec.data key 'a b' may contain only letters, digits, '-', '_' and '.'"},
        ErrorRow{"token_without_value", secret("type: Token"),
                 P + ": a Token has spec.value (one source), not data or registry"},
        ErrorRow{"password_with_format", secret("type: Password, format: KeyValue, value: {generate: true}"),
                 P + ": only a K8sSecret has spec.format"},
        ErrorRow{"registry_generated_password",
                 secret("type: DockerRegistry, registry: {server: r, password: {generate: true}}"),
                 P + ": spec.registry.password comes from fromEnv or fromFile; the portal cannot generate it"},
        ErrorRow{"registry_env_password",
                 secret("type: DockerRegistry, registry: {server: r, password: {fromEnv: PW}}"), ""},
        ErrorRow{"registry_with_data",
                 secret("type: DockerRegistry, data: {a: {generate: true}}, registry: [r, u, {fromEnv: PW}]"),
                 P + ": a DockerRegistry has spec.registry, not data or value"},
        ErrorRow{"unmanaged_type", secret("type: TlsCert"),
                 P + ": spec.type TlsCert: apply manages K8sSecret, Password, Token and DockerRegistry secrets"},
        ErrorRow{"reveal_show_once", secret("type: Token, value: {generate: true}, revealPolicy: SHOW_ONCE"), ""},
        ErrorRow{"reveal_lower_case", secret("type: Token, value: {generate: true}, revealPolicy: showonce"), ""},
        ErrorRow{"reveal_unknown", secret("type: Token, value: {generate: true}, revealPolicy: Once"),
                 P + ": spec.revealPolicy must be RevealAllowed or ShowOnce, not 'Once'"},
        ErrorRow{"rotation_days", secret("type: Token, value: {generate: true}, rotation: 90d"), ""},
        ErrorRow{"rotation_number_text", secret("type: Token, value: {generate: true}, rotation: '90'"), ""},
        ErrorRow{"rotation_manual", secret("type: Token, value: {generate: true}, rotation: manual"), ""},
        ErrorRow{"rotation_zero", secret("type: Token, value: {generate: true}, rotation: 0d"),
                 P + ": spec.rotation must be none, manual or <n>d such as 90d, not '0d'"},
        ErrorRow{"rotation_weekly", secret("type: Token, value: {generate: true}, rotation: weekly"),
                 P + ": spec.rotation must be none, manual or <n>d such as 90d, not 'weekly'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A blank metadata.facet counts as missing and is reported before spec is decoded. A release name
// may be up to 53 characters; length is checked first, so 60 capitals give the length message. It
// must use lowercase letters, digits and inner '-', and must not be empty. Two bindings clash on
// the binding name if given, else the secret's name, scoped or not, and the clash is reported at
// the later index. In a secret map, account: false counts as no scope. The env word is
// case-sensitive. Values rules cover '[]' endings, a reserved first key pxvault, env variable
// names, absolute mounts without '..', and plaintextInHelm.
INSTANTIATE_TEST_SUITE_P(
    Target, Rules,
    ::testing::Values(
        ErrorRow{"blank_facet",
                 "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: t, facet: ' '}\nspec: 5\n",
                 P + ": a Target needs metadata.facet"},
        ErrorRow{"no_facet", "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: t}\n",
                 P + ": a Target needs metadata.facet"},
        ErrorRow{"release_53", target("release: " + std::string(53, 'a')), ""},
        ErrorRow{"release_54", target("release: " + std::string(54, 'a')),
                 P + ": spec.release: '" + std::string(54, 'a') +
                     "' is longer than 53 characters, the limit for a Helm release name"},
        ErrorRow{"release_long_capitals", target("release: " + std::string(60, 'A')),
                 P + ": spec.release: '" + std::string(60, 'A') +
                     "' is longer than 53 characters, the limit for a Helm release name"},
        ErrorRow{"release_leading_dash", target("release: -web"),
                 P + ": spec.release: '-web' is not a Helm release name: use lowercase letters, digits and '-', "
                     "starting and ending with a letter or digit"},
        ErrorRow{"release_trailing_dash", target("release: web-"),
                 P + ": spec.release: 'web-' is not a Helm release name: use lowercase letters, digits and '-', "
                     "starting and ending with a letter or digit"},
        ErrorRow{"release_capital", target("release: Web"),
                 P + ": spec.release: 'Web' is not a Helm release name: use lowercase letters, digits and '-', "
                     "starting and ending with a letter or digit"},
        ErrorRow{"release_underscore", target("release: my_web"),
                 P + ": spec.release: 'my_web' is not a Helm release name: use lowercase letters, digits and '-', "
                     "starting and ending with a letter or digit"},
        ErrorRow{"release_empty", target("release: ''"),
                 P + ": spec.release: '' is not a Helm release name: use lowercase letters, digits and '-', "
                     "starting and ending with a letter or digit"},
        ErrorRow{"same_secret_twice", binding("{secret: db}, {secret: db}"),
                 P + ": spec.secrets[1]: two bindings use the Kubernetes Secret name 'db'"},
        ErrorRow{"same_secret_other_name", binding("{secret: db}, {secret: db, name: db-copy}"), ""},
        ErrorRow{"name_clashes_with_scoped", binding("{secret: {name: db, facet: web}}, {secret: x, name: db}"),
                 P + ": spec.secrets[1]: two bindings use the Kubernetes Secret name 'db'"},
        ErrorRow{"two_scopes", binding("{secret: {name: db, environment: dev, account: true}}"),
                 P + ": spec.secrets[0].secret names one scope: environment, facet or account"},
        ErrorRow{"scope_account_false", binding("{secret: {name: db, environment: dev, account: false}}"), ""},
        ErrorRow{"env_word_case", binding("{secret: db, env: All}"),
                 P + ": spec.secrets[0].env is all, none or a map of variable → key, not 'All'"},
        ErrorRow{"env_map_any_names", binding("{secret: db, env: {'1 x': k}}"), ""},
        ErrorRow{"pull_secret_list", binding("{secret: db, values: {'image.pullSecrets[]': pullSecret}}"), ""},
        ErrorRow{
            "pull_secret_not_list", binding("{secret: db, values: {image.pullSecrets: pullSecret}}"),
            P + ": spec.secrets[0].values.image.pullSecrets: pullSecret is a list item, so the path ends with '[]'"},
        ErrorRow{"not_a_values_path", binding("{secret: db, values: {a..b: secretName}}"),
                 P + ": spec.secrets[0].values: 'a..b' is not a chart values path (dot-separated keys, '\\.' for a dot "
                     "inside a key, '[]' at the end to append to a list)"},
        ErrorRow{"reserved_key", binding("{secret: db, values: {pxvault.token: secretName}}"),
                 P + ": spec.secrets[0].values: 'pxvault.token' is reserved for the platform charts"},
        ErrorRow{"reserved_list", binding("{secret: db, values: {'pxvault[]': envFrom}}"),
                 P + ": spec.secrets[0].values: 'pxvault[]' is reserved for the platform charts"},
        ErrorRow{"reserved_only_first", binding("{secret: db, values: {app.pxvault: secretName}}"), ""},
        ErrorRow{"escaped_dot", binding("{secret: db, values: {'a\\.b.c': {key: k}}}"), ""},
        ErrorRow{"env_ref_empty", binding("{secret: db, values: {'env[]': {env: {}}}}"),
                 P + ": spec.secrets[0].values.env[]: env is a map of variable → key"},
        ErrorRow{"env_ref_bad_variable", binding("{secret: db, values: {'env[]': {env: {1VAR: k}}}}"),
                 P + ": spec.secrets[0].values.env[]: '1VAR' is not an environment variable name"},
        ErrorRow{"mount_relative", binding("{secret: db, values: {'m[]': {mount: etc/x}}}"),
                 P + ": spec.secrets[0].values.m[]: mount must be an absolute path without '..': 'etc/x'"},
        ErrorRow{"mount_parent", binding("{secret: db, values: {'m[]': {mount: /etc/../x}}}"),
                 P + ": spec.secrets[0].values.m[]: mount must be an absolute path without '..': '/etc/../x'"},
        ErrorRow{"mount_ok", binding("{secret: db, values: {'m[]': {mount: /etc/x}}}"), ""},
        ErrorRow{"plain_refused", binding("{secret: db, values: {a: {value: k}}}"),
                 P + ": spec.secrets[0].values.a: " + kPlaintext},
        ErrorRow{"plain_allowed", binding("{secret: db, plaintextInHelm: true, values: {a: {value: k}}}"), ""},
        ErrorRow{"unknown_word", binding("{secret: db, values: {a.b: secret}}"),
                 P + ": spec.secrets[0].values.a.b: a.b is secretName, {key: <key>}, envFrom, {env: {VAR: <key>}}, "
                     "volume, {mount: /path} or pullSecret, not 'secret'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path is one or more non-empty keys joined by dots. '\.' puts a dot inside a key, and a single
// '[]' may end the path to mark a list append. Non-ASCII letters such as Cyrillic are accepted.
// Blanks, tabs, no-break space, U+0085, DEL, a backslash not followed by a dot, indices and a
// doubled '[]' are refused. Length 256 passes and 257 does not.
TEST(ValuesPath, Grammar) {
    struct Row {
        std::string text;
        std::optional<ValuesPath> path;
    };
    const Row rows[] = {
        {"image.tag", ValuesPath{{"image", "tag"}, false}},
        {"a\\.b.c", ValuesPath{{"a.b", "c"}, false}},
        {"image.pullSecrets[]", ValuesPath{{"image", "pullSecrets"}, true}},
        {"ключ.wert", ValuesPath{{"ключ", "wert"}, false}},
        {std::string(256, 'a'), ValuesPath{{std::string(256, 'a')}, false}},
        {std::string(257, 'a'), std::nullopt},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {"a..b", std::nullopt},
        {".a", std::nullopt},
        {"a.", std::nullopt},
        {"a b", std::nullopt},
        {"a\u00a0b", std::nullopt},
        {"a[0]", std::nullopt},
        {"a[][]", std::nullopt},
        {"a\\b", std::nullopt},
        {"a\\", std::nullopt},
        {"a\tb", std::nullopt},
        {"a\u0085b", std::nullopt},
        {"a\x7f", std::nullopt},
    };
    // The input text is streamed, so a failing row names the path that broke.
    for (const auto& row : rows) EXPECT_EQ(parse_values_path(row.text), row.path) << row.text;
}

TEST(ValuesPath, ValueRefRules) {
    // As the calls read, the second argument tells whether the path ends with '[]' and the last
    // one allows a plain value. secretName passes on either path kind, and volume passes on a list
    // path.
    EXPECT_TRUE(validate_value_ref("a", false, ValueRefSpec(std::string("secretName")), false).ok());
    EXPECT_TRUE(validate_value_ref("a[]", true, ValueRefSpec(std::string("secretName")), false).ok());
    EXPECT_TRUE(validate_value_ref("a[]", true, ValueRefSpec(std::string("volume")), false).ok());
    // envFrom, env and mount are list items, so each is refused on a path without '[]', with a
    // message naming the form.
    EXPECT_EQ(validate_value_ref("a", false, ValueRefSpec(std::string("envFrom")), false).error(),
              "envFrom is a list item, so the path ends with '[]'");
    EXPECT_EQ(validate_value_ref("a", false, ValueRefSpec(EnvRefSpec{{{"A", "k"}}}), false).error(),
              "env is a list item, so the path ends with '[]'");
    EXPECT_EQ(validate_value_ref("a", false, ValueRefSpec(MountRefSpec{"/x"}), false).error(),
              "mount is a list item, so the path ends with '[]'");
    EXPECT_TRUE(validate_value_ref("a", false, ValueRefSpec(KeyRefSpec{"k"}), false).ok());
    EXPECT_TRUE(validate_value_ref("a", false, ValueRefSpec(PlainRefSpec{"k"}), true).ok());
    // require_list_path succeeds when it is told the path is a list path.
    EXPECT_TRUE(require_list_path(true, "x").ok());
}

TEST(SemverTriple, Parse) {
    // parse_semver_triple returns std::nullopt on any refusal. Surrounding blanks and tabs, a
    // leading '+' and leading zeros are accepted, so " +1.02.3\t" gives {1, 2, 3}.
    EXPECT_EQ(parse_semver_triple("1.2.3"), (SemverTriple{1, 2, 3}));
    EXPECT_EQ(parse_semver_triple(" +1.02.3\t"), (SemverTriple{1, 2, 3}));
    // Each part fits a 64-bit unsigned value: UINT64_MAX is the largest accepted part, and one
    // more overflows and is refused below.
    EXPECT_EQ(parse_semver_triple("18446744073709551615.0.0"), (SemverTriple{UINT64_MAX, 0, 0}));
    // Refused cases: overflow, two or four parts, a 'v' prefix, a prerelease suffix, empty parts,
    // a lone '+', a negative part, an empty string and a trailing dot.
    for (const char* bad : {"18446744073709551616.0.0", "1.2", "1.2.3.4", "v1.2.3", "1.2.3-rc1", "1..3", "1.+.3",
                            "1.-2.3", "", "..", "1.2.3."}) {
        EXPECT_FALSE(parse_semver_triple(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace pelox
