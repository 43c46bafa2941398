/*
 * Checks how a path is traced to the volume that holds it, and what is reported about that volume.
 * The first tests feed in hand-written mount tables, so network shares can be tried without
 * mounting one. The later tests mount real ext4 images through loop devices and compare the full
 * probe with the cached one. Those skip themselves where such mounts are unavailable. Each image
 * gets a fixed UUID when it is formatted, which is how a test knows which drive answered.
 */
#include "platform/VolumeProbe.h"

#include "support/Mounts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The two answers are checked separately because they differ: a local FUSE tool has a source to
// remount from but is not a network filesystem.
TEST(VolumeProbe, NetworkAndFuseMountsAreRemountedFromTheirSource) {
    struct Case {
        const char* fsType;
        const char* source;
        bool isNetwork;
        // Empty for filesystems that are not remounted from their source, such as a plain disk.
        std::optional<std::string> remountSource;
    };
    // Some rows are near misses that a loose prefix test would get wrong: fuseblk is an ordinary
    // disk although it starts with fuse, and nfsd is no network mount although it starts with nfs.
    const Case cases[] = {
        {"nfs", "host:/export", true, "host:/export"},
        {"nfs4", "host:/export/photos", true, "host:/export/photos"},
        {"cifs", "//server/share", true, "//server/share"},
        {"smb3", "//server/share", true, "//server/share"},
        {"9p", "hostshare", true, "hostshare"},
        {"fuse.sshfs", "anna@host:/cards", true, "anna@host:/cards"},
        {"fuse.rclone", "remote:bucket", true, "remote:bucket"},
        {"fuse.gvfsd-fuse", "gvfsd-fuse", true, "gvfsd-fuse"},
        {"fuse.someLocalTool", "tool", false, "tool"},
        {"fuse", "something", false, "something"},
        {"fuseblk", "/dev/sdb1", false, std::nullopt},
        {"ext4", "/dev/sda1", false, std::nullopt},
        {"exfat", "/dev/sdb1", false, std::nullopt},
        {"tmpfs", "tmpfs", false, std::nullopt},
        {"nfsd", "nfsd", false, std::nullopt},
    };
    for (const auto& [fsType, source, isNetwork, remountSource] : cases) {
        SCOPED_TRACE(fsType);
        MountEntry mount;
        mount.fsType = fsType;
        mount.source = source;
        mount.mountPoint = "/mnt/x";
        EXPECT_EQ(isNetworkFilesystem(fsType), isNetwork);
        EXPECT_EQ(remountSourceFor(mount), remountSource);
    }
}

TEST(VolumeProbe, UsesTheGivenMountTable) {
    TempDir directory;
    fs::create_directories(directory / "share" / "DCIM");
    // In this format the mount's own options come before the lone hyphen, and the type, source and
    // superblock options follow it. The share is ro before the hyphen and rw after it, so the
    // read-only result expected below has to come from the mount's own options. The sequence \040
    // is the table's way of writing a space.
    const std::string table = "1 0 0:99 / / rw - ext4 /dev/nonexistent rw\n"
                              "2 1 0:98 / " +
                              directory.path().string() +
                              "/share ro,relatime - cifs //server/photo\\040share rw\n";
    const auto mounts = parseMountInfo(table);

    // The detour through .. must not change which mount is found.
    const auto volume = probeVolume(directory / "share" / "DCIM" / ".." / "DCIM", mounts);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->root, directory / "share");
    EXPECT_EQ(volume->fsType, "cifs");
    EXPECT_EQ(volume->deviceSource, "//server/photo share");
    EXPECT_EQ(volume->remountSource, "//server/photo share");
    EXPECT_TRUE(volume->isNetwork);
    EXPECT_TRUE(volume->isReadOnly);
    EXPECT_FALSE(volume->uuid.has_value());
    // No share is really mounted here, so no exact size can be expected.
    EXPECT_GT(volume->capacityBytes, 0);

    // The parent of share lies outside the cifs mount, so the root entry is the one that matches.
    const auto outside = probeVolume(directory.path(), mounts);
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(outside->root, "/");
    EXPECT_FALSE(outside->remountSource.has_value());

    // The root entry would cover this path by its text, but a path that does not exist has no
    // volume.
    EXPECT_FALSE(probeVolume(directory / "missing", mounts).has_value());
    EXPECT_FALSE(probeVolume(directory / "share", {}).has_value());
}

