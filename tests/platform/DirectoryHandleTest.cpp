/*
 * Exercises DirectoryHandle and its pending files on a real directory tree, mainly to show that no
 * path given to a handle leads out of its root. The fixture makes two sibling folders, "job" as
 * the root and "outside" as the place links point to, and runs each of its tests with openat2 and
 * with the component walk. The tests prepare the tree with std::filesystem, act through the
 * handle, then look at the disk again by independent means. A pending file is a temporary beside
 * its final name until commit puts it in place; dropping it uncommitted removes it.
 */
#include "platform/DirectoryHandle.h"

#include "platform/FileCopy.h"
#include "platform/SystemError.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Lists direct children only, hidden ones and links included, so a leftover temporary shows up.
// Directory order is unspecified, hence the sort before comparing.
std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Everything below directory, as relative paths.
std::vector<std::string> treeOf(const fs::path& directory) {
    std::vector<std::string> names;
    // The iterator does not descend into links to directories by default, so only what really lies
    // below is listed.
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        names.push_back(entry.path().lexically_relative(directory).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeText(int fd, const std::string& text) {
    writeAll(fd, text.data(), text.size());
}

// Both ways of resolving paths: openat2, and the component walk used where the kernel lacks it.
class DirectoryHandleTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter says whether openat2 is disabled, and it is applied before a test opens its
    // first handle.
    void SetUp() override {
        detail::setOpenat2Disabled(GetParam());
        fs::create_directory(root());
        fs::create_directory(outside());
    }
    // The switch outlives the fixture object, so it is put back for tests that do not use the
    // fixture.
    void TearDown() override { detail::setOpenat2Disabled(false); }

    fs::path root() const { return temp / "job"; }
    fs::path outside() const { return temp / "outside"; }

    TempDir temp;
};

TEST_P(DirectoryHandleTest, NothingIsCreatedOutsideThroughLinksAtDestinationPaths) {
    // The target does not exist, so a call that followed this link would create it and change the
    // outside tree.
    fs::create_symlink(outside() / "created", root() / "dangling");
    fs::create_symlink(outside(), root() / "toFolder");
    fs::create_directory(root() / "real");
    fs::create_symlink(outside(), root() / "real" / "nested");
    fs::create_directory(outside() / "DCIM");
    testsupport::writeFile(outside() / "DCIM" / "keep", "outside data");
    const std::vector<std::string> outsideTree = {"DCIM", "DCIM/keep"};
    const DirectoryHandle handle = DirectoryHandle::open(root());

    struct Case {
        const char* name;
        std::function<void()> operation;
    };
    // The "deeper" rows pass through DCIM, which does exist outside. Following the link there
    // could succeed, so their failure comes from the link and not from a missing folder.
    const Case refused[] = {
        {"directories through a folder link",
         [&] {
             handle.createDirectories("toFolder/DCIM/100CANON");
         }},
        {"directories through a nested link",
         [&] {
             handle.createDirectories("real/nested/DCIM");
         }},
        {"directory at a dangling link",
         [&] {
             handle.createDirectories("dangling");
         }},
        {"directory below a dangling link",
         [&] {
             handle.createDirectories("dangling/DCIM");
         }},
        {"file through a folder link",
         [&] {
             // A pending file made here by mistake would be dropped with the returned object and
             // leave the tree unchanged, so for such rows the exception is the check that tells.
             handle.createPendingFile("toFolder/clip.mov");
         }},
        {"file through a nested link",
         [&] {
             handle.createPendingFile("real/nested/clip.mov");
         }},
        {"file below a dangling link",
         [&] {
             handle.createPendingFile("dangling/clip.mov");
         }},
        {"link through a folder link",
         [&] {
             handle.createSymbolicLink("toFolder/link", "target");
         }},
        {"open a folder link",
         [&] {
             handle.openDirectory("toFolder");
         }},
        {"read through a folder link",
         [&] {
             handle.openForReading("toFolder/anything");
         }},
        {"read a dangling link",
         [&] {
             handle.openForReading("dangling");
         }},
        {"remove through a folder link",
         [&] {
             handle.removeItem("toFolder/anything");
         }},
        {"stat through a folder link",
         [&] {
             // A plain missing item gives an empty result from statItem, so the exception here
             // shows that the link itself was refused.
             handle.statItem("toFolder/anything");
         }},
        {"file deeper through a folder link",
         [&] {
             handle.createPendingFile("toFolder/DCIM/clip.mov");
         }},
        {"file deeper through a nested link",
         [&] {
             handle.createPendingFile("real/nested/DCIM/clip.mov");
         }},
        {"link deeper through a folder link",
         [&] {
             handle.createSymbolicLink("toFolder/DCIM/link", "t");
         }},
        {"directories deeper through a link",
         [&] {
             handle.createDirectories("toFolder/DCIM/100CANON");
         }},
        {"remove deeper through a folder link",
         [&] {
             handle.removeItem("toFolder/DCIM/keep");
         }},
        {"read deeper through a folder link",
         [&] {
             handle.openForReading("toFolder/DCIM/keep");
         }},
        {"open deeper through a folder link",
         [&] {
             handle.openDirectory("toFolder/DCIM");
         }},
        {"stat deeper through a folder link",
         [&] {
             handle.statItem("toFolder/DCIM/keep");
         }},
        {"read link deeper through a folder link",
         [&] {
             // readLink gives an empty result for something that is not a link, so here too only
             // the link on the way can cause the exception.
             handle.readLink("toFolder/DCIM/keep");
         }},
    };
    for (const auto& [name, operation] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(operation(), SystemError);
        // Compared after each row, so a change outside is reported under the operation that made
        // it.
        EXPECT_EQ(treeOf(outside()), outsideTree);
    }

    // Writing at a link's own name replaces the link itself, never its target.
    {
        auto file = handle.createPendingFile("dangling");
        writeText(file.fd(), "payload");
        file.commit();
    }
    handle.createSymbolicLink("toFolder", "elsewhere");
    EXPECT_EQ(treeOf(outside()), outsideTree);
    EXPECT_EQ(testsupport::readFile(outside() / "DCIM" / "keep"), "outside data");
    // symlink_status does not follow links, so this proves that the name now holds a file and not
    // a link to one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root() / "dangling")));
    EXPECT_EQ(testsupport::readFile(root() / "dangling"), "payload");
    EXPECT_EQ(fs::read_symlink(root() / "toFolder"), "elsewhere");
}

// Each row lists the errno values it accepts; the link row takes two, as a refused link may be
// reported either way. Paths that are absolute or contain ".." give EINVAL, even
// "a/../../outside", whose first folder does not exist.
TEST_P(DirectoryHandleTest, ErrorsNameTheFullPathAndTheCause) {
    fs::create_symlink(outside(), root() / "toFolder");
    testsupport::writeFile(root() / "file", "x");
    const DirectoryHandle handle = DirectoryHandle::open(root());
    struct Case {
        fs::path relative;
        std::function<void(const fs::path&)> operation;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"toFolder/x", [&](const fs::path& p) { handle.createPendingFile(p); }, {ELOOP, ENOTDIR}},
        {"toFolder/a/b", [&](const fs::path& p) { handle.createDirectories(p); }, {ENOTDIR}},
        {"file/sub", [&](const fs::path& p) { handle.createDirectories(p); }, {ENOTDIR}},
        {"missing/x", [&](const fs::path& p) { handle.createPendingFile(p); }, {ENOENT}},
        {"../outside/x", [&](const fs::path& p) { handle.createPendingFile(p); }, {EINVAL}},
        {"a/../../outside", [&](const fs::path& p) { handle.createDirectories(p); }, {EINVAL}},
        {"/etc/passwd", [&](const fs::path& p) { handle.openForReading(p); }, {EINVAL}},
        {"missing", [&](const fs::path& p) { handle.removeItem(p); }, {ENOENT}},
    };
    for (const auto& [relative, operation, codes] : cases) {
        SCOPED_TRACE(relative);
        try {
            operation(relative);
            // Reached only when the operation did not throw; the failure is recorded and the
            // remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.domain, ErrorDomain::posix);
            EXPECT_NE(std::find(codes.begin(), codes.end(), error.code), codes.end()) << error.code;
            ASSERT_TRUE(error.filePath.has_value());
            // rfind from position 0 tests for a prefix. It holds for "/etc/passwd" too, where
            // joining with the path operator would have dropped the root.
            EXPECT_EQ(error.filePath->string().rfind(root().string(), 0), 0u) << *error.filePath;
        }
    }
    EXPECT_TRUE(namesIn(outside()).empty());
}

