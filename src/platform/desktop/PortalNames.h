#pragma once

#include <QString>

namespace brimvale::platform {

// The XDG desktop portal's one service and object, which carry every portal interface.
inline QString portalService() {
    return QStringLiteral("org.freedesktop.portal.Desktop");
}
inline QString portalPath() {
    return QStringLiteral("/org/freedesktop/portal/desktop");
}

} // namespace brimvale::platform
