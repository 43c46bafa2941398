/*
 * Checks the short texts of a report's summary: the camera a card's layout points to, the
 * warnings, the media counts and the description of a volume. Results are compared as exact
 * strings, so a change of wording or order in the report shows up here. The camera and warning
 * checks work on rows made up in memory, while the media counts use small files that only carry
 * media names. The volume checks need real mounts; where loop mounts are unavailable, the test is
 * skipped from that point on, after its first checks have run.
 */
#include "report/ReportSummaryTexts.h"

#include "platform/VolumeLabel.h"
#include "platform/VolumeProbe.h"
#include "support/Files.h"
#include "support/Mounts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

std::vector<DestinationFileRow> rowsOf(std::initializer_list<const char*> paths) {
    std::vector<DestinationFileRow> rows;
    for (const char* path : paths) {
        // The path under /job is only put together; no such file is created, so these rows suit
        // checks that go by names alone.
        rows.push_back({std::filesystem::path("/job") / path, path, 1});
    }
    return rows;
}

TEST(ReportSummaryTexts, CameraLayoutRules) {
    struct Case {
        const char* root;
        std::initializer_list<const char*> paths;
        const char* label;
        const char* confidence;
    };
    // The file type outranks the folder it lies in: an .R3D inside DCIM is still RED, and the .RDC
    // folder is enough for a .mov. The last two cases hold the same picture: DCIM in the file's
    // path alone leaves the layout unknown, DCIM in the root makes it a generic camera card.
    const Case cases[] = {
        {"/media/CARD", {"DCIM/A001.R3D", "DCIM/100/X.JPG"}, "RED (R3D)", "High confidence"},
        {"/media/CARD", {"A001.RDC/A001_C001.mov"}, "RED (R3D)", "High confidence"},
        {"/media/CARD", {"clip.braw"}, "Blackmagic RAW (BRAW)", "High confidence"},
        {"/media/CARD", {"X/ARRIRAW/clip.mxf"}, "ARRI (ARRIRAW / ALEXA media)", "Medium confidence"},
        {"/media/CARD", {"A.crm"}, "Canon EOS C50 / Cinema EOS (XFVC/CRM)", "High confidence"},
        {"/media/CARD", {"PRIVATE/M4ROOT/CLIP/C0001.MP4"}, "Sony (XAVC / XDCAM / SxS)", "High confidence"},
        {"/media/CARD", {"A/CONTENTS/CLIPS001/X.MXF"}, "Canon (XF / Cinema EOS)", "High confidence"},
        {"/media/CARD",
         {"X/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS"},
         "AVCHD media (Sony / Canon / Panasonic)",
         "Medium confidence"},
        {"/media/CARD", {"DCIM/100CANON/IMG_0001.JPG"}, "Unknown / custom media layout", "Best effort"},
        {"/media/CARD/DCIM/100CANON",
         {"IMG_0001.JPG"},
         "Generic camera card (DCIM layout)",
         "Low confidence"},
    };
    for (const auto& c : cases) {
        const auto found = detectCameraStructure(c.root, rowsOf(c.paths));
        // The first path of a case names it in a failure message.
        EXPECT_EQ(found.label, c.label) << *c.paths.begin();
        EXPECT_EQ(found.confidence, c.confidence) << *c.paths.begin();
    }
}

TEST(ReportSummaryTexts, WarningsInOrder) {
    const auto rows = rowsOf({"A001.CRM", "B.mov"});
    // The comparison covers the order as well: skipped files, then disabled metadata, then the
    // .CRM note. The upper-case extension counts, and B.mov adds nothing.
    EXPECT_EQ(reportWarnings(rows, {}, 3, false),
              (std::vector<std::string>{"Skipped vanished files: 3", "Camera metadata retrieval disabled",
                                        "Canon .CRM RAW metadata is limited without Canon RAW tooling"}));
    PDFFileReportRow known;
    known.isVideo = true;
    known.formatText = "1920x1080";
    known.compressionText = "H.264";
    known.frameRateText = "25 fps";
    PDFFileReportRow noRate = known;
    // The dash is what a row shows for a value that is not known, so this row alone makes the
    // count 1 of the two videos.
    noRate.frameRateText = "\u2014";
    EXPECT_EQ(reportWarnings(rowsOf({"B.mov"}), {known, noRate}, 0, true),
              (std::vector<std::string>{"Incomplete metadata for 1 video file(s)"}));
    EXPECT_TRUE(reportWarnings(rowsOf({"B.mov"}), {known}, 0, true).empty());
}

TEST(ReportSummaryTexts, MediaSummaryCountsAndUnreadableDurations) {
    testsupport::TempDir folder;
    testsupport::writeFile(folder.path() / "a.mp4", "not a clip");
    testsupport::writeFile(folder.path() / "b.wav", "not audio");
    testsupport::writeFile(folder.path() / "c.txt", "text");
    std::vector<DestinationFileRow> rows;
    for (const char* name : {"a.mp4", "b.wav", "c.txt"}) {
        rows.push_back({folder.path() / name, name, 1});
    }
    EXPECT_EQ(mediaSummary({}, true), "0 video, 0 audio, 0 image, 0 other");
    // The kind follows from the name, so unreadable media still count. No duration could be read,
    // and the text then ends after the counts instead of showing a duration of zero.
    EXPECT_EQ(mediaSummary(rows, true), "1 video, 1 audio, 0 image, 1 other");
}

TEST(ReportSummaryTexts, VolumeDescriptions) {
    EXPECT_EQ(volumeDescription("relative/path/that/is/not/mounted"), "Unknown volume");
    // The root file system has no name of its own: "/" is a place, not a volume's name.
    if (const auto root = platform::probeVolume("/"); root && !platform::filesystemLabel(*root)) {
        const std::string text = volumeDescription("/");
        EXPECT_TRUE(text.starts_with("Unnamed volume (")) << text;
    }
    if (const std::string reason = testsupport::loopMountUnavailableReason("mkfs.ext4"); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testsupport::TempDir scratch;
    {
        SCOPED_TRACE("a labelled drive");
        testsupport::LoopMount card(scratch.path() / "card.img", "mkfs.ext4 -q -L A001CARD",
                                    scratch.path() / "mnt-card");
        ASSERT_TRUE(card.made() && card.mount());
        const std::string text = volumeDescription(card.mountPoint());
        // Only the start and the end are compared, because the capacity in between depends on what
        // ext4 keeps for itself.
        EXPECT_TRUE(text.starts_with("A001CARD (ext4, ")) << text;
        EXPECT_TRUE(text.ends_with(" MB)")) << text;
    }
    {
        SCOPED_TRACE("a volume without a label is named after its mount point");
        testsupport::TmpfsMount drive(scratch.path() / "SHUTTLE");
        ASSERT_TRUE(drive.mounted());
        // Sizes are in decimal megabytes: 64 MiB are 67,108,864 bytes, which reads as 67.1 MB.
        EXPECT_EQ(volumeDescription(drive.mountPoint()), "SHUTTLE (tmpfs, 67.1 MB)");
    }
    {
        SCOPED_TRACE("a hostile mount point name reads escaped");
        // The name holds a tab, a right-to-left override, which would show "gpj" as "jpg", and a
        // zero-width space. Each has to appear as a visible escape.
        testsupport::TmpfsMount drive(scratch.path() / "SHUT\tTLE\u202Egpj\u200B");
        ASSERT_TRUE(drive.mounted());
        EXPECT_EQ(volumeDescription(drive.mountPoint()), "SHUT\\tTLE\\u202Egpj\\u200B (tmpfs, 67.1 MB)");
    }
}

} // namespace
} // namespace brimvale
