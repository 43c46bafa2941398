#include "media/TemporaryFile.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace brimvale {
namespace {

using test::TempDir;

TEST(TemporaryFileTest, CreatesAPrivateUniquelyNamedFileAndRemovesItOnEveryPath) {
    TempDir dir;
    std::filesystem::path first;
    std::filesystem::path second;
    {
        const TemporaryFile a("thumb", "jpg", dir.path());
        const TemporaryFile b("thumb", "jpg", dir.path());
        ASSERT_TRUE(a.isCreated());
        ASSERT_TRUE(b.isCreated());
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        EXPECT_EQ(first.parent_path(), dir.path());
        EXPECT_TRUE(std::regex_match(
            first.filename().string(),
            std::regex(
                "brimvale-thumb-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.jpg")))
            << first;
        struct stat info {};
        ASSERT_EQ(::stat(first.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Replaced by a writer meanwhile (as ffmpeg does), it is still removed.
        std::filesystem::remove(second);
        test::writeFile(second, "written by someone else");
    }
    EXPECT_TRUE(test::directoryNames(dir.path()).empty());
}

TEST(TemporaryFileTest, AMissingFolderGivesNoFileRatherThanAnError) {
    TempDir dir;
    const TemporaryFile file("pdf-thumb", "jpg", dir / "missing");
    EXPECT_FALSE(file.isCreated());
    EXPECT_TRUE(file.path().empty());
}

} // namespace
} // namespace brimvale
