#include "platform/UiThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace brimvale::platform {

namespace {

// Trivially destructible: threads left behind may ask while the process exits.
std::atomic<std::thread::id> uiThread{};

} // namespace

UiThread::UiThread() {
    uiThread.store(std::this_thread::get_id());
}

UiThread::~UiThread() {
    uiThread.store(std::thread::id());
}

bool UiThread::isCurrent() {
    return uiThread.load() == std::this_thread::get_id();
}

void assertOffUiThread([[maybe_unused]] const char* call) {
#ifndef NDEBUG
    if (UiThread::isCurrent()) {
        std::fprintf(stderr, "%s: a call that can reach a drive, made on the UI thread\n", call);
        std::abort();
    }
#endif
}

} // namespace brimvale::platform
