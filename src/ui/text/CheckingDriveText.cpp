/*
 * Builds the waiting text from the path's last component, escaped for the screen before insertion.
 */
#include "ui/text/CheckingDriveText.h"

#include "platform/PathText.h"
#include "ui/text/PlainText.h"

namespace brimvale {

QString checkingDriveText(const std::filesystem::path& item) {
    return QStringLiteral("Checking %1\u2026").arg(displayText(platform::lastPathComponent(item)));
}

} // namespace brimvale
