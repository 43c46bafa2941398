#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brimvale::testsupport {

// One kind of call a dying drive hangs in while a job copies, as hanging_fs.py takes it: on the job's
// source or on its destination. A kind only the drive's probes make (statfs, the stat of its root) hangs
// with the source's reads, so that the run is stuck in a read while the window acts and any call of that
// kind made meanwhile hangs too.
struct HungCall {
    const char* name;
    bool onDestination;
    std::vector<std::string> stalls;
};

// The card every case copies: a small file, and a clip of more than 4 MiB, which the run opens and reads
// on its own thread.
struct HungCallCardFile {
    const char* path;
    std::size_t size;
};
inline const std::vector<HungCallCardFile> hungCallCard = {{"DCIM/A001.JPG", 5000},
                                                           {"DCIM/LONG.MOV", 5 * 1024 * 1024}};

inline std::vector<HungCall> everyHungCall() {
    const std::string clipRead = "read:LONG.MOV@1048576";
    return {
        {"Statfs", false, {"statfs:", clipRead}},
        {"StatOfTheRoot", false, {"getattr:/", clipRead}},
        {"Open", false, {"open:LONG.MOV"}},
        {"Read", false, {clipRead}},
        {"Readdir", false, {"readdir:DCIM"}},
        {"Write", true, {"write:LONG.MOV"}},
        {"Fsync", true, {"fsync:"}},
        {"FlushOnClose", true, {"flush:"}},
        {"ReadsStatfsAndStatOfTheRoot", false, {clipRead, "statfs:", "getattr:/"}},
    };
}

} // namespace brimvale::testsupport
