/*
 * Gives the platform tests scratch space on disk and the means to fill and check it. A test holds
 * one directory object on its stack, builds paths below it with the slash operator, and loses the
 * whole tree when the object goes out of scope. The free functions write and read files byte for
 * byte, make repeatable test data and capture what a command prints.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace brimvale::platform::testing {

// A fresh mkdtemp directory, removed with everything in it.
class TemporaryDirectory final {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimvale-platform-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so afterwards pattern holds the name of
        // the directory it made.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    // A copy would remove the same directory when it died, while the other object still used it.
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() {
        // Passing an error code picks the overload that reports failures through it, so a failed
        // removal does not throw from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // A failed open leaves the stream failed too, so this one check covers both opening and
    // writing.
    if (!stream) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Deterministic, not repeating with any short period, so misplaced chunks change the digest.
inline std::string patternBytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    // The + 1 keeps seed 0 from giving a zero state, which the shifts and XORs below could never
    // leave.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL * (seed + 1);
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Runs a fixed command line (arguments made only from our own temp paths) and returns its output.
inline std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("popen failed");
    }
    char buffer[4096];
    std::size_t n;
    // Binary output survives, since the count from fread decides the length and not a terminating
    // zero.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    ::pclose(pipe);
    return output;
}

} // namespace brimvale::platform::testing
