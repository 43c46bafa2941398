#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace brimvale {

// How a question to a drive ended.
enum class DriveOutcomeKind {
    answered,
    // Still in the drive when its time was up; it goes on alone and its answer is dropped.
    timedOut,
    // Not asked: too many questions were stuck in drives already.
    refused,
};

template <typename Answer> struct DriveOutcome {
    DriveOutcomeKind kind = DriveOutcomeKind::refused;
    // Exactly when answered.
    std::optional<Answer> answer;

    bool answered() const { return kind == DriveOutcomeKind::answered; }
};

// Asks a thread of its own what only calls into drives can answer: the UI thread never makes such a
// call itself, nor waits for one. Every question ends exactly once, answered, timed out or refused, so
// no asker is left waiting whatever a drive does. A question still in a drive when its time is up goes on
// alone; while `maxStuck` are, further questions are refused at once, as are questions beyond `maxAsking`
// asked together, so the threads stay bounded however long a drive hangs. Questions that answer in time
// are never counted as stuck, however many are asked together.
class DriveQuery final {
public:
    static constexpr int maxStuck = 4;
    static constexpr int maxAsking = 64;

    DriveQuery() = default;
    // Outcomes not given yet are dropped: their askers are gone with this.
    ~DriveQuery();
    DriveQuery(const DriveQuery&) = delete;
    DriveQuery& operator=(const DriveQuery&) = delete;

    // Returns at once. `done` gets the one outcome: when refused, before this returns; when answered, on
    // the asking thread; when timed out, on this query's clock thread. It must hand the outcome on and
    // return.
    template <typename Answer>
    void ask(std::function<Answer()> question, std::chrono::milliseconds limit,
             std::function<void(DriveOutcome<Answer>)> done) {
        if (counts_->stuck.load() >= maxStuck) {
            done({DriveOutcomeKind::refused, std::nullopt});
            return;
        }
        if (counts_->asking.fetch_add(1) >= maxAsking) {
            counts_->asking.fetch_sub(1);
            done({DriveOutcomeKind::refused, std::nullopt});
            return;
        }
        auto reply = std::make_shared<Reply<Answer>>();
        reply->done = std::move(done);
        startClock();
        {
            std::lock_guard lock(clock_->mutex);
            clock_->due.emplace(std::chrono::steady_clock::now() + limit, [reply, counts = counts_] {
                if (reply->claim()) {
                    // Counted before the asker hears, so a question asked on this outcome sees it.
                    counts->stuck.fetch_add(1);
                    noteLeftBehind();
                    reply->done({DriveOutcomeKind::timedOut, std::nullopt});
                }
            });
        }
        clock_->changed.notify_all();
        std::thread([reply, counts = counts_, question = std::move(question)] {
            std::optional<Answer> answer;
            try {
                answer = question();
            } catch (...) {
                // Only a failure to allocate gets here; the drive gave no answer.
            }
            if (reply->claim()) {
                reply->done(answer ? DriveOutcome<Answer>{DriveOutcomeKind::answered, std::move(answer)}
                                   : DriveOutcome<Answer>{DriveOutcomeKind::timedOut, std::nullopt});
            } else {
                // The clock counted this one stuck; it has come back.
                counts->stuck.fetch_sub(1);
            }
            counts->asking.fetch_sub(1);
        }).detach();
    }

private:
    // Shared by a question's asking thread and the clock: the first to claim it gives the outcome.
    template <typename Answer> struct Reply {
        std::atomic<bool> ended = false;
        std::function<void(DriveOutcome<Answer>)> done;

        bool claim() { return !ended.exchange(true); }
    };

    // Ends the waits whose time is up; one thread for all questions of this query.
    struct Clock {
        std::mutex mutex;
        std::condition_variable changed;
        std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due;
        bool closing = false;
        std::thread thread;
    };

    void startClock();
    static void runClock(Clock& clock);
    static void noteLeftBehind();

    std::once_flag clockStarted_;
    std::unique_ptr<Clock> clock_ = std::make_unique<Clock>();
    // Questions still in a drive past their time, and all still in a drive. Shared with the asking
    // threads, which may outlive this.
    struct Counts {
        std::atomic<int> stuck = 0;
        std::atomic<int> asking = 0;
    };
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

} // namespace brimvale
