/*
 * Pins the exact text the preview builds from a camera card clip: durations, one-line summaries,
 * file types, bit rates and the labelled metadata sections. Clips start from one helper that fills
 * in identity, kind and size, and the tests then set optional values step by step, often on a copy
 * of the clip before, so a failing case points at the value that changed the text. Strings are
 * compared whole, so separators, part order and rounding count as much as the words. Non-finite
 * and huge numbers go through the same calls as ordinary ones, to pin the fallback each caller
 * uses.
 */
#include "preview/PreviewClipTexts.h"

#include "preview/MetadataField.h"
#include "support/NonFinite.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace brimvale {
namespace {

// The size of 1,500,000 bytes is why the clip info lines below start with "1.5 MB": units are
// decimal, as division by 1024 twice would give about 1.4. Whatever is not set here keeps its
// default, and the tests count on those defaults reading as absent.
CameraCardClip clipNamed(const std::string& name, SourcePreviewMediaKind kind) {
    CameraCardClip clip;
    clip.id = "/media/u/CARD/" + name;
    clip.fileURL = clip.id;
    clip.fileName = name;
    clip.relativePath = name;
    clip.mediaKind = kind;
    clip.fileSize = 1'500'000;
    return clip;
}

using testsupport::inf;
using testsupport::nan;

TEST(PreviewClipTexts, DurationsShowEveryUnitAndRefuseWhatIsNoTime) {
    struct Case {
        double seconds;
        std::optional<std::string> text;
    };
    // Rounding to whole seconds comes before the split into units, so 59.6 carries into the minute
    // and gives 0:01:00, not 0:00:60. Hours have no upper wrap: 360000 / 3600 = 100. The value
    // 1e300 is finite yet refused, so a check for NaN and infinity alone would not pass.
    const Case cases[] = {
        {0, "0:00:00"},       {7, "0:00:07"},        {65, "0:01:05"},     {3723, "1:02:03"},
        {59.6, "0:01:00"},    {360000, "100:00:00"}, {nan, std::nullopt}, {inf, std::nullopt},
        {-inf, std::nullopt}, {1e300, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeFormatter(c.seconds), c.text) << c.seconds;
    }
    // Callers: absent reads "--", negative reads as 0, and what the formatter refuses reads "0:00".
    EXPECT_EQ(clipDurationText(std::nullopt), "--");
    EXPECT_EQ(clipDurationText(-4.0), "0:00:00");
    // This fallback is shorter than the "0:00:00" of a real zero, so the two cases stay
    // distinguishable.
    EXPECT_EQ(clipDurationText(nan), "0:00");
    EXPECT_EQ(clipDurationText(inf), "0:00");
}

TEST(PreviewClipTexts, InfoLinesByKind) {
    auto photo = clipNamed("IMG_0001.CR2", SourcePreviewMediaKind::photo);
    photo.formatText = "CR2";
    // Neither photo line expects a duration, so this value shows that the kind of clip, not the
    // presence of a duration, decides whether it is printed.
    photo.duration = 4;
    auto photoWithSize = photo;
    photoWithSize.resolutionText = "6000x4000";

    auto bareVideo = clipNamed("A001.MXF", SourcePreviewMediaKind::video);
    bareVideo.formatText = "MXF";
    auto startOnly = bareVideo;
    startOnly.startTimecode = "01:00:00:00";
    auto fullVideo = startOnly;
    fullVideo.endTimecode = "01:00:10:00";
    fullVideo.duration = 10;
    fullVideo.frameRate = 23.976;
    auto nanVideo = bareVideo;
    // A NaN duration is present but unusable, so it reads "0:00" rather than the "--" of an absent
    // one. A NaN frame rate, in contrast, reads the same as a missing one.
    nanVideo.duration = nan;
    nanVideo.frameRate = nan;

    auto audio = clipNamed("T1.WAV", SourcePreviewMediaKind::audio);
    audio.formatText = "PCM";
    audio.duration = 7;
    audio.audioChannels = 2;
    // Rounds to 48000 Hz in the expected line; truncation would give 47999.
    audio.sampleRate = 47999.5;
    audio.bitDepth = 24;
    auto bareAudio = clipNamed("T2.WAV", SourcePreviewMediaKind::audio);
    bareAudio.formatText = "WAV";

    struct Case {
        const char* name;
        CameraCardClip clip;
        std::string line;
    };
    // Missing values follow two rules. Duration and video frame rate keep their place with a
    // placeholder, while resolution, timecode, channels, sample rate and bit depth vanish together
    // with their separator. A start timecode without an end is printed alone, with no dash.
    const Case cases[] = {
        {"photo without resolution", photo, "1.5 MB | CR2"},
        {"photo with resolution", photoWithSize, "1.5 MB | 6000x4000 | CR2"},
        {"bare video", bareVideo, "1.5 MB | -- | --fps | MXF"},
        {"video with start timecode only", startOnly, "1.5 MB | TC 01:00:00:00 | -- | --fps | MXF"},
        {"full video", fullVideo, "1.5 MB | TC 01:00:00:00-01:00:10:00 | 0:00:10 | 23.98fps | MXF"},
        {"video whose numbers are not numbers", nanVideo, "1.5 MB | 0:00 | --fps | MXF"},
        {"audio", audio, "1.5 MB | 0:00:07 | PCM | 2ch | 48000 Hz | 24-bit"},
        {"audio without optional values", bareAudio, "1.5 MB | -- | WAV"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clipInfoLine(c.clip), c.line) << c.name;
    }

    auto oddRate = audio;
    // An unusable rate drops its whole part instead of printing a placeholder. 1e30 is finite but
    // far beyond any 64-bit integer, so it needs a range check before conversion.
    for (const double rate : {nan, inf, 1e30}) {
        oddRate.sampleRate = rate;
        EXPECT_EQ(audioInfoLine(oddRate), "PCM | 2ch | 24-bit") << rate;
    }
    // Halves round up: 44101 is expected, where rounding halves to the even neighbour would give
    // 44100. The 47999.5 above cannot tell these apart, since both ways give 48000.
    oddRate.sampleRate = 44100.5;
    EXPECT_EQ(audioInfoLine(oddRate), "PCM | 2ch | 44101 Hz | 24-bit");
}

TEST(PreviewClipTexts, FileTypesAndBitRates) {
    struct Case {
        const char* file;
        SourcePreviewMediaKind kind;
        std::string text;
    };
    // Extensions match in either letter case and are printed in upper case. A name without an
    // extension leaves nothing before " Photo", so the leading space is part of the expected text.
    const Case cases[] = {
        {"IMG_0001.CR3", SourcePreviewMediaKind::photo, "Canon RAW (CR3)"},
        {"IMG_0001.CR2", SourcePreviewMediaKind::photo, "Canon RAW (CR2)"},
        {"old.crw", SourcePreviewMediaKind::photo, "Canon RAW (CRW)"},
        {"D.NEF", SourcePreviewMediaKind::photo, "Nikon RAW (NEF)"},
        {"d.nrw", SourcePreviewMediaKind::photo, "Nikon RAW (NRW)"},
        {"DSC1.ARW", SourcePreviewMediaKind::photo, "Sony RAW (ARW)"},
        {"x.sr2", SourcePreviewMediaKind::photo, "Sony RAW (SR2)"},
        {"f.RAF", SourcePreviewMediaKind::photo, "Fujifilm RAW (RAF)"},
        {"f.dng", SourcePreviewMediaKind::photo, "Digital Negative (DNG)"},
        {"p.rw2", SourcePreviewMediaKind::photo, "Panasonic RAW (RW2)"},
        {"o.ORI", SourcePreviewMediaKind::photo, "OM/Olympus RAW (ORI)"},
        {"h.heic", SourcePreviewMediaKind::photo, "HEIF Photo (HEIC)"},
        {"A.JPE", SourcePreviewMediaKind::photo, "JPEG Photo"},
        {"t.tiff", SourcePreviewMediaKind::photo, "TIFF Photo"},
        {"s.png", SourcePreviewMediaKind::photo, "PNG Photo"},
        {"w.webp", SourcePreviewMediaKind::photo, "WEBP Photo"},
        {"NOEXT", SourcePreviewMediaKind::photo, " Photo"},
        {"A001.mxf", SourcePreviewMediaKind::video, "MXF"},
        {"T1.wav", SourcePreviewMediaKind::audio, "WAV"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileTypeText(clipNamed(c.file, c.kind)), c.text) << c.file;
    }
    auto inspected = clipNamed("A001.mxf", SourcePreviewMediaKind::video);
    // An inspection that carries no container must still fall back to the extension, so testing
    // only for the presence of an inspection is not enough.
    inspected.inspection = MediaInspection{};
    EXPECT_EQ(fileTypeText(inspected), "MXF");
    inspected.inspection->container = "MXF (OP1a)";
    EXPECT_EQ(fileTypeText(inspected), "MXF (OP1a)");

    // The unit is chosen from the unrounded rate: 999,999 is below 1,000,000, so it stays in kb/s
    // and then rounds to 1000. Only Mb/s has a decimal, as in 24.56 to 24.6.
    const std::pair<std::int64_t, std::string> rates[] = {
        {0, "0 b/s"},           {999, "999 b/s"},        {1'000, "1 kb/s"},
        {999'999, "1000 kb/s"}, {1'000'000, "1.0 Mb/s"}, {24'560'000, "24.6 Mb/s"},
    };
    for (const auto& [rate, text] : rates) {
        EXPECT_EQ(formatBitRate(rate), text) << rate;
    }
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Leaves out the field ids, which differ on each build and would make any comparison with fixed
// rows fail. Row order is kept, so it is tested too.
Fields shown(const std::vector<MetadataField>& fields) {
    Fields result;
    for (const auto& field : fields) {
        result.emplace_back(field.label, field.value);
    }
    return result;
}

TEST(MetadataFields, SectionsTakeOnlyWhatTheClipHas) {
    auto bare = clipNamed("A001.MOV", SourcePreviewMediaKind::video);
    bare.formatText = "H.264";
    EXPECT_EQ(shown(fileMetadataFields(bare)), (Fields{{"Type", "MOV"}, {"Duration", "--"}}));
    EXPECT_EQ(shown(videoMetadataFields(bare)), (Fields{{"Codec", "H.264"}}));
    // A video without audio values gets an explanatory row, while the camera section in the same
    // state is simply empty.
    EXPECT_EQ(shown(audioMetadataFields(bare)), (Fields{{"Stream", "No audio stream"}}));
    EXPECT_TRUE(cameraMetadataFields(bare).empty());

    auto full = bare;
    full.duration = 65;
    // With no end timecode, the file section prints the start, a joining dash and the "--"
    // placeholder, hence the three dashes. The info line shows the start alone instead.
    full.startTimecode = "01:00:00:00";
    full.resolutionText = "3840x2160";
    full.frameRate = 25;
    full.audioChannels = 4;
    full.sampleRate = 48000;
    full.bitDepth = 24;
    full.lensModel = "FE 24-70mm";
    MediaInspection inspection;
    // Inspected values win over those of the clip: this container replaces the extension "MOV",
    // and the codec below replaces "H.264".
    inspection.container = "QuickTime";
    inspection.videoCodec = "HEVC";
    inspection.videoProfile = "Main 10";
    inspection.pixelFormat = "yuv420p10le";
    inspection.fieldOrder = "Progressive";
    inspection.videoBitRate = 100'000'000;
    inspection.audioCodec = "PCM";
    inspection.audioLayout = "quad";
    inspection.audioBitRate = 4'608'000;
    full.inspection = inspection;
    EXPECT_EQ(shown(fileMetadataFields(full)),
              (Fields{{"Type", "QuickTime"}, {"Duration", "0:01:05"}, {"Timecode", "01:00:00:00---"}}));
    EXPECT_EQ(shown(videoMetadataFields(full)), (Fields{{"Codec", "HEVC"},
                                                        {"Profile", "Main 10"},
                                                        {"Size", "3840x2160"},
                                                        {"FPS", "25.00"},
                                                        {"Pixel", "yuv420p10le"},
                                                        {"Scan", "Progressive"},
                                                        {"Bitrate", "100.0 Mb/s"}}));
    EXPECT_EQ(shown(audioMetadataFields(full)), (Fields{{"Codec", "PCM"},
                                                        {"Channels", "4ch"},
                                                        {"Layout", "quad"},
                                                        {"Rate", "48000 Hz"},
                                                        {"Depth", "24-bit"},
                                                        {"Bitrate", "4.6 Mb/s"}}));
    EXPECT_EQ(shown(cameraMetadataFields(full)), (Fields{{"Lens", "FE 24-70mm"}}));

    // An audio clip without an inspection names its format as the codec.
    auto audio = clipNamed("T1.WAV", SourcePreviewMediaKind::audio);
    audio.formatText = "PCM 24-bit";
    EXPECT_EQ(shown(audioMetadataFields(audio)), (Fields{{"Codec", "PCM 24-bit"}}));
    // A NaN rate adds no row, so having a value is not enough for a field to appear.
    audio.sampleRate = nan;
    EXPECT_EQ(shown(audioMetadataFields(audio)), (Fields{{"Codec", "PCM 24-bit"}}));

    auto photo = clipNamed("IMG_1.JPG", SourcePreviewMediaKind::photo);
    photo.formatText = "JPEG";
    // The file section keeps a duration row even for a photo, unlike the info line.
    EXPECT_EQ(shown(fileMetadataFields(photo)), (Fields{{"Type", "JPEG Photo"}, {"Duration", "--"}}));
    EXPECT_EQ(shown(photoMetadataFields(photo)), (Fields{{"Format", "JPEG"}}));
    photo.resolutionText = "160x120";
    photo.cameraModel = "ILCE-7M4";
    photo.aperture = "f/11";
    photo.shutter = "1/60";
    photo.iso = "800";
    photo.focalLength = "23.7 mm";
    photo.whiteBalance = "Auto";
    EXPECT_EQ(shown(photoMetadataFields(photo)), (Fields{{"Format", "JPEG"}, {"Size", "160x120"}}));
    EXPECT_EQ(shown(cameraMetadataFields(photo)), (Fields{{"Camera", "ILCE-7M4"},
                                                          {"Focal", "23.7 mm"},
                                                          {"Aperture", "f/11"},
                                                          {"Shutter", "1/60"},
                                                          {"ISO", "800"},
                                                          {"WB", "Auto"}}));

    // Every build makes new identities.
    const auto first = fileMetadataFields(photo);
    const auto second = fileMetadataFields(photo);
    EXPECT_NE(first.front().id, second.front().id);
    // Both lists come from the same unchanged clip, so label and value agree and only the id can
    // make the fields unequal. Equality of fields therefore has to include the id.
    EXPECT_NE(first.front(), second.front());
}

} // namespace
} // namespace brimvale
