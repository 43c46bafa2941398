/*
 * Builds report rows for generated camera clips and for small made-up files in a temporary card
 * folder, then checks their texts, their order and how often ffprobe was started. The fixture sets
 * up a context with the card as scope, a wrapper script as ffprobe and a cache; a test puts files
 * on the card, turns them into input rows with row() and passes them to buildPDFFileReportRows, or
 * uses only() for a single file. The wrapper appends a line to a file at each start, and tests
 * compare the count before and after a step. Context and cache last for one test, so a later build
 * in it can meet rows cached by an earlier one. The last tests run the catalog's probes and the
 * stream inspection on the same kind of clips.
 */
#include "media/ClipReportRows.h"

#include "MediaTestSupport.h"
#include "media/MediaProbe.h"
#include "media/StreamInspection.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>

namespace brimvale {
namespace {

using test::TempDir;

// The placeholder a row shows for a text that is not known. It is spelled as UTF-8 bytes, so it
// does not depend on the encoding of the source file.
const std::string dash = "\xE2\x80\x94";
using test::bullet;

// A card folder, a folder outside it, and ffprobe found only as a wrapper that counts its runs.
class ClipReportRowsTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so no test meets the context half
    // filled.
    void SetUp() override {
        if (!test::hasProbeTools()) {
            GTEST_SKIP() << "ffmpeg, ffprobe, exiv2 or heif-enc is not installed; the clips cannot be made";
        }
        std::filesystem::create_directories(tools.path());
        // exec replaces the wrapper's shell with the real tool, so its exit status and any signal
        // reach the caller directly, and "$@" passes each argument on unchanged.
        installFfprobe("exec /usr/bin/ffprobe \"$@\"\n");
        context.probe.tools = ToolLocator(ToolSearchPaths{tools.path(), {}, std::nullopt});
        context.probe.timeout = std::chrono::seconds(20);
        context.scope = card.path();
        context.cache = &cache;
    }

    // The line is written before the body runs, so a start counts even when the body fails or is
    // killed. A test can call this again to swap the body; the wrapper keeps writing to the same
    // runs file.
    void installFfprobe(const std::string& body) {
        test::writeScript(tools / "ffprobe", "echo run >> '" + (tools / "runs").string() + "'\n" + body);
    }
    std::size_t ffprobeRuns() const { return test::readLines(tools / "runs").size(); }

    // The parent folders are made first because copy_file does not create them. It also throws
    // when the target exists, so a test can place each path only once.
    std::filesystem::path place(const std::string& fixture, const std::filesystem::path& relative) {
        std::filesystem::create_directories((card / relative).parent_path());
        std::filesystem::copy_file(test::probeFixtures() / fixture, card / relative);
        return card / relative;
    }
    // A size that cannot be read becomes 0 through the error_code overload instead of throwing, so
    // a row can also be made for a path that does not resolve.
    DestinationFileRow row(const std::filesystem::path& relative) const {
        std::error_code error;
        const auto size = std::filesystem::file_size(card / relative, error);
        return {card / relative, relative.string(), error ? 0 : static_cast<std::int64_t>(size)};
    }
    // Builds the report for a single file. at(0) throws if no row came back, which fails the test
    // instead of reading past the end.
    PDFFileReportRow only(const std::filesystem::path& relative, bool timecode = true) {
        const auto result = buildPDFFileReportRows({row(relative)}, timecode, context);
        EXPECT_FALSE(result.stopped);
        return result.rows.at(0);
    }

