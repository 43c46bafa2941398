/*
 * Checks how a destination's free space, read-only state and format become warnings, a severity
 * and one line of text. Most tests hand the health functions a reader callback that returns a
 * made-up volume reading, so exact byte boundaries can be tried without a disk. The warnings come
 * back through a caller's vector or inside a report, and a preflight summary turns them into a
 * severity. The last three tests leave the callback out and read real volumes, two of them
 * loop-mounted images that need root.
 */
#include "model/DestinationHealth.h"

#include "engine/PreflightSummary.h"
#include "support/Mounts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <limits>
#include <sys/statvfs.h>

namespace brimvale {
namespace {

using testsupport::isRoot;
using testsupport::LoopMountedImage;
using testsupport::TempDir;

constexpr std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();

// The reading is captured by value, so the returned reader stays valid after the caller's variable
// is gone. It ignores the path it is asked about, which lets cases name folders that don't exist.
DestinationVolumeReader fixedVolume(DestinationVolumeReading reading) {
    return [reading](const std::filesystem::path&) {
        return reading;
    };
}

// Nothing but the warnings is set on the summary, so the severity compared in the tests follows
// from them alone.
DestinationHealthSeverity severityOf(const std::vector<PreflightWarning>& warnings) {
    PreflightSummary summary;
    summary.warnings = warnings;
    return summary.severity();
}

// An empty `freeBytes` means the free space could not be read, which differs from zero bytes free.
// The order of `warnings` matters, because the vectors are compared element by element.
struct SpaceCase {
    const char* name;
    std::int64_t requiredBytes;
    std::optional<std::int64_t> freeBytes;
    bool readOnly;
    std::vector<PreflightWarning> warnings;
    DestinationHealthSeverity severity;
};

TEST(DestinationHealthTest, SpaceAndReadOnlyWarningsFollowTheThresholds) {
    const PreflightWarning notEnough{PreflightWarningKind::notEnoughSpace,
                                     "Primary destination does not have enough free space"};
    const PreflightWarning margin{PreflightWarningKind::smallSpaceMargin,
                                  "Primary destination has less than 10% free-space margin"};
    const PreflightWarning readOnly{PreflightWarningKind::readOnlyDestination,
                                    "Primary destination is read-only"};
    using enum DestinationHealthSeverity;
    // For 1000 required bytes the margin is 1100: 999 free blocks, 1000 to 1099 warns, and 1100 is
    // enough. Near the 64-bit limit the margin stops at `maxBytes`, so `maxBytes - 1` free still
    // falls one byte short of it, while `maxBytes` free meets it. A read-only volume doesn't hide
    // a lack of space; both warnings are expected.
    const std::vector<SpaceCase> cases{
        {"empty source never warns", 0, 0, false, {}, ready},
        {"one byte short", 1000, 999, false, {notEnough}, blocked},
        {"free equals required", 1000, 1000, false, {margin}, warning},
        {"just under the margin", 1000, 1099, false, {margin}, warning},
        {"free equals the margin", 1000, 1100, false, {}, ready},
        // 3 × 1.1 truncates to 3, so free space equal to the source is enough margin here.
        {"truncated margin", 3, 3, false, {}, ready},
        {"plenty of room", 1000, 1'000'000, false, {}, ready},
        {"unknown free space gives no space warning", 1000, std::nullopt, false, {}, ready},
        {"read-only with room", 1000, 1'000'000, true, {readOnly}, blocked},
        {"read-only and too small, read-only first", 1000, 10, true, {readOnly, notEnough}, blocked},
        {"read-only with unknown free space", 1000, std::nullopt, true, {readOnly}, blocked},
        {"largest source on largest volume", maxBytes, maxBytes, false, {}, ready},
        {"margin beyond 64 bits saturates", maxBytes - 1000, maxBytes - 1, false, {margin}, warning},
        {"largest source, one byte short", maxBytes, maxBytes - 1, false, {notEnough}, blocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DestinationVolumeReading reading;
        reading.availableBytes = c.freeBytes;
        // The total stays the same even in cases with more free bytes than this, so the expected
        // warnings must depend on required and free bytes, not on the total.
        reading.totalBytes = 2'000'000'000'000;
        reading.format = "ext4";
        reading.isLocal = true;
        reading.isReadOnly = c.readOnly;
        // A fresh vector for each case keeps one case's warnings out of the next comparison.
        std::vector<PreflightWarning> warnings;
        destinationHealthText("/nowhere/Footage", c.requiredBytes, "Primary", warnings, fixedVolume(reading));
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(severityOf(warnings), c.severity);
    }
}

TEST(DestinationHealthTest, MarginIsTruncatedAndSaturated) {
    // The last pair drops the final digit of `maxBytes` to get a multiple of ten just below it;
    // adding a tenth would overflow, so the result must be capped. 10 gives exactly 11, with
    // nothing to truncate.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {0, 0}, {1000, 1100}, {3, 3}, {10, 11}, {maxBytes, maxBytes}, {maxBytes / 10 * 10, maxBytes},
    };
    for (const auto& [required, expected] : cases) {
        EXPECT_EQ(freeSpaceMargin(required), expected) << required;
    }
}

struct LineCase {
    const char* name;
    std::filesystem::path destination;
    DestinationVolumeReading reading;
    std::string line;
};

TEST(DestinationHealthTest, LineNamesTheDestinationAndItsVolume) {
    // The fields are available bytes, total bytes, format, local flag and read-only flag, in that
    // order. Sizes are shown in decimal units, so 1'500'000 reads as 1.5 MB.
    DestinationVolumeReading local{1'500'000, 2'000'000'000'000, "ext4", true, false};
    DestinationVolumeReading network{0, 1'230'000'000, "NFS", false, false};
    DestinationVolumeReading unreadable;
    // With the local flag unset the line must not claim a network volume; that suffix is expected
    // just for an explicit false.
    DestinationVolumeReading noFlags{12'000, std::nullopt, "exFAT", std::nullopt, false};
    const std::vector<LineCase> cases{
        {"local volume", "/media/u/RAID/Footage", local, "Backup: Footage, 1.5 MB free of 2 TB, ext4"},
        {"trailing separator", "/media/u/RAID/Footage/", local, "Backup: Footage, 1.5 MB free of 2 TB, ext4"},
        {"network volume", "/mnt/share/Jobs", network,
         "Backup: Jobs, Zero KB free of 1.23 GB, NFS, network volume"},
        {"nothing readable", "/media/u/GONE/Jobs", unreadable,
         "Backup: Jobs, unknown free of unknown total, Unknown format"},
        {"locality unknown", "/media/u/CARD", noFlags, "Backup: CARD, 12 KB free of unknown total, exFAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero required bytes keep space warnings away even for the network volume with nothing
        // free, so the report's warnings must be empty in every case.
        const auto report = describeDestinationHealth(c.destination, 0, "Backup", fixedVolume(c.reading));
        EXPECT_EQ(report.text, c.line);
        EXPECT_TRUE(report.warnings.empty());
    }
}

TEST(DestinationHealthTest, MissingDestinationIsMeasuredAtItsNearestExistingAncestor) {
    TempDir scratch;
    const auto existing = scratch.makeFolder("drives");
    std::filesystem::create_directory_symlink(existing, scratch.path() / "link");

    // Missing trailing folders are dropped until something exists, and links and `..` are
    // resolved, so all five paths lead to the same real folder.
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> cases{
        {existing, existing},
        {existing / "UNMOUNTED" / "Jobs", existing},
        {scratch.path() / "link" / "UNMOUNTED" / "Jobs", existing},
        {scratch.path() / "link", existing},
        {scratch.path() / "drives" / ".." / "drives" / "x", existing},
    };
    for (const auto& [destination, probe] : cases) {
        // The expected path is made canonical too, since the temporary folder may itself be
        // reached through a link.
        EXPECT_EQ(existingFilesystemPath(destination), std::filesystem::canonical(probe)) << destination;
    }
    EXPECT_EQ(existingFilesystemPath("/no-such-top-level-folder-here/x"), std::filesystem::path("/"));

    std::filesystem::path probed;
    std::vector<PreflightWarning> warnings;
    // The reader records the path it is given: it must be asked about the existing ancestor, while
    // the text still names the requested folder, `Jobs`.
    const auto line = destinationHealthText(
        existing / "UNMOUNTED" / "Jobs", 0, "Primary", warnings, [&](const std::filesystem::path& probe) {
            probed = probe;
            return DestinationVolumeReading{1000, 2000, "ext4", true, false};
        });
    EXPECT_EQ(probed, std::filesystem::canonical(existing));
    EXPECT_EQ(line, "Primary: Jobs, 1 KB free of 2 KB, ext4");
}

TEST(DestinationHealthTest, FormatNamesAreNeutral) {
    // Several filesystem types share one display name, an unlisted type passes through unchanged,
    // and an empty one becomes `Unknown format`.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ext4", "ext4"},   {"vfat", "FAT32"},      {"exfat", "exFAT"},   {"ntfs3", "NTFS"},
        {"btrfs", "Btrfs"}, {"xfs", "XFS"},         {"nfs4", "NFS"},      {"cifs", "SMB"},
        {"smb3", "SMB"},    {"", "Unknown format"}, {"odd9fs", "odd9fs"},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(volumeFormatName(type), name) << type;
    }
}

TEST(DestinationHealthTest, ReadsTheRealVolumeOfATemporaryFolder) {
    TempDir scratch;
    const auto reading = readDestinationVolume(scratch.path());
    // These two must stop the test on failure, because the values are dereferenced below.
    ASSERT_TRUE(reading.availableBytes.has_value());
    ASSERT_TRUE(reading.totalBytes.has_value());
    EXPECT_GT(*reading.totalBytes, 0);
    EXPECT_LE(*reading.availableBytes, *reading.totalBytes);
    EXPECT_FALSE(reading.isReadOnly);
    EXPECT_TRUE(reading.format.has_value());
}

// Loop-mounted images: a real read-only volume, and real free-space figures.
TEST(DestinationHealthTest, ReadOnlyLoopVolumeBlocks) {
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to loop-mount a filesystem image";
    }
    auto image = LoopMountedImage::create({"mkfs.ext4", "-q", "-F"}, 16 << 20, true);
    ASSERT_TRUE(image.has_value()) << "could not make and mount an ext4 image";

    std::vector<PreflightWarning> warnings;
    // `Jobs/Day1` doesn't exist on the fresh image, so the volume is found through the mount
    // point. Requiring a single byte leaves the read-only warning as the sole one expected.
    const auto line = destinationHealthText(image->mountPoint() / "Jobs" / "Day1", 1, "Primary", warnings);
    EXPECT_EQ(warnings, (std::vector<PreflightWarning>{{PreflightWarningKind::readOnlyDestination,
                                                        "Primary destination is read-only"}}));
    EXPECT_EQ(severityOf(warnings), DestinationHealthSeverity::blocked);
    // Just the start and end are compared, as the free and total figures depend on the space ext4
    // takes for itself.
    EXPECT_TRUE(line.starts_with("Primary: Day1, ")) << line;
    EXPECT_TRUE(line.ends_with(", ext4")) << line;
}

TEST(DestinationHealthTest, RealFreeSpaceDecidesTheSpaceWarning) {
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to loop-mount a filesystem image";
    }
    auto image = LoopMountedImage::create({"mkfs.ext4", "-q", "-F"}, 32 << 20, false);
    ASSERT_TRUE(image.has_value()) << "could not make and mount an ext4 image";
    struct statvfs info {};
    ASSERT_EQ(::statvfs(image->mountPoint().c_str(), &info), 0);
    // `f_bavail` leaves out blocks reserved for root and is counted in units of `f_frsize`, so the
    // product is the space open to ordinary users.
    const auto freeBytes = static_cast<std::int64_t>(info.f_bavail * info.f_frsize);

    // The cases are built from the measured figure: one byte more than is free blocks, exactly the
    // free amount lacks the extra tenth, and half of it leaves ample margin. The first two hold
    // only while the image's free space stays unchanged.
    const std::vector<std::pair<std::int64_t, std::vector<PreflightWarning>>> cases{
        {freeBytes + 1,
         {{PreflightWarningKind::notEnoughSpace, "Backup destination does not have enough free space"}}},
        {freeBytes,
         {{PreflightWarningKind::smallSpaceMargin,
           "Backup destination has less than 10% free-space margin"}}},
        {freeBytes / 2, {}},
    };
    for (const auto& [required, expected] : cases) {
        std::vector<PreflightWarning> warnings;
        const auto line = destinationHealthText(image->mountPoint(), required, "Backup", warnings);
        EXPECT_EQ(warnings, expected) << required;
        EXPECT_TRUE(line.ends_with(", ext4")) << line;
    }
}

} // namespace
} // namespace brimvale
