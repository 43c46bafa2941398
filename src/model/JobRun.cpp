#include "model/JobRun.h"

#include "model/ProgressMerge.h"
#include "platform/DriveClaim.h"
#include "platform/StopGrace.h"

#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace brimvale {

namespace {

std::string capitalized(std::string label) {
    if (!label.empty()) {
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    }
    return label;
}

CopyError noResultError(int index) {
    return SystemError{ErrorDomain::brimvale, 1001,
                       std::string(index == 0 ? "Primary" : "Backup") +
                           " destination copy did not produce a result.",
                       std::nullopt, nullptr};
}

bool itemExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// One destination's copy. Only a folder this job created is ever resumed; otherwise the engine claims
// a new folder exclusively, and a taken name gets the time-stamped name instead of being merged into.
class DestinationCopy final {
public:
    DestinationCopy(const JobRunRequest& request, int index)
        : request_(request), destination_(request.destinations.at(static_cast<std::size_t>(index))) {}

    CopyOutcome<CopyResult> run(ProgressCallback progress,
                                std::function<void(const std::filesystem::path&)> folderCreated) {
        try {
            CopyRequest copy = request_.copy;
            copy.destinationRoot = destination_.root;
            copy.resumeExistingDestination = destination_.ownFolder.has_value();
            if (destination_.ownFolder) {
                copy.folderName = destination_.ownFolder->filename().string();
            }
            copy.control = request_.controller.get();
            copy.progress = std::move(progress);
            copy.jobFolderCreated = std::move(folderCreated);
            SecureCopyEngine engine(SecureCopyEngine::Options{request_.pdfReportWriter.get(), {}});
            try {
                CopyResult result = engine.copyAndVerify(copy);
                createdFolder_ = engine.createdJobFolder();
                return result;
            } catch (...) {
                createdFolder_ = engine.createdJobFolder();
                throw;
            }
        } catch (...) {
            return CopyError::fromCurrentException();
        }
    }

    // The job's folder after this run: the one it already owned (while it is there, or hidden by a
    // pulled drive), or the one this run created; a resumed run finds it again.
    std::optional<std::filesystem::path> ownFolder(bool driveGone) const {
        if (destination_.ownFolder) {
            if (driveGone || itemExists(*destination_.ownFolder)) {
                return destination_.ownFolder;
            }
            return std::nullopt;
        }
        return createdFolder_;
    }

    const JobRunDestination& destination() const { return destination_; }

private:
    const JobRunRequest& request_;
    const JobRunDestination& destination_;
    std::optional<std::filesystem::path> createdFolder_;
};

// The first failure of either destination; later ones (the sibling stopping) are not recorded.
class FirstFailure final {
public:
    // `beforeStop`: nothing had asked the run to stop when it failed.
    bool record(CopyError error, bool beforeStop) {
        std::lock_guard lock(mutex_);
        if (error_) {
            return false;
        }
        error_ = std::move(error);
        beforeStop_ = beforeStop;
        return true;
    }
    std::optional<CopyError> get() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    bool beforeStop() const {
        std::lock_guard lock(mutex_);
        return error_ && beforeStop_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<CopyError> error_;
    bool beforeStop_ = false;
};

// The end of a run that failed with `error`, without its folders. `unavailable`: a drive the job
// depends on that is known to be gone.
JobRunFinished failedEnd(std::uint64_t token, const CopyError& error, bool beforeStop,
                         const std::optional<CopyVolumeIdentity>& unavailable) {
    JobRunFinished finished{
        token, CopyOutcome<JobRunResults>(error), JobRun::isStopError(error), std::nullopt, {}, false};
    finished.failedBeforeStop = beforeStop && !finished.isStop;
    if (const auto& volume = unavailable) {
        finished.disconnectedVolume = volume->url;
    } else {
        finished.disconnectedVolume = JobRun::disconnectedVolume(error);
    }
    return finished;
}

} // namespace

// Owned jointly by the owner and the run's thread, so a thread left behind never outlives it.
struct JobRun::State {
    State(JobRunRequest request, JobRunEvents events)
        : request(std::move(request)), events(std::move(events)) {}

    // Hands a report to the owner unless it has left the run behind. Held under the lock, so none is
    // still on its way once leaveBehind() has returned; handing on never blocks.
    template <typename Report>
    void report(const std::function<void(Report)>& to, Report value, bool ends = false) {
        std::lock_guard lock(mutex);
        if (!leftBehind && to) {
            to(std::move(value));
        }
        if (ends) {
            ended = true;
            endedChanged.notify_all();
        }
    }