    TempDir card;
    TempDir outside;
    TempDir tools;
    // context points to this cache, so it is declared first and therefore destroyed after the
    // context.
    VideoMetadataCache cache;
    ClipReportContext context;
};

TEST_F(ClipReportRowsTest, ProbeTableOfCameraClips) {
    struct Expected {
        const char* fixture;
        bool isVideo;
        std::string duration;
        std::optional<std::string> start;
        std::optional<std::string> end;
        std::string format;
        std::string compression;
        std::string frameRate;
        // The camera text of the container tags, which stands in for lens data.
        std::string lens = dash;
    };
    // The clips last one second, so at 25 fps an end timecode is the start plus one second:
    // 10:00:00:00 becomes 10:00:01:00. Clips without a timecode have neither start nor end. The
    // sound file is not a video and shows "Audio" in place of a frame rate.
    const Expected cases[] = {
        {"hd-timecode.mov", true, "00:00:01", "01:00:00:00", "01:00:01:00",
         "320x180" + bullet + "yuv420p 320x180", "H.264 / AVC (avc1)", "25 fps"},
        {"dropframe.mov", true, "00:00:01", "00;00;59;29", "00;01;00;29",
         "320x180" + bullet + "yuv420p 320x180", "MP4V", "29.97 fps"},
        {"mpeg2.mxf", true, "00:00:01", "10:00:00:00", "10:00:01:00", "720x576" + bullet + "yuv420p 720x576",
         "MPEG-2 video" + bullet + "Main" + bullet + "1ch audio 48000Hz 16-bit PCM_S16LE", "25 fps",
         "FFmpeg OP1a Muxer"},
        {"frame-timecode.MTS", true, "00:00:01", "02:00:00:00", "02:00:01:00",
         "320x180" + bullet + "yuv420p 320x180", "MPEG-2 video" + bullet + "Main", "25 fps"},
        {"plain.avi", true, "00:00:01", std::nullopt, std::nullopt, "320x180" + bullet + "yuvj444p 320x180",
         "MJPG", "25 fps"},
        {"tone.wav", false, "00:00:01", std::nullopt, std::nullopt, "WAV",
         "2ch audio 48000Hz 24-bit PCM_S24LE", "Audio"},
    };
    for (const auto& c : cases) {
        // The report knows MPEG-TS clips by their camera extension.
        place(c.fixture == std::string("frame-timecode.MTS") ? "frame-timecode.ts" : c.fixture, c.fixture);
        const auto r = only(c.fixture);
        EXPECT_EQ(r.isVideo, c.isVideo) << c.fixture;
        EXPECT_EQ(r.durationText, c.duration) << c.fixture;
        EXPECT_EQ(r.startTimecode, c.start) << c.fixture;
        EXPECT_EQ(r.endTimecode, c.end) << c.fixture;
        EXPECT_EQ(r.formatText, c.format) << c.fixture;
        EXPECT_EQ(r.compressionText, c.compression) << c.fixture;
        EXPECT_EQ(r.frameRateText, c.frameRate) << c.fixture;
        // Only as many bytes as the expected text has are compared, so whatever follows "FFmpeg
        // OP1a Muxer" in the tag does not matter.
        EXPECT_EQ(r.lensText.substr(0, c.lens.size()), c.lens) << c.fixture;
    }
    // Without the timecode switch no timecode is looked for.
    place("mpeg2.mxf", "B/mpeg2.mxf");
    // The same clip gave a start of 10:00:00:00 in the table, so the missing value here comes from
    // the switch and not from the file.
    EXPECT_EQ(only("B/mpeg2.mxf", false).startTimecode, std::nullopt);
}

TEST_F(ClipReportRowsTest, RowsOfOtherFilesAndTheirOrder) {
    for (const char* name :
         {"Clip10.mov", "clip2.mov", "Clip1.mov", "photo.CR3", "notes.Pdf", "README", "data.xml"}) {
        card.makeFile(name, 16);
    }
    std::vector<DestinationFileRow> rows;
    for (const char* name :
         {"Clip10.mov", "clip2.mov", "Clip1.mov", "photo.CR3", "notes.Pdf", "README", "data.xml"}) {
        rows.push_back(row(name));
    }
    const auto result = buildPDFFileReportRows(rows, true, context);
    std::vector<std::string> order;
    for (const auto& r : result.rows) {
        order.push_back(r.relativePath);
    }
    // Names sort without regard to case and with their numbers taken as numbers. Plain byte order
    // would put Clip10.mov and README before clip2.mov.
    EXPECT_EQ(order, (std::vector<std::string>{"Clip1.mov", "clip2.mov", "Clip10.mov", "data.xml",
                                               "notes.Pdf", "photo.CR3", "README"}));
    const auto find = [&](const std::string& name) {
        return *std::find_if(result.rows.begin(), result.rows.end(),
                             [&](const auto& r) { return r.relativePath == name; });
    };
    EXPECT_EQ(find("photo.CR3").formatText, "CR3");
    EXPECT_EQ(find("photo.CR3").compressionText, "Still image");
    EXPECT_EQ(find("notes.Pdf").formatText, "PDF");
    EXPECT_EQ(find("notes.Pdf").compressionText, "Document");
    // Neither a missing extension nor .xml says anything about the kind of file, so all five texts
    // stay at the placeholder, yet each file keeps its row.
    for (const char* name : {"README", "data.xml"}) {
        const auto r = find(name);
        EXPECT_EQ(std::vector<std::string>(
                      {r.formatText, r.compressionText, r.durationText, r.frameRateText, r.lensText}),
                  std::vector<std::string>(5, dash))
            << name;
    }
    // Unreadable clips keep their defaults.
    EXPECT_TRUE(find("Clip1.mov").isVideo);
    // The format text can be taken from the extension, while the compression would need a probe
    // that succeeds, which 16 bytes of filler cannot give.
    EXPECT_EQ(find("Clip1.mov").formatText, "MOV");
    EXPECT_EQ(find("Clip1.mov").compressionText, dash);
    EXPECT_TRUE(buildPDFFileReportRows({}, true, context).rows.empty());
}

TEST_F(ClipReportRowsTest, CameraDefaultsAndSidecarFallback) {
    // The files hold 16 bytes of filler, so the texts below can only come from the extension, the
    // folder names or the sidecar, not from streams.
    card.makeFile("A001.CRM", 16);
    card.makeFile("CONTENTS/XFVC/A001.mp4", 16);
    // Same file name and size as the clip under CONTENTS/XFVC; only the folder differs, and with
    // it goes the camera format.
    card.makeFile("other/A001.mp4", 16);
    card.makeFile("XDROOT/Clip/C0001.MXF", 16);
    // The sidecar lies beside the clip and shares its stem, C0001. Its duration of 300 is read as
    // seconds and shown as 00:05:00; as frames at 29.97 it would be about ten seconds.
    test::writeFile(card / "XDROOT/Clip/C0001.XML",
                    "<ClipInfo><Video><Codec>MPEG2HD422</Codec><FrameRate>29.97p</FrameRate></Video>"
                    "<Duration value=\"300\"/><Lens modelName=\"FE PZ 28-135\"/></ClipInfo>");
    const auto crm = only("A001.CRM");
    EXPECT_EQ(crm.formatText, "Canon Cinema RAW Light");
    EXPECT_EQ(crm.compressionText, "Cinema RAW Light (.CRM)");
    EXPECT_EQ(only("CONTENTS/XFVC/A001.mp4").formatText, "Canon XF-AVC S / XF-HEVC S MP4");
    EXPECT_EQ(only("other/A001.mp4").compressionText, dash);
    const auto mxf = only("XDROOT/Clip/C0001.MXF");
    EXPECT_EQ(mxf.compressionText, "MPEG2HD422");
    EXPECT_EQ(mxf.frameRateText, "29.97 fps");
    EXPECT_EQ(mxf.durationText, "00:05:00");
    EXPECT_EQ(mxf.lensText, "FE PZ 28-135");
}

TEST_F(ClipReportRowsTest, HostileInputsGivePlaceholdersAndStartNoProbe) {
    // A playlist named like a clip, pointing at a clip outside the card.
    std::filesystem::copy_file(test::probeFixtures() / "plain.avi", outside / "elsewhere.avi");
    test::writeFile(card / "A001.MOV",
                    "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n" +
                        (outside / "elsewhere.avi").string() + "\n#EXT-X-ENDLIST\n");
    // The watch is set only after elsewhere.avi was copied, since the copy itself opens files in
    // that folder. IN_NONBLOCK lets the read below return at once when no event is waiting.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, outside.path().c_str(), IN_OPEN | IN_ACCESS), 0);
    const auto playlist = only("A001.MOV");
    char events[4096];
    // With no event queued the read fails and gives a negative value; a positive count would mean
    // that something in the folder was opened or read.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a file outside the card was opened";
    ::close(watch);
    EXPECT_EQ(playlist.durationText, dash);
    EXPECT_EQ(playlist.formatText, "MOV");
    EXPECT_EQ(playlist.compressionText, dash);

    // A link to a FIFO and a link out of the card are not probed at all.
    ASSERT_EQ(::mkfifo((card / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(card / "pipe", card / "A002.MOV");
    // This is a readable clip, so the placeholders expected for A003.AVI can only come from the
    // link being refused, not from a failed probe.
    std::filesystem::copy_file(test::probeFixtures() / "plain.avi", outside / "real.avi");
    std::filesystem::create_symlink(outside / "real.avi", card / "A003.AVI");
    // The count is taken only here because the playlist above is a regular file on the card, and
    // building its row may have started ffprobe.
    const std::size_t runsBefore = ffprobeRuns();
    for (const char* name : {"A002.MOV", "A003.AVI"}) {
        const auto r = only(name);
        EXPECT_EQ(r.durationText, dash) << name;
        EXPECT_EQ(r.compressionText, dash) << name;
        EXPECT_EQ(r.frameRateText, dash) << name;
    }
    EXPECT_EQ(ffprobeRuns(), runsBefore);

    // A link that stays inside the card is followed.
    std::filesystem::create_symlink("copy/plain.avi", card / "A004.AVI");
    // The link made above is relative to the card and dangles until this copy exists, so the clip
    // must be in place before its row is built.
    place("plain.avi", "copy/plain.avi");
    EXPECT_EQ(only("A004.AVI").frameRateText, "25 fps");

    // A folder named like a timecode gives its clips none.
    place("plain.avi", "Shoot 10;00;00;00/C001.AVI");
    EXPECT_EQ(only("Shoot 10;00;00;00/C001.AVI").startTimecode, std::nullopt);
}

// A folder listed under two spellings lists its files once; a hard link is a file of its own, in
// another folder or under another name.
TEST_F(ClipReportRowsTest, OneRowPerFolderEntryHardLinksIncluded) {
    place("plain.avi", "CLIPS/C001.AVI");
    std::filesystem::create_directory_symlink(card / "CLIPS", card / "LINKED");
    std::filesystem::create_directories(card / "OTHER");
    // Hard links share one inode, so comparing files by device and inode would wrongly merge these
    // names with the first. The folder and the name in it are what count.
    std::filesystem::create_hard_link(card / "CLIPS/C001.AVI", card / "OTHER/C001.AVI");
    std::filesystem::create_hard_link(card / "CLIPS/C001.AVI", card / "CLIPS/C002.AVI");
    struct Case {
        const char* listedAgain;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"CLIPS/./C001.AVI", {"CLIPS/C001.AVI"}},
        {"LINKED/C001.AVI", {"CLIPS/C001.AVI"}},
        {"OTHER/C001.AVI", {"CLIPS/C001.AVI", "OTHER/C001.AVI"}},
        {"CLIPS/C002.AVI", {"CLIPS/C001.AVI", "CLIPS/C002.AVI"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listedAgain);
        const DestinationFileRow first{card / "CLIPS/C001.AVI", "CLIPS/C001.AVI", 1};
        // lexically_normal works on the text alone: it drops the "." from CLIPS/./C001.AVI but
        // leaves LINKED as it is. The path keeps the spelling of the case, so the builder has to
        // see for itself that both lead to one folder.
        const DestinationFileRow second{card / c.listedAgain,
                                        std::filesystem::path(c.listedAgain).lexically_normal().string(), 1};
        const auto result = buildPDFFileReportRows({first, second}, false, context);
        std::vector<std::string> rows;
        for (const auto& row : result.rows) {
            rows.push_back(row.relativePath);
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(ClipReportRowsTest, CacheProbesAnUnchangedClipOnce) {
    place("hd-timecode.mov", "A.mov");
    place("plain.avi", "B.avi");
    const std::vector<DestinationFileRow> rows{row("A.mov"), row("B.avi")};
    const auto first = buildPDFFileReportRows(rows, true, context);
    const std::size_t afterFirst = ffprobeRuns();
    EXPECT_EQ(afterFirst, 3u); // A's probe holds its timecode; B needs the frame scan too
    // The second build must give equal rows without a single new start, which shows that both
    // clips were answered from the cache.
    EXPECT_EQ(buildPDFFileReportRows(rows, true, context).rows, first.rows);
    EXPECT_EQ(ffprobeRuns(), afterFirst);

    // Only the modification time changes, not the content. That alone must make the cached row of
    // A.mov stale, while B.avi is still served from the cache.
    const auto later = std::filesystem::last_write_time(card / "A.mov") + std::chrono::seconds(5);
    std::filesystem::last_write_time(card / "A.mov", later);
    buildPDFFileReportRows(rows, true, context);
    EXPECT_EQ(ffprobeRuns(), afterFirst + 1);
    // The timecode switch is part of the key.
    buildPDFFileReportRows({row("B.avi")}, false, context);
    // One more start and not two, since without timecodes the frame scan of B is left out: 3 + 1 +
    // 1 = 5 in all.
    EXPECT_EQ(ffprobeRuns(), afterFirst + 2);
}

TEST(VideoMetadataCacheTest, EmptiedWhenItWouldHoldMoreThanItsLimit) {
    VideoMetadataCache cache;
    VideoClipReportRow row;
    // The loop includes rowLimit itself and so stores one row more than the limit. The cache is
    // emptied only by a set() that finds it already above the limit, and that call then stores its
    // own row, leaving a size of 1.
    for (std::size_t i = 0; i <= VideoMetadataCache::rowLimit; ++i) {
        cache.set(row, std::to_string(i));
    }
    EXPECT_EQ(cache.size(), VideoMetadataCache::rowLimit + 1);
    cache.set(row, "next");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.row("next"));
    EXPECT_FALSE(cache.row("0"));
}

TEST_F(ClipReportRowsTest, StopEndsASleepingProbeAndLeavesNoChild) {
    // Only a probe that sleeps to its end leaves the marker; a stopped one is ended with its group.
    installFfprobe("echo $$ > '" + (tools / "pid").string() + "'\nsleep 30\necho > '" +
                   (tools / "slept").string() + "'\n");
    // Far longer than the 30 s sleep, so a time-out cannot be what ends the probe.
    context.probe.timeout = std::chrono::minutes(5);
    card.makeFile("A001.MOV", 16);
    card.makeFile("A002.MOV", 16);
    std::atomic<bool> stop{false};
    context.probe.shouldStop = [&] {
        return stop.load();
    };
    // With one worker the second clip waits behind the first. With two, both could have started
    // before the stop, and the count of one run below would not hold.
    context.parallelism = 1;
    // The stop is raised only after the script has written its pid, so it meets a probe that is
    // already running rather than a build that has not started one.
    std::thread stopper([&] {
        if (test::readPid(tools / "pid") > 0) {
            stop = true;
        }
    });
    const auto result = buildPDFFileReportRows({row("A001.MOV"), row("A002.MOV")}, true, context);
    stopper.join();
    EXPECT_TRUE(result.stopped);
    const pid_t pid = test::readPid(tools / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::eventuallyGone(pid));
    EXPECT_FALSE(std::filesystem::exists(tools / "slept")) << "the probe was not stopped";
    EXPECT_EQ(ffprobeRuns(), 1u) << "the second clip was probed after the stop";
    // Caching a stopped probe would keep its empty texts for an unchanged clip on later builds.
    EXPECT_EQ(cache.size(), 0u) << "a stopped probe was cached";
}

// --- The catalog's probes of the same clips ----------------------------------------------------------------

TEST_F(ClipReportRowsTest, CatalogProbeAndInspectionOfRealClips) {
    place("hd-timecode.mov", "A.mov");
    place("tone.wav", "T.wav");
    MediaProbeOptions options{context.probe, card.path()};
    const auto clip = probeMediaMetadata(card / "A.mov", SourcePreviewMediaKind::video, options);
    EXPECT_EQ(clip.formatText, "AVC1");
    EXPECT_EQ(clip.resolutionText, "320x180");
    EXPECT_EQ(clip.frameRate, 25);
    EXPECT_EQ(clip.audioChannels, 2);
    EXPECT_EQ(clip.sampleRate, 48000);
    EXPECT_EQ(clip.bitDepth, 24);
    // Complete in-process figures: only the frame scan ran, and the timecode track is not a frame tag.
    EXPECT_EQ(clip.timecode, std::nullopt);

    // Unlike the probe above, which gave AVC1 and no timecode, the ffprobe JSON names the codec
    // H264 and carries the timecode track. The end is again the start plus the clip's one second.
    const auto json = probeMediaMetadataWithFFprobe(card / "A.mov", SourcePreviewMediaKind::video, options);
    EXPECT_EQ(json.timecode, (MediaTimecode{"01:00:00:00", "01:00:01:00"}));
    EXPECT_EQ(json.formatText, "H264");

    const auto tone = probeMediaMetadata(card / "T.wav", SourcePreviewMediaKind::audio, options);
    EXPECT_EQ(tone.formatText, "PCM_S24LE");
    EXPECT_EQ(tone.bitDepth, 24);
    EXPECT_EQ(tone.audioChannels, 2);

    const auto inspection = inspectMediaFileWithFFprobe(card / "A.mov", card.path(), context.probe);
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->container, "QuickTime/MOV");
    EXPECT_EQ(inspection->videoCodec, "H.264/AVC/MPEG-4 AVC/MPEG-4 part 10");
    EXPECT_EQ(inspection->videoProfile, "High");
    EXPECT_EQ(inspection->pixelFormat, "yuv420p");
    EXPECT_EQ(inspection->fieldOrder, "Progressive");
    EXPECT_EQ(inspection->audioLayout, "stereo");
}

TEST_F(ClipReportRowsTest, APercentInAStillsNameIsNotAPattern) {
    place("exif.jpg", "shot%d.jpg");
    // Read as a number pattern, shot%d.jpg would match shot1.jpg. The two pictures come from
    // different fixtures, so the size of 160x120 tells that the file with the percent sign was
    // opened.
    std::filesystem::copy_file(test::mediaFixtures() / "large.jpg", card / "shot1.jpg");
    MediaProbeOptions options{context.probe, card.path()};
    const auto probe =
        probeMediaMetadataWithFFprobe(card / "shot%d.jpg", SourcePreviewMediaKind::photo, options);
    EXPECT_EQ(probe.resolutionText, "160x120");
}

} // namespace
} // namespace brimvale
