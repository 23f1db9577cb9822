// Times the JSONPath evaluator on a List document of 10000 objects.
// Prints, per query, the time per item of the list (ns per node).
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "jsonpath.hpp"

namespace {

using nlohmann::json;

constexpr int kItems = 10000;

json list_document() {
    json items = json::array();
    for (int i = 0; i < kItems; ++i) {
        items.push_back({
            {"apiVersion", "apps.nortavel.dev/v1alpha1"},
            {"kind", "Facet"},
            {"metadata", {{"name", "facet-" + std::to_string(i)}, {"labels", {{"team", i % 7 == 0 ? "web" : "data"}}}}},
            {"spec", {{"replicas", i % 5}, {"image", "registry/app:" + std::to_string(i % 100)}}},
            {"status", {{"phase", i % 3 == 0 ? "Running" : "Pending"}}},
        });
    }
    return {{"apiVersion", "v1"}, {"kind", "List"}, {"items", std::move(items)}};
}

void bench(const json& doc, const char* query) {
    const auto parsed = pelox::jsonpath_parse(query);
    if (!parsed) {
        std::fprintf(stderr, "bad query %s: %s\n", query, parsed.error().c_str());
        return;
    }
    std::size_t selected = pelox::jsonpath_evaluate(*parsed, doc).size();  // warm-up
    int rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::duration::zero();
    while (rounds < 20 || elapsed < std::chrono::milliseconds(500)) {
        selected = pelox::jsonpath_evaluate(*parsed, doc).size();
        ++rounds;
        elapsed = std::chrono::steady_clock::now() - start;
    }
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
    std::printf("%-80s %6zu selected  %8.1f ns/node\n", query, selected, ns / rounds / kItems);
}

}  // namespace

int main() {
    const json doc = list_document();
    std::printf("%d items, times per item of the list\n", kItems);
    bench(doc, "$.items[?@.status.phase == 'Running']");
    bench(doc, "$.items[?@.status.phase == 'Running' && @.spec.replicas > 2].metadata.name");
    bench(doc, "$.items[?@.metadata.labels.team == 'web' || length(@.metadata.name) > 10]");
    bench(doc, "$.items[?match(@.spec.image, 'registry/app:1[0-9]')].metadata.name");
    bench(doc, "$.items[?search(@.metadata.name, '9$')].metadata.name");
    bench(doc, "$..phase");
    return 0;
}
