#pragma once

#include <string>

namespace brimvale {

enum class ReadyToAddCalloutForm { alreadyQueued, ready, notReady };

ReadyToAddCalloutForm readyToAddCalloutForm(bool isCurrentSetupAlreadyQueued, bool canAddJob);

// "Select source, destination, and naming to add a batch job", whatever the model's reason for refusing
// the setup.
std::string notReadyCalloutText();

// "Ready to add <name> to batch".
std::string readyToAddText(const std::string& folderName);

// "Preview: <folder>".
std::string cameraRollPreviewText(const std::string& folderPreview);

} // namespace brimvale
