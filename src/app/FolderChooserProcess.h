#pragma once

#include "model/FolderPicker.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brimvale {

// The program started with this first argument shows Qt's folder chooser and nothing else: the chooser
// lists and stats folders on its own window's thread, so it runs in a child process, where a drive that
// hangs holds up only the chooser.
inline constexpr const char* folderChooserFlag = "--choose-folder";

// The arguments that follow the flag for a request opening at `start`.
std::vector<std::string> folderChooserArguments(const FolderPickerRequest& request,
                                                const std::filesystem::path& start);

// The child's whole run, from main: shows the chooser for the arguments after the flag, writes the
// chosen folder's path (its bytes, nothing more) to standard output and returns 0; returns 1 when the
// user cancels, 2 on arguments it does not know.
int runFolderChooserProcess(int argc, char** argv);

} // namespace brimvale
