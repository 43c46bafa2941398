/*
 * Checks what a batch job knows from the moment it is made: its waiting state, the volumes it
 * touches and whether its source can be ejected. Clock, volume traits and volume identities come
 * from an environment of lookup tables, so the paths need not exist. One test uses real folders
 * and the default environment, and also counts the change signals.
 */
#include "model/BatchJob.h"

#include "ModelTestSupport.h"
#include "model/VolumeTraits.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::TempDir;

// A volume qualifies when it is known to be local, known not to be internal, and known to be
// removable or ejectable. An unreadable flag counts against it: an ejectable share with the local
// flag missing is refused, and so is a disk with neither of the last two flags known.
TEST(VolumeTraitsTest, OnlyLocalExternalRemovableOrEjectableVolumesAreEjectable) {
    struct EjectCase {
        const char* what;
        VolumeTraits traits;
        bool expected;
    };
    const EjectCase cases[] = {
        {"card reader", {"/media/u/CARD", true, false, true, std::nullopt}, true},
        {"not removable but ejectable", {"/media/u/SSD", true, false, false, true}, true},
        {"removable unknown, ejectable", {"/media/u/SSD", true, false, std::nullopt, true}, true},
        {"removable unknown, ejectable unknown",
         {"/media/u/SSD", true, false, std::nullopt, std::nullopt},
         false},
        {"internal disk", {"/", true, true, false, false}, false},
        {"network share", {"/mnt/share", false, false, true, true}, false},
        {"internal flag unreadable", {"/media/u/CARD", true, std::nullopt, true, true}, false},
        {"local flag unreadable", {"/media/u/CARD", std::nullopt, false, true, true}, false},
        {"nothing readable", {}, false},
    };
    for (const EjectCase& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(isEjectableSource(row.traits), row.expected);
    }
}

// The maps are captured by value, so the environment stays usable after the caller's temporaries
// are gone.
BatchJob::Environment environmentWithVolumes(std::map<std::filesystem::path, VolumeTraits> traits,
                                             std::map<std::filesystem::path, CopyVolumeIdentity> identities) {
    BatchJob::Environment environment;
    environment.clock = [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    };
    environment.readVolumeTraits = [traits](const std::filesystem::path& path) {
        // The path must match exactly, with no walk up to a parent folder. Tests therefore list
        // the very path they give to the job, such as /media/u/CARD/DCIM, and the volume's own
        // path stands inside the traits.
        const auto found = traits.find(path);
        // An unlisted path gets traits with nothing set, as for a volume that cannot be read.
        return found == traits.end() ? VolumeTraits{} : found->second;
    };
    environment.captureVolumeIdentity = [identities](const std::filesystem::path& path) {
        const auto found = identities.find(path);
        // No identity at all for an unlisted path, which the job has to leave out of its required
        // volumes.
        return found == identities.end() ? std::nullopt : std::optional(found->second);
    };
    return environment;
}

TEST(BatchJobTest, ANewJobIsQueuedAndWaiting) {
    const CopyVolumeIdentity card{"/media/u/CARD", "1111-2222", std::nullopt};
    const auto environment =
        environmentWithVolumes({{"/media/u/CARD/DCIM", {"/media/u/CARD", true, false, true, std::nullopt}},
                                {"/srv/footage", {"/", true, true, false, false}}},
                               {{"/media/u/CARD/DCIM", card}});
    // The backup path is in neither table, so its volume stays unknown without keeping the job
    // from being made.
    BatchJob job("/media/u/CARD/DCIM", "/srv/footage", std::filesystem::path("/vanished/backup"), "Day1",
                 ChecksumMode::sha256, false, true, environment);
    EXPECT_EQ(job.status(), BatchJobStatus::queued);
    EXPECT_EQ(job.detailText(), "Queued");
    EXPECT_EQ(job.progress(), 0);
    EXPECT_EQ(job.primaryCopyProgress(), BatchJob::waitingProgressRow("Primary"));
    EXPECT_EQ(job.primaryCopyProgress().detailText, "Waiting...");
    EXPECT_FALSE(job.backupCopyProgress().has_value()) << "created only when the job is prepared for a run";
    EXPECT_EQ(job.checksumMode(), ChecksumMode::sha256);
    EXPECT_FALSE(job.textReportEnabled());
    EXPECT_TRUE(job.pdfReportEnabled());
    EXPECT_EQ(job.createdAt(), std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    EXPECT_EQ(job.sourceVolumeURL(), std::filesystem::path("/media/u/CARD"));
    EXPECT_TRUE(job.sourceIsEjectable());
    EXPECT_EQ(job.destinationVolumeURL(), std::filesystem::path("/"));
    EXPECT_FALSE(job.backupDestinationVolumeURL().has_value());
    // The destination has traits but no identity, so the card is the one volume the job can ask
    // for later.
    EXPECT_EQ(job.requiredVolumes(), std::vector<CopyVolumeIdentity>{card});
    EXPECT_NE(job.id(), platform::Uuid());
}

// Equal identities are merged and unreadable ones are skipped: source and primary on A with the
// backup on B makes 2, not 3.
TEST(BatchJobTest, RequiredVolumesHoldEachDriveOnce) {
    const CopyVolumeIdentity one{"/media/u/A", "A", std::nullopt};
    const CopyVolumeIdentity two{"/media/u/B", "B", std::nullopt};
    struct VolumeCase {
        const char* what;
        std::map<std::filesystem::path, CopyVolumeIdentity> identities;
        std::size_t expected;
    };
    const VolumeCase cases[] = {
        {"all on one volume", {{"/s", one}, {"/p", one}, {"/b", one}}, 1},
        {"backup elsewhere", {{"/s", one}, {"/p", one}, {"/b", two}}, 2},
        {"source unreadable", {{"/p", one}, {"/b", two}}, 2},
        {"nothing readable", {}, 0},
    };
    for (const VolumeCase& row : cases) {
        SCOPED_TRACE(row.what);
        BatchJob job("/s", "/p", std::filesystem::path("/b"), "x", ChecksumMode::md5, true, false,
                     environmentWithVolumes({}, row.identities));
        EXPECT_EQ(job.requiredVolumes().size(), row.expected);
        // No traits were given in these cases, so a known identity alone does not make the source
        // ejectable.
        EXPECT_FALSE(job.sourceIsEjectable());
        EXPECT_FALSE(job.sourceVolumeURL().has_value());
    }
}

TEST(BatchJobTest, ARealFolderGetsItsVolumeAndEveryWriteIsPublished) {
    TempDir disk;
    // Without an environment argument the job asks the real system about the two folders.
    BatchJob job(disk.makeFolder("src"), disk.makeFolder("dst"), std::nullopt, "x", ChecksumMode::md5, true,
                 false);
    EXPECT_TRUE(job.sourceVolumeURL().has_value());
    EXPECT_EQ(job.sourceVolumeURL(), job.destinationVolumeURL());
    // Both folders lie on the same volume. It is listed once if its identity can be read, and
    // otherwise not at all.
    EXPECT_LE(job.requiredVolumes().size(), 1u);

    int published = 0;
    QObject::connect(&job, &BatchJob::changed, [&] { ++published; });
    // These three writes repeat the values a new job already has.
    job.setProgress(0);
    job.setDetailText("Queued");
    job.setStatus(BatchJobStatus::queued);
    EXPECT_EQ(published, 3) << "a write of the same value is published as well";
    // A plain field, not a setter: writing it emits nothing, so the count must stay at 3.
    job.requiresFreshCopy = true;
    EXPECT_EQ(published, 3);
}

} // namespace
} // namespace brimvale
