/*
 * Runs YAML manifest text through read_error, read_ok and read_manifest and compares the exact
 * message or result. A table of ErrorRow cases covers the outer shape of a document: required
 * apiVersion and kind, refused kinds, metadata and spec type errors, empty input, objects given
 * twice and YAML syntax errors. Further tests cover how long keys and values are cut in messages,
 * the order objects come back in, object keys, label and annotation warnings, and the base
 * directory that each object takes from its source.
 */
#include <gtest/gtest.h>

#include "manifest_reader.hpp"
#include "manifest_test_util.hpp"
#include "text_utf8.hpp"

namespace pelox {
namespace {

using testing::ErrorRow;
using testing::kEnvHead;
using testing::kFacetHead;
using testing::kSecretHead;
using testing::kTargetHead;
using testing::P;
using testing::read_error;
using testing::read_ok;

// Metadata and spec may also be written as a list in field order. The rows show that an empty
// metadata list is refused by its length against 10 elements, and that an element's error path is
// glued to its index, as metadata[0]. An Environment without spec is accepted, but spec: null is a
// type error.
class OuterShape : public ::testing::TestWithParam<ErrorRow> {};

// read_error returns the message from reading the row's text. The rows expect an empty message for
// texts that read cleanly, such as status_ignored, where a status block of any shape is skipped.
TEST_P(OuterShape, Message) { EXPECT_EQ(read_error(GetParam().text), GetParam().error); }

// Ordering rules the rows show: a missing kind is reported before an unknown top-level key.
// Unknown keys are reported in byte order, so `Zebra` is named before `zebra`. Kind is
// case-sensitive, and Build, Release and Deployment are refused with the command to use instead.
// Null documents yield no object but still count, so the Facet after two nulls is document 3. The
// same kind and name twice fails, while the same name under another kind is accepted. A YAML
// syntax error in a later document wins over a rule failure in an earlier one.
INSTANTIATE_TEST_SUITE_P(
    Reader, OuterShape,
    ::testing::Values(
        ErrorRow{"list_document", "- a\n- b\n", P + ": expected an object with apiVersion, kind, metadata and spec"},
        ErrorRow{"text_document", "hello\n", P + ": expected an object with apiVersion, kind, metadata and spec"},
        ErrorRow{"missing_api_version", "kind: Facet\nmetadata: {name: web}\n", P + ": apiVersion is required"},
        ErrorRow{"numeric_api_version", "apiVersion: 1\nkind: Facet\n", P + ": apiVersion is required"},
        ErrorRow{"missing_kind_beats_unknown_key", "apiVersion: x\nextra: 1\n", P + ": kind is required"},
        ErrorRow{"unknown_top_level_key_byte_order", kFacetHead + "spec: {type: Docker}\nzebra: 1\nZebra: 2\n",
                 P + ": unknown field `Zebra`, expected apiVersion, kind, metadata or spec"},
        ErrorRow{"status_ignored", kFacetHead + "spec: {type: Docker}\nstatus: {phase: [1, 2]}\n", ""},
        ErrorRow{"lower_case_kind", "apiVersion: apps.nortavel.dev/v1alpha1\nkind: facet\nmetadata: {name: web}\n",
                 P + ": unknown kind `facet`: apply manages Environment, Facet, Secret and Target"},
        ErrorRow{"build_refused", "apiVersion: x\nkind: Build\n",
                 P + ": a Build is a record of an action and is not applied; use `pelox build`"},
        ErrorRow{"release_refused", "apiVersion: x\nkind: Release\n",
                 P + ": a Release is a record of an action and is not applied; use `pelox release`"},
        ErrorRow{"deployment_refused", "apiVersion: x\nkind: Deployment\n",
                 P + ": a Deployment is a record of an action and is not applied; use `pelox deploy`"},
        ErrorRow{"contract_refused", "apiVersion: whatever\nkind: Contract\n",
                 P + ": contracts are billable and created in the portal; apply manages Environment, Facet and Target"},
        ErrorRow{"api_version_mismatch",
                 "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: a, facet: web}\n",
                 P + ": apiVersion of a Target must be apps.nortavel.dev/v1alpha1, not vault.nortavel.dev/v1alpha1"},
        ErrorRow{"metadata_absent", "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nspec: {type: Docker}\n",
                 P + ": metadata: invalid type: null, expected struct Metadata"},
        ErrorRow{"metadata_text", "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: web\n",
                 P + ": metadata: invalid type: string \"web\", expected struct Metadata"},
        ErrorRow{"metadata_list_form_short", "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: []\n",
                 P + ": metadata: invalid length 0, expected struct Metadata with 10 elements"},
        ErrorRow{"metadata_list_form_position_glued",
                 "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: [7]\n",
                 P + ": metadata[0]: invalid type: integer `7`, expected a string"},
        ErrorRow{"empty_name", "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: '  '}\n",
                 P + ": metadata.name must not be empty"},
        ErrorRow{"environment_on_facet",
                 "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: web, environment: dev}\n"
                 "spec: {type: Docker}\n",
                 P + ": metadata.environment is for secrets; contracts list their environments in the portal"},
        ErrorRow{"environment_on_environment",
                 "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: a, environment: dev}\n",
                 P + ": metadata.environment is for secrets; contracts list their environments in the portal"},
        ErrorRow{"facet_on_environment_accepted",
                 "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: a, facet: web}\n", ""},
        ErrorRow{"environment_without_spec", kEnvHead, ""},
        ErrorRow{"explicit_null_spec", kEnvHead + "spec: null\n",
                 P + ": spec: invalid type: null, expected struct EnvironmentSpec"},
        ErrorRow{"spec_as_text", kFacetHead + "spec: Docker\n",
                 P + ": spec: invalid type: string \"Docker\", expected struct FacetSpec"},
        ErrorRow{"empty_input", "", "m.yaml: no objects"},
        ErrorRow{"comments_only", "# nothing here\n", "m.yaml: no objects"},
        ErrorRow{"separators_only", "---\n---\n...\n", "m.yaml: no objects"},
        ErrorRow{"null_documents_only", "~\n---\nnull\n", "m.yaml: no objects"},
        ErrorRow{"null_documents_counted", "~\n---\nnull\n---\n" + kFacetHead + "spec: {type: docker}\n",
                 "m.yaml, document 3: a facet's type is Docker, SvelteKit or WordPress, not docker"},
        ErrorRow{"same_facet_twice",
                 kFacetHead + "spec: {type: Docker}\n---\n" + kFacetHead + "spec: {type: Docker, version: 1.0.0}\n",
                 "m.yaml: Facet/web appears twice"},
        ErrorRow{"same_name_other_kind",
                 kFacetHead + "spec: {type: Docker}\n---\n"
                              "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\n"
                              "metadata: {name: web}\n",
                 ""},
        ErrorRow{"secret_twice_in_scope",
                 "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\nmetadata: {name: s, environment: dev}\n"
                 "spec: {type: Token, value: {generate: true}}\n---\n"
                 "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\nmetadata: {name: s, environment: dev}\n"
                 "spec: {type: Password, value: {fromEnv: X}}\n",
                 "m.yaml: Secret/env:dev/s appears twice"},
        ErrorRow{"syntax_error_wins", kFacetHead + "spec: {type: docker}\n---\nkey: [unclosed\n",
                 "m.yaml: line 7, column 1: flow sequence without a closing bracket"}),
    [](const auto& info) { return std::string(info.param.name); });

// A message quotes an excerpt of a long key or value, however often it names it.
TEST(Reader, LongKeysAndValuesAreQuotedCut) {
    // At 100,000 characters the text is far longer than kExcerptLength, so every placement below
    // must cut it.
    const std::string huge(100'000, 'x');
    // This is the expected excerpt: the first kExcerptLength characters followed by a single "…".
    const std::string cut = std::string(kExcerptLength, 'x') + "…";
    struct Row {
        const char* name;
        std::string text;
        std::string error;
    };
    // Some rows quote the huge text twice. spec_key_in_path_and_message cuts it both in the path
    // spec.<key> and in the backticks. repeated_key is caught while parsing YAML, so its message
    // gives line and column without a document number. object_named_twice excerpts the whole key,
    // "Environment/" plus the name, so the kind prefix counts toward the cut length.
    const Row rows[] = {
        {"top_level_key", kEnvHead + huge + ": 1\n",
         P + ": unknown field `" + cut + "`, expected apiVersion, kind, metadata or spec"},
        {"spec_key_in_path_and_message", kEnvHead + "spec: {" + huge + ": 1}\n",
         P + ": spec." + cut + ": unknown field `" + cut + "`, expected `vlan`"},
        {"value_of_a_wrong_type", kEnvHead + "spec: " + huge + "\n",
         P + ": spec: invalid type: string \"" + cut + "\", expected struct EnvironmentSpec"},
        {"repeated_key", huge + ": 1\n" + huge + ": 2\n",
         "m.yaml: line 2, column 1: duplicate key `" + cut + "` in a mapping"},
        {"kind", "apiVersion: x\nkind: " + huge + "\n",
         P + ": unknown kind `" + cut + "`: apply manages Environment, Facet, Secret and Target"},
        {"value_a_rule_refuses", kFacetHead + "spec: {type: Docker, version: " + huge + "}\n",
         P + ": spec.version must be major.minor.patch, not '" + cut + "'"},
        {"object_named_twice",
         "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: " + huge + "}\n---\n" +
             "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: " + huge + "}\n",
         "m.yaml: " + text_excerpt("Environment/" + huge) + " appears twice"},
    };
    // The row name is streamed after the check, so a failure shows which placement broke.
    for (const auto& row : rows) EXPECT_EQ(read_error(row.text), row.error) << row.name;
}

TEST(Reader, ObjectsComeInApplyOrder) {
    // The documents are given as Target, Secret, Facet b, Environment, Facet web. They come back
    // grouped by kind (Environment, Facet, Secret, Target) and, within Facet, by name, b before
    // web.
    const auto parsed = read_ok(kTargetHead + "spec: {cluster: c1}\n---\n" + kSecretHead +
                                "spec: {type: Token, value: {generate: true}}\n---\n" +
                                "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: b}\n"
                                "spec: {type: Docker}\n---\n" +
                                kEnvHead + "---\n" + kFacetHead + "spec: {type: Docker}\n");
    std::vector<std::string> keys;
    for (const auto& object : parsed.objects) keys.push_back(manifest_object_key(object));
    EXPECT_EQ(keys, (std::vector<std::string>{"Environment/dev", "Facet/b", "Facet/web", "Secret/account/db",
                                              "Target/web/prod"}));
    // Manifests without labels or annotations produce no warnings.
    EXPECT_TRUE(parsed.warnings.empty());
}

TEST(Reader, ObjectKeys) {
    // Both facet and environment are set here, and the key uses the environment scope, env:dev.
    ManifestObject object{"db", std::string("web"), std::string("dev"), SecretSpec{}, std::nullopt};
    EXPECT_EQ(manifest_object_key(object), "Secret/env:dev/db");
    // With only the facet left, the scope part becomes facet:web.
    object.environment.reset();
    EXPECT_EQ(manifest_object_key(object), "Secret/facet:web/db");
    // A Target key puts its facet between kind and name. With no facet, that slot is written as
    // "?".
    object.spec = TargetSpec{};
    object.facet.reset();
    EXPECT_EQ(manifest_object_key(object), "Target/?/db");
    // An Environment key keeps the name exactly as given, leading blank included.
    object.spec = EnvironmentSpec{};
    object.name = " dev";
    EXPECT_EQ(manifest_object_key(object), "Environment/ dev");
}

// The quoted ' dev' is not trimmed, so it and dev are two distinct Environments rather than one
// given twice. Compare the empty_name row, where a name of blanks only counts as empty.
TEST(Reader, NameKeepsItsBlanks) {
    const auto parsed =
        read_ok("apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: ' dev'}\n---\n" + kEnvHead);
    ASSERT_EQ(parsed.objects.size(), 2u);
    EXPECT_EQ(parsed.objects[0].name, " dev");
    EXPECT_EQ(parsed.objects[1].name, "dev");
}

TEST(Reader, LabelsAndAnnotationsWarnOncePerObject) {
    // Web warns because of its annotations {a: b} even though its labels are empty, dev's null
    // labels give nothing, and qa warns for its one label. Each of these objects yields at most
    // one message.
    const auto parsed = read_ok(
        "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: web, labels: {}, annotations: {a: b}}\n"
        "spec: {type: Docker}\n---\n"
        "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: dev, labels: null}\n---\n"
        "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: qa, labels: {tier: x}}\n");
    EXPECT_EQ(parsed.warnings,
              (std::vector<std::string>{"Facet/web: labels and annotations are ignored until the portal can store them",
                                        "Environment/qa: labels and annotations are ignored until the portal can "
                                        "store them"}));
}

TEST(Reader, MetadataFieldsAreKept) {
    // Extra metadata keys such as uid, id, scope and creationTimestamp are accepted whatever their
    // YAML type. Facet is read while environment stays unset.
    const auto parsed = read_ok(
        "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\n"
        "metadata: {name: db, facet: web, uid: 5, id: 'x', scope: {a: [1]}, creationTimestamp: 2024-01-01}\n"
        "spec: {type: Token, value: {generate: true}}\n");
    ASSERT_EQ(parsed.objects.size(), 1u);
    EXPECT_EQ(parsed.objects[0].facet, "web");
    EXPECT_FALSE(parsed.objects[0].environment.has_value());
}

// Standard input gives no base directory (std::nullopt). A file gives its parent path, which is
// empty for a bare file name. A leading "<" in a file name does not make it count as standard
// input.
TEST(Reader, BaseDirectoryComesFromTheSource) {
    const std::string text = kEnvHead;
    struct Row {
        ManifestSource source;
        std::optional<std::filesystem::path> base_dir;
    };
    const Row rows[] = {
        {manifest_source_from_stdin(text), std::nullopt},
        {manifest_source_from_file("nortavel.yaml", text), std::filesystem::path()},
        {manifest_source_from_file("deploy/app.yaml", text), std::filesystem::path("deploy")},
        // A real file whose name begins with "<" still has its directory.
        {manifest_source_from_file("<odd>/app.yaml", text), std::filesystem::path("<odd>")},
        {manifest_source_from_file("<odd>.yaml", text), std::filesystem::path()},
    };
    for (const auto& row : rows) {
        auto parsed = read_manifest(row.source);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        // The base directory is carried on each object, here the single Environment read from
        // kEnvHead.
        EXPECT_EQ(parsed->objects.at(0).base_dir, row.base_dir) << row.source.label;
    }
    // Standard input is labelled "<stdin>", and a file is labelled with its path unchanged.
    EXPECT_EQ(manifest_source_from_stdin(text).label, "<stdin>");
    EXPECT_EQ(manifest_source_from_file("deploy/app.yaml", text).label, "deploy/app.yaml");
}

TEST(Reader, MessagesNameTheLabelAndDocument) {
    // The label given in the source starts the message, followed by the document number counted
    // from 1. The list in document 2 is refused after the Environment in document 1 reads cleanly.
    auto parsed = read_manifest(ManifestSource{"deploy/app.yaml", kEnvHead + "---\n- x\n", std::nullopt});
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(),
              "deploy/app.yaml, document 2: expected an object with apiVersion, kind, metadata and spec");
}

}  // namespace
}  // namespace pelox
