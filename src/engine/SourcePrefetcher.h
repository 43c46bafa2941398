#pragma once

#include "platform/OpenedFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace brimvale {

class CopyRunController;

// Opens source files ahead of their copy on a thread of its own and starts reading them into the page
// cache, so the reads of many small files overlap on the medium and the copying thread spends none of
// its time opening them. Files are taken in the order they were asked for; those passed over are closed.
//
// An open may hang for as long as its drive does (a dead FUSE drive, a stalled network share), so the
// opening thread is never joined and nothing waits for a file ahead of the one being copied: the thread
// shares its state with this object, closes whatever it opens once that file is no longer wanted, and
// ends by itself when it sees that this object is gone.
class SourcePrefetcher final {
public:
    explicit SourcePrefetcher(std::size_t maxAhead);
    // Closes every file opened ahead and never waits; an open in progress is closed when it returns.
    ~SourcePrefetcher();
    SourcePrefetcher(const SourcePrefetcher&) = delete;
    SourcePrefetcher& operator=(const SourcePrefetcher&) = delete;

    // Asks for a regular file (by the walk) to be opened ahead; the oldest is dropped beyond maxAhead.
    // Advice only: a failure here is met again by the copy's own open.
    void add(const std::filesystem::path& source) noexcept;
    // The file opened ahead for `source`, as it was when opened (blocking, read-ahead started); nullopt
    // when it was not asked for, not reached yet or could not be opened. Files asked for before it are
    // dropped. Waits only while that very file is being opened, calling the checkpoint of `control`
    // (may be null) meanwhile, so a stop or a lost drive ends the wait with its error.
    std::optional<platform::OpenedFile> take(const std::filesystem::path& source, CopyRunController* control);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared) noexcept;

    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

} // namespace brimvale
