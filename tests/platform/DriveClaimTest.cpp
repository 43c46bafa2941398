#include "platform/DriveClaim.h"

#include "platform/MountTable.h"
#include "support/Mounts.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>
#include <vector>

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;

dev_t deviceOfPath(const fs::path& path) {
    struct ::stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_dev;
}

// A second drive (a tmpfs) in a scratch folder beside a folder of the scratch folder's own disk.
class DriveClaimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::isRoot()) {
            GTEST_SKIP() << "tmpfs and bind mounts need root";
        }
        drive.emplace(base / "drive");
        ASSERT_TRUE(drive->mounted());
        fs::create_directories(base / "local");
    }

    testsupport::TempDir scratch;
    const fs::path base = fs::canonical(scratch.path());
    std::optional<testsupport::TmpfsMount> drive;
};

struct ResolvedSide {
    const char* name;
    // The path a run is given, under the scratch folder.
    std::string given;
    // The folder it names with every link followed, under the scratch folder.
    std::string root;
    // The drive it is on: the scratch folder's ("") or the second drive's ("drive").
    std::string drive;
};

// Each side a run is given is known by the device it really is on, whatever way the path takes there:
// links (absolute, relative, chained, into another drive and out of it), another mount of the same
// drive, a folder not made yet. The device is the one a stat of the folder reports.
TEST_F(DriveClaimTest, EachSideIsTheDeviceItsPathLeadsToThroughLinksAndMounts) {
    fs::create_directories(drive->mountPoint() / "DCIM");
    fs::create_directories(base / "local/inner");
    const testsupport::BindMount bound(drive->mountPoint(), base / "bound");
    ASSERT_TRUE(bound.mounted());
    fs::create_directory_symlink(drive->mountPoint(), base / "absoluteLink");
    fs::create_directory_symlink("drive/DCIM", base / "relativeLink");
    fs::create_directory_symlink("absoluteLink", base / "chainedLink");
    fs::create_directory_symlink("../local", drive->mountPoint() / "back");

    const ResolvedSide cases[] = {
        {"aFolderOfTheDrive", "drive/DCIM", "drive/DCIM", "drive"},
        {"anAbsoluteLinkToTheDrive", "absoluteLink", "drive", "drive"},
        {"aRelativeLinkIntoTheDrive", "relativeLink", "drive/DCIM", "drive"},
        {"aChainOfLinks", "chainedLink/DCIM", "drive/DCIM", "drive"},
        {"aLinkOnTheDriveLeadingBackOut", "drive/back/inner", "local/inner", ""},
        {"aBindMountOfTheDrive", "bound/DCIM", "bound/DCIM", "drive"},
        {"dotsInThePath", "local/../drive/./DCIM", "drive/DCIM", "drive"},
        {"aFolderNotMadeYetOnTheDrive", "absoluteLink/NEW/DEEPER", "drive/NEW/DEEPER", "drive"},
        {"aLocalFolder", "local", "local", ""},
    };
    for (const ResolvedSide& c : cases) {
        SCOPED_TRACE(c.name);
        const auto claim =
            std::make_shared<DriveClaim>(base / c.given, std::vector<fs::path>{base / "local"});
        const DriveClaim::Scope held(claim);
        ASSERT_TRUE(claim->resolveSides({}));
        ASSERT_EQ(claim->sides().size(), 2u);
        const DriveClaim::Side& side = claim->sides().front();
        EXPECT_EQ(side.root, base / c.root);
        EXPECT_EQ(side.device, deviceOfPath(c.drive.empty() ? base : drive->mountPoint()));
        EXPECT_EQ(claim->sides().back().device, deviceOfPath(base));
        if (!c.drive.empty()) {
            const fs::path mountPoint =
                std::string(c.given).starts_with("bound") ? bound.path() : drive->mountPoint();
            EXPECT_EQ(side.mountPoint, mountPoint);
        }
        claim->release();
    }
}

struct StackedSide {
    const char* name;
    // The path a run is given, under the scratch folder.
    std::string given;
    // As its destination rather than its source.
    bool written;
    // The drive its calls reach: "drive", "upper" or "btrfs".
    std::string drive;
};