TEST_P(DirectoryHandleTest, RootMustBeARealDirectory) {
    fs::create_symlink(root(), temp / "linkToJob");
    testsupport::writeFile(temp / "plain", "x");
    EXPECT_THROW(DirectoryHandle::open(temp / "linkToJob"), SystemError);
    EXPECT_THROW(DirectoryHandle::open(temp / "plain"), SystemError);
    EXPECT_THROW(DirectoryHandle::open("relative/path"), SystemError);
    // Paths with and without a trailing slash compare unequal, so this shows that path() comes
    // back without it.
    EXPECT_EQ(DirectoryHandle::open(root().string() + "/").path(), root());
}

TEST_P(DirectoryHandleTest, CreatesNestedDirectoriesAndOpensThem) {
    const DirectoryHandle handle = DirectoryHandle::open(root());
    handle.createDirectories("DCIM/100CANON");
    handle.createDirectories("DCIM/100CANON"); // existing is fine
    // An empty path names the root itself and is accepted without creating anything.
    handle.createDirectories("");
    EXPECT_TRUE(fs::is_directory(root() / "DCIM" / "100CANON"));

    const DirectoryHandle sub = handle.openDirectory("DCIM/100CANON");
    EXPECT_EQ(sub.path(), root() / "DCIM" / "100CANON");
    {
        auto file = sub.createPendingFile("IMG_0001.CR3");
        file.commit();
    }
    EXPECT_TRUE(fs::is_regular_file(root() / "DCIM" / "100CANON" / "IMG_0001.CR3"));
    // The dot is not appended: the path is the root's own, not one ending in "/.".
    EXPECT_EQ(handle.openDirectory(".").path(), root());
}

