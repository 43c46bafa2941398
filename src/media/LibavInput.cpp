/*
 * Opens a media file through libavformat under fixed limits and lets a caller cut the work short.
 * The input is checked first, then a context is prepared with the interrupt hook and the
 * whitelists, and only then opened. The hook keeps a plain pointer to the caller's interrupt data
 * and reads it during later calls on the context too.
 */
#include "media/LibavInput.h"

#include "media/MediaToolInput.h"

#include <mutex>
#include <string>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
}

namespace brimvale {

// libav polls this during blocking operations; a nonzero result aborts them. The deadline is
// tested first, and an empty shouldStop counts as no request to stop.
int LibavInterrupt::callback(void* opaque) {
    const auto* interrupt = static_cast<const LibavInterrupt*>(opaque);
    if (std::chrono::steady_clock::now() > interrupt->deadline) {
        return 1;
    }
    return interrupt->shouldStop && interrupt->shouldStop() ? 1 : 0;
}

void silenceLibavLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AVFormatContext* openLocalMediaInput(const std::filesystem::path& file, LibavInterrupt* interrupt) {
    silenceLibavLog();
    if (!isRegularFileWithoutBlocking(file)) {
        return nullptr;
    }
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    if (error) {
        return nullptr;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        return nullptr;
    }
    // Set before the open call, so that opening is already interruptible.
    format->interrupt_callback.callback = &LibavInterrupt::callback;
    format->interrupt_callback.opaque = interrupt;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", std::string(mediaFormatWhitelist).c_str(), 0);
    // Consumed only by the image reader; other readers leave it unused.
    av_dict_set(&options, "pattern_type", "none", 0);
    // The explicit scheme and absolute path keep a colon in a file name from being read as a
    // protocol prefix.
    const std::string url = "file:" + absolute.string();
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return nullptr; // the failed open freed the context
    }
    return format;
}

} // namespace brimvale
