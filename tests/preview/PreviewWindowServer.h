#pragma once

namespace brimvale::test {

// With "--serve-preview-window <folder> <scratch folder>": the Media Preview window on the folder, on
// the platform the environment names, for a client on the accessibility bus. It prints "ready" once the
// window shows and quits when its standard input closes. Answers the exit code, or -1 when the arguments
// ask for the tests instead.
int servePreviewWindow(int argc, char** argv);

} // namespace brimvale::test