TEST_P(DirectoryHandleTest, PendingFileLeavesExistingFileUntilCommit) {
    testsupport::writeFile(root() / "clip.mov", "verified old copy");
    const DirectoryHandle handle = DirectoryHandle::open(root());

    {
        auto pending = handle.createPendingFile("clip.mov");
        writeText(pending.fd(), "partial new bytes");
        EXPECT_EQ(testsupport::readFile(root() / "clip.mov"), "verified old copy");
        // The two names are the old file and the temporary, which is kept in the same folder.
        EXPECT_EQ(namesIn(root()).size(), 2u);
        // Dropped without commit, as on a stop or a read error.
    }
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"clip.mov"});
    EXPECT_EQ(testsupport::readFile(root() / "clip.mov"), "verified old copy");

    auto pending = handle.createPendingFile("clip.mov");
    writeText(pending.fd(), "complete new bytes");
    struct ::stat status {};
    ASSERT_EQ(::fstat(pending.fd(), &status), 0);
    EXPECT_EQ(
        status.st_mode & 0777, 0644u & ~[] {
            // The mask can be read only by setting it, so it is set to 0 and put back at once.
            // With a mask of 022 the expected mode is 0644, with 077 it is 0600.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    pending.commit();
    EXPECT_EQ(testsupport::readFile(root() / "clip.mov"), "complete new bytes");
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"clip.mov"});
}

// Ownership of the temporary and its final name travel together through both kinds of move, and
// the moved-from objects must neither commit nor remove anything when they go.
TEST_P(DirectoryHandleTest, MovedPendingFileIsCommittedOrDiscardedOnce) {
    const DirectoryHandle handle = DirectoryHandle::open(root());
    auto first = handle.createPendingFile("a.mov");
    auto moved = std::move(first);
    {
        auto other = handle.createPendingFile("b.mov");
        other = std::move(moved); // the temporary of b.mov is discarded here
        // Only the temporary meant for a.mov is left, still uncommitted.
        EXPECT_EQ(namesIn(root()).size(), 1u);
        // The object was created for b.mov but now carries the other file's name, so a.mov
        // appears.
        other.commit();
    }
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"a.mov"});
}

