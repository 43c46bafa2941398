/*
 * Holds TemporaryFile to its lifetime promise: the file is on disk, readable and writable by its
 * owner alone, while the object lives, and gone once the object is destroyed. The sweep is checked
 * from the other side, with held files, abandoned ones and lookalikes put together in one scratch
 * folder. Each test works in its own TempDir, so the listing of that folder is the full account of
 * what was made and what was removed.
 */
#include "media/TemporaryFile.h"

#include "MediaTestSupport.h"

#include <algorithm>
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
        // Both objects get the same prefix, extension and folder, so nothing but the generated
        // part of the name can keep them apart.
        const TemporaryFile a("thumb", "jpg", dir.path());
        const TemporaryFile b("thumb", "jpg", dir.path());
        ASSERT_TRUE(a.isCreated());
        ASSERT_TRUE(b.isCreated());
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        EXPECT_EQ(first.parent_path(), dir.path());
        // The generated part is an uppercase version 4 UUID: the third group starts with 4 and the
        // fourth with 8, 9, A or B.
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
    // Both objects went out of scope at the brace above, while dir still exists, so an empty
    // listing means that their destructors removed the files.
    EXPECT_TRUE(test::directoryNames(dir.path()).empty());
}

// Only what no running process holds goes: a file left by one that ended, of any kind; never a file in
// use, nor one named otherwise.
TEST(TemporaryFileTest, TheSweepRemovesOnlyFilesNoRunningProcessHolds) {
    TempDir dir;
    const TemporaryFile held("proxy", "mp4", dir.path());
    const TemporaryFile heldProgress("proxy-progress", "log", dir.path());
    ASSERT_TRUE(held.isCreated());
    const std::string uuid = "0F8E1D2C-3B4A-4596-8877-66554433AA21";
    const std::vector<std::string> left{"brimvale-proxy-" + uuid + ".mp4",
                                        "brimvale-proxy-progress-" + uuid + ".log",
                                        "brimvale-preview-" + uuid + ".jpg"};
    // Each name misses the pattern in one way: text after the extension, no extension, a capital
    // in the prefix, a shortened UUID, or no likeness at all.
    const std::vector<std::string> others{"brimvale-proxy-" + uuid + ".mp4.keep", "brimvale-proxy-" + uuid,
                                          "brimvale-Proxy-" + uuid + ".mp4", "brimvale-proxy-0F8E1D2C.mp4",
                                          "notes.txt"};
    for (const auto& name : left) {
        test::writeFile(dir / name, "left");
    }
    for (const auto& name : others) {
        test::writeFile(dir / name, "other");
    }
    // The last of the 36 UUID characters is replaced, which keeps the name well formed but
    // distinct from the files above. The entry must survive for being a directory, and the next
    // one for being a link.
    std::filesystem::create_directory(dir / ("brimvale-proxy-" + uuid.substr(0, 35) + "B.mp4"));
    std::filesystem::create_symlink(dir / "notes.txt",
                                    dir / ("brimvale-proxy-" + uuid.substr(0, 35) + "C.mp4"));

    removeAbandonedTemporaryFiles(dir.path());
    const auto names = test::directoryNames(dir.path());
    for (const auto& name : left) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    }
    for (const auto* file : {&held, &heldProgress}) {
        EXPECT_TRUE(std::filesystem::exists(file->path())) << file->path();
    }
    // Twelve entries existed before the sweep and the three left behind are gone: 2 held files, 5
    // other names, and the directory and the link make 9.
    EXPECT_EQ(names.size(), 2 + 5 + 2u);
}

TEST(TemporaryFileTest, AMissingFolderGivesNoFileRatherThanAnError) {
    TempDir dir;
    const TemporaryFile file("pdf-thumb", "jpg", dir / "missing");
    EXPECT_FALSE(file.isCreated());
    EXPECT_TRUE(file.path().empty());
}

} // namespace
} // namespace brimvale
