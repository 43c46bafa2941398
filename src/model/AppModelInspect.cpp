/*
 * Compares a source with its copies in the background and publishes the result to the model. Both
 * inspectCopy overloads only gather paths, one from the current selection and one from a job, and
 * hand them to startInspection. That raises the busy flag, passes the scan to an executor or to
 * the model's own threads, and queues the result back to the application's thread, where
 * inspectRequestToken_ decides whether it still counts. A scan that throws a standard exception or
 * finds no thread is published in the same shape, with an error in each destination.
 */
#include "model/AppModel.h"
#include "model/CopyInspector.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <system_error>

namespace brimvale {

namespace {

// A scan that could not run still answers, and never as clean.
CopyInspectResult failedInspection(const std::filesystem::path& sourceURL,
                                   const std::vector<InspectDestination>& destinations,
                                   const std::string& why) {
    CopyInspectResult result;
    result.sourceURL = sourceURL;
    result.startedAt = result.finishedAt = std::chrono::system_clock::now();
    for (const InspectDestination& destination : destinations) {
        CopyInspectDestinationResult entry;
        entry.title = destination.title;
        entry.destinationURL = destination.url;
        entry.comparedRootURL = destination.url;
        entry.errors.push_back("Inspect Copy failed: " + why);
        result.destinations.push_back(std::move(entry));
    }
    return result;
}

} // namespace

void AppModel::inspectCopy() {
    assertMainThread();
    if (!selectedSourceURL_) {
        showAlert("Select a source folder or file first.");
        return;
    }
    if (!destinationURL_) {
        showAlert("Set a destination folder or file first.");
        return;
    }
    std::vector<InspectDestination> destinations{{"Primary", *destinationURL_}};
    if (backupDestinationURL_) {
        destinations.push_back({"Backup", *backupDestinationURL_});
    }
    startInspection(*selectedSourceURL_, std::move(destinations), resolvePendingFolderName());
}

void AppModel::inspectCopy(const BatchJob& job) {
    assertMainThread();
    std::vector<InspectDestination> destinations{{"Primary", job.destinationRootURL()}};
    if (job.backupDestinationRootURL()) {
        destinations.push_back({"Backup", *job.backupDestinationRootURL()});
    }
    startInspection(job.sourceURL(), std::move(destinations), job.folderName());
}

void AppModel::startInspection(std::filesystem::path sourceURL, std::vector<InspectDestination> destinations,
                               std::string preferredFolderName) {
    // Only the latest inspection publishes: an earlier one finishing later must neither replace its
    // result nor end the busy state while it still runs.
    const std::uint64_t token = ++inspectRequestToken_;
    publish(isInspectingCopy_, true);
    publish(copyInspectResult_, std::optional<CopyInspectResult>());

    // Built up front because sourceURL and destinations are moved into the work below and can no
    // longer be relied on when start() throws.
    const CopyInspectResult cannotStart = failedInspection(sourceURL, destinations, "no thread to run it on");
    QPointer<AppModel> guard(this);
    auto work = [guard, token, sourceURL = std::move(sourceURL), destinations = std::move(destinations),
                 preferredFolderName = std::move(preferredFolderName)](std::stop_token stop) {
        CopyInspectResult result;
        try {
            result = makeCopyInspectResult(sourceURL, destinations, preferredFolderName, stop);
        } catch (const std::exception& error) {
            result = failedInspection(sourceURL, destinations, error.what());
        }
        if (stop.stop_requested()) {
            return;
        }
        // The members are published only in this queued call, on the thread the application object
        // lives in. The guard covers a model deleted meanwhile; the token covers a newer request:
        // if run 1 finishes after run 2 began, 1 differs from 2 and the result is dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, token, result = std::move(result)]() mutable {
                if (!guard || guard->inspectRequestToken_ != token) {
                    return;
                }
                guard->publish(guard->isInspectingCopy_, false);
                guard->publish(guard->copyInspectResult_,
                               std::optional<CopyInspectResult>(std::move(result)));
                guard->publish(guard->isShowingCopyInspector_, true);
            },
            Qt::QueuedConnection);
    };
    if (environment_.inspectExecutor) {
        // A default stop_token can never report a stop, so work given to the executor is not cut
        // short by the check before posting.
        environment_.inspectExecutor([work = std::move(work)]() mutable { work(std::stop_token()); });
        return;
    }
    if (!inspectionThreads_) {
        inspectionThreads_ = std::make_unique<InspectionThreads>();
    }
    try {
        inspectionThreads_->start(std::move(work));
    } catch (const std::system_error&) {
        // start() failed within this same call, so the fallback is published directly, without the
        // queue or a token check.
        publish(isInspectingCopy_, false);
        publish(copyInspectResult_, std::optional<CopyInspectResult>(cannotStart));
        publish(isShowingCopyInspector_, true);
    }
}

} // namespace brimvale
