#pragma once

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimvale::test {

// A fresh folder from mkdtemp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brimvale-media-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& contents, mode_t mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    ::chmod(path.c_str(), mode);
}

inline void writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body, 0755);
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> directoryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Gone, or a zombie waiting for a reaper that is not ours.
inline bool processIsGone(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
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
        const std::string text = readFile(path);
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

// The fixtures of scripts/make-media-fixtures.sh, made once per test process.
inline const std::filesystem::path& mediaFixtures() {
    static TempDir folder;
    static const bool made = [] {
        const std::string command = std::string("bash '") + BRIMVALE_SCRIPTS_DIR +
                                    "/make-media-fixtures.sh' '" + folder.path().string() + "'";
        return std::system(command.c_str()) == 0;
    }();
    if (!made) {
        throw std::runtime_error("media fixtures could not be made");
    }
    return folder.path();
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
