/*
 * Gives the media tests polling of child processes, fixture folders, checks for installed tools
 * and a coarse colour reading of pixels. A test asks hasFfmpeg or hasProbeTools first and skips
 * when a tool is absent, since the fixture getters throw when their script fails. The folders live
 * in function statics, so tests in one process share the files and must copy what they want to
 * change.
 */
#pragma once

#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace brimvale::test {

using testsupport::directoryNames;
using testsupport::readLines;
using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::writeScript;

// The separator the media texts put between their parts.
inline const std::string bullet = " \xE2\x80\xA2 ";

// Gone, or a zombie waiting for a reaper that is not ours.
inline bool processIsGone(pid_t pid) {
    const std::string stat = testsupport::readFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    // The command name sits in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that ends it. In "7 (a) b) Z 1" the state is the Z two places after it.
    const auto close = stat.rfind(')');
    if (stat.empty() || close == std::string::npos || close + 2 >= stat.size()) {
        return true;
    }
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

inline bool eventuallyGone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processIsGone(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline pid_t readPid(const std::filesystem::path& path,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = testsupport::readFileOrEmpty(path);
        // The newline marks the number as fully written: a read that catches "12" of "1234\n" is
        // tried again instead of yielding the wrong process.
        if (!text.empty() && text.back() == '\n') {
            return static_cast<pid_t>(std::stol(text));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

inline bool hasFfmpeg() {
    return ::access("/usr/bin/ffmpeg", X_OK) == 0;
}

// The folder a fixture script fills, made once per test process and script.
inline std::filesystem::path madeFixtures(const TempDir& folder, const char* script) {
    if (!testsupport::programSucceeds(
            {"bash", std::string(BRIMVALE_SCRIPTS_DIR) + "/" + script, folder.path().string()})) {
        throw std::runtime_error(std::string(script) + " could not make its fixtures");
    }
    return folder.path();
}

// The fixtures of scripts/make-media-fixtures.sh.
inline const std::filesystem::path& mediaFixtures() {
    static TempDir folder;
    // Declared after the folder, so the directory exists before the script fills it. If the script
    // fails, the exception leaves this static unset and the next call runs the script again.
    static const std::filesystem::path made = madeFixtures(folder, "make-media-fixtures.sh");
    return made;
}

// The clips and photos of scripts/make-probe-fixtures.sh.
inline const std::filesystem::path& probeFixtures() {
    static TempDir folder;
    static const std::filesystem::path made = madeFixtures(folder, "make-probe-fixtures.sh");
    return made;
}

inline bool hasProbeTools() {
    return hasFfmpeg() && ::access("/usr/bin/ffprobe", X_OK) == 0 && ::access("/usr/bin/exiv2", X_OK) == 0 &&
           ::access("/usr/bin/heif-enc", X_OK) == 0;
}

// Which of the primary colours a pixel shows, or '?' when none stands out.
inline char colourName(QRgb pixel) {
    const QColor colour(pixel);
    const int r = colour.red();
    const int g = colour.green();
    const int b = colour.blue();
    if (r > 170 && g < 90 && b < 90) {
        return 'r';
    }
    // Green passes from 91 up while red and blue need 171, so (0, 128, 0) reads as 'g' but (128,
    // 0, 0) as '?'.
    if (g > 90 && r < 90 && b < 90) {
        return 'g';
    }
    if (b > 170 && r < 90 && g < 90) {
        return 'b';
    }
    if (r > 170 && g > 170 && b < 90) {
        return 'y';
    }
    return '?';
}

inline char centreColour(const QImage& image) {
    return colourName(image.pixel(image.width() / 2, image.height() / 2));
}

} // namespace brimvale::test
