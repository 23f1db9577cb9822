/*
 * Checks, case by case, that convert_secret turns a flat secret record into a Secret manifest with
 * metadata, spec and status parts, and that binding_to_manifest turns a secret binding into its
 * manifest form. Each case pairs a label, an input record and the expected output, and
 * expect_conversions runs the converter on each input. Together the cases fix how scope words,
 * enum words, ids, times and empty or wrongly typed members are mapped or left out.
 */
#include "convert_secrets.hpp"

#include <gtest/gtest.h>

#include "convert_fixture.hpp"

namespace pelox {
namespace {

using testing::ConvertCase;
using testing::expect_conversions;

// Splices the apiVersion and kind pair into every expected Secret, so each case lists only its
// metadata, spec and status.
#define VAULT R"("apiVersion": "vault.nortavel.dev/v1alpha1", "kind": "Secret")"

TEST(ConvertSecret, Records) {
    // In the first case the name is trimmed, the text id "31" becomes the number 31, and
    // contractName is ignored under environment scope. Capital enum words become mixed case
    // ("K8S_SECRET" gives "K8sSecret"), a rotation of "30" becomes "30d", and a binding with no
    // facet gets "?" before the slash. The createdAt milliseconds 1709283900000 and the
    // lastAccessed text "1709283900499" give the same timestamp, so the sub-second part is
    // dropped. Later cases keep an empty versions array but drop an empty boundTo, pass unknown or
    // lower-case words through, and drop numbers where text is expected.
    const ConvertCase cases[] = {
        {"environment secret with every member",
         R"({"id": "31", "name": " db ", "scope": "ENVIRONMENT", "environmentSlug": "prod",
             "contractName": "ignored", "createdAt": 1709283900000,
             "type": "K8S_SECRET", "format": "KEY_VALUE", "revealPolicy": "SHOW_ONCE", "rotationPolicy": "30",
             "currentVersion": 3, "keys": ["password", "user"], "rotationState": "DUE",
             "rotationDueAt": "2024-03-31T09:05:00Z", "source": "SYSTEM", "createdBy": "ann",
             "lastAccessed": "1709283900499",
             "versions": [{"version": 1, "disabled": true, "createdAt": 0},
                          {"version": 2, "disabled": false}, {"version": 3}],
             "boundTo": [{"facet": "shop", "target": "prod", "name": "db", "state": "ok",
                          "deployedVersion": 2, "release": "1.4.0"}, {"target": "dev"}]})",
         "{" VAULT R"(, "metadata": {"name": "db", "id": 31, "scope": "env:prod", "environment": "prod",
             "creationTimestamp": "2024-03-01T09:05:00Z"},
             "spec": {"type": "K8sSecret", "format": "KeyValue", "revealPolicy": "ShowOnce", "rotation": "30d"},
             "status": {"version": 3, "keys": ["password", "user"], "rotation": "due",
               "rotationDueAt": "2024-03-31T09:05:00Z", "source": "System", "createdBy": "ann",
               "lastAccessed": "2024-03-01T09:05:00Z",
               "versions": [{"version": 1, "state": "disabled", "created": "1970-01-01T00:00:00Z"},
                            {"version": 2, "state": "active"}, {"version": 3, "state": "active"}],
               "boundTo": [{"target": "shop/prod", "name": "db", "state": "ok", "deployedVersion": 2,
                            "release": "1.4.0"}, {"target": "?/dev"}]}})"},
        {"environment scope without a slug",
         R"({"scope": "ENVIRONMENT", "rotationPolicy": "MANUAL", "versions": [], "boundTo": []})",
         "{" VAULT R"(, "metadata": {"scope": "env:?"}, "spec": {"rotation": "manual"},
             "status": {"versions": []}})"},
        {"facet scope, unknown words stay",
         R"({"scope": "CONTRACT", "contractName": " shop", "type": "OTHER", "format": "key_value",
             "rotationPolicy": "", "source": "ROBOT", "rotationState": 4, "revealPolicy": 1})",
         "{" VAULT R"(, "metadata": {"scope": "facet: shop", "facet": "shop"},
             "spec": {"type": "OTHER", "format": "key_value", "rotation": "none"},
             "status": {"source": "ROBOT"}})"},
        {"account scope and mixed-case words", R"({"scope": "CLIENT", "environmentSlug": "prod"})",
         "{" VAULT R"(, "metadata": {"scope": "account"}, "spec": {}})"},
        {"scope not all capitals", R"({"scope": "Client"})",
         "{" VAULT R"(, "metadata": {"scope": "client"}, "spec": {}})"},
        {"no scope, rotation number is no text", R"({"rotationPolicy": 30, "versions": {}})",
         "{" VAULT R"(, "metadata": {}, "spec": {}})"},
    };
    expect_conversions(cases, convert_secret);
}

TEST(ConvertSecret, BindingsInManifestForm) {
    // The binding's own name is kept only when it differs from the secret name. False, empty or
    // wrongly typed members and the state are left out, and the mount is trimmed. A missing secret
    // name becomes "?", and no scope at all is treated like account scope.
    const ConvertCase cases[] = {
        {"environment binding with a name of its own",
         R"({"secretName": "db", "secretScope": "ENVIRONMENT", "environmentSlug": "prod", "name": "db-main",
             "env": {"PGPASSWORD": "password"}, "mount": " /etc/db ",
             "values": {"db.password": {"value": "password"}}, "plaintextInHelm": true, "state": "ok"})",
         R"({"secret": {"name": "db", "environment": "prod"}, "name": "db-main",
             "env": {"PGPASSWORD": "password"}, "mount": "/etc/db",
             "values": {"db.password": {"value": "password"}}, "plaintextInHelm": true})"},
        {"facet binding without a facet name",
         R"({"secretName": "db", "secretScope": "CONTRACT", "name": "db", "values": {}, "plaintextInHelm": false})",
         R"({"secret": {"name": "db", "facet": null}})"},
        {"environment binding without a slug", R"({"secretName": "db", "secretScope": "ENVIRONMENT", "values": [1]})",
         R"({"secret": {"name": "db", "environment": null}})"},
        {"account binding without a secret name",
         R"({"name": "?", "secretScope": "CLIENT", "env": null, "plaintextInHelm": "true"})",
         R"({"secret": {"name": "?", "account": true}})"},
        {"no scope at all, a name that differs from the missing secret name", R"({"name": "x"})",
         R"({"secret": {"name": "?", "account": true}, "name": "x"})"},
    };
    expect_conversions(cases, binding_to_manifest);
}

}  // namespace
}  // namespace pelox
