#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brimvale::platform {

// The files that thread `thread` of this process works on in the system call it is inside now, as the
// kernel reports it: the file behind each descriptor argument and each path it names. Empty when the
// thread runs, waits for something other than a file (a lock, a timer, a pipe), or is gone. Reading
// this sends no call to any drive.
std::vector<std::filesystem::path> filesInSystemCall(pid_t thread);

// The same from the text of /proc/self/task/THREAD/syscall, for a thread of this process.
std::vector<std::filesystem::path> filesInSystemCall(std::string_view syscallText);

} // namespace brimvale::platform