TEST_P(DirectoryHandleTest, PendingFileRefusesADirectoryAtTheFinalName) {
    fs::create_directory(root() / "clip.mov");
    const DirectoryHandle handle = DirectoryHandle::open(root());
    // The refusal comes when the file is created, before any data could be written for nothing,
    // and no temporary stays behind.
    EXPECT_THROW(handle.createPendingFile("clip.mov"), SystemError);
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"clip.mov"});
}

TEST_P(DirectoryHandleTest, PendingFileWorksForTheLongestName) {
    // 255 bytes is the longest file name common Linux filesystems take, so a temporary name cannot
    // simply add to it.
    const std::string name(255, 'n');
    const DirectoryHandle handle = DirectoryHandle::open(root());
    auto pending = handle.createPendingFile(name);
    pending.commit();
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{name});
}

// A temporary name is cut only between characters, so a filesystem that checks names (exFAT) takes it,
// and never grows past one file name.
TEST(PendingFileNameTest, LongNamesAreCutBetweenCharactersWithinOneFileName) {
    struct Case {
        std::string prefix;
        std::string character;
    };
    // Characters of one to four bytes, with prefixes that shift where they begin. For the
    // four-byte one, prefixes of zero to three bytes cover each possible offset of the cut.
    const std::vector<Case> cases = {
        {"", "n"},
        {"", "\xc3\xa9"},
        {"a", "\xc3\xa9"},
        {"", "\xe6\x97\xa5"},
        {"ab", "\xe6\x97\xa5"},
        {"", "\xf0\x9f\x8e\xac"},
        {"a", "\xf0\x9f\x8e\xac"},
        {"ab", "\xf0\x9f\x8e\xac"},
        {"abc", "\xf0\x9f\x8e\xac"},
    };
    for (const auto& c : cases) {
        std::string name = c.prefix;
        // Stops within one character of the limit and never passes 254 bytes: "ab" with three-byte
        // characters ends at 254, "abc" with four-byte ones at 251.
        while (name.size() < 255 - c.character.size()) {
            name += c.character;
        }
        SCOPED_TRACE(name.size());
        const std::string pending = pendingFileName(name);
        EXPECT_LE(pending.size(), 255u);
        EXPECT_TRUE(isPendingFileName(pending));
        // A temporary name is one leading character, the kept part of the name, then the marker.
        // Subtracting that first character gives the number of bytes kept.
        const std::size_t kept = pending.find(".brimvale-") - 1;
        EXPECT_EQ(pending.substr(1, kept), name.substr(0, kept));
        // The kept bytes after the prefix must be whole characters: with prefix "ab" and four-byte
        // characters, kept minus 2 must divide by 4.
        EXPECT_EQ((kept - c.prefix.size()) % c.character.size(), 0u) << "cut inside a character";
    }
}

TEST(PendingFileNameTest, ExfatTakesTheLongestNamesOfManyByteCharacters) {
    const std::string reason = testsupport::ExfatFuseImage::unavailableReason();
    // Without the means to mount an exFAT image the test is skipped and gives the reason, rather
    // than failing.
    if (!reason.empty()) {
        GTEST_SKIP() << reason;
    }
    TempDir scratch;
    testsupport::ExfatFuseImage exfat(scratch.path());
    ASSERT_TRUE(exfat.mounted());
    const DirectoryHandle handle = DirectoryHandle::open(exfat.mountPoint());
    for (const std::string character : {"\xc3\xa9", "\xe6\x97\xa5"}) {
        std::string name = "a";
        // Adds characters while they fit in 255 bytes: 1 + 127 * 2 = 255 for the two-byte
        // character, 1 + 84 * 3 = 253 for the three-byte one.
        for (std::size_t i = 0; name.size() + character.size() <= 255 && i < 200; ++i) {
            name += character;
        }
        SCOPED_TRACE(name.size());
        auto pending = handle.createPendingFile(name);
        pending.commit();
        EXPECT_TRUE(fs::exists(exfat.mountPoint() / name));
    }
}

