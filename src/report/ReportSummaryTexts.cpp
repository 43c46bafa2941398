/*
 * Turns the rows of a report into its short texts: the volume a path lies on, the counts by media
 * kind, the warnings and a guess at the camera layout. The functions share no state and can be
 * called in any order. Most of the work is on names and texts already in the rows; the volume
 * description probes the system, and the media summary opens clips on several threads when
 * durations are wanted.
 */
#include "report/ReportSummaryTexts.h"

#include "media/MediaExtensions.h"
#include "media/MediaText.h"
#include "media/MediaToolInput.h"
#include "media/ParallelWork.h"
#include "media/PlatformMedia.h"
#include "platform/ByteCountFormatter.h"
#include "platform/PathText.h"
#include "platform/VolumeFormatName.h"
#include "platform/VolumeLabel.h"
#include "platform/VolumeProbe.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace brimvale {

std::string volumeDescription(const std::filesystem::path& path) {
    const auto volume = platform::probeVolume(path);
    if (!volume) {
        return "Unknown volume";
    }
    // A drive without a label goes by its mount point's name; the root file system has none.
    std::string name = platform::filesystemLabel(*volume).value_or(
        volume->root == "/" ? std::string() : platform::lastPathComponent(volume->root));
    // Also catches a label that is present but empty, since value_or() replaces only a missing
    // one.
    if (name.empty()) {
        name = "Unnamed volume";
    }
    const std::string format =
        volume->fsType.empty() ? std::string("unknown format") : platform::volumeFormatName(volume->fsType);
    name = platform::displayedName(name);
    // A capacity of 0 or less is left out rather than printed as a size, so the text ends after
    // the format.
    if (volume->capacityBytes >= 1) {
        return name + " (" + format + ", " + platform::formatByteCount(volume->capacityBytes) + ")";
    }
    return name + " (" + format + ")";
}

// Counts the rows in one pass and notes the indexes of the video and audio ones. Their durations
// are then read in parallel and summed after the workers are done.
std::string mediaSummary(const std::vector<DestinationFileRow>& rows, bool includeDuration,
                         const MediaDurationOptions& options) {
    std::int64_t video = 0;
    std::int64_t audio = 0;
    std::int64_t image = 0;
    std::int64_t other = 0;
    std::vector<std::size_t> timed;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& file = rows[index].fileURL;
        const bool isVideo = isVideoClipFile(file);
        // Video is tested first, so a file that both tests accept is counted once, as video, and
        // the four counts add up to the number of rows.
        const bool isAudio = !isVideo && isAudioFile(file);
        if (isVideo) {
            ++video;
        } else if (isAudio) {
            ++audio;
        } else if (isImageFile(file)) {
            ++image;
        } else {
            ++other;
        }
        if (includeDuration && (isVideo || isAudio)) {
            timed.push_back(index);
        }
    }
    // One slot per timed file, 0 until read. Call k writes slot k alone, so the workers need no
    // lock, and a file that is refused, unreadable or skipped adds nothing to the total.
    std::vector<double> durations(timed.size(), 0.0);
    runInParallel(timed.size(), mediaWorkerCount(), [&](std::size_t k) {
        // Asked again for each file, so after a stop the remaining calls return at once. The
        // summary is still built, with the durations read until then.
        if (options.shouldStop && options.shouldStop()) {
            return;
        }
        const auto& file = rows[timed[k]].fileURL;
        // Without a given scope, the file's own folder is the limit for following links.
        const auto input = admitMediaInput(file, options.scope.empty() ? file.parent_path() : options.scope);
        if (!input) {
            return;
        }
        // NaN or infinity from one clip would spoil the whole sum, so such values are dropped
        // along with zero and negative ones.
        if (const auto media = readPlatformMedia(*input, options.budget, options.shouldStop);
            media && media->duration && std::isfinite(*media->duration) && *media->duration > 0) {
            durations[k] = *media->duration;
        }
    });
    // Added in table order, so the total is the same whichever worker read which clip.
    double total = 0;
    for (const double duration : durations) {
        total += duration;
    }
    std::string text = std::to_string(video) + " video, " + std::to_string(audio) + " audio, " +
                       std::to_string(image) + " image, " + std::to_string(other) + " other";
    if (includeDuration && total > 0) {
        text += ", media duration " + formatClipDuration(total);
    }
    return text;
}

