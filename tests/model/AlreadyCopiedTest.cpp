/*
 * Checks how a source is recognised as copied before: a fingerprint made of its path, volume,
 * modification time and size is compared with remembered ones, and a warning also needs the job's
 * folder to exist still at a destination. Most tests hand in a fixed volume identifier, so the
 * result does not depend on the disk the scratch folder lies on. The last ones read real
 * identifiers, and as root mount two small ext4 images to play two cards.
 */
#include "model/AlreadyCopied.h"

#include "support/Mounts.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brimvale {
namespace {

using testsupport::isRoot;
using testsupport::LoopMountedImage;
using testsupport::TempDir;

// Ignores the path it is asked about; nullopt plays a volume whose identifier cannot be read. The
// text is captured by value, so the reader may outlive this call.
VolumeIdentifierReader fixedVolume(std::optional<std::string> text) {
    return [text](const std::filesystem::path&) {
        return text;
    };
}

void setModified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // A failed ASSERT in a helper leaves only the helper; the calling test records the failure and
    // goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(AlreadyCopiedTest, FingerprintJoinsPathVolumeTimeAndSize) {
    TempDir scratch;
    const auto folder = scratch.makeFolder("CARD");
    const auto file = scratch.makeFile("clip.mov", 1234);
    // The fingerprint holds the resolved path, so the expected text must start from the resolved
    // root in case the scratch path itself runs through a link.
    const std::string root = std::filesystem::canonical(scratch.path()).native();

