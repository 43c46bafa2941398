/*
 * Builds the file table of a report. The list is first stripped of repeated entries, then still
 * images, PDFs and unclassified files get fixed texts at once while audio and video files are
 * probed in parallel, and the finished rows are sorted by relative path. A video row is layered:
 * texts from the extension, then ffprobe, then the platform reader, then a sidecar, with later
 * sources either overriding or only filling dashes. Video rows pass through a shared, locked
 * cache; audio rows do not. A stop request ends the work early and keeps unfinished rows out of
 * the cache.
 */
#include "media/ClipReportRows.h"

#include "media/ClipProbe.h"
#include "media/MediaExtensions.h"
#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/NaturalSort.h"
#include "media/ParallelWork.h"
#include "media/PlatformMedia.h"
#include "media/SidecarLeafFields.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace brimvale {

namespace {

// An unset callback means no stop; calling an empty std::function would throw. The parallel
// workers ask too, so the callback has to bear concurrent calls.
bool stopRequested(const ClipReportContext& context) {
    return context.probe.shouldStop && context.probe.shouldStop();
}

std::string platformFrameRateText(float fps) {
    // Rounds to two decimals before formatting: 23.976 becomes 2397.6, then 2398, then 23.98.
    const float rounded = std::round(fps * 100.0f) / 100.0f;
    return formatFrameRate(static_cast<double>(rounded));
}

// Needs no tool run: the texts follow from the extension alone, so a PNG gives "PNG" and "Still
// image", and an unknown type gives dashes throughout.
PDFFileReportRow fixedRow(const DestinationFileRow& file) {
    PDFFileReportRow row;
    row.fileURL = file.fileURL;
    row.relativePath = file.relativePath;
    row.fileSize = file.fileSize;
    row.durationText = row.frameRateText = row.lensText = std::string(placeholderText);
    const std::string extension = extensionOf(file.fileURL);
    if (isImageFile(file.fileURL)) {
        row.formatText = upperAscii(extension);
        row.compressionText = "Still image";
    } else if (equalsIgnoringCase(extension, "pdf")) {
        row.formatText = "PDF";
        row.compressionText = "Document";
    } else {
        row.formatText = row.compressionText = std::string(placeholderText);
    }
    return row;
}

PDFFileReportRow fromVideoRow(VideoClipReportRow video) {
    // The values are matched to the fields by position, with `true` landing in isVideo. A field
    // added to or moved in PDFFileReportRow must be mirrored here, since neighbouring texts would
    // otherwise shift without a compile error.
    return PDFFileReportRow{std::move(video.fileURL),
                            std::move(video.relativePath),
                            video.fileSize,
                            true,
                            std::move(video.durationText),
                            std::move(video.startTimecode),
                            std::move(video.endTimecode),
                            std::move(video.formatText),
                            std::move(video.compressionText),
                            std::move(video.frameRateText),
                            std::move(video.lensText)};
}

// An absent or empty value leaves the target as it was, so a source with nothing to say cannot
// erase an earlier text or a dash.
void takeIfNonEmpty(std::string& target, const std::optional<std::string>& value) {
    if (value && !value->empty()) {
        target = *value;
    }
}

bool isPlaceholder(const std::string& text) {
    return text == placeholderText;
}

} // namespace

VideoMetadataCache& VideoMetadataCache::shared() {
    static VideoMetadataCache cache;
    return cache;
}

std::optional<VideoClipReportRow> VideoMetadataCache::row(const std::string& key) const {
    const std::lock_guard guard(lock_);
    const auto it = rows_.find(key);
    // The row is copied out while the lock is held, so a later clear by another thread cannot
    // touch what the caller got.
    return it == rows_.end() ? std::nullopt : std::optional<VideoClipReportRow>(it->second);
}

void VideoMetadataCache::set(const VideoClipReportRow& row, const std::string& key) {
    const std::lock_guard guard(lock_);
    // The whole map is dropped instead of single old rows. The test runs before the insertion:
    // with 5000 rows one more is added, and with 5001 the map is emptied and then holds just the
    // new row.
    if (rows_.size() > rowLimit) {
        rows_.clear();
    }
    rows_.insert_or_assign(key, row);
}

std::size_t VideoMetadataCache::size() const {
    const std::lock_guard guard(lock_);
    return rows_.size();
}

bool isVideoClipFile(const std::filesystem::path& file) {
    return reportVideoExtensions().contains(extensionOf(file));
}
bool isAudioFile(const std::filesystem::path& file) {
    return reportAudioExtensions().contains(extensionOf(file));
}
bool isImageFile(const std::filesystem::path& file) {
    return reportStillExtensions().contains(extensionOf(file));
}

std::string videoMetadataCacheKey(const DestinationFileRow& file, bool retrieveTimecode) {
    struct stat info {};
    // Stays "0.0" when stat fails, so a key is still formed. Nanoseconds are padded to nine
    // digits: 7 s and 5 ns give "7.000000005", distinct from "7.500000000".
    char modified[64] = "0.0";
    if (::stat(file.fileURL.c_str(), &info) == 0) {
        std::snprintf(modified, sizeof modified, "%" PRId64 ".%09ld",
                      static_cast<std::int64_t>(info.st_mtim.tv_sec),
                      static_cast<long>(info.st_mtim.tv_nsec));
    }
    // The timecode switch is part of the key because a row built without timecodes must not answer
    // a request that wants them.
    return file.fileURL.string() + "|" + std::to_string(file.fileSize) + "|" + modified +
           "|tc:" + (retrieveTimecode ? "true" : "false");
}