    void folderCreated(int index, const std::filesystem::path& folder) {
        std::lock_guard lock(mutex);
        knownFolders[index] = folder;
    }

    const JobRunRequest request;
    const JobRunEvents events;
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    bool leftBehind = false;
    // Weak: once the run's threads have let go, the claim is gone whatever the owner holds.
    std::weak_ptr<platform::DriveClaim> claim;
    // The folder each destination resumes or has created so far.
    std::map<int, std::filesystem::path> knownFolders;
    FirstFailure firstFailure;
};

JobRun::JobRun(JobRunRequest request, JobRunEvents events) {
    if (!request.controller) {
        request.controller = std::make_shared<CopyRunController>();
    }
    state_ = std::make_shared<State>(std::move(request), std::move(events));
    // Before the thread starts, so no lock is needed yet.
    for (std::size_t index = 0; index < state_->request.destinations.size(); ++index) {
        if (const auto& folder = state_->request.destinations[index].ownFolder) {
            state_->knownFolders[static_cast<int>(index)] = *folder;
        }
    }
    thread_ = std::thread([state = state_] {
        try {
            run(*state);
        } catch (...) {
            // Only a failure to allocate gets here; the thread must still end cleanly.
        }
    });
}

JobRun::~JobRun() {
    join();
}

void JobRun::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool JobRun::joinFor(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) {
        return true;
    }
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->endedChanged.wait_for(lock, timeout, [&] { return state_->ended; })) {
            return false;
        }
    }
    // It has handed over its last report: the join returns at once.
    thread_.join();
    return true;
}

JobRunFinished JobRun::leaveBehind() {
    std::lock_guard lock(state_->mutex);
    state_->leftBehind = true;
    if (const auto claim = state_->claim.lock()) {
        claim->release();
    }
    if (thread_.joinable()) {
        thread_.detach();
        platform::noteThreadLeftBehind();
    }
    const JobRunRequest& request = state_->request;
    const std::optional<CopyError> failure = state_->firstFailure.get();
    // The owner's thread asks no drive: the stuck call may be on it. What the run's threads last found.
    JobRunFinished finished =
        failedEnd(request.token, failure ? *failure : CopyError(SecureCopyError::cancelled()),
                  state_->firstFailure.beforeStop(), request.controller->lastFoundUnavailable());
    finished.ownFolders = state_->knownFolders;
    return finished;
}

bool JobRun::isStopError(const CopyError& error) {
    if (const auto* failure = error.operationFailure()) {
        return failure->underlying && isStopError(*failure->underlying);
    }
    return error.isCancelled();
}

std::optional<std::filesystem::path> JobRun::disconnectedVolume(const CopyError& error) {
    if (const auto* failure = error.operationFailure()) {
        return failure->underlying ? disconnectedVolume(*failure->underlying) : std::nullopt;
    }
    if (error.isDriveDisconnected()) {
        return error.secureCopyError()->url;
    }
    return std::nullopt;
}

CopyOutcome<JobRunResults>
combineDestinationOutcomes(const std::vector<std::optional<CopyOutcome<CopyResult>>>& outcomes,
                           const std::optional<CopyError>& firstError) {
    if (firstError) {
        return *firstError;
    }
    JobRunResults results;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        const auto& outcome = outcomes[index];
        if (!outcome) {
            return noResultError(static_cast<int>(index));
        }
        if (!outcome->hasValue()) {
            return outcome->error();
        }
        if (index == 0) {
            results.primary = outcome->value();
        } else {
            results.backup = outcome->value();
        }
    }
    if (outcomes.empty()) {
        return noResultError(0);
    }
    return results;
}

