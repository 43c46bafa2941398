/*
 * Feeds small ffprobe-like JSON descriptions to the clip, catalog and inspection readers and
 * checks the fields they derive. The readers take parsed JSON, so no media file or probe program
 * is needed. The cases concentrate on fallbacks: which member supplies a value when the preferred
 * one is missing, zero, blank or of the wrong type. The text-cleaning functions are checked
 * separately on plain strings.
 */
#include "media/ClipProbe.h"
#include "media/MediaProbe.h"
#include "media/MediaTestSupport.h"
#include "media/StreamInspection.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using nlohmann::ordered_json;

using test::bullet;

ProbeClipMetadata clip(const char* json) {
    return clipMetadataFromProbe(ordered_json::parse(json));
}

TEST(ClipProbeJsonTest, ReportFieldsFromTheDescription) {
    auto m = clip(
        R"({"streams":[{"codec_type":"video","codec_name":"h264","codec_long_name":"H.264 / AVC / MPEG-4 AVC",
        "profile":"High","width":1920,"height":1080,"pix_fmt":"yuv420p","avg_frame_rate":"30000/1001"},
        {"codec_type":"audio","codec_name":"pcm_s24le","channels":2,"sample_rate":"48000","bits_per_sample":24}],
        "format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"10.5",
        "tags":{"company_name":"  ","product_name":"XF605","product_version":" 1.0 "}}})");
    // The size 1920x1080 and pixel format form one text, while codec, profile and audio form
    // another. The blank company name drops out without leaving a space, and the padded version is
    // trimmed, giving "XF605 1.0".
    EXPECT_EQ(m.duration, 10.5);
    EXPECT_EQ(m.formatText, "1920x1080" + bullet + "yuv420p");
    EXPECT_EQ(m.compressionText,
              "H.264 / AVC / MPEG-4 AVC" + bullet + "High" + bullet + "2ch audio 48000Hz 24-bit PCM_S24LE");
    EXPECT_EQ(m.frameRateText, "29.97 fps");
    EXPECT_EQ(m.cameraText, "XF605 1.0");
    EXPECT_EQ(m.lensText, std::nullopt);

    m = clip(R"({"streams":[{"codec_type":"video","codec_name":"prores","width":0,"height":1080,
        "avg_frame_rate":"0/0","r_frame_rate":"25/1","duration":"4.0"}],"format":{"format_name":"mxf"}})");
    // These values are fallbacks: 0/0 gives way to r_frame_rate, the zero width rules out a size
    // so the container name is used, and the duration comes from the stream because the format has
    // none.
    EXPECT_EQ(m.frameRate, 25);
    EXPECT_EQ(m.frameRateText, "25 fps");
    EXPECT_EQ(m.formatText, "MXF");
    EXPECT_EQ(m.compressionText, "PRORES");
    EXPECT_EQ(m.duration, 4.0);
    EXPECT_EQ(m.cameraText, std::nullopt);

    m = clip(R"({"streams":[{"codec_type":"audio","channels":1,"sample_rate":"48000","bits_per_sample":16,
        "codec_name":"pcm_s16le"},{"codec_type":"audio","channels":1,"sample_rate":"44100","codec_name":"aac"},
        {"codec_type":"audio","channels":"2"}],"format":{"format_name":"wav","duration":"-1"}})");
    // Channels add up over the audio streams, 1 + 1, with the "2" written as a string left out.
    // Rate, depth and codec come from the first stream.
    EXPECT_EQ(m.compressionText, "2ch audio 48000Hz 16-bit PCM_S16LE");
    EXPECT_EQ(m.formatText, "WAV");
    EXPECT_EQ(m.duration, std::nullopt);
    EXPECT_EQ(m.frameRate, std::nullopt);

    // Wrong member types count as missing; a stream list holding a non-object is no list.
    m = clip(R"({"streams":[{"codec_type":"video","width":"1920","height":1080,"pix_fmt":7}],
        "format":{"duration":10,"format_name":"mov"}})");
    EXPECT_EQ(m.formatText, "MOV");
    EXPECT_EQ(m.duration, std::nullopt);
    EXPECT_EQ(clip(R"({"streams":[{"codec_type":"video","codec_name":"h264"},1]})"), ProbeClipMetadata{});
    EXPECT_EQ(clip("[1,2]"), ProbeClipMetadata{});
}

TEST(ClipProbeJsonTest, LensTextFromMetadataItems) {
    // Values are trimmed and joined in the order met, and a repeat is dropped: "RF50" arrives
    // twice but appears once. The blank aperture does not block the later "f/1.2".
    EXPECT_EQ(lensMetadataText({{"com.apple.lens", " RF50 "},
                                {"title", "Shoot"},
                                {"FocalLength", "50mm"},
                                {"lens_model", "RF50"},
                                {"aperture", ""},
                                {"Aperture", "f/1.2"},
                                {"lens_serial", "123"}}),
              "RF50" + bullet + "50mm" + bullet + "f/1.2");
    EXPECT_EQ(lensMetadataText({{"title", "Shoot"}}), std::nullopt);
}