    struct Case {
        const char* name;
        std::filesystem::path source;
        std::int64_t seconds;
        long nanoseconds;
        std::optional<std::string> volume;
        std::string fingerprint;
    };
    // The time is rounded to whole seconds, not cut off: 1700000000.7 becomes 1700000001. A folder
    // counts with size 0, whatever it holds.
    const std::vector<Case> cases{
        {"folder has size 0", folder, 1'700'000'000, 0, "VOL-1", root + "/CARD|VOL-1|1700000000|0"},
        {"file has its size", file, 1'700'000'000, 0, "VOL-1", root + "/clip.mov|VOL-1|1700000000|1234"},
        {"time rounds up", folder, 1'700'000'000, 700'000'000, "V", root + "/CARD|V|1700000001|0"},
        {"time rounds down", folder, 1'700'000'000, 200'000'000, "V", root + "/CARD|V|1700000000|0"},
        {"unreadable volume", folder, 5, 0, std::nullopt, root + "/CARD|no-volume|5|0"},
        {"path is standardised", scratch.path() / "." / "CARD" / ".." / "CARD", 5, 0, "V",
         root + "/CARD|V|5|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, because several rows share one folder with different times.
        setModified(c.source, c.seconds, c.nanoseconds);
        EXPECT_EQ(sourceFingerprint(c.source, fixedVolume(c.volume)), c.fingerprint);
    }

    const auto gone = scratch.path() / "gone";
    // The reader would have answered "V": for an item that does not exist its answer is not used,
    // and time and size are 0.
    EXPECT_EQ(sourceFingerprint(gone, fixedVolume("V")), root + "/gone|no-volume|0|0");
}

TEST(AlreadyCopiedTest, FingerprintFollowsTheSourceItemOnly) {
    TempDir scratch;
    const auto card = scratch.makeFolder("CARD");
    const auto clip = scratch.makeFile("CARD/A001.MXF", 10);
    std::filesystem::create_directory_symlink(card, scratch.path() / "alias");
    // Comes after the clip is made, since creating an entry changes the modification time of the
    // folder around it.
    setModified(card, 1'000, 0);
    const auto volume = fixedVolume("V");
    const auto before = sourceFingerprint(card, volume);

    // Items inside the source play no part; a link to the source resolves to it.
    setModified(clip, 2'000, 0);
    EXPECT_EQ(sourceFingerprint(card, volume), before);
    EXPECT_EQ(sourceFingerprint(scratch.path() / "alias", volume), before);

    // The same card under another path is another source.
    std::filesystem::rename(card, scratch.path() / "CARD 1");
    EXPECT_NE(sourceFingerprint(scratch.path() / "CARD 1", volume), before);
    // The time is set back so that, after the second rename, the original path is the one thing
    // that has to bring the old fingerprint back.
    setModified(scratch.path() / "CARD 1", 1'000, 0);
    std::filesystem::rename(scratch.path() / "CARD 1", card);
    EXPECT_EQ(sourceFingerprint(card, volume), before);

    // One second is enough to make it another source.
    setModified(card, 1'001, 0);
    EXPECT_NE(sourceFingerprint(card, volume), before);
}

TEST(AlreadyCopiedTest, WarnsOnlyForARememberedSourceWithAnExistingJobFolder) {
    TempDir scratch;
    const auto source = scratch.makeFolder("CARD");
    const auto primary = scratch.makeFolder("Primary");
    const auto backup = scratch.makeFolder("Backup");
    scratch.makeFolder("Primary/InPrimary");
    scratch.makeFolder("Backup/InBackup");
    scratch.makeFile("Primary/JustAFile");
    const auto volume = fixedVolume("V");
    // Made with the same reader that is passed to the call below; with another volume text the
    // source would not be recognised.
    const std::set<std::string> remembered{sourceFingerprint(source, volume)};
    const std::set<std::string> none;

    struct Case {
        const char* name;
        // A reference to one of the two sets above, which therefore have to outlive the table.
        const std::set<std::string>& fingerprints;
        bool withBackup;
        std::string folderName;
        bool warns;
    };
    const std::vector<Case> cases{
        {"folder under the primary", remembered, false, "InPrimary", true},
        {"folder only under the backup", remembered, true, "InBackup", true},
        {"backup not set", remembered, false, "InBackup", false},
        {"folder deleted from both", remembered, true, "Other", false},
        {"source not remembered", none, true, "InPrimary", false},
        {"a file of that name is no job folder", remembered, true, "JustAFile", false},
        {"blank name", remembered, true, "", false},
        // These would name the destination itself or its parent, which always exist.
        {"dot", remembered, true, ".", false},
        {"dot dot", remembered, true, "..", false},
        {"nested name", remembered, true, "InPrimary/..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a backup the folder on disk is still there, but the check is not told of it, so
        // InBackup gives no warning.
        const std::optional<std::filesystem::path> backupFolder =
            c.withBackup ? std::optional(backup) : std::nullopt;
        EXPECT_EQ(shouldWarnAboutExistingCopiedSource(c.fingerprints, source, primary, backupFolder,
                                                      c.folderName, volume),
                  c.warns);
    }
}

TEST(AlreadyCopiedTest, VolumeIdentifierOfARealFolder) {
    TempDir scratch;
    const auto identifier = readVolumeIdentifier(scratch.path());
    ASSERT_TRUE(identifier.has_value());
    EXPECT_FALSE(identifier->empty());
    // A second reading has to agree, or no remembered fingerprint would ever match again.
    EXPECT_EQ(readVolumeIdentifier(scratch.path()), identifier);
    EXPECT_EQ(readVolumeIdentifier(scratch.path() / "gone"), std::nullopt);
}

// A card taken out and put back keeps its fingerprint; another card at the same place does not.
TEST(AlreadyCopiedTest, FingerprintSurvivesRemountAndTellsCardsApart) {
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to loop-mount filesystem images";
    }
    // Both images are made by the same command in the same size, so the cards differ in the
    // identity of their filesystem and not in their layout.
    auto card = LoopMountedImage::create({"mkfs.ext4", "-q", "-F"}, 8 << 20, false);
    auto other = LoopMountedImage::create({"mkfs.ext4", "-q", "-F"}, 8 << 20, false);
    ASSERT_TRUE(card && other) << "could not make and mount ext4 images";
    const auto first = sourceFingerprint(card->mountPoint());
    EXPECT_NE(first.find('|'), std::string::npos);
    // With the placeholder in it, the comparison after the remount could succeed without any
    // identifier having been read.
    EXPECT_EQ(first.find("|no-volume|"), std::string::npos) << first;

    ASSERT_TRUE(card->remount(false));
    EXPECT_EQ(sourceFingerprint(card->mountPoint()), first);

    // The other card mounted at the first card's place.
    other->unmount();
    // The first card's mount point has to be free before the other image can take it. The other
    // image was released just above, so it is not mounted twice.
    card->unmount();
    ASSERT_EQ(testsupport::runProgram(
                  {"mount", "-o", "loop", other->imageFile().native(), card->mountPoint().native()})
                  .exitStatus,
              0);
    const auto swapped = sourceFingerprint(card->mountPoint());
    // This mount was made by hand in the test, so it is also undone by hand.
    testsupport::programSucceeds({"umount", card->mountPoint().native()});
    EXPECT_NE(swapped, first);
}

} // namespace
} // namespace brimvale
