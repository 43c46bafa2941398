/*
 * Checks how a CopyVolumeIdentity is captured from a path, compared with the volume now found
 * there, and used as a key in a hash set. The first test mounts, unmounts and swaps real ext4
 * images, and is skipped where that is not possible. The matching rules are tested apart from it
 * on hand-made values through matches(), which needs no mounts.
 */
#include "engine/CopyVolumeIdentity.h"

#include "platform/VolumeProbe.h"
#include "support/Mounts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using testsupport::LoopMount;
using testsupport::TempDir;

TEST(CopyVolumeIdentity, FollowsTheSameDriveThroughUnmountAndRemount) {
    if (const auto reason = testsupport::loopMountUnavailableReason("mkfs.ext4"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    TempDir directory;
    const fs::path mountPoint = directory / "card";
    LoopMount first(directory / "first.img", "mkfs.ext4 -q", mountPoint);
    // Shares the mount point with the first image but is formatted separately, so the path alone
    // cannot tell the two drives apart.
    LoopMount second(directory / "second.img", "mkfs.ext4 -q", mountPoint);
    ASSERT_TRUE(first.made());
    ASSERT_TRUE(second.made());
    ASSERT_TRUE(first.mount());
    fs::create_directories(mountPoint / "DCIM" / "100CANON");

    // Captured from a folder deep inside the drive, yet the identity records the mount point, so
    // it stands for the whole drive.
    const auto identity = CopyVolumeIdentity::capture(mountPoint / "DCIM" / "100CANON");
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->url, mountPoint);
    ASSERT_TRUE(identity->uuid.has_value());
    EXPECT_FALSE(identity->remountURL.has_value());
    EXPECT_TRUE(identity->isAvailable());
    EXPECT_TRUE(identity->isAvailable()); // answered from the cache

    ASSERT_TRUE(first.unmount());
    // A cached yes must not outlast the unmount.
    EXPECT_FALSE(identity->isAvailable());

    ASSERT_TRUE(first.mount());
    EXPECT_TRUE(identity->isAvailable());
    ASSERT_TRUE(first.unmount());

    // Another drive at the same place is not the drive the job depends on.
    ASSERT_TRUE(second.mount());
    const auto other = CopyVolumeIdentity::capture(mountPoint);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->url, identity->url);
    // With equal paths, the UUID is what separates the drives, and it makes the first identity
    // unavailable while the second is mounted.
    EXPECT_NE(other->uuid, identity->uuid);
    EXPECT_FALSE(identity->isAvailable());
    EXPECT_TRUE(other->isAvailable());
    ASSERT_TRUE(second.unmount());
    EXPECT_FALSE(other->isAvailable());
}

TEST(CopyVolumeIdentity, CaptureOfAMissingPathIsNone) {
    TempDir directory;
    EXPECT_FALSE(CopyVolumeIdentity::capture(directory / "missing").has_value());
    // The drive behind the temporary directory depends on the machine, so only its availability is
    // checked, not its fields.
    const auto local = CopyVolumeIdentity::capture(directory.path());
    ASSERT_TRUE(local.has_value());
    EXPECT_TRUE(local->isAvailable());
}

TEST(CopyVolumeIdentity, SameDriveRules) {
    using Id = CopyVolumeIdentity;
    // The three samples cover a drive known by UUID, a share known by its remount URL, and a
    // volume with neither.
    const Id disk{"/media/anna/CARD", "1234-ABCD", std::nullopt};
    const Id share{"/mnt/share", std::nullopt, "//server/share"};
    const Id plain{"/mnt/plain", std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        Id recorded;
        std::optional<Id> current;
        bool available;
    };
    // The mount point has to agree in every case: the parent volume fails although its UUID is the
    // same. A UUID or remount URL that was recorded must also be found again. One that was not
    // recorded is ignored, so the plain volume matches even when a remount URL has appeared.
    const Case cases[] = {
        {"nothing mounted", disk, std::nullopt, false},
        {"same drive", disk, disk, true},
        {"another drive at the same path", disk, Id{"/media/anna/CARD", "9999-0000", std::nullopt}, false},
        {"drive without UUID now", disk, Id{"/media/anna/CARD", std::nullopt, std::nullopt}, false},
        {"path now on the parent volume", disk, Id{"/", "1234-ABCD", std::nullopt}, false},
        {"same network share", share, share, true},
        {"other share at the same path", share, Id{"/mnt/share", std::nullopt, "//other/share"}, false},
        {"share path now a local folder", share, Id{"/mnt/share", std::nullopt, std::nullopt}, false},
        {"no remount recorded: mount point decides", plain, Id{"/mnt/plain", std::nullopt, "//any/thing"},
         true},
        {"no remount recorded, plain again", plain, plain, true},
        {"no remount recorded, other mount point", plain, Id{"/mnt", std::nullopt, std::nullopt}, false},
    };
    for (const auto& [name, recorded, current, available] : cases) {
        EXPECT_EQ(recorded.matches(current), available) << name;
    }
}

TEST(CopyVolumeIdentity, EqualityAndHashCoverAllFields) {
    const CopyVolumeIdentity base{"/media/a", "u", "r"};
    // Each entry after the first differs from base in a single field, so a field left out of the
    // comparison would merge two entries and shrink the set.
    const std::vector<CopyVolumeIdentity> variants = {
        base,
        {"/media/b", "u", "r"},
        {"/media/a", std::nullopt, "r"},
        {"/media/a", "u", std::nullopt},
        {"/media/a", "v", "r"},
    };
    std::unordered_set<CopyVolumeIdentity> set(variants.begin(), variants.end());
    set.insert(base);
    set.insert(CopyVolumeIdentity{"/media/a", "u", "r"});
    // Stays at 5, since both inserted values equal an entry already there.
    EXPECT_EQ(set.size(), variants.size());
    // Equal values must hash alike for the set to work. Different values may collide, so nothing
    // is asserted about their hashes.
    EXPECT_EQ(std::hash<CopyVolumeIdentity>()(base),
              std::hash<CopyVolumeIdentity>()(CopyVolumeIdentity{base}));
}

TEST(CopyVolumeIdentity, RootIsStandardised) {
    platform::VolumeInfo volume;
    volume.root = "/media/anna/CARD/";
    volume.uuid = "u";
    // A path with a trailing slash compares unequal to one without, so the same drive could
    // otherwise fail to match itself.
    EXPECT_EQ(CopyVolumeIdentity::fromVolume(volume).url, fs::path("/media/anna/CARD"));
    volume.root = "/";
    // The root's only slash has to stay, or the path would be empty.
    EXPECT_EQ(CopyVolumeIdentity::fromVolume(volume).url, fs::path("/"));
}

} // namespace
} // namespace brimvale
