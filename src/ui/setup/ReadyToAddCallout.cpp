/*
 * Chooses the form of the callout for adding a batch job and builds its texts, passing folder
 * names through displayedName before they are shown.
 */
#include "ui/setup/ReadyToAddCallout.h"

#include "platform/PathText.h"

#include <string>

namespace brimvale {

// Being queued already wins over canAddJob, so a setup that is in the queue is never offered as
// ready.
ReadyToAddCalloutForm readyToAddCalloutForm(bool isCurrentSetupAlreadyQueued, bool canAddJob) {
    if (isCurrentSetupAlreadyQueued) {
        return ReadyToAddCalloutForm::alreadyQueued;
    }
    return canAddJob ? ReadyToAddCalloutForm::ready : ReadyToAddCalloutForm::notReady;
}

std::string notReadyCalloutText() {
    return "Select source, destination, and naming to add a batch job";
}

std::string readyToAddText(const std::string& folderName) {
    return "Ready to add " + displayedName(folderName) + " to batch";
}

std::string cameraRollPreviewText(const std::string& folderPreview) {
    return "Preview: " + displayedName(folderPreview);
}

} // namespace brimvale
