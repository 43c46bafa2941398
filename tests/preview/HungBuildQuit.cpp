/*
 * Brings a preview store to the point where a build has stalled, then destroys it. The arguments
 * after the flag are the card, the temporary folder, the tool folder and a log that gains a
 * "stalled" line. "hung" is printed before the store goes and "quit" after, so a reader of the
 * output can tell whether destruction finished. The result is -1 for another command line, 1 if no
 * clip or build appears, and 0 at the end.
 */
#include "HungBuildQuit.h"

#include "PreviewTestSupport.h"
#include "platform/UiThread.h"
#include "preview/CameraCardPreviewStore.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FuseMount.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brimvale::test {

int quitWhileABuildHangs(int argc, char** argv) {
    if (argc != 6 || std::strcmp(argv[1], "--quit-while-a-build-hangs") != 0) {
        return -1;
    }
    using namespace std::chrono_literals;
    QApplication application(argc, argv);
    // As in the program: a call that can reach a drive made on the window's thread aborts the run.
    const platform::UiThread uiThread;
    const std::filesystem::path temporary = argv[3];
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    options.tools = toolsIn(argv[4]);
    options.temporaryDirectory = temporary;
    auto store = std::make_unique<CameraCardPreviewStore>(options);
    store->load(argv[2]);
    if (!testsupport::processEventsUntil([&] { return store->clips().size() == 1; }, 60s)) {
        std::printf("no clip listed\n");
        return 1;
    }
    store->selectClip(store->clips().front());
    store->togglePlayback();
    const auto hung = [&] {
        std::vector<std::string> names = directoryNames(temporary);
        std::erase_if(names, [](const std::string& name) { return !name.starts_with("brimvale-proxy"); });
        return names.size() >= 2 &&
               testsupport::linesStarting(testsupport::readFileOrEmpty(argv[5]), "stalled") > 0;
    };
    if (!testsupport::processEventsUntil(hung, 60s)) {
        std::printf("no build began: %s\n", store->playbackStatusText().c_str());
        return 1;
    }
    std::printf("hung\n");
    // Output to a pipe is buffered, so without the flush "hung" might not be seen while the next
    // line is still waiting.
    std::fflush(stdout);
    store.reset();
    std::printf("quit\n");
    std::fflush(stdout);
    return 0;
}

} // namespace brimvale::test
