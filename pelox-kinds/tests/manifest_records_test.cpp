/*
 * Tests how manifest specs are decoded into typed records: how YAML values are matched to fields,
 * which message and path a mismatch reports, and how secret sources and secret bindings are
 * parsed. The ErrorRow table goes through read_error on whole manifests. The later tests call
 * decode_secret_spec, decode_target_spec, decode_facet_spec and decode_metadata directly on JSON
 * made by the yaml helper, then inspect the decoded fields. decode_path_text is checked last for
 * how a decoding path is written.
 */
#include <gtest/gtest.h>

#include "manifest_records.hpp"
#include "manifest_test_util.hpp"
#include "yaml_to_json.hpp"

namespace pelox {
namespace {

using nlohmann::json;
using testing::binding;
using testing::ErrorRow;
using testing::kEnvHead;
using testing::kFacetHead;
using testing::kSecretHead;
using testing::kTargetHead;
using testing::P;
using testing::read_error;

// Rows expect this message for any source that is not a map: a literal, a null data entry, a list,
// or a registry password given as text.
const std::string kNoValues = "values do not belong in a manifest; use fromEnv, fromFile or generate";
// Rows expect this message when a source map gives zero sources or several. generate: false and a
// blank fromEnv count as not given, and a null generate beside fromFile is accepted.
const std::string kNotOne = "give exactly one of generate, fromEnv and fromFile";

// Builds a Token Secret whose spec.value is the given YAML flow text, so the rows vary only the
// source.
std::string token(const std::string& value) { return kSecretHead + "spec: {type: Token, value: " + value + "}\n"; }

// List forms fill fields by position. A list shorter than the record is accepted, but an empty
// list is refused when the record has a required field, and a longer list is always refused.
// helmChart: [] is accepted because all its fields are optional. Errors inside a list form use
// index paths such as spec[3][0][1].
class TypedDecoding : public ::testing::TestWithParam<ErrorRow> {};

// Secret sources: generate must be true, {} or {length: n}, and n must be a non-negative integer
// below 4294967296 (2^32). Anything else fails the untagged GenerateFields match. An unknown key
// beside a source is reported at spec.value itself.
TEST_P(TypedDecoding, Message) { EXPECT_EQ(read_error(GetParam().text), GetParam().error); }

// Unknown keys list the record's keys in table order, or name a single expected key alone, as
// `vlan`. Nothing is converted to text: 100, 1e3 and true are type errors, while '100' is
// accepted, and 1e3 prints as 1000.0. A null optional boolean counts as not given. When two keys
// are wrong, the first in byte order is reported, so apps comes before type. In a binding, a
// secret map needs a name and only known keys, env must be a word or a text map, and a values key
// keeps its dots in the path.
INSTANTIATE_TEST_SUITE_P(
    Records, TypedDecoding,
    ::testing::Values(
        // Unknown keys list the record's keys in table order.
        ErrorRow{"unknown_field_case", kFacetHead + "spec: {type: Docker, Type: x}\n",
                 P + ": spec.Type: unknown field `Type`, expected one of `type`, `version`, `defaultPlatforms`, "
                     "`images`, `helmChart`, `apps`, `wordpress`"},
        ErrorRow{"unknown_field_nested", kFacetHead + "spec: {type: SvelteKit, apps: [{name: a, spaFallBack: true}]}\n",
                 P + ": spec.apps[0].spaFallBack: unknown field `spaFallBack`, expected one of `name`, `source`, "
                     "`adapter`, `exposed`, `spaFallback`"},
        ErrorRow{"unknown_field_single_key", kEnvHead + "spec: {vlan: a, x: 1}\n",
                 P + ": spec.x: unknown field `x`, expected `vlan`"},
        ErrorRow{"missing_field_after_present_keys", kFacetHead + "spec: {version: 1.0.0}\n",
                 P + ": spec: missing field `type`"},
        ErrorRow{"missing_field_table_order",
                 kFacetHead + "spec: {type: Docker, images: [{name: i, artifactExports: [{name: a}]}]}\n",
                 P + ": spec.images[0].artifactExports[0]: missing field `stage`"},
        // No conversion to text.
        ErrorRow{"number_for_text", kEnvHead + "spec: {vlan: 100}\n",
                 P + ": spec.vlan: invalid type: integer `100`, expected a string"},
        ErrorRow{"quoted_number_is_text", kEnvHead + "spec: {vlan: '100'}\n", ""},
        ErrorRow{"float_for_text", kEnvHead + "spec: {vlan: 1e3}\n",
                 P + ": spec.vlan: invalid type: floating point `1000.0`, expected a string"},
        ErrorRow{"boolean_for_text", kFacetHead + "spec: {type: Docker, version: true}\n",
                 P + ": spec.version: invalid type: boolean `true`, expected a string"},
        ErrorRow{"keys_in_byte_order", kFacetHead + "spec: {type: 2, apps: 1}\n",
                 P + ": spec.apps: invalid type: integer `1`, expected a sequence"},
        ErrorRow{"text_for_boolean", kFacetHead + "spec: {type: SvelteKit, apps: [{name: a, exposed: 'true'}]}\n",
                 P + ": spec.apps[0].exposed: invalid type: string \"true\", expected a boolean"},
        ErrorRow{"null_boolean_not_given", kFacetHead + "spec: {type: SvelteKit, apps: [{name: a, exposed: null}]}\n",
                 ""},
        ErrorRow{"label_value_number",
                 "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: web, labels: {tier: 1}}\n",
                 P + ": metadata.labels.tier: invalid type: integer `1`, expected a string"},
        ErrorRow{"map_for_list", kFacetHead + "spec: {type: Docker, defaultPlatforms: {a: b}}\n",
                 P + ": spec.defaultPlatforms: invalid type: map, expected a sequence"},
        // List forms.
        ErrorRow{"list_form_short_ok", kFacetHead + "spec: {type: WordPress, wordpress: [blog]}\n", ""},
        ErrorRow{"list_form_empty", kFacetHead + "spec: {type: WordPress, wordpress: []}\n",
                 P + ": spec.wordpress: invalid length 0, expected struct WordPressSpec with 3 elements"},
        ErrorRow{"list_form_too_long", kFacetHead + "spec: {type: WordPress, wordpress: [a, b, c, d]}\n",
                 P + ": spec.wordpress: invalid length 4, expected struct WordPressSpec with 3 elements"},
        ErrorRow{"list_form_all_optional", kFacetHead + "spec: {type: Docker, helmChart: []}\n", ""},
        ErrorRow{"list_form_whole_spec", kTargetHead + "spec: [5]\n",
                 P + ": spec[0]: invalid type: integer `5`, expected a string"},
        ErrorRow{"list_form_element_type", kFacetHead + "spec: [Docker, '1.0.0', [x86], [[img, [git, p, q, r]]]]\n",
                 P + ": spec[3][0][1]: invalid length 4, expected struct GitSpec with 3 elements"},
        // Secret value sources.
        ErrorRow{"literal_value", kSecretHead + "spec: {type: K8sSecret, data: {API_KEY: hunter2}}\n",
                 P + ": spec.data.API_KEY: " + kNoValues},
        ErrorRow{"null_data_entry", kSecretHead + "spec: {type: K8sSecret, data: {API_KEY: null}}\n",
                 P + ": spec.data.API_KEY: " + kNoValues},
        ErrorRow{"list_source", token("[a]"), P + ": spec.value: " + kNoValues},
        ErrorRow{"generate_false", token("{generate: false}"), P + ": spec.value: " + kNotOne},
        ErrorRow{"empty_source", token("{}"), P + ": spec.value: " + kNotOne},
        ErrorRow{"two_sources", token("{fromEnv: A, fromFile: b}"), P + ": spec.value: " + kNotOne},
        ErrorRow{"generate_and_env", token("{generate: true, fromEnv: A}"), P + ": spec.value: " + kNotOne},
        ErrorRow{"blank_env", token("{fromEnv: '  '}"), P + ": spec.value: " + kNotOne},
        ErrorRow{"null_generate_beside_file", token("{generate: null, fromFile: key.pem}"), ""},
        ErrorRow{"generate_number", token("{generate: 5}"),
                 P + ": spec.value: data did not match any variant of untagged enum GenerateFields"},
        ErrorRow{"generate_text", token("{generate: 'yes'}"),
                 P + ": spec.value: data did not match any variant of untagged enum GenerateFields"},
        ErrorRow{"generate_negative_length", token("{generate: {length: -1}}"),
                 P + ": spec.value: data did not match any variant of untagged enum GenerateFields"},
        ErrorRow{"generate_length_too_large", token("{generate: {length: 4294967296}}"),
                 P + ": spec.value: data did not match any variant of untagged enum GenerateFields"},
        ErrorRow{"generate_list", token("{generate: [48]}"),
                 P + ": spec.value: data did not match any variant of untagged enum GenerateFields"},
        ErrorRow{"source_unknown_key_at_source", token("{fromEnv: A, extra: 1}"),
                 P + ": spec.value: unknown field `extra`, expected one of `generate`, `fromEnv`, `fromFile`"},
        ErrorRow{"source_env_not_text", token("{fromEnv: 5}"),
                 P + ": spec.value: invalid type: integer `5`, expected a string"},
        ErrorRow{"registry_password_text",
                 kSecretHead + "spec: {type: DockerRegistry, registry: {server: r, password: pw}}\n",
                 P + ": spec.registry.password: " + kNoValues},
        ErrorRow{"registry_without_password", kSecretHead + "spec: {type: DockerRegistry, registry: {server: r}}\n",
                 P + ": spec.registry: missing field `password`"},
        // Forms of a binding.
        ErrorRow{"secret_without_name", binding("{secret: {facet: web}}"),
                 P + ": spec.secrets[0].secret: data did not match any variant of untagged enum SecretRefSpec"},
        ErrorRow{"secret_foreign_key", binding("{secret: {name: a, scope: x}}"),
                 P + ": spec.secrets[0].secret: data did not match any variant of untagged enum SecretRefSpec"},
        ErrorRow{"secret_account_text", binding("{secret: {name: a, account: 'true'}}"),
                 P + ": spec.secrets[0].secret: data did not match any variant of untagged enum SecretRefSpec"},
        ErrorRow{"secret_null", binding("{secret: null}"),
                 P + ": spec.secrets[0].secret: data did not match any variant of untagged enum SecretRefSpec"},
        ErrorRow{"binding_without_secret", binding("{name: x}"), P + ": spec.secrets[0]: missing field `secret`"},
        ErrorRow{"env_map_number", binding("{secret: a, env: {A: 1}}"),
                 P + ": spec.secrets[0].env: data did not match any variant of untagged enum EnvSpec"},
        ErrorRow{"env_list", binding("{secret: a, env: [all]}"),
                 P + ": spec.secrets[0].env: data did not match any variant of untagged enum EnvSpec"},
        ErrorRow{"value_ref_mixed", binding("{secret: a, values: {x: {key: k, mount: /m}}}"),
                 P + ": spec.secrets[0].values.x: data did not match any variant of untagged enum ValueRefSpec"},
        ErrorRow{"value_ref_empty", binding("{secret: a, values: {x: {}}}"),
                 P + ": spec.secrets[0].values.x: data did not match any variant of untagged enum ValueRefSpec"},
        ErrorRow{"values_path_keeps_dots", binding("{secret: a}, {secret: b, values: {image.tag: 5}}"),
                 P + ": spec.secrets[1].values.image.tag: data did not match any variant of untagged enum "
                     "ValueRefSpec"}),
    [](const auto& info) { return std::string(info.param.name); });

// Converts one YAML text to JSON for the direct decoder tests. A failed conversion is recorded as
// a test failure. A failed or empty result returns a null json, so the decoder still runs and
// reports its own error.
json yaml(const std::string& text) {
    auto documents = yaml_documents_to_json(text, "t");
    EXPECT_TRUE(documents.ok()) << documents.error();
    return documents.ok() && !documents->empty() ? documents->front() : json();
}

TEST(Records, SecretSources) {
    // generate: true and generate: {} both decode to a default GenerateSource. In C the unknown
    // key x inside generate is dropped and only length 48 is kept.
    auto spec = decode_secret_spec(
        yaml("type: K8sSecret\ndata:\n  A: {generate: true}\n  B: {generate: {}}\n  C: {generate: {length: 48, x: 1}}\n"
             "  D: {generate: {length: 0}}\n  E: {fromEnv: ' VAR '}\n  F: {fromFile: key.pem}\n"));
    ASSERT_TRUE(spec.ok()) << spec.error().message;
    // data is optional, and it is present here because the text gives it.
    const auto& data = *spec->data;
    EXPECT_EQ(data.at("A"), SourceFields(GenerateSource{}));
    EXPECT_EQ(data.at("B"), SourceFields(GenerateSource{}));
    EXPECT_EQ(data.at("C"), SourceFields(GenerateSource{48}));
    EXPECT_EQ(data.at("D"), SourceFields(GenerateSource{0}));
    // fromEnv keeps its surrounding blanks here. Only a blank-only name is refused, as in the
    // blank_env row.
    EXPECT_EQ(data.at("E"), SourceFields(FromEnvSource{" VAR "}));
    EXPECT_EQ(data.at("F"), SourceFields(FromFileSource{"key.pem"}));
}

TEST(Records, BindingForms) {
    // The first binding uses the bare forms: a secret name, the env word all, and one values entry
    // of each reference form. The second uses a scoped secret, an env map and an explicit null
    // plaintextInHelm.
    auto spec =
        decode_target_spec(yaml("cluster: c\nsecrets:\n"
                                "- {secret: a, env: all, values: {w: secretName, k: {key: x}, e: {env: {A: b}}, m: "
                                "{mount: /m}, v: {value: y}}}\n"
                                "- {secret: {name: b, facet: web}, env: {VAR: key}, plaintextInHelm: null}\n"));
    ASSERT_TRUE(spec.ok()) << spec.error().message;
    const auto& first = spec->secrets->at(0);
    // A bare secret name decodes to the std::string alternative, so std::get throws
    // std::bad_variant_access if it came out as ScopedSecretRef.
    EXPECT_EQ(std::get<std::string>(first.secret), "a");
    EXPECT_EQ(std::get<std::string>(*first.env), "all");
    const auto& values = *first.values;
    EXPECT_EQ(std::get<std::string>(values.at("w")), "secretName");
    EXPECT_EQ(std::get<KeyRefSpec>(values.at("k")).key, "x");
    EXPECT_EQ(std::get<EnvRefSpec>(values.at("e")).env, (TextMap{{"A", "b"}}));
    EXPECT_EQ(std::get<MountRefSpec>(values.at("m")).mount, "/m");
    EXPECT_EQ(std::get<PlainRefSpec>(values.at("v")).value, "y");
    const auto& second = spec->secrets->at(1);
    // A secret map with name and facet decodes to ScopedSecretRef.
    EXPECT_EQ(std::get<ScopedSecretRef>(second.secret).facet, "web");
    EXPECT_EQ(std::get<TextMap>(*second.env), (TextMap{{"VAR", "key"}}));
    // An explicit null plaintextInHelm decodes the same as leaving the key out.
    EXPECT_FALSE(second.plaintext_in_helm.has_value());
}

TEST(Records, GivenEmptyDiffersFromAbsent) {
    // An empty images list stays present and empty, unlike apps, which is absent. The rules test
    // on presence, so for example apps: [] is refused on a Docker facet.
    auto facet = decode_facet_spec(yaml("type: Docker\nimages: []\n"));
    ASSERT_TRUE(facet.ok());
    ASSERT_TRUE(facet->images.has_value());
    EXPECT_TRUE(facet->images->empty());
    EXPECT_FALSE(facet->apps.has_value());

    // The list form [blog] fills the first WordPressSpec field, subdomain, and leaves username
    // absent.
    auto wordpress = decode_facet_spec(yaml("type: WordPress\nwordpress: [blog]\n"));
    ASSERT_TRUE(wordpress.ok());
    EXPECT_EQ(wordpress->wordpress->subdomain, "blog");
    EXPECT_FALSE(wordpress->wordpress->username.has_value());
}

TEST(Records, MetadataKeepsReadOnlyMembers) {
    // uid, id and scope are kept as raw JSON whatever their type, so a number, a string and a map
    // all come back unchanged.
    auto metadata = decode_metadata(yaml("name: web\nuid: 5\nid: 'x'\nscope: {a: [1]}\n"));
    ASSERT_TRUE(metadata.ok());
    EXPECT_EQ(*metadata->uid, json(5));
    EXPECT_EQ(*metadata->id, json("x"));
    EXPECT_EQ(*metadata->scope, json::parse(R"({"a":[1]})"));
}

TEST(Records, PathText) {
    // An empty path is written as ".", and a path that starts with an index has no leading dot.
    // Each element is {is index, key, index}. Keys are joined with dots and indices are put in
    // brackets. A key containing a dot is written as it is, so image.tag reads like two keys.
    EXPECT_EQ(decode_path_text({}), ".");
    EXPECT_EQ(decode_path_text({{true, "", 0}}), "[0]");
    EXPECT_EQ(decode_path_text({{false, "secrets", 0}, {true, "", 1}, {false, "values", 0}, {false, "image.tag", 0}}),
              "secrets[1].values.image.tag");
}

}  // namespace
}  // namespace pelox