TEST(VolumeProbe, FollowsLinksToTheVolumeItPointsAt) {
    TempDir directory;
    fs::create_directories(directory / "card" / "DCIM");
    fs::create_symlink(directory / "card" / "DCIM", directory / "shortcut");
    // By its own name the link lies on the ext4 root. Only its target is below the nfs mount, so a
    // probe that did not resolve the link would answer with the root.
    const auto mounts = parseMountInfo("1 0 0:99 / / rw - ext4 /dev/x rw\n2 1 0:98 / " +
                                       (directory / "card").string() + " rw - nfs host:/card rw\n");
    const auto volume = probeVolume(directory / "shortcut", mounts);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->root, directory / "card");
}

TEST(VolumeProbe, ProbesALoopMountedImage) {
    if (const auto reason = testsupport::loopMountUnavailableReason("mkfs.ext4"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    TempDir directory;
    testsupport::LoopMount disk(directory / "disk.img",
                                "mkfs.ext4 -q -U 0f4e2c1a-9b8d-4e6f-a1b2-c3d4e5f60718", directory / "mnt");
    ASSERT_TRUE(disk.made());
    ASSERT_TRUE(disk.mount());
    // Made after mounting, so that the folder lands inside the image and not in the directory the
    // mount covers.
    fs::create_directories(disk.mountPoint() / "DCIM");

    // Both probes run before the first pass of the loop, while the image is still mounted.
    for (const auto& probe :
         {probeVolume(disk.mountPoint() / "DCIM"), probeVolumeCached(disk.mountPoint())}) {
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(probe->root, disk.mountPoint());
        EXPECT_EQ(probe->uuid, "0f4e2c1a-9b8d-4e6f-a1b2-c3d4e5f60718");
        EXPECT_EQ(probe->fsType, "ext4");
        EXPECT_FALSE(probe->remountSource.has_value());
        EXPECT_FALSE(probe->isNetwork);
        EXPECT_FALSE(probe->isReadOnly);
    }
    // Only the full probe asks the drive for its space; the cached one serves availability alone.
    const auto full = probeVolume(disk.mountPoint() / "DCIM");
    ASSERT_TRUE(full.has_value());
    EXPECT_GT(full->capacityBytes, 8'000'000);
    EXPECT_GT(full->availableBytes, 0);
    EXPECT_LE(full->availableBytes, full->capacityBytes);

    ASSERT_TRUE(disk.unmount());
    // The mount point remains as a plain directory after unmounting and now belongs to the volume
    // around it. An answer remembered from the probe above would still name the image.
    const auto after = probeVolumeCached(disk.mountPoint());
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after->root, disk.mountPoint());
    EXPECT_NE(after->uuid, "0f4e2c1a-9b8d-4e6f-a1b2-c3d4e5f60718");
}

TEST(VolumeProbe, CachedProbeNoticesAnotherDriveBehindAnIdenticalMountTable) {
    if (const auto reason = testsupport::loopMountUnavailableReason("mkfs.ext4"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    TempDir directory;
    const fs::path mountPoint = directory / "card";
    testsupport::LoopMount first(directory / "a.img", "mkfs.ext4 -q -U 11111111-2222-3333-4444-555555555555",
                                 mountPoint);
    testsupport::LoopMount second(directory / "b.img", "mkfs.ext4 -q -U 66666666-7777-8888-9999-000000000000",
                                  mountPoint);
    // Both images are formatted before either is mounted, since they take turns on the same mount
    // point.
    ASSERT_TRUE(first.made() && second.made());

    // The second mount usually gets the same loop device and mount id: the table text can be identical.
    for (int round = 0; round < 2; ++round) {
        // The second round returns to the first drive, so a cache that kept the last drive's
        // answer fails there as well.
        SCOPED_TRACE(round);
        ASSERT_TRUE(first.mount());
        auto probe = probeVolumeCached(mountPoint);
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(probe->uuid, "11111111-2222-3333-4444-555555555555");
        ASSERT_TRUE(first.unmount());

        ASSERT_TRUE(second.mount());
        // Same path as before with another drive behind it, so the UUID is what shows whether the
        // cache was refreshed.
        probe = probeVolumeCached(mountPoint);
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(probe->root, mountPoint);
        EXPECT_EQ(probe->uuid, "66666666-7777-8888-9999-000000000000");
        ASSERT_TRUE(second.unmount());
    }
}

} // namespace
} // namespace brimvale::platform