// Gives the warnings in a fixed order: vanished files, camera metadata, then CRM. The list is
// empty when nothing applies.
std::vector<std::string> reportWarnings(const std::vector<DestinationFileRow>& rows,
                                        const std::vector<PDFFileReportRow>& reportRows,
                                        std::int64_t skippedMissingFileCount, bool retrieveCameraMetadata) {
    std::vector<std::string> warnings;
    if (skippedMissingFileCount >= 1) {
        warnings.push_back("Skipped vanished files: " + std::to_string(skippedMissingFileCount));
    }
    if (!retrieveCameraMetadata) {
        warnings.emplace_back("Camera metadata retrieval disabled");
    } else {
        // A video row counts once however many of its three texts are placeholders: one lacking
        // both format and frame rate adds 1, not 2.
        const auto incomplete = std::count_if(reportRows.begin(), reportRows.end(), [](const auto& row) {
            return row.isVideo &&
                   (row.formatText == placeholderText || row.compressionText == placeholderText ||
                    row.frameRateText == placeholderText);
        });
        if (incomplete >= 1) {
            warnings.push_back("Incomplete metadata for " + std::to_string(incomplete) + " video file(s)");
        }
    }
    // One .crm file is enough, in upper or lower case, and more of them do not repeat the warning.
    if (std::any_of(rows.begin(), rows.end(),
                    [](const auto& row) { return equalsIgnoringCase(extensionOf(row.fileURL), "crm"); })) {
        warnings.emplace_back("Canon .CRM RAW metadata is limited without Canon RAW tooling");
    }
    return warnings;
}

// The tests run in order and the first match wins, so moving one can change the result: a card
// with a .braw file and a /DCIM/ folder is reported as Blackmagic RAW, not as a generic card.
CameraStructureDetection detectCameraStructure(const std::filesystem::path& sourceRoot,
                                               const std::vector<DestinationFileRow>& destinationRows) {
    // Root and row paths are put in upper case once here, so the tokens below must be written in
    // upper case to match.
    const std::string root = upperAscii(sourceRoot.string());
    std::vector<std::string> paths;
    paths.reserve(destinationRows.size());
    for (const auto& row : destinationRows) {
        paths.push_back(upperAscii(row.relativePath));
    }
    // The root is searched too, because the chosen source may lie inside the camera's folders: for
    // "/media/card/dcim/100" the root alone already matches "/DCIM/".
    const auto containsPath = [&](std::string_view token) {
        return std::any_of(paths.begin(), paths.end(),
                           [&](const std::string& path) { return path.find(token) != std::string::npos; }) ||
               root.find(token) != std::string::npos;
    };
    const auto containsAny = [&](std::initializer_list<std::string_view> tokens) {
        return std::any_of(tokens.begin(), tokens.end(), containsPath);
    };
    const auto hasExtension = [&](std::string_view extension) {
        return std::any_of(destinationRows.begin(), destinationRows.end(), [&](const auto& row) {
            return equalsIgnoringCase(extensionOf(row.fileURL), extension);
        });
    };
    if (hasExtension("r3d") || containsPath(".RDC")) {
        return {"RED (R3D)", "High confidence"};
    }
    if (hasExtension("braw")) {
        return {"Blackmagic RAW (BRAW)", "High confidence"};
    }
    if (hasExtension("ari") || containsAny({"/ARRIRAW/", "/ALEXA/"})) {
        return {"ARRI (ARRIRAW / ALEXA media)", "Medium confidence"};
    }
    // Must stay ahead of the other Canon test: a card with .crm files and a /CONTENTS/CLIPS001/
    // folder takes this more exact label.
    if (containsAny({"/XFVC/REEL_", "/CRM/REEL_"}) || hasExtension("crm")) {
        return {"Canon EOS C50 / Cinema EOS (XFVC/CRM)", "High confidence"};
    }
    if (containsAny({"/M4ROOT/CLIP/", "/XDROOT/CLIP/", "/BPAV/"})) {
        return {"Sony (XAVC / XDCAM / SxS)", "High confidence"};
    }
    if (containsAny({"/CONTENTS/CLIPS001/", "/CONTENTS/CLIP/"})) {
        return {"Canon (XF / Cinema EOS)", "High confidence"};
    }
    if (containsPath("/PRIVATE/AVCHD/BDMV/STREAM/")) {
        return {"AVCHD media (Sony / Canon / Panasonic)", "Medium confidence"};
    }
    // Many makers use DCIM, so it is tried after the layouts that tell more.
    if (containsPath("/DCIM/")) {
        return {"Generic camera card (DCIM layout)", "Low confidence"};
    }
    return {"Unknown / custom media layout", "Best effort"};
}

} // namespace brimvale