void JobRun::run(State& state) {
    const JobRunRequest& request_ = state.request;
    const std::uint64_t token = request_.token;
    CopyRunController& controller = *request_.controller;
    const int count = static_cast<int>(request_.destinations.size());
    std::vector<DestinationCopy> copies;
    copies.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        copies.emplace_back(request_, index);
    }
    std::vector<std::optional<CopyOutcome<CopyResult>>> outcomes(static_cast<std::size_t>(count));
    FirstFailure& firstFailure = state.firstFailure;

    std::vector<std::filesystem::path> destinationRoots;
    for (const JobRunDestination& destination : request_.destinations) {
        destinationRoots.push_back(destination.root);
    }
    const auto claim = std::make_shared<platform::DriveClaim>(request_.copy.sourceRoot, destinationRoots);
    {
        std::lock_guard lock(state.mutex);
        state.claim = claim;
    }
    const platform::DriveClaim::Scope held(claim);
    // A stopped run still stuck in a call on one of these devices would meet this run's calls there.
    const bool drivesFree =
        claim->resolveSides([&] { return controller.isStopRequested(); },
                            [&state, token](const std::filesystem::path& drive) {
                                state.report(state.events.waiting, JobRunWaiting{token, drive});
                            });
    if (!drivesFree) {
        firstFailure.record(CopyError(SecureCopyError::cancelled()), false);
    } else if (count == 1) {
        outcomes[0] = copies[0].run(
            [&state, token](const CopyProgress& progress) {
                state.report(state.events.progress, JobRunProgress{token, 0, "Primary", progress, progress});
            },
            [&state](const std::filesystem::path& folder) { state.folderCreated(0, folder); });
        if (!outcomes[0]->hasValue()) {
            firstFailure.record(outcomes[0]->error(), !controller.isStopRequested());
        }
    } else if (count > 1) {
        DualDestinationProgressTracker tracker(count);
        // Recorded before the stop, so the sibling's resulting cancellation never wins; a failure that
        // came first stops the sibling, and the owner counts the grace time from then.
        auto fail = [&](CopyError error) {
            const bool beforeStop = !controller.isStopRequested();
            const bool first = firstFailure.record(std::move(error), beforeStop);
            controller.requestStop();
            if (first && beforeStop) {
                state.report(state.events.stoppedItself, token);
            }
        };
        auto copyDestination = [&](int index) {
            try {
                DestinationCopy& copy = copies[static_cast<std::size_t>(index)];
                const std::string title = capitalized(copy.destination().label);
                CopyOutcome<CopyResult> outcome = copy.run(
                    [&, index, title](const CopyProgress& progress) {
                        state.report(state.events.progress, JobRunProgress{token, index, title, progress,
                                                                           tracker.update(index, progress)});
                    },
                    [&state, index](const std::filesystem::path& folder) {
                        state.folderCreated(index, folder);
                    });
                if (!outcome.hasValue()) {
                    CopyError error = outcome.error();
                    if (!error.operationFailure()) {
                        error = CopyError::operationFailure("Copy to " + copy.destination().label,
                                                            request_.copy.sourceRoot, copy.destination().root,
                                                            std::move(error));
                    }
                    fail(std::move(error));
                }
                outcomes[static_cast<std::size_t>(index)] = std::move(outcome);
            } catch (...) {
                fail(CopyError::fromCurrentException());
            }
        };
        std::vector<std::thread> threads;
        for (int index = 0; index < count; ++index) {
            try {
                threads.emplace_back([&copyDestination, claim, index] {
                    const platform::DriveClaim::Scope held(claim, static_cast<std::size_t>(index));
                    copyDestination(index);
                });
            } catch (const std::system_error&) {
                // This destination never runs; its missing outcome fails the job, and the others stop.
                controller.requestStop();
            }
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        auto combined = combineDestinationOutcomes(outcomes, firstFailure.get());
        if (!combined.hasValue()) {
            firstFailure.record(combined.error(), false);
        }
    } else {
        firstFailure.record(noResultError(0), false);
    }

    const std::optional<CopyError> runError = firstFailure.get();
    JobRunFinished finished = [&] {
        if (runError) {
            return failedEnd(token, *runError, firstFailure.beforeStop(), controller.unavailableVolume());
        }
        JobRunResults results{outcomes[0]->value(), std::nullopt};
        if (count > 1) {
            results.backup = outcomes[1]->value();
        }
        return JobRunFinished{token, std::move(results), false, std::nullopt, {}, false};
    }();
    for (int index = 0; index < count && drivesFree; ++index) {
        const platform::DriveClaim::Scope forDestination(claim, static_cast<std::size_t>(index));
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        if (auto folder =
                copies[static_cast<std::size_t>(index)].ownFolder(finished.disconnectedVolume.has_value())) {
            finished.ownFolders[index] = std::move(*folder);
        }
    }
    if (!drivesFree) {
        std::lock_guard lock(state.mutex);
        finished.ownFolders = state.knownFolders;
    }
    claim->release();
    state.report(state.events.finished, std::move(finished), true);
}

} // namespace brimvale