TEST_P(DirectoryHandleTest, SymbolicLinksAreCreatedReadAndReplaced) {
    testsupport::writeFile(root() / "wasFile", "x");
    fs::create_symlink("old", root() / "wasLink");
    fs::create_directory(root() / "dir");
    const DirectoryHandle handle = DirectoryHandle::open(root());

    handle.createSymbolicLink("new", "../relative/target with space");
    handle.createSymbolicLink("wasFile", "t1");
    handle.createSymbolicLink("wasLink", "t2");
    // Files and links give way to a new link, a directory does not, even an empty one.
    EXPECT_THROW(handle.createSymbolicLink("dir", "t3"), SystemError);

    // The target is stored as text, unchecked and unresolved, so ".." is allowed here although
    // paths given to the handle may not contain it.
    EXPECT_EQ(handle.readLink("new"), "../relative/target with space");
    EXPECT_EQ(handle.readLink("wasFile"), "t1");
    EXPECT_EQ(handle.readLink("wasLink"), "t2");
    // Something that is not a link and something missing give the same empty result, so callers
    // cannot tell them apart by it.
    EXPECT_EQ(handle.readLink("dir"), std::nullopt);
    EXPECT_EQ(handle.readLink("missing"), std::nullopt);
    // The exact list also shows that replacing left no temporary names behind.
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{"dir", "new", "wasFile", "wasLink"}));
}

TEST_P(DirectoryHandleTest, StatAndRemoveDoNotFollowLinks) {
    fs::create_symlink(outside(), root() / "toFolder");
    testsupport::writeFile(outside() / "keep", "x");
    testsupport::writeFile(root() / "file", "12345");
    fs::create_directory(root() / "empty");
    fs::create_directory(root() / "full");
    testsupport::writeFile(root() / "full" / "x", "x");
    const DirectoryHandle handle = DirectoryHandle::open(root());

    const auto link = handle.statItem("toFolder");
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(S_ISLNK(link->stx_mode));
    const auto file = handle.statItem("file");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(S_ISREG(file->stx_mode));
    EXPECT_EQ(file->stx_size, 5u);
    EXPECT_FALSE(handle.statItem("missing").has_value());
    // A missing parent counts as a missing item and does not throw, unlike a link on the way.
    EXPECT_FALSE(handle.statItem("missing/deeper").has_value());

    // Removes the link alone; the folder it points to keeps its file, as the last check shows.
    handle.removeItem("toFolder");
    handle.removeItem("file");
    handle.removeItem("empty");
    // Removal is not recursive: an empty directory goes, one with contents stays and the call
    // throws.
    EXPECT_THROW(handle.removeItem("full"), SystemError);
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{"full"});
    EXPECT_EQ(namesIn(outside()), std::vector<std::string>{"keep"});
}

TEST_P(DirectoryHandleTest, OpenForReadingRefusesAFifoWithoutHanging) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0644), 0);
    testsupport::writeFile(root() / "file", "contents");
    const DirectoryHandle handle = DirectoryHandle::open(root());
    EXPECT_THROW(handle.openForReading("pipe"), SystemError);
    EXPECT_THROW(handle.openForReading("."), SystemError);

    const UniqueFd fd = handle.openForReading("file");
    // A descriptor handed out for a regular file must be in blocking mode, however it was opened.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    char buffer[16] = {};
    // The buffer is larger than the eight bytes of the file, so the read ends at end of file and
    // returns the shorter count.
    EXPECT_EQ(readUpTo(fd.get(), buffer, sizeof buffer), 8u);
    handle.syncFilesystem();
}

// False leaves openat2 in use and true turns it off, which is why true is named after the
// component walk.
INSTANTIATE_TEST_SUITE_P(Resolution, DirectoryHandleTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ComponentWalk" : "Openat2"; });

} // namespace
} // namespace brimvale::platform
