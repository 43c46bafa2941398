/*
 * Reads a source for its thumbnail, camera label, clip name and media kind, for the current
 * selection or for one job. Both requests hand computeSourcePreview to an executor or queue
 * through submitSourcePreviewWork, and the values come back in a queued call on the application's
 * thread. The selection's request is guarded by sourcePreviewRequestToken_, a job's by looking its
 * ID up again. The getters at the end turn the published fields into text, an icon and flags.
 */
#include "model/AppModel.h"
#include "model/SourcePreview.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

namespace brimvale {

// An executor in the environment takes precedence over the queue, which is created on first use
// and then kept, so tasks submitted to it share one SerialQueue.
void AppModel::submitSourcePreviewWork(Task task) {
    if (environment_.sourcePreviewExecutor) {
        environment_.sourcePreviewExecutor(std::move(task));
        return;
    }
    if (sourcePreviewQueue_) {
        // The model's own queue, shared with the preflight when the preflight runs there too.
        sourcePreviewQueue_->submit(std::move(task));
        return;
    }
    sourcePreviewQueue_ = std::make_unique<SerialQueue>("com.mirel.brimvale.source-preview");
    sourcePreviewQueue_->submit(std::move(task));
}

void AppModel::refreshSourcePreview() {
    assertMainThread();
    // Advanced even when nothing is selected, so a load still running for the former source finds
    // a different token and cannot fill the cleared fields.
    const std::uint64_t token = ++sourcePreviewRequestToken_;
    publish(sourcePreviewThumbnail_, std::optional<Thumbnail>());
    publish(sourcePreviewCameraLabel_, std::optional<std::string>());
    publish(sourcePreviewClipName_, std::optional<std::string>());
    publish(sourcePreviewMediaKind_, std::optional<SourcePreviewMediaKind>());
    publish(isLoadingSourcePreview_, selectedSourceURL_.has_value());
    if (!selectedSourceURL_) {
        return;
    }
    QPointer<AppModel> guard(this);
    submitSourcePreviewWork([guard, token, source = *selectedSourceURL_] {
        SourcePreviewValues values = computeSourcePreview(source);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, token, values = std::move(values)]() mutable {
                // A newer request owns the preview and its loading flag.
                if (!guard || guard->sourcePreviewRequestToken_ != token) {
                    return;
                }
                guard->publish(guard->sourcePreviewCameraLabel_,
                               std::optional<std::string>(values.cameraLabel));
                guard->publish(guard->sourcePreviewClipName_,
                               values.firstMedia
                                   ? std::optional<std::string>(values.firstMedia->url.filename().native())
                                   : std::optional<std::string>());
                guard->publish(guard->sourcePreviewMediaKind_,
                               values.firstMedia
                                   ? std::optional<SourcePreviewMediaKind>(values.firstMedia->kind)
                                   : std::optional<SourcePreviewMediaKind>());
                guard->publish(guard->sourcePreviewThumbnail_, std::move(values.thumbnail));
                // Cleared last, so the status text does not leave its loading state with fields
                // half filled.
                guard->publish(guard->isLoadingSourcePreview_, false);
            },
            Qt::QueuedConnection);
    });
}

// There is no token here because each result belongs to one job. The ID is captured instead of a
// pointer, as the job may be removed and deleted before the values arrive; the lookup then finds
// nothing and the values are dropped.
void AppModel::populateJobSourcePreview(const platform::Uuid& jobID, const std::filesystem::path& sourceURL) {
    assertMainThread();
    QPointer<AppModel> guard(this);
    submitSourcePreviewWork([guard, jobID, sourceURL] {
        SourcePreviewValues values = computeSourcePreview(sourceURL);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, jobID, values = std::move(values)]() mutable {
                if (!guard) {
                    return;
                }
                const auto& jobs = guard->jobs_;
                const auto found = std::find_if(jobs.begin(), jobs.end(),
                                                [&](const BatchJob* job) { return job->id() == jobID; });
                if (found == jobs.end()) {
                    return;
                }
                BatchJob* job = *found;
                // A missing thumbnail or clip leaves the job's present value alone, whereas the
                // camera label below is set to whatever the scan returned.
                if (values.thumbnail) {
                    job->setSourceThumbnail(std::move(values.thumbnail));
                }
                if (values.firstMedia) {
                    job->setSourceClipName(values.firstMedia->url.filename().native());
                }
                job->setSourceCameraLabel(values.cameraLabel);
            },
            Qt::QueuedConnection);
    });
}

bool AppModel::sourcePreviewHasContent() const {
    return sourcePreviewThumbnail_ || sourcePreviewCameraLabel_ || sourcePreviewClipName_;
}

// An unset media kind also counts as not audio. The clip name is required, so a source without
// media is not reported as unavailable here.
bool AppModel::sourcePreviewIsUnavailable() const {
    return sourcePreviewClipName_ && sourcePreviewMediaKind_ != SourcePreviewMediaKind::audio &&
           !sourcePreviewThumbnail_ && !isLoadingSourcePreview_;
}

// The order decides the answer: loading hides the later states, and a thumbnail wins over the
// media kind. A named clip that is neither audio nor photo and has no thumbnail falls through to
// the last line, while an unset name gives the text about no media.
std::string AppModel::sourcePreviewStatusText() const {
    if (isLoadingSourcePreview_) {
        return "Loading source preview...";
    }
    if (sourcePreviewThumbnail_) {
        return "Preview ready";
    }
    if (sourcePreviewMediaKind_ == SourcePreviewMediaKind::audio) {
        return "Audio preview ready";
    }
    if (sourcePreviewMediaKind_ == SourcePreviewMediaKind::photo) {
        return "Photo preview ready";
    }
    if (!sourcePreviewClipName_) {
        return "No media file found in source";
    }
    return "Preview unavailable for this codec";
}

std::string AppModel::sourcePreviewPlaceholderIcon() const {
    if (sourcePreviewMediaKind_ == SourcePreviewMediaKind::audio) {
        return "waveform";
    }
    if (sourcePreviewMediaKind_ == SourcePreviewMediaKind::photo) {
        return "photo.stack";
    }
    return "film.stack.fill";
}

} // namespace brimvale