TEST(MediaProbeJsonTest, CatalogFiguresFromTheDescription) {
    const auto doc =
        ordered_json::parse(R"({"streams":[{"codec_type":"video","codec_name":"hevc","width":3840,
        "height":2160,"avg_frame_rate":"0/1"},{"codec_type":"audio","codec_name":"aac","channels":2,
        "sample_rate":"48000","bits_per_raw_sample":"24","duration":"9.0"}],
        "format":{"tags":{"timecode":"01:00:00;00"}}})");
    const auto video = mediaProbeFromJson(doc, SourcePreviewMediaKind::video);
    EXPECT_EQ(video.formatText, "HEVC");
    EXPECT_EQ(video.resolutionText, "3840x2160");
    EXPECT_EQ(video.frameRate, 0);
    // Neither the format nor the video stream has a duration, so the audio stream's is used; the
    // bit depth likewise comes from the audio stream's raw sample bits.
    EXPECT_EQ(video.duration, 9.0);
    EXPECT_EQ(video.bitDepth, 24);
    // A frame rate of 0 gives a start but no end.
    EXPECT_EQ(video.timecode, (MediaTimecode{"01;00;00;00", std::nullopt}));
    EXPECT_EQ(mediaProbeFromJson(doc, SourcePreviewMediaKind::audio).formatText, "AAC");
    EXPECT_EQ(mediaProbeFromJson(ordered_json::parse(R"("text")"), SourcePreviewMediaKind::video),
              MediaProbeResult{});
}

TEST(StreamInspectionTest, CleaningOperations) {
    // One input runs through three cleaners with different replacements. Phrases are replaced
    // inside the text, so "MXF (Material eXchange Format)" becomes "MXF (MXF)" as a format yet
    // stays whole as a codec. Field orders need the whole text to match, ignoring case: "TT"
    // counts, "tt2" does not. Blank and "unknown" become no value in all three.
    const struct {
        std::optional<std::string> in;
        std::optional<std::string> format;
        std::optional<std::string> codec;
        std::optional<std::string> fieldOrder;
    } cases[] = {
        {"QuickTime / MOV", "QuickTime/MOV", "QuickTime/MOV", "QuickTime / MOV"},
        {"MXF (Material eXchange Format)", "MXF (MXF)", "MXF (Material eXchange Format)",
         "MXF (Material eXchange Format)"},
        {"H.264 / AVC / MPEG-4 AVC", "H.264 / AVC / MPEG-4 AVC", "H.264/AVC/MPEG-4 AVC",
         "H.264 / AVC / MPEG-4 AVC"},
        {"H.265 / HEVC (High Efficiency Video Coding)", "H.265 / HEVC (High Efficiency Video Coding)",
         "H.265/HEVC (H.265/HEVC)", "H.265 / HEVC (High Efficiency Video Coding)"},
        {"progressive", "progressive", "progressive", "Progressive"},
        {"tb", "tb", "tb", "Interlaced TFF"},
        {"TT", "TT", "TT", "Interlaced TFF"},
        {"bt", "bt", "bt", "Interlaced BFF"},
        {"tt2", "tt2", "tt2", "tt2"},
        {"unknown", std::nullopt, std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(friendlyFormatName(c.in), c.format) << c.in.value_or("-");
        EXPECT_EQ(friendlyCodecName(c.in), c.codec) << c.in.value_or("-");
        EXPECT_EQ(friendlyFieldOrder(c.in), c.fieldOrder) << c.in.value_or("-");
    }
    // The entire text must be a positive integer. Leading blanks, trailing letters and zero give
    // no value, and so does 99999999999999999999, which does not fit in 64 bits, instead of being
    // cut to the largest number.
    const struct {
        std::optional<std::string> text;
        std::optional<std::int64_t> rate;
    } rates[] = {{"5000", 5000},
                 {"+5000", 5000},
                 {"0", std::nullopt},
                 {"-5", std::nullopt},
                 {"12abc", std::nullopt},
                 {" 5000", std::nullopt},
                 {"", std::nullopt},
                 {std::nullopt, std::nullopt},
                 {"99999999999999999999", std::nullopt}};
    for (const auto& c : rates) {
        EXPECT_EQ(bitRate(c.text), c.rate) << c.text.value_or("-");
    }
}

TEST(StreamInspectionTest, SummaryFromTheDescription) {
    auto inspection =
        inspectionFromProbe(ordered_json::parse(R"({"format":{"format_long_name":"","format_name":"mxf",
        "bit_rate":"50000000"},"streams":[{"codec_type":"video","codec_name":"mpeg2video","pix_fmt":"yuv422p"},
        {"codec_type":"audio","codec_long_name":"PCM signed 24-bit little-endian","channel_layout":"mono",
        "bit_rate":"1152000"}]})"));
    ASSERT_TRUE(inspection);
    // An empty long name counts as present, so format_name "mxf" is not tried; in the next
    // description the long name is missing and "wav" is taken.
    EXPECT_EQ(inspection->container, std::nullopt);
    EXPECT_EQ(inspection->videoCodec, "mpeg2video");
    // The video stream states no bit rate of its own, so the figure for the whole format is used.
    EXPECT_EQ(inspection->videoBitRate, 50000000);
    EXPECT_EQ(inspection->pixelFormat, "yuv422p");
    EXPECT_EQ(inspection->audioCodec, "PCM signed 24-bit little-endian");
    EXPECT_EQ(inspection->audioLayout, "mono");
    EXPECT_EQ(inspection->audioBitRate, 1152000);

    inspection =
        inspectionFromProbe(ordered_json::parse(R"({"format":{"format_name":"wav","bit_rate":"2304000"},
        "streams":[{"codec_type":"audio","codec_name":"pcm_s24le"}]})"));
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->container, "wav");
    EXPECT_EQ(inspection->videoCodec, std::nullopt);
    EXPECT_EQ(inspection->videoBitRate, 2304000);
    EXPECT_EQ(inspectionFromProbe(ordered_json::parse("[]")), std::nullopt);
}

} // namespace
} // namespace brimvale
