/*
 * Checks how mountinfo text becomes MountEntry records and how those answer two questions: which
 * mount holds a path, and which folders an overlay stacks. All tests but one feed literal text to
 * parseMountInfo and look at its entries directly or pass them to overlayLayers or findMountFor;
 * the other reads a file and the live table. Entries keep the order of the text, and the lookup
 * depends on it, since a later mount covers an earlier one at the same point.
 */
#include "platform/MountTable.h"

#include "support/Files.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <vector>

namespace brimvale::platform {
namespace {

constexpr std::string_view sampleMountInfo =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "25 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "30 22 8:17 / /media/anna/EOS\\040DIGITAL rw,nosuid,nodev,relatime shared:300 master:7 - exfat /dev/sdb1 "
    "rw,fmask=0022\n"
    "31 22 8:33 / /media/anna/tab\\011and\\012line\\134slash ro,relatime - vfat /dev/sdc1 ro\n"
    "32 22 0:50 / /mnt/share rw,relatime - cifs //server/photo\\040share rw,vers=3.1.1\n"
    "33 22 0:51 / /mnt/nfs rw - nfs4 host:/export rw\n"
    "this line is not a mount\n"
    "34 22 0:52 / /mnt/short rw\n"
    "35 22 8:49 / /media/anna/EOS rw,relatime - ext4 /dev/sdd1 rw";

TEST(MountTable, ParsesFieldsAndDecodesEscapes) {
    const auto mounts = parseMountInfo(sampleMountInfo);
    // Fatal on a mismatch, because the loop below indexes the parsed entries by the expected
    // count.
    ASSERT_EQ(mounts.size(), 7u);

    // The numbers are device major, device minor and mount id: "22 1 259:2" gives 259, 2 and 22,
    // and the parent id 1 does not appear. The options before the dash come fourth, those of the
    // filesystem last.
    const MountEntry expected[] = {
        {"/", "ext4", "/dev/nvme0n1p2", "rw,relatime", 259, 2, 22, "rw,errors=remount-ro"},
        {"/proc", "proc", "proc", "rw,nosuid,nodev,noexec,relatime", 0, 21, 25, "rw"},
        {"/media/anna/EOS DIGITAL", "exfat", "/dev/sdb1", "rw,nosuid,nodev,relatime", 8, 17, 30,
         "rw,fmask=0022"},
        {"/media/anna/tab\tand\nline\\slash", "vfat", "/dev/sdc1", "ro,relatime", 8, 33, 31, "ro"},
        {"/mnt/share", "cifs", "//server/photo share", "rw,relatime", 0, 50, 32, "rw,vers=3.1.1"},
        {"/mnt/nfs", "nfs4", "host:/export", "rw", 0, 51, 33, "rw"},
        {"/media/anna/EOS", "ext4", "/dev/sdd1", "rw,relatime", 8, 49, 35, "rw"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(mounts[i], expected[i]) << "entry " << i << ": " << mounts[i].mountPoint;
    }
}

// An overlay names the folders it stacks in its own options, a colon in a folder's name escaped; a
// read-only overlay has no upper folder, and any other mount no layers.
TEST(MountTable, AnOverlayNamesItsLayers) {
    struct Case {
        const char* name;
        std::string_view line;
        std::optional<std::filesystem::path> upper;
        std::vector<std::filesystem::path> lower;
    };
    // In the second case \040 becomes a space and the colon after a backslash belongs to the name,
    // so only the bare colon separates: /c:d and /e f, where a plain split would give three
    // pieces. Lower folders keep their listed order. The ext4 case carries a lowerdir option and
    // still has no layers, because the filesystem type decides.
    const Case cases[] = {
        {"writable",
         "40 22 0:40 / /srv/o rw - overlay overlay rw,lowerdir=/a/low:/b,upperdir=/u/up,workdir=/u/w",
         "/u/up",
         {"/a/low", "/b"}},
        {"escapedColonAndSpace",
         "41 22 0:41 / /srv/p rw - overlay overlay rw,lowerdir=/c\\:d:/e\\040f,upperdir=/g",
         "/g",
         {"/c:d", "/e f"}},
        {"readOnly",
         "42 22 0:42 / /srv/q ro - overlay overlay ro,lowerdir=/top:/bottom",
         std::nullopt,
         {"/top", "/bottom"}},
        {"notAnOverlay", "43 22 8:1 / /srv/r rw - ext4 /dev/sda1 rw,lowerdir=/x", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mounts = parseMountInfo(c.line);
        ASSERT_EQ(mounts.size(), 1u);
        const OverlayLayers layers = overlayLayers(mounts.front());
        EXPECT_EQ(layers.upper, c.upper);
        EXPECT_EQ(layers.lower, c.lower);
    }
}

TEST(MountTable, EmptyAndGarbageTextGivesNoEntries) {
    // The last text has every field in place but a device number that is not numeric; the whole
    // line is dropped rather than given a made-up number.
    for (const std::string_view text : {"", "\n\n", "garbage", "1 2 x:y / /a rw - ext4 /dev/a rw"}) {
        EXPECT_TRUE(parseMountInfo(text).empty()) << text;
    }
}

TEST(MountTable, ReadsAFileAndTheLiveTable) {
    testsupport::TempDir directory;
    testsupport::writeFile(directory / "mountinfo", std::string(sampleMountInfo));
    EXPECT_EQ(readMountTable(directory / "mountinfo").size(), 7u);
    // A table that cannot be found reads as empty and does not throw, so callers see no mounts.
    EXPECT_TRUE(readMountTable(directory / "missing").empty());

    // Without a path the running system's own table is read. Its contents differ between machines,
    // so only the root mount is checked.
    const auto live = readMountTable();
    ASSERT_FALSE(live.empty());
    const auto root = findMountFor(live, "/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->mountPoint, "/");
}

TEST(MountTable, FindsLongestMountPointAtComponentBoundary) {
    const auto mounts = parseMountInfo(sampleMountInfo);
    struct Case {
        const char* path;
        const char* mountPoint;
    };
    // A mount holds a path if the path equals its mount point or goes on with a slash.
    // "/media/anna/EOS DIGITAL/DCIM" also starts with the text "/media/anna/EOS", but a space
    // follows there, so that mount is no candidate. Where several mounts hold the path, the
    // longest mount point wins, and "/" takes what is left.
    const Case cases[] = {
        {"/", "/"},
        {"/home/anna", "/"},
        {"/media/anna/EOS DIGITAL", "/media/anna/EOS DIGITAL"},
        {"/media/anna/EOS DIGITAL/DCIM/100CANON/IMG_0001.CR3", "/media/anna/EOS DIGITAL"},
        {"/media/anna/EOS", "/media/anna/EOS"},
        {"/media/anna/EOS/", "/media/anna/EOS"},
        {"/media/anna/EOS/DCIM", "/media/anna/EOS"},
        // A longer name sharing the prefix is not inside the mount.
        {"/media/anna/EOSX", "/"},
        {"/media/anna/EOS DIGITALX/a", "/"},
        {"/mnt/share/folder", "/mnt/share"},
        {"/mnt/sharefolder", "/"},
        {"/media/anna/tab\tand\nline\\slash/x", "/media/anna/tab\tand\nline\\slash"},
    };
    for (const auto& [path, mountPoint] : cases) {
        const auto found = findMountFor(mounts, path);
        ASSERT_TRUE(found.has_value()) << path;
        EXPECT_EQ(found->mountPoint, mountPoint) << path;
    }
}

TEST(MountTable, LaterMountAtTheSamePointWins) {
    // Mount 41 names 40 as its parent and lies on top of it at /mnt/card, hiding it. Both match
    // the path equally well, so the order decides. The unrelated mount 42 comes last to show that
    // position counts only among equals.
    const auto mounts = parseMountInfo("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                       "40 22 8:17 / /mnt/card rw - exfat /dev/sdb1 rw\n"
                                       "41 40 8:33 / /mnt/card rw - ext4 /dev/sdc1 rw\n"
                                       "42 22 8:49 / /mnt/other rw - ext4 /dev/sdd1 rw\n");
    const auto found = findMountFor(mounts, "/mnt/card/DCIM");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->source, "/dev/sdc1");
    EXPECT_EQ(found->mountId, 41);
}

// Without a root entry an unmatched path gives an empty result, not the nearest mount; an empty
// table gives one even for "/".
TEST(MountTable, NoRootMountMeansNoMatchOutsideTheListedOnes) {
    const auto mounts = parseMountInfo("40 22 8:17 / /mnt/card rw - exfat /dev/sdb1 rw\n");
    EXPECT_FALSE(findMountFor(mounts, "/home").has_value());
    EXPECT_TRUE(findMountFor(mounts, "/mnt/card").has_value());
    EXPECT_FALSE(findMountFor({}, "/").has_value());
}

} // namespace
} // namespace brimvale::platform