VideoClipReportRow buildVideoClipReportRow(const DestinationFileRow& file, bool retrieveTimecode,
                                           const ClipReportContext& context) {
    const std::string key = videoMetadataCacheKey(file, retrieveTimecode);
    // A hit skips ffprobe, the platform reader and the sidecar altogether.
    if (auto cached = context.cache->row(key)) {
        return *cached;
    }
    VideoClipReportRow row;
    row.fileURL = file.fileURL;
    row.relativePath = file.relativePath;
    row.fileSize = file.fileSize;
    // Kept apart from row.formatText because the sidecar step compares the two to learn whether a
    // better format was found.
    const std::string defaultFormat = upperAscii(extensionOf(file.fileURL));
    const std::string dash(placeholderText);
    row.formatText = defaultFormat;
    row.compressionText = row.frameRateText = row.durationText = row.lensText = dash;
    if (defaultFormat == "CRM") {
        row.formatText = "Canon Cinema RAW Light";
        // Both sides are upper case, so the folder name matches however its letters are written.
        // These labels are starting values that a non-empty ffprobe text replaces.
        row.compressionText = "Cinema RAW Light (.CRM)";
    } else if (defaultFormat == "MP4" && upperAscii(file.relativePath).find("/XFVC/") != std::string::npos) {
        row.formatText = "Canon XF-AVC S / XF-HEVC S MP4";
        row.compressionText = "Canon XF S family";
    }

    // Links are read only when they stay inside the reported folder, and never anything but a regular file.
    const auto input = admitMediaInput(file.fileURL, context.scope);
    // Declared outside the block because its camera text is needed again after the sidecar has had
    // its turn. It stays empty when the input is refused.
    ProbeClipMetadata probe;
    if (input) {
        probe = probeClipMetadataWithFFprobe(*input, retrieveTimecode, context.probe);
        takeIfNonEmpty(row.formatText, probe.formatText);
        takeIfNonEmpty(row.compressionText, probe.compressionText);
        takeIfNonEmpty(row.frameRateText, probe.frameRateText);
        // A zero or negative duration leaves the dash, which lets the platform reader or the
        // sidecar supply one below.
        if (probe.duration && *probe.duration > 0) {
            row.durationText = formatClipDuration(*probe.duration);
        }
        row.startTimecode = probe.startTimecode;
        row.endTimecode = probe.endTimecode;
    }

    // A refused input is not opened here either. What this reader finds for frame rate and codec
    // replaces ffprobe's text, while its duration only fills a dash.
    if (const auto media = input ? readPlatformMedia(*input, context.platformBudget, context.probe.shouldStop)
                                 : std::nullopt) {
        if (const auto& video = media->video) {
            if (video->nominalFrameRate && *video->nominalFrameRate > 0) {
                row.frameRateText = platformFrameRateText(*video->nominalFrameRate);
            }
            if (video->displayWidth > 0 && video->displayHeight > 0) {
                // The size is appended, so "MOV" becomes "MOV 1920x1080". The text then differs
                // from defaultFormat, and the sidecar's format is no longer used.
                row.formatText +=
                    " " + std::to_string(video->displayWidth) + "x" + std::to_string(video->displayHeight);
            }
            if (video->codecCode) {
                row.compressionText = codecLabel(*video->codecCode);
            }
        }
        if (auto lens = lensMetadataText(media->metadata)) {
            row.lensText = std::move(*lens);
        }
        // The finite test is needed besides the sign test because infinity is greater than zero.
        if (isPlaceholder(row.durationText) && media->duration && std::isfinite(*media->duration) &&
            *media->duration > 0) {
            row.durationText = formatClipDuration(*media->duration);
        }
    }

    // Looked up by the listed path and not by the admitted input, so a sidecar can fill dashes
    // even when the clip itself was refused.
    if (const auto sidecar = sidecarMetadataFallback(file.fileURL, context.scope, context.probe.shouldStop)) {
        if (isPlaceholder(row.durationText) && sidecar->duration && std::isfinite(*sidecar->duration) &&
            *sidecar->duration > 0) {
            row.durationText = formatClipDuration(*sidecar->duration);
        }
        // Applies only while the format is still the bare extension; the extension is kept in
        // front, as in "MXF", the separator, then the sidecar's text.
        if (row.formatText == defaultFormat && sidecar->formatText && !sidecar->formatText->empty()) {
            row.formatText = defaultFormat + std::string(bulletSeparator) + *sidecar->formatText;
        }
        // Writes only over a dash, so the order of the calls is the order of preference: the
        // sidecar's camera text reaches the lens column only when its lens text left the dash.
        const auto fill = [&](std::string& target, const std::optional<std::string>& value) {
            if (isPlaceholder(target)) {
                takeIfNonEmpty(target, value);
            }
        };
        fill(row.compressionText, sidecar->compressionText);
        fill(row.frameRateText, sidecar->frameRateText);
        fill(row.lensText, sidecar->lensText);
        fill(row.lensText, sidecar->cameraText);
    }
    // The last resort for the lens column, after the platform reader's lens and both sidecar
    // texts.
    if (isPlaceholder(row.lensText)) {
        takeIfNonEmpty(row.lensText, probe.cameraText);
    }
    // A stopped probe is incomplete: it must not stand for the clip in a later report.
    if (!stopRequested(context)) {
        context.cache->set(row, videoMetadataCacheKey(file, retrieveTimecode));
    }
    return row;
}

