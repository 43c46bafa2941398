/*
 * Lets a test start the program in a separate process and observe it from outside. The environment
 * built here sends the program to X11 with folders and a bus of the caller's choosing, and the
 * window query then asks the X server through the xwininfo tool, so no access to the program's own
 * objects is needed.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <filesystem>
#include <optional>

namespace brimvale::testing {

struct ShownWindow {
    // A number missing from the xwininfo output is stored as -1.
    QRect frame;
    bool viewable = false;
};

// The program's top-level window as the X server knows it, by its title.
inline std::optional<ShownWindow> windowTitledBrimvale() {
    QProcess query;
    query.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Brimvale")});
    // No window of that title, a missing tool and a timeout all give nullopt, so callers poll.
    if (!query.waitForFinished(5000) || query.exitCode() != 0) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(query.readAllStandardOutput());
    // The match is case-sensitive, so "Width" does not pick up the "Border width" line. The sign
    // is kept for windows partly off screen: "Absolute upper-left X:  -4" gives -4.
    const auto number = [&text](const QString& label) {
        const QRegularExpressionMatch match =
            QRegularExpression(label + QStringLiteral(":\\s+(-?\\d+)")).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    ShownWindow window;
    window.frame = QRect(number(QStringLiteral("Absolute upper-left X")),
                         number(QStringLiteral("Absolute upper-left Y")), number(QStringLiteral("Width")),
                         number(QStringLiteral("Height")));
    window.viewable = text.contains(QStringLiteral("Map State: IsViewable"));
    return window;
}

// The environment of a first-time user's program on the virtual display: its own home, runtime folder
// and session bus, no settings.
inline QProcessEnvironment firstRunEnvironment(const std::filesystem::path& home,
                                               const std::filesystem::path& runtime,
                                               const QString& busAddress) {
    // Starting from the inherited environment keeps DISPLAY and PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    // Inherited values would take precedence over HOME and lead to the real user's folders.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

} // namespace brimvale::testing
