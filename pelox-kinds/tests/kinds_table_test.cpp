/*
 * Checks the fixed table of kind rows: their count and order, and the kind infos behind them. It
 * also covers finding a row by a user word, the type filters and group words, the six cells each
 * row gives for api-resources, and the rules for columns.
 */
#include "kinds_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelox {
namespace {

TEST(KindsTable, HasSixteenRowsOverEightKinds) {
    const auto& rows = kind_rows();
    ASSERT_EQ(rows.size(), 16u);
    // The rows must come in exactly this order, and group lookups return rows in the same order.
    const std::vector<std::string> plurals{"environments", "contracts", "vms",         "k8s",    "vpns",      "pvs",
                                           "smarthosts",   "facets",    "docker",      "wp",     "sveltekit", "targets",
                                           "builds",       "releases",  "deployments", "secrets"};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].plural, plurals[i]);
    ASSERT_EQ(kind_infos().size(), 8u);
    for (std::size_t i = 0; i < kind_infos().size(); ++i) {
        // Each kind info sits at the index equal to its KindId value, so position and id agree.
        EXPECT_EQ(static_cast<std::size_t>(kind_infos()[i].id), i);
    }
    EXPECT_EQ(kind_info(KindId::Environment).api_version, "iam.nortavel.dev/v1alpha1");
    EXPECT_EQ(kind_info(KindId::Contract).api_version, "infra.nortavel.dev/v1alpha1");
    EXPECT_EQ(kind_info(KindId::Target).api_version, "apps.nortavel.dev/v1alpha1");
    EXPECT_EQ(kind_info(KindId::Secret).api_version, "vault.nortavel.dev/v1alpha1");
    // Builds are action records and targets are not.
    EXPECT_TRUE(kind_info(KindId::Build).action_record);
    EXPECT_FALSE(kind_info(KindId::Target).action_record);
}

TEST(KindsTable, FindsRowsByWord) {
    struct Case {
        const char* word;
        const char* plural;  // nullptr: no row
    };
    // Words match ASCII letters without regard to case, and singulars, plurals and short aliases
    // such as "ct", "tgt" and "sh" all work. Group words such as "all" are not rows. Surrounding
    // spaces are not trimmed, and a non-ASCII capital letter is not folded.
    const Case cases[] = {
        {"VMS", "vms"},
        {"Vm", "vms"},
        {"vm", "vms"},
        {"CLUSTER", "k8s"},
        {"deploy", "deployments"},
        {"wordpress", "wp"},
        {"dockers", "docker"},
        {"Contract", "contracts"},
        {"contract", "contracts"},
        {"ct", "contracts"},
        {"env", "environments"},
        {"Environment", "environments"},
        {"secret", "secrets"},
        {"tgt", "targets"},
        {"rel", "releases"},
        {"sh", "smarthosts"},
        {"all", nullptr},
        {"apps", nullptr},
        {"infra", nullptr},
        {" vm", nullptr},
        {"vm ", nullptr},
        {"", nullptr},
        {"V\xC3\x8D"
         "M",
         nullptr},  // non-ASCII capital is not folded
        {"VM\xC3\x9C", nullptr},
    };
    for (const auto& c : cases) {
        const KindRow* row = find_kind_row(c.word);
        if (c.plural == nullptr) {
            EXPECT_EQ(row, nullptr) << c.word;
        } else {
            ASSERT_NE(row, nullptr) << c.word;
            EXPECT_EQ(row->plural, c.plural) << c.word;
        }
    }
}

TEST(KindsTable, TypeFilters) {
    using V = std::vector<std::string>;
    // Each filter lists the upper-case type words a parent row covers; a subtype row like pvs
    // covers only its own type.
    EXPECT_EQ(kind_row_type_filter(*find_kind_row("facets")), (V{"DOCKER", "WP", "SVELTEKIT"}));
    EXPECT_EQ(kind_row_type_filter(*find_kind_row("contracts")), (V{"VM", "K8S", "VPN", "PV", "SMART"}));
    EXPECT_EQ(kind_row_type_filter(*find_kind_row("pvs")), (V{"PV"}));
}

TEST(KindsTable, GroupWords) {
    auto plurals = [](std::string_view word) {
        std::vector<std::string> out;
        for (const KindRow* row : kind_rows_of_group(word)) out.push_back(row->plural);
        return out;
    };
    using V = std::vector<std::string>;
    // Group words match exactly. "all" gives only the two parent rows, and "infra" and "apps" give
    // their rows in table order. "ALL" and a row word like "vms" give nothing.
    EXPECT_EQ(plurals("all"), (V{"contracts", "facets"}));
    EXPECT_EQ(plurals("infra"), (V{"contracts"}));
    EXPECT_EQ(plurals("apps"), (V{"facets", "targets", "builds", "releases", "deployments"}));
    EXPECT_EQ(plurals("ALL"), V{});
    EXPECT_EQ(plurals("vms"), V{});
}

TEST(KindsTable, ApiResourcesCells) {
    using V = std::vector<std::string>;
    // The six cells are the plural, short names, apiVersion, kind, scopes and verbs. Secrets have
    // no short names, so the second cell is empty.
    EXPECT_EQ(api_resources_cells(*find_kind_row("secrets")),
              (V{"secrets", "", "vault.nortavel.dev/v1alpha1", "Secret", "account,environment,facet",
                 "get,describe,create,rotate,delete,audit,apply"}));
    EXPECT_EQ(api_resources_cells(*find_kind_row("environments"))[1], "env,envs");
    // Subtype rows show their parent kind with the type word in brackets.
    EXPECT_EQ(api_resources_cells(*find_kind_row("vms"))[3], "Contract (VM)");
    EXPECT_EQ(api_resources_cells(*find_kind_row("builds"))[4], "facet");
}

TEST(KindsTable, Columns) {
    const KindRow& facets = *find_kind_row("facets");
    ASSERT_EQ(facets.columns.size(), 8u);
    EXPECT_EQ(facets.columns[7].header, "IMAGES/APPS");
    // A '|' joins two paths into one column.
    EXPECT_EQ(facets.columns[7].path, "spec.images|spec.apps");
    EXPECT_EQ(facets.columns[7].format, ColumnFormat::Names);
    EXPECT_TRUE(facets.columns[7].wide_only);
    const KindRow& builds = *find_kind_row("builds");
    const KindColumn& duration = builds.columns[5];
    EXPECT_EQ(duration.format, ColumnFormat::Elapsed);
    EXPECT_EQ(duration.end_path, "status.completionTime");
    for (const KindRow& row : kind_rows()) {
        for (const KindColumn& c : row.columns) {
            // Across every row, a column has an end path exactly when its format is Elapsed.
            EXPECT_EQ(c.end_path.has_value(), c.format == ColumnFormat::Elapsed) << c.header;
        }
    }
}

}  // namespace
}  // namespace pelox
