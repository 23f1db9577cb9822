#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "yaml_library_faults.hpp"
#include "yaml_library_memory.hpp"
#include "yaml_to_json.hpp"

// What the YAML library calls instead of the C library's allocation functions.
extern "C" {
void* pelox_fyaml_malloc(std::size_t size);
void* pelox_fyaml_calloc(std::size_t count, std::size_t size);
void* pelox_fyaml_realloc(void* data, std::size_t size);
void pelox_fyaml_free(void* data);
char* pelox_fyaml_strdup(const char* text);
int pelox_fyaml_asprintf_chk(char** out, int flag, const char* format, ...);
}

namespace pelox {
namespace {

constexpr std::size_t kHeader = YamlLibraryMemory::kHeaderBytes;

TEST(YamlLibraryMemory, CountsWhatIsHeldAndFreesWhatIsLeft) {
    void* outside = pelox_fyaml_malloc(10);  // belongs to no count
    {
        YamlLibraryMemory memory(1000);
        auto* bytes = static_cast<unsigned char*>(pelox_fyaml_calloc(4, 25));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[99], 0);
        EXPECT_EQ(memory.held(), kHeader + 100);
        std::memset(bytes, 'x', 100);
        bytes = static_cast<unsigned char*>(pelox_fyaml_realloc(bytes, 300));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[99], 'x');
        EXPECT_EQ(memory.held(), kHeader + 300);

        char* text = nullptr;
        EXPECT_EQ(pelox_fyaml_asprintf_chk(&text, 2, "%s-%d", "line", 42), 7);
        EXPECT_STREQ(text, "line-42");
        char* copy = pelox_fyaml_strdup(text);
        EXPECT_STREQ(copy, "line-42");
        EXPECT_EQ(memory.held(), 3 * kHeader + 300 + 8 + 8);
        pelox_fyaml_free(text);
        pelox_fyaml_free(copy);
        pelox_fyaml_free(pelox_fyaml_realloc(outside, 20));  // moves, and stays outside the count
        outside = nullptr;
        EXPECT_EQ(memory.held(), kHeader + 300);
        EXPECT_EQ(memory.peak(), 3 * kHeader + 300 + 8 + 8);

        // Before the cap is enforced, nothing fails; after, what would pass it does.
        void* big = pelox_fyaml_malloc(2000);
        EXPECT_NE(big, nullptr);
        pelox_fyaml_free(big);
        memory.enforce_cap();
        EXPECT_EQ(pelox_fyaml_malloc(1000 - memory.held() - kHeader + 1), nullptr);
        EXPECT_TRUE(memory.refused());
        EXPECT_EQ(pelox_fyaml_realloc(bytes, 1000), nullptr);
        EXPECT_EQ(bytes[99], 'x');  // the block stays as it was
        EXPECT_EQ(pelox_fyaml_calloc(std::size_t{1} << 62, 8), nullptr);
        void* fits = pelox_fyaml_malloc(1000 - memory.held() - kHeader);
        EXPECT_NE(fits, nullptr);
        EXPECT_EQ(memory.held(), 1000u);
        // `bytes` and `fits` are left to the count to free.
    }
    EXPECT_EQ(outside, nullptr);
}

// Large texts read with allocations of the library failing at random: each
// read is refused for the library's memory, unless the text's own fault came
// first, and none crashes or leaks.
TEST(YamlLibraryMemory, LargeTextsSurviveFailedAllocations) {
    std::string manifest;
    for (int i = 0; i < 1'000; ++i) {
        manifest += fmt::format("---\nkind: Target\nname: t{}\nspec: {{labels: [a, b], note: \"x{}\\n\"}}\n", i, i);
    }
    std::string held_list = "- &a [\n";
    for (int i = 0; i < 5'000; ++i) held_list += "  x,\n";
    held_list += "  ]\n";
    std::string block_scalar = "a: |\n";
    for (int i = 0; i < 5'000; ++i) block_scalar += "  a line of text\n";
    const std::string texts[] = {manifest, held_list, block_scalar, std::string(20'000, '[') + "\n"};
    std::mt19937 random(7);
    for (const std::string& text : texts) {
        const auto [whole, allocations] = testing::read_counting_library_allocations(text);
        ASSERT_GT(allocations, 0u);
        for (int round = 0; round < 24; ++round) {
            // One allocation alone, or each from there on with a chance.
            const std::size_t first = std::uniform_int_distribution<std::size_t>(0, allocations - 1)(random);
            const unsigned one_in = round % 2 == 0 ? 0 : 1 + round % 7;
            const YamlLibraryAllocationFaults faults([&](std::size_t index) {
                if (index == first) return true;
                return one_in != 0 && index > first && random() % one_in == 0;
            });
            const auto read = yaml_stream_to_json(text);
            ASSERT_FALSE(read.ok()) << "allocation " << first << " failed unseen";
            if (!whole.ok() && read.error().message() == whole.error().message()) continue;
            EXPECT_TRUE(testing::refused_for_library_memory(read.error())) << read.error().message();
        }
    }
}

// A failed allocation makes the read the cap's refusal, but for a fault the
// library reported before it: here the read's last allocation fails, made as
// the library writes its message.
TEST(YamlLibraryMemory, AFaultTheLibraryReportedBeforeAFailedAllocationStands) {
    for (const std::string text : {"- \"a\\q\"\n", "a: [1, 2\n", "%FOO: error: x\n[1\n"}) {
        const auto [whole, allocations] = testing::read_counting_library_allocations(text);
        ASSERT_FALSE(whole.ok()) << text;
        const YamlLibraryAllocationFaults last_fails([&](std::size_t index) { return index + 1 == allocations; });
        const auto read = yaml_stream_to_json(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().message(), whole.error().message()) << text;
    }
}

}  // namespace
}  // namespace pelox
