#pragma once

#include "media/FfprobeRunner.h"
#include "media/ParallelWork.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// One file of a finished job folder.
struct DestinationFileRow {
    std::filesystem::path fileURL;
    // "/"-separated below the job folder.
    std::string relativePath;
    std::int64_t fileSize = 0;
};

// One row of a report's table of files; texts no source supplied are "—".
struct PDFFileReportRow {
    std::filesystem::path fileURL;
    std::string relativePath;
    std::int64_t fileSize = 0;
    bool isVideo = false;
    std::string durationText;
    std::optional<std::string> startTimecode;
    std::optional<std::string> endTimecode;
    std::string formatText;
    std::string compressionText;
    std::string frameRateText;
    std::string lensText;

    bool operator==(const PDFFileReportRow&) const = default;
};

// The row of a video clip as the cache keeps it.
struct VideoClipReportRow {
    std::filesystem::path fileURL;
    std::string relativePath;
    std::int64_t fileSize = 0;
    std::string durationText;
    std::optional<std::string> startTimecode;
    std::optional<std::string> endTimecode;
    std::string formatText;
    std::string compressionText;
    std::string frameRateText;
    std::string lensText;

    bool operator==(const VideoClipReportRow&) const = default;
};

// Video rows of this process by path, size, modification time and timecode switch. Emptied when it
// would grow past 5001 rows.
class VideoMetadataCache final {
public:
    static constexpr std::size_t rowLimit = 5000;

    // The one instance every report shares.
    static VideoMetadataCache& shared();

    std::optional<VideoClipReportRow> row(const std::string& key) const;
    void set(const VideoClipReportRow& row, const std::string& key);
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, VideoClipReportRow> rows_;
};

// Everything a report's rows need besides the rows themselves.
struct ClipReportContext {
    FfprobeOptions probe;
    // The folder being reported: a link is followed only to a regular file beneath it.
    std::filesystem::path scope;
    // Bounds each in-process read of a clip.
    std::chrono::milliseconds platformBudget{10000};
    // Clips probed at the same time.
    unsigned parallelism = mediaWorkerCount();
    VideoMetadataCache* cache = &VideoMetadataCache::shared();
};

struct PDFFileReportRows {
    std::vector<PDFFileReportRow> rows;
    // The caller's stop ended the work: the rows are incomplete and the report ends as stopped.
    bool stopped = false;
};

// One row per file, sorted by relative path as a file manager sorts names. A file listed twice (one
// folder under two spellings on FAT and exFAT) gives one row.
PDFFileReportRows buildPDFFileReportRows(const std::vector<DestinationFileRow>& files, bool retrieveTimecode,
                                         const ClipReportContext& context);

VideoClipReportRow buildVideoClipReportRow(const DestinationFileRow& file, bool retrieveTimecode,
                                           const ClipReportContext& context);
PDFFileReportRow buildAudioReportRow(const DestinationFileRow& file, bool retrieveTimecode,
                                     const ClipReportContext& context);
std::string videoMetadataCacheKey(const DestinationFileRow& file, bool retrieveTimecode);

// The report's media classes by lower-cased extension.
bool isVideoClipFile(const std::filesystem::path& file);
bool isAudioFile(const std::filesystem::path& file);
bool isImageFile(const std::filesystem::path& file);

// Rows whose files are the same entry of the same folder as an earlier row, reached under another
// spelling of the folder, are left out; hard links to one file are files of their own.
std::vector<DestinationFileRow> uniqueFiles(const std::vector<DestinationFileRow>& files);

} // namespace brimvale
