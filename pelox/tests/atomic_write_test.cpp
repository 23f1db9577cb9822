#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "session/atomic_write.hpp"

using namespace pelox;
using namespace pelox::testing;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(WriteFileAtomic, CreatesPrivateDirectoriesAndFile) {
    TempDir tmp;
    fs::path target = fs::path(tmp.path()) / "a" / "b" / "config.yaml";
    ASSERT_TRUE(write_file_atomic(target, std::string("one\0two", 7)).ok());
    EXPECT_EQ(read_file(target.string()), std::string("one\0two", 7));
    EXPECT_EQ(file_mode(target.string()), 0600u);
    EXPECT_EQ(file_mode(tmp.file("a")), 0700u);
    EXPECT_EQ(file_mode(tmp.file("a/b")), 0700u);
    EXPECT_EQ(names_in(tmp.file("a/b")), std::vector<std::string>{"config.yaml"});
}

TEST(WriteFileAtomic, ReplacesAnExistingFileAndItsMode) {
    TempDir tmp;
    std::string target = tmp.file("credentials");
    write_file(target, "old contents that are longer");
    ::chmod(target.c_str(), 0644);
    ASSERT_TRUE(write_file_atomic(target, "new").ok());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(file_mode(target), 0600u);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"credentials"});
}

TEST(WriteFileAtomic, FailureLeavesTargetAndNoTemporaryFile) {
    TempDir tmp;
    // The target is a non-empty directory: the final rename fails.
    fs::create_directories(tmp.file("config.yaml/inner"));
    auto result = write_file_atomic(tmp.file("config.yaml"), "text");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ConfigErrorKind::Write);
    EXPECT_EQ(result.error().subject, tmp.file("config.yaml"));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.yaml"});

    // A file where the directory should be.
    write_file(tmp.file("plain"), "x");
    auto nested = write_file_atomic(tmp.file("plain/config.yaml"), "text");
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error().subject, tmp.file("plain/config.yaml"));
    EXPECT_EQ(read_file(tmp.file("plain")), "x");
}

TEST(WriteFileAtomic, DirectoryThatTakesNoNewFileKeepsTheOldFile) {
    // The directory takes no temporary file beside a target whose name is
    // already near the limit; unlike missing write permission, root cannot
    // get past that either.
    TempDir tmp;
    const std::string target = tmp.file(std::string(240, 'c'));
    write_file(target, "old");
    auto result = write_file_atomic(target, "new");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ConfigErrorKind::Write);
    EXPECT_EQ(result.error().subject, target);
    EXPECT_NE(result.error().detail.find("File name too long"), std::string::npos) << result.error().detail;
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{std::string(240, 'c')});
}

TEST(ReadFileIfExists, Outcomes) {
    TempDir tmp;
    auto missing = read_file_if_exists(tmp.file("none"));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);

    write_file(tmp.file("text"), "héllo\n");
    auto text = read_file_if_exists(tmp.file("text"));
    ASSERT_TRUE(text.ok() && *text);
    EXPECT_EQ(**text, "héllo\n");

    write_file(tmp.file("binary"),
               "a\xff"
               "b");
    auto binary = read_file_if_exists(tmp.file("binary"));
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(binary.error().kind, ConfigErrorKind::Read);
    EXPECT_EQ(binary.error().subject, tmp.file("binary"));

    auto directory = read_file_if_exists(tmp.path());
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().kind, ConfigErrorKind::Read);
}

TEST(DeleteFileIfExists, GoneCountsAsDeleted) {
    TempDir tmp;
    write_file(tmp.file("f"), "x");
    EXPECT_TRUE(delete_file_if_exists(tmp.file("f")).ok());
    EXPECT_FALSE(exists(tmp.file("f")));
    EXPECT_TRUE(delete_file_if_exists(tmp.file("f")).ok());
}

TEST(FileUpdateLock, TakingItRemovesTheTemporaryFilesAKilledWriterLeft) {
    TempDir tmp;
    const std::string target = tmp.file("credentials");
    write_file(target, "tokens: {}\n");
    write_file(tmp.file("outside"), "kept");
    const std::vector<std::string> stale = {".credentials.tmp-0123456789abcdef", ".credentials.tmp-fedcba9876543210"};
    for (const std::string& name : stale) write_file(tmp.file(name), "tokens: {dev: nvpat_left}\n");
    // Names of other files, or not quite the pattern, and entries that are
    // not regular files: all stay.
    const std::vector<std::string> kept_files = {
        ".credentials.tmp-0123456789abcde",      ".credentials.tmp-0123456789abcdef0",
        ".credentials.tmp-0123456789ABCDEF",     ".credentials.tmp-0123456789abcdeg",
        ".config.yaml.tmp-0123456789abcdef",     "credentials.tmp-0123456789abcdef",
        ".credentials.lock.tmp-0123456789abcdef"};
    for (const std::string& name : kept_files) write_file(tmp.file(name), "x");
    fs::create_directory(tmp.file(".credentials.tmp-1111111111111111"));
    fs::create_symlink(tmp.file("outside"), tmp.file(".credentials.tmp-2222222222222222"));

    std::vector<std::string> expected = kept_files;
    expected.insert(expected.end(), {"credentials", "outside", ".credentials.tmp-1111111111111111",
                                     ".credentials.tmp-2222222222222222"});
    std::sort(expected.begin(), expected.end());
    {
        auto lock = lock_file_for_update(target);
        ASSERT_TRUE(lock.ok());
        std::vector<std::string> held = expected;
        held.push_back("credentials.lock");
        std::sort(held.begin(), held.end());
        EXPECT_EQ(names_in(tmp.path()), held);
    }
    EXPECT_EQ(names_in(tmp.path()), expected);
    EXPECT_EQ(read_file(target), "tokens: {}\n");
    EXPECT_EQ(read_file(tmp.file("outside")), "kept");
}

TEST(FileUpdateLock, RemovesOnlyTheTemporaryFilesOfItsOwnFile) {
    TempDir tmp;
    write_file(tmp.file(".credentials.tmp-0123456789abcdef"), "x");
    write_file(tmp.file(".config.yaml.tmp-0123456789abcdef"), "y");
    {
        auto lock = lock_file_for_update(tmp.file("config.yaml"));
        ASSERT_TRUE(lock.ok());
        ASSERT_TRUE(write_file_atomic(tmp.file("config.yaml"), "new").ok());
    }
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{".credentials.tmp-0123456789abcdef", "config.yaml"}));
}
