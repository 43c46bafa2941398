#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace brimvale::platform {

// Where the desktop's thumbnail service is asked and where its thumbnails are kept.
struct ThumbnailServiceOptions {
    // Without an address: the session bus the environment names; never one started on demand.
    std::optional<QString> busAddress;
    // Without: "thumbnails" in $XDG_CACHE_HOME, else in ~/.cache.
    std::optional<std::filesystem::path> cacheRoot;
};

// The desktop's thumbnail of a local file from the shared thumbnail cache: one recorded for this file as
// it is now (its URI and modification time written in the PNG), else one the freedesktop thumbnail
// service makes when it is on the bus and takes the file's type. The flavour is the smallest whose side
// is at least `pixelSide`, else the largest. The PNG is decoded under the allocation limit. Waits at most
// `limit` in all and gives up as soon as `shouldStop` answers true; a null image when there is no service,
// it refuses or fails, or its answer is late, and at once when no bus or service is there. Never starts
// a thumbnailer of its own. Any thread of a Qt application; the answer is waited for in a local event loop.
QImage desktopThumbnail(const std::filesystem::path& file, int pixelSide, std::chrono::milliseconds limit,
                        const std::function<bool()>& shouldStop, const ThumbnailServiceOptions& options,
                        int allocationLimitMegabytes);

// The URI the cache files a local file under: "file://" and the absolute path, escaped as GLib escapes
// it, so thumbnails made by other desktop programs are found.
QString thumbnailFileUri(const std::filesystem::path& absolutePath);

// The cache's PNG for a URI in one flavour ("normal", "large", "x-large" or "xx-large").
std::filesystem::path cachedThumbnailPath(const std::filesystem::path& cacheRoot, const QString& uri,
                                          std::string_view flavour);

// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails; empty when neither can be named.
std::filesystem::path defaultThumbnailCacheRoot();

} // namespace brimvale::platform