// Runs the same admission and probe as a video clip but reads no sidecar. The camera text from the
// container tags goes into the lens column.
PDFFileReportRow buildAudioReportRow(const DestinationFileRow& file, bool retrieveTimecode,
                                     const ClipReportContext& context) {
    PDFFileReportRow row;
    row.fileURL = file.fileURL;
    row.relativePath = file.relativePath;
    row.fileSize = file.fileSize;
    const auto input = admitMediaInput(file.fileURL, context.scope);
    const ProbeClipMetadata probe =
        input ? probeClipMetadataWithFFprobe(*input, retrieveTimecode, context.probe) : ProbeClipMetadata{};
    row.durationText = std::string(placeholderText);
    if (probe.duration) {
        // The platform reader is started only when ffprobe gave no duration at all, which spares a
        // second read of the file in the usual case.
        row.durationText = formatClipDuration(*probe.duration);
    } else if (const auto media =
                   input ? readPlatformMedia(*input, context.platformBudget, context.probe.shouldStop)
                         : std::nullopt;
               media && media->duration && std::isfinite(*media->duration) && *media->duration > 0) {
        row.durationText = formatClipDuration(*media->duration);
    }
    row.formatText = probe.formatText && !probe.formatText->empty() ? *probe.formatText
                                                                    : upperAscii(extensionOf(file.fileURL));
    row.compressionText = probe.compressionText && !probe.compressionText->empty() ? *probe.compressionText
                                                                                   : "Audio recorder file";
    row.frameRateText = "Audio";
    row.lensText = probe.cameraText.value_or(std::string(placeholderText));
    row.startTimecode = probe.startTimecode;
    row.endTimecode = probe.endTimecode;
    return row;
}

std::vector<DestinationFileRow> uniqueFiles(const std::vector<DestinationFileRow>& files) {
    std::vector<DestinationFileRow> unique;
    // The folder, however it is spelt, and the name in it: hard links are entries of their own.
    std::set<std::tuple<dev_t, ino_t, std::string>> seen;
    for (const auto& file : files) {
        struct stat folder {};
        // A folder that cannot be examined short-circuits the test, so its file is kept. Otherwise
        // a failed insertion means the same folder and name came earlier, and the first listing
        // wins.
        if (::stat(file.fileURL.parent_path().c_str(), &folder) == 0 &&
            !seen.insert({folder.st_dev, folder.st_ino, file.fileURL.filename().string()}).second) {
            continue;
        }
        unique.push_back(file);
    }
    return unique;
}

PDFFileReportRows buildPDFFileReportRows(const std::vector<DestinationFileRow>& files, bool retrieveTimecode,
                                         const ClipReportContext& context) {
    const std::vector<DestinationFileRow> unique = uniqueFiles(files);
    PDFFileReportRows result;
    // Sized before the workers start: each writes only its own slot, so no lock is needed and the
    // vector never reallocates under them.
    result.rows.resize(unique.size());
    // Indexes into `unique` that need a probe. With files image, clip, audio it holds 1 and 2, and
    // worker item 0 fills row 1.
    std::vector<std::size_t> probed;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        if (isAudioFile(unique[i].fileURL) || isVideoClipFile(unique[i].fileURL)) {
            probed.push_back(i);
        } else {
            result.rows[i] = fixedRow(unique[i]);
        }
    }
    runInParallel(probed.size(), context.parallelism, [&](std::size_t k) {
        // Items not yet begun end here at once after a stop, leaving default rows in their slots.
        if (stopRequested(context)) {
            return;
        }
        const auto& file = unique[probed[k]];
        // Audio is tested first, so an extension found in both sets gives an audio row.
        result.rows[probed[k]] = isAudioFile(file.fileURL)
                                     ? buildAudioReportRow(file, retrieveTimecode, context)
                                     : fromVideoRow(buildVideoClipReportRow(file, retrieveTimecode, context));
    });
    // Checked before sorting because the rows may still hold blanks; the flag tells the caller so.
    if (stopRequested(context)) {
        result.stopped = true;
        return result;
    }
    const NaturalOrder order;
    // Moves rows between slots, so it must follow the parallel work. Rows whose paths compare
    // equal keep their listed order.
    std::stable_sort(result.rows.begin(), result.rows.end(),
                     [&](const auto& a, const auto& b) { return order(a.relativePath, b.relativePath); });
    return result;
}

} // namespace brimvale
