// Thumbnails, stops, time-outs and a full disk while the report is made.
#include "ReportTestSupport.h"
#include "media/MediaTestSupport.h"

#include <chrono>
#include <future>
#include <string>
#include <sys/statvfs.h>

namespace brimvale::reporttest {
namespace {

bool isRed(const QImage& image) {
    const QColor colour(image.pixel(image.width() / 2, image.height() / 2));
    return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
}

TEST(ReportThumbnails, SidecarPictureAndFailingFfmpegPlaceholder) {
    ReportFolders folders;
    fs::create_directories(folders.source() / "CLIPS");
    // Neither clip holds a decodable frame. A001 has a picture of the same name beside it to fall
    // back on, B001 has nothing.
    writeFile(folders.source() / "CLIPS" / "A001.MXF", "not decodable");
    writeImage(folders.source() / "CLIPS" / "A001.THM", Qt::red);
    writeFile(folders.source() / "CLIPS" / "B001.MOV", "not decodable either");
    // Every attempt writes a partial picture and fails; one also outlives its time-out.
    const fs::path tools = folders.scratch() / "tools";
    const fs::path temporary = folders.scratch() / "tmp";
    fs::create_directories(tools);
    fs::create_directories(temporary);
    // Each start adds a line to the log. The empty loop leaves the final argument, the output
    // file, in $last. The run with thumbnail=24 then sleeps; exec puts sleep in the shell's place,
    // so ending the process leaves no child behind.
    writeScript(tools / "ffmpeg", "#!/bin/sh\n"
                                  "echo run >> '" +
                                      (folders.scratch() / "ffmpeg-runs").string() +
                                      "'\n"
                                      "for last; do :; done\n"
                                      "printf 'partial' > \"$last\"\n"
                                      "case \"$*\" in *thumbnail=24*) exec sleep 30;; esac\n"
                                      "exit 1\n");
    DeliveryReportOptions options;
    options.tools = toolsIn(tools);
    options.temporaryDirectory = temporary;
    // Short against the script's 30 s sleep, so that attempt can only end by its time-out.
    options.ffmpegTimeout = std::chrono::milliseconds(300);
    DeliveryReportWriter writer(options);
    auto request = folders.request();
    // The tools folder holds a fake ffmpeg and no ffprobe, so metadata retrieval is left out of
    // this run.
    request.retrieveCameraMetadataForPDFReport = false;
    request.generateThumbnailsForPDFReport = true;
    runWithReport(request, writer);

    const std::string list = programOutput({"pdfimages", "-list", folders.report().string()});
    const auto images = embeddedImages(folders.report(), folders.scratch());
    // The one image is A001's sidecar picture. B001 gets the placeholder, which is drawn and so
    // not listed; a second image would mean that a partial picture had been taken for a good one.
    ASSERT_EQ(images.size(), 1u) << list;
    EXPECT_TRUE(isRed(images.front())) << list;
    // writeImage makes the sidecar 160 pixels wide, so this holds only if the picture was scaled
    // down before it was embedded.
    EXPECT_LE(images.front().width(), 132);
    EXPECT_EQ(testsupport::readLines(folders.scratch() / "ffmpeg-runs").size(), 5u);
    // Failed and timed-out attempts alike have to take their temporary files with them.
    EXPECT_TRUE(filesNamed(temporary, "brimvale-").empty());
}

TEST(ReportThumbnails, RealClipsAndPhotosWithTheirMetadata) {
    if (!test::hasFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    ReportFolders folders;
    for (const char* name : {"timed.mp4", "short.mp4", "large.jpg"}) {
        fs::copy_file(test::mediaFixtures() / name, folders.source() / name);
    }
    auto request = folders.request();
    request.generateThumbnailsForPDFReport = true;
    runWithReport(request);

    const auto images = embeddedImages(folders.report(), folders.scratch());
    ASSERT_EQ(images.size(), 3u);
    // One letter for each picture in document order: large.jpg gives y, short.mp4 g and timed.mp4
    // r.
    std::string colours;
    for (const auto& image : images) {
        EXPECT_LE(image.width(), 132);
        EXPECT_LE(image.height(), 84);
        colours += test::centreColour(image);
    }
    // Rows in name order; the 3 s clip is sampled at 0.3 s, still red.
    EXPECT_EQ(colours, "ygr");
    const std::string text = flowText(folders.report(), folders.scratch());
    EXPECT_NE(text.find("MEDIA SUMMARY 2 video, 0 audio, 1 image, 0 other, media duration 00:00:03"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("25 fps"), std::string::npos) << text;
    EXPECT_NE(text.find("Dur: 00:00:03"), std::string::npos) << text;
    // "None" also shows that both clips had their format, codec and frame rate read, as a video
    // lacking one would be counted as incomplete.
    EXPECT_NE(text.find("WARNINGS None"), std::string::npos) << text;
}

// A run in its own thread, stopped while a fake ffprobe sleeps.
TEST(ReportRunControl, StopEndsTheRunWhileFfprobeSleeps) {
    ReportFolders folders;
    writeFile(folders.source() / "C0001.MP4", "clip");
    const fs::path tools = folders.scratch() / "tools";
    fs::create_directories(tools);
    const fs::path started = folders.scratch() / "ffprobe-started";
    // The marker is touched before the sleep, so once it exists the probe is known to be running.
    // The sleep of 60 s outlasts the 20 s granted after the stop, so the run cannot pass by
    // waiting for the script to end.
    writeScript(tools / "ffprobe", "#!/bin/sh\ntouch '" + started.string() + "'\nexec sleep 60\n");
    DeliveryReportOptions options;
    options.tools = toolsIn(tools);
    DeliveryReportWriter writer(options);
    CopyRunController controller;
    auto request = folders.request();
    request.control = &controller;
    auto run = startRunWithReport(request, writer);
    // The deadline makes a run that never starts the probe fail at the assertion below instead of
    // looping for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(started));
    controller.requestStop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(run.get(), "cancelled");
    EXPECT_FALSE(fs::exists(folders.report()));
}

TEST(ReportRunControl, ASleepingFfprobeTimesOutAndTheReportIsStillWritten) {
    ReportFolders folders;
    writeFile(folders.source() / "C0001.MP4", "clip");
    const fs::path tools = folders.scratch() / "tools";
    fs::create_directories(tools);
    writeScript(tools / "ffprobe", "#!/bin/sh\nexec sleep 60\n");
    DeliveryReportOptions options;
    options.tools = toolsIn(tools);
    // A probe that is cut off costs only that clip's metadata: the run goes on, and the clip is
    // counted in the warning looked for below.
    options.probeTimeout = std::chrono::milliseconds(300);
    DeliveryReportWriter writer(options);
    runWithReport(folders.request(), writer);
    const std::string text = flowText(folders.report(), folders.scratch());
    EXPECT_NE(text.find("Incomplete metadata for 1 video file(s)"), std::string::npos) << text;
}

// Clips no probe can read, whose sidecars hold megabytes in fields the report shows: the values are no frame
// rate, codec, size or channel count, so the rows show the placeholder, and neither the run nor a stop waits
// on laying them out.
TEST(ReportRunControl, SidecarValuesOfMegabytesNeitherHangTheReportNorHoldTheStop) {
    // 2 MiB are 2,097,152 digits, so the value looks numeric from its first character and is
    // refused only if its length or size is looked at.
    const std::string huge(2 * 1024 * 1024, '9');
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stop asked one second in" : "no stop");
        ReportFolders folders;
        writeFile(folders.source() / "C0001.MXF", "not a clip");
        writeFile(folders.source() / "C0001.XML", "<ClipInfo><FrameRate>" + huge + "</FrameRate></ClipInfo>");
        writeFile(folders.source() / "C0002.MXF", "not a clip");
        writeFile(folders.source() / "C0002.XML", "<Main><RemoteContent audioChannels=\"" +
                                                      std::string(300000, '4') + "\"/><Codec>" + huge +
                                                      "</Codec><Resolution>" + huge + "</Resolution></Main>");
        DeliveryReportWriter writer;
        CopyRunController controller;
        auto request = folders.request();
        request.control = &controller;
        const auto started = std::chrono::steady_clock::now();
        auto run = startRunWithReport(request, writer);
        // A run that is done within the first second leaves nothing to stop; the stopping pass
        // then falls through and is judged as a finished run.
        if (stopping && run.wait_for(std::chrono::seconds(1)) == std::future_status::timeout) {
            controller.requestStop();
            ASSERT_EQ(run.wait_for(std::chrono::seconds(2)), std::future_status::ready)
                << "the stop did not end the report";
            EXPECT_EQ(run.get(), "cancelled");
            continue;
        }
        // For the pass without a stop this is the whole time allowed; a run that is already done
        // returns at once.
        ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the report hangs";
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(run.get(), "finished");
        const std::string text = flowText(folders.report(), folders.scratch());
        EXPECT_NE(text.find("C0001.MXF"), std::string::npos) << text;
        EXPECT_NE(text.find("C0002.MXF"), std::string::npos) << text;
        // Ten digits are looked for and not the whole value, so that a shortened piece of it in a
        // row would be noticed too.
        EXPECT_EQ(text.find("9999999999"), std::string::npos) << text;
        EXPECT_EQ(text.find("4444444444"), std::string::npos) << text;
    }
}

TEST(ReportRunControl, AFullDestinationFailsTheRunAndLeavesNoReport) {
    if (!testsupport::isRoot()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    ReportFolders folders;
    const fs::path small = folders.scratch() / "small";
    fs::create_directories(small);
    ASSERT_EQ(runProgram({"mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", small.string()}).exitStatus, 0);
    // Declared after the folders, so it is destroyed before them: the tmpfs is unmounted before
    // the scratch folder is removed, also when an assertion ends the test early.
    struct Unmount {
        fs::path point;
        ~Unmount() { runProgram({"umount", point.string()}); }
    } unmount{small};
    writeFile(folders.source() / "notes.txt", "hello");
    auto request = folders.request();
    request.destinationRoot = small;
    // The callback runs inside the copy, so the disk fills up at the moment this message is sent:
    // after the files were copied and before the PDF is made. The text has to match exactly, or
    // nothing is filled and the run succeeds.
    request.progress = [&](const CopyProgress& progress) {
        if (progress.message != "Generating PDF report metadata and thumbnails...") {
            return;
        }
        // Nothing is left for the report.
        const std::string block(64 * 1024, 'x');
        testsupport::OwnedFd filler(::open((small / "filler").c_str(), O_WRONLY | O_CREAT, 0600));
        // A short write still counts as progress; the loop ends when not one more byte fits.
        while (::write(filler.get(), block.data(), block.size()) > 0) {
        }
        // An empty file needs no data block, so a full disk may still accept new names. These
        // files use them up until one cannot be created, with 10000 as the bound.
        for (int index = 0; index < 10000; ++index) {
            const testsupport::OwnedFd inode(
                ::open((small / ("f" + std::to_string(index))).c_str(), O_WRONLY | O_CREAT, 0600));
            if (inode.get() < 0) {
                break;
            }
        }
    };
    DeliveryReportWriter writer;
    bool failed = false;
    try {
        runWithReport(request, writer);
    } catch (const CopyError& error) {
        failed = true;
        // A full disk has to be told apart from a stop, though both arrive as a CopyError.
        EXPECT_FALSE(error.isCancelled());
    }
    EXPECT_TRUE(failed);
    const fs::path job = small / "JOB";
    ASSERT_TRUE(fs::exists(job / "_BRIMVALE_COPY_REPORT.txt"));
    // The filler files lie in the root of the mount and not in the job folder, so any other name
    // here would be a report, or a piece of one, left behind.
    for (const auto& entry : fs::directory_iterator(job)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "notes.txt" || name == "_BRIMVALE_COPY_REPORT.txt" ||
                    name == "_BRIMVALE_MD5_MANIFEST.md5")
            << name;
    }
}

} // namespace
} // namespace brimvale::reporttest
