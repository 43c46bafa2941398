#pragma once

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace brimvale::testsupport {

// Serves a window to a client on the accessibility bus: tells the client it is ready with one line on
// standard output, and quits the application's event loop when the client closes standard input.
class ServedWindow final {
public:
    explicit ServedWindow(const std::string& readyLine) {
        QObject::connect(&input_, &QSocketNotifier::activated, QCoreApplication::instance(), [this] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                input_.setEnabled(false);
                QCoreApplication::quit();
            }
        });
        std::printf("%s\n", readyLine.c_str());
        std::fflush(stdout);
    }
    ServedWindow(const ServedWindow&) = delete;
    ServedWindow& operator=(const ServedWindow&) = delete;

private:
    QSocketNotifier input_{STDIN_FILENO, QSocketNotifier::Read};
};

} // namespace brimvale::testsupport
