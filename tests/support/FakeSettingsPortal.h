#pragma once

#include "support/DBusDaemon.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>

namespace brimvale::testsupport {

// The XDG desktop portal's Settings interface, played by python-dbusmock on a private bus.
inline const QString settingsPortal = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString settingsPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A fake portal on `bus` whose Settings.Read answers the given settings (python literals keyed by
// "<namespace>/<key>") as the portal's first version does, a variant inside a variant, and refuses
// the others.
inline bool startSettingsPortal(PrivateBus& bus, const QString& values) {
    if (!bus.startMock(settingsPortal, {settingsPortal, settingsPortalPath, settingsInterface})) {
        return false;
    }
    const QDBusMessage added = bus.addMockMethod(
        settingsPortal, settingsPortalPath, QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
        QStringLiteral("values = {%1}\n"
                       "key = args[0] + '/' + args[1]\n"
                       "if key not in values:\n"
                       "    raise dbus.exceptions.DBusException('no such setting', "
                       "name='org.freedesktop.portal.Error.NotFound')\n"
                       "ret = values[key]\n")
            .arg(values));
    return added.type() == QDBusMessage::ReplyMessage;
}

inline void emitSettingChanged(PrivateBus& bus, const QString& nameSpace, const QString& key,
                               const QVariant& value) {
    const QDBusMessage reply =
        bus.call(settingsPortal, settingsPortalPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                 QStringLiteral("EmitSignal"),
                 {settingsInterface, QStringLiteral("SettingChanged"), QStringLiteral("ssv"),
                  QVariantList{nameSpace, key, value}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// Emits the change until `seen` holds: the bus may install the setting's signal subscription a moment
// after the reads it sent, so a change emitted at once can pass unseen.
inline bool changeUntil(PrivateBus& bus, const QString& nameSpace, const QString& key, const QVariant& value,
                        const std::function<bool()>& seen) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        emitSettingChanged(bus, nameSpace, key, value);
        if (processEventsUntil(seen, std::chrono::milliseconds(500))) {
            return true;
        }
    }
    return false;
}

} // namespace brimvale::testsupport
