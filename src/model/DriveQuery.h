#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace brimvale {

// Asks a thread of its own what only calls into drives can answer, and waits a bounded time for the
// answer: the UI thread never makes such a call itself. A question still stuck in a drive that hangs
// when the time is up goes on alone; at most `maxStuck` do at once, and further questions then get no
// answer at once, so the threads stay bounded however long a drive hangs.
class DriveQuery final {
public:
    static constexpr int maxStuck = 4;

    // The answer, or nothing when it took longer than `limit` or too many questions are stuck. An
    // answer that comes later goes to `late` (when given) on the asking thread of its own; it must
    // hand the answer on and return.
    template <typename Answer>
    std::optional<Answer> ask(std::function<Answer()> question, std::chrono::milliseconds limit,
                              std::function<void(Answer)> late = {}) {
        if (stuck_->fetch_add(1) >= maxStuck) {
            stuck_->fetch_sub(1);
            return std::nullopt;
        }
        auto reply = std::make_shared<Reply<Answer>>();
        reply->late = std::move(late);
        std::thread asking([reply, stuck = stuck_, question = std::move(question)] {
            std::optional<Answer> answer;
            try {
                answer = question();
            } catch (...) {
                // Only a failure to allocate gets here; no answer then.
            }
            std::function<void(Answer)> late;
            {
                std::lock_guard lock(reply->mutex);
                reply->answer = answer;
                reply->done = true;
                if (reply->leftBehind) {
                    late = std::move(reply->late);
                }
            }
            reply->answered.notify_all();
            if (late && answer) {
                late(std::move(*answer));
            }
            stuck->fetch_sub(1);
        });
        std::unique_lock lock(reply->mutex);
        if (reply->answered.wait_for(lock, limit, [&] { return reply->done; })) {
            lock.unlock();
            asking.join();
            return reply->answer;
        }
        reply->leftBehind = true;
        lock.unlock();
        asking.detach();
        noteLeftBehind();
        return std::nullopt;
    }

private:
    template <typename Answer> struct Reply {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool leftBehind = false;
        std::optional<Answer> answer;
        std::function<void(Answer)> late;
    };

    static void noteLeftBehind();

    // Shared with the asking threads, which may outlive this.
    std::shared_ptr<std::atomic<int>> stuck_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace brimvale
