#pragma once

#include "platform/desktop/BusConnection.h"

#include <QDBusVariant>
#include <QObject>
#include <optional>

namespace brimvale::platform {

// The desktop's wish for less motion, read through the XDG desktop portal's Settings interface and
// followed while the application runs: GNOME's `enable-animations` off, or KDE's animation speed
// factor 0. Without a portal, or until it answers, motion stays on.
class PortalMotionSetting final : public QObject {
    Q_OBJECT
public:
    // `address`: the session bus at that address instead of the user's.
    explicit PortalMotionSetting(std::optional<QString> address = std::nullopt, QObject* parent = nullptr);

    bool reduceMotion() const;

signals:
    void reduceMotionChanged(bool reduce);

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& nameSpace, const QString& key);
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);

    BusConnection bus_;
    std::optional<bool> animationsEnabled_;
    std::optional<double> animationFactor_;
};

} // namespace brimvale::platform
