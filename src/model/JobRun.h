#pragma once

#include "engine/CopyError.h"
#include "engine/CopyRecords.h"
#include "engine/CopyRunController.h"
#include "engine/PdfReportWriter.h"
#include "engine/SecureCopyEngine.h"
#include "model/StopGrace.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {

// One destination of a run: "primary" first, then "backup".
struct JobRunDestination {
    std::string label;
    std::filesystem::path root;
    // The job folder this job created there in an earlier run; only such a folder is resumed.
    std::optional<std::filesystem::path> ownFolder;
};

struct JobRunRequest {
    // Identifies the run in every report, so reports of an earlier run can be told apart.
    std::uint64_t token = 0;
    // Source, folder name, modes and switches; the destination, control and progress are set per
    // destination by the run.
    CopyRequest copy;
    std::vector<JobRunDestination> destinations;
    // Shared by every destination of the run.
    std::shared_ptr<CopyRunController> controller;
    std::shared_ptr<PdfReportWriter> pdfReportWriter;
};

// One progress report, on its way to the main thread.
struct JobRunProgress {
    std::uint64_t token = 0;
    int destinationIndex = 0;
    // "Primary" or "Backup".
    std::string title;
    CopyProgress destination;
    // The job's own figure: the destination's report, or the merge of both destinations.
    CopyProgress job;
};

struct JobRunResults {
    CopyResult primary;
    std::optional<CopyResult> backup;
};

// The end of a run, on its way to the main thread.
struct JobRunFinished {
    std::uint64_t token = 0;
    CopyOutcome<JobRunResults> outcome;
    // Judged on the worker thread: the run ended because it was stopped.
    bool isStop = false;
    // A drive the job depends on that is gone: the controller's finding first, then the error's.
    std::optional<std::filesystem::path> disconnectedVolume;
    // Per destination index: the job folder the run created or resumed, when it exists.
    std::map<int, std::filesystem::path> ownFolders;
    // The run failed on its own before anything stopped it: that failure wins over a later Stop.
    bool failedBeforeStop = false;
};

// A run waits before its first call for a drive where a stopped run is still stuck in a call.
struct JobRunWaiting {
    std::uint64_t token = 0;
    // The mount point of that drive.
    std::filesystem::path drive;
};

// All are called on worker threads; they must hand the value on (to the main thread) and return.
struct JobRunEvents {
    std::function<void(JobRunProgress)> progress;
    std::function<void(JobRunFinished)> finished;
    // The run stopped itself (a failed destination stops the other one): the owner gives it the same
    // grace time as a stop of its own. Carries the run's token.
    std::function<void(std::uint64_t)> stoppedItself = {};
    std::function<void(JobRunWaiting)> waiting = {};
};

// The copy of one job on its own worker thread; a job with a backup copies both destinations at once
// on two more threads, and the first failure stops the other destination. No exception leaves a
// thread. The owner joins the run (the destructor joins); to end it early, stop its controller first.
// A stopped run stuck in a call that hangs on a drive may instead be left behind: its thread goes on
// alone, and later runs that need the drive its call is stuck on wait until that call has returned.
class JobRun final {
public:
    // How long an owner waits for a stopped run to end before leaving it behind.
    static constexpr std::chrono::milliseconds stopGrace = brimvale::stopGrace;

    JobRun(JobRunRequest request, JobRunEvents events);
    ~JobRun();

    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    void join();
    // Waits at most `timeout` for the run to end; true when it has ended, and then it is joined.
    bool joinFor(std::chrono::milliseconds timeout);
    // Lets the run's thread go on alone; no event reaches the owner after this returns. The run's end as
    // known so far: its first failure, or a stop; the job folders by destination index.
    JobRunFinished leaveBehind();

    // The run ended because it was stopped, also when wrapped in an operation failure.
    static bool isStopError(const CopyError& error);
    // The volume of a drive-disconnected error, also when wrapped.
    static std::optional<std::filesystem::path> disconnectedVolume(const CopyError& error);

private:
    struct State;
    static void run(State& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The outcome of a run with several destinations from what each produced. The first recorded failure
// wins; a destination that produced nothing at all fails the run rather than counting as copied.
CopyOutcome<JobRunResults>
combineDestinationOutcomes(const std::vector<std::optional<CopyOutcome<CopyResult>>>& outcomes,
                           const std::optional<CopyError>& firstError);

} // namespace brimvale