// A stacked file system is known by the drive beneath it: an overlay read from by the drive of its top
// lower folder, written to by that of its upper folder, followed down through an overlay on an overlay;
// a btrfs subvolume, whose files report a device of their own, by its file system's. A call hung through
// an overlay holds back a run straight on the drive beneath.
TEST_F(DriveClaimTest, AStackedFileSystemIsKnownByTheDriveBeneath) {
    const testsupport::TmpfsMount upperDrive(base / "upperDrive");
    ASSERT_TRUE(upperDrive.mounted());
    const fs::path lower = drive->mountPoint() / "lower";
    fs::create_directories(lower / "DCIM");
    fs::create_directories(upperDrive.mountPoint() / "upper");
    fs::create_directories(upperDrive.mountPoint() / "work");
    const testsupport::OverlayMount overlay("lowerdir=" + lower.native() +
                                                ",upperdir=" + (upperDrive.mountPoint() / "upper").native() +
                                                ",workdir=" + (upperDrive.mountPoint() / "work").native(),
                                            base / "overlay");
    ASSERT_TRUE(overlay.mounted());
    // Read-only, over the first overlay and a local folder.
    const testsupport::OverlayMount stacked(
        "lowerdir=" + (base / "overlay").native() + ":" + (base / "local").native(), base / "stacked");
    ASSERT_TRUE(stacked.mounted());

    std::map<std::string, dev_t> drives{{"drive", deviceOfPath(drive->mountPoint())},
                                        {"upper", deviceOfPath(upperDrive.mountPoint())}};
    std::vector<StackedSide> cases = {
        {"readThroughAnOverlay", "overlay/DCIM", false, "drive"},
        {"writtenThroughAnOverlay", "overlay/DCIM", true, "upper"},
        {"aFolderNotMadeYetInAnOverlay", "overlay/NEW", true, "upper"},
        {"readThroughAnOverlayOnAnOverlay", "stacked/DCIM", false, "drive"},
        {"writtenThroughAReadOnlyOverlay", "stacked/DCIM", true, "drive"},
    };

    std::optional<testsupport::LoopMount> btrfs;
    if (!testsupport::findProgram("mkfs.btrfs") || !testsupport::findProgram("btrfs")) {
        std::cout << "btrfs rows skipped: mkfs.btrfs or btrfs (btrfs-progs) is missing\n";
    } else {
        btrfs.emplace(base / "btrfs.img", "mkfs.btrfs -q", base / "btrfs", 128);
        ASSERT_TRUE(btrfs->made() && btrfs->mount());
        ASSERT_TRUE(testsupport::programSucceeds(
            {"btrfs", "-q", "subvolume", "create", (base / "btrfs/sub").native()}));
        fs::create_directories(base / "btrfs/sub/DCIM");
        const std::optional<MountEntry> mount = findMountFor(readMountTable(), base / "btrfs");
        ASSERT_TRUE(mount);
        drives["btrfs"] = makedev(mount->major, mount->minor);
        // The case is real: the subvolume's files report another device than their mount.
        EXPECT_NE(deviceOfPath(base / "btrfs/sub/DCIM"), drives["btrfs"]);
        cases.push_back({"aBtrfsSubvolume", "btrfs/sub/DCIM", false, "btrfs"});
        cases.push_back({"writtenIntoABtrfsSubvolume", "btrfs/sub/NEW", true, "btrfs"});
    }

    for (const StackedSide& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path given = base / c.given;
        const auto claim = c.written
                               ? std::make_shared<DriveClaim>(base / "local", std::vector<fs::path>{given})
                               : std::make_shared<DriveClaim>(given, std::vector<fs::path>{base / "local"});
        const DriveClaim::Scope held(claim);
        ASSERT_TRUE(claim->resolveSides({}));
        ASSERT_EQ(claim->sides().size(), 2u);
        EXPECT_EQ((c.written ? claim->sides().back() : claim->sides().front()).device, drives.at(c.drive));
        claim->release();
    }

    const auto stuck =
        std::make_shared<DriveClaim>(base / "overlay/DCIM", std::vector<fs::path>{base / "local"});
    const DriveClaim::Scope held(stuck);
    ASSERT_TRUE(stuck->resolveSides({}));
    std::optional<DriveClaim::Use> inCall;
    inCall.emplace(DriveSide::source);
    stuck->release();
    const auto later = std::make_shared<DriveClaim>(lower / "DCIM", std::vector<fs::path>{base / "local"});
    std::vector<fs::path> waited;
    int asked = 0;
    EXPECT_FALSE(later->resolveSides([&] { return ++asked > 2; },
                                     [&](const fs::path& waitedFor) { waited.push_back(waitedFor); }));
    EXPECT_EQ(waited, std::vector<fs::path>{drive->mountPoint()});
    inCall.reset();
}

// What a thread declares is what a later run's wait sees, and only while the claim that declared it is
// let go of and the declaration lasts: a run on another device never waits, one on the same device
// waits until the declaration ends, and a stop ends that wait.
TEST_F(DriveClaimTest, ADeclaredCallOfALetGoClaimHoldsBackExactlyItsDevice) {

    const auto stuck =
        std::make_shared<DriveClaim>(drive->mountPoint(), std::vector<fs::path>{base / "local"});
    const DriveClaim::Scope held(stuck);
    ASSERT_TRUE(stuck->resolveSides({}));
    std::optional<DriveClaim::Use> inCall;
    inCall.emplace(DriveSide::source);
    EXPECT_EQ(DriveClaim::declaredDevice(), deviceOfPath(drive->mountPoint()));

    const auto waitsFor = [](const fs::path& source, const fs::path& destination, int checks) {
        const auto later = std::make_shared<DriveClaim>(source, std::vector<fs::path>{destination});
        std::vector<fs::path> waited;
        int asked = 0;
        const bool free = later->resolveSides([&] { return ++asked > checks; },
                                              [&](const fs::path& drive) { waited.push_back(drive); });
        return std::make_pair(free, waited);
    };
    // Not let go of yet: its calls are its own run's business.
    EXPECT_EQ(waitsFor(drive->mountPoint(), base / "local", 0),
              std::make_pair(true, std::vector<fs::path>{}));
    stuck->release();
    EXPECT_EQ(waitsFor(base / "local", base / "local", 0), std::make_pair(true, std::vector<fs::path>{}));
    EXPECT_EQ(waitsFor(base / "local", drive->mountPoint() / "JOB", 2),
              std::make_pair(false, std::vector<fs::path>{drive->mountPoint()}));
    inCall.reset();
    EXPECT_FALSE(DriveClaim::declaredDevice());
    EXPECT_EQ(waitsFor(drive->mountPoint(), base / "local", 0),
              std::make_pair(true, std::vector<fs::path>{}));
}

} // namespace
} // namespace brimvale::platform
