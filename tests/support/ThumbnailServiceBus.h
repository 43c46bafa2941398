#pragma once

#include "support/DBusDaemon.h"

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brimvale::testsupport {

inline const QString thumbnailerName = QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1");
inline const QString thumbnailerPath = QStringLiteral("/org/freedesktop/thumbnails/Thumbnailer1");

// A thumbnail service that takes files of `types`, accepts every request and never answers one.
inline bool startSilentThumbnailer(PrivateBus& bus, const QStringList& types) {
    if (!bus.startMock(thumbnailerName, {thumbnailerName, thumbnailerPath, thumbnailerName})) {
        return false;
    }
    QStringList schemes;
    QStringList quoted;
    for (const QString& type : types) {
        schemes << QStringLiteral("'file'");
        quoted << QStringLiteral("'%1'").arg(type);
    }
    const QString supported = QStringLiteral("ret = ([%1], [%2])")
                                  .arg(schemes.join(QLatin1Char(',')), quoted.join(QLatin1Char(',')));
    return bus.addMockMethod(thumbnailerName, thumbnailerPath, QStringLiteral("GetSupported"), QString(),
                             QStringLiteral("asas"), supported)
                   .type() == QDBusMessage::ReplyMessage &&
           bus.addMockMethod(thumbnailerName, thumbnailerPath, QStringLiteral("GetFlavors"), QString(),
                             QStringLiteral("as"),
                             QStringLiteral("ret = ['normal', 'large', 'x-large', 'xx-large']"))
                   .type() == QDBusMessage::ReplyMessage &&
           bus.addMockMethod(thumbnailerName, thumbnailerPath, QStringLiteral("Queue"),
                             QStringLiteral("asasssu"), QStringLiteral("u"), QStringLiteral("ret = 41"))
                   .type() == QDBusMessage::ReplyMessage;
}

// The names of the methods a mock service was called with, oldest first.
inline QStringList mockMethods(PrivateBus& bus, const QString& name, const QString& path) {
    QStringList methods;
    for (const MockCall& call : bus.mockCalls(name, path)) {
        methods << call.method;
    }
    return methods;
}

inline const std::filesystem::path systemServiceDirectory = "/usr/share/dbus-1/services";

// True when this machine's bus can start a real thumbnail service (tumbler).
inline bool hasDesktopThumbnailer() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(systemServiceDirectory, error)) {
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find("Name=org.freedesktop.thumbnails.Thumbnailer1") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A bus that starts the machine's thumbnail service on demand, which keeps its thumbnails in
// `cacheHome`/thumbnails.
inline BusSetup desktopThumbnailerSetup(const std::filesystem::path& cacheHome) {
    return BusSetup{{systemServiceDirectory},
                    {{QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(cacheHome.string())}}};
}

} // namespace brimvale::testsupport
