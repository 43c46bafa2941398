#pragma once

namespace brimvale::platform {

// The thread that runs the windows and the model never makes a call that can reach a user's drive: a
// drive that hangs would freeze the windows, Stop and Quit. What it needs to know of a drive it takes
// from what a worker last learned, or asks a worker with a bounded wait. The functions that call into a
// drive refuse this thread in checked builds (assertOffUiThread), so a new path that reaches one from
// the windows fails the first test that takes it.
class UiThread final {
public:
    // Marks the calling thread as the UI thread while this lives.
    UiThread();
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    static bool isCurrent();
};

// Aborts a checked build (no NDEBUG) when called on the UI thread, naming `call`; nothing otherwise.
void assertOffUiThread(const char* call);

} // namespace brimvale::platform
