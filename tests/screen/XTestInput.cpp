// Kept out of the unity build: Xlib's macros (None, Bool, KeyPress) clash with Qt's names.
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <memory>

namespace brimvale::testing {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Yields null when either the display or the extension is missing; a display already opened is
// closed by its handle.
DisplayHandle openDisplayWithXTest() {
    DisplayHandle display(XOpenDisplay(nullptr));
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) {
        return nullptr;
    }
    return display;
}

} // namespace

bool clickOnScreen(int x, int y) {
    const DisplayHandle display = openDisplayWithXTest();
    if (!display) {
        return false;
    }
    // The pointer moves first, since the button events carry no position; press and release each
    // wait 50 ms in the server.
    XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), x, y, 0);
    XTestFakeButtonEvent(display.get(), 1, True, 50);
    XTestFakeButtonEvent(display.get(), 1, False, 50);
    // Waits until the server has processed the requests, before the handle closes the connection.
    XSync(display.get(), False);
    return true;
}

bool pressKey(const std::string& key) {
    const DisplayHandle display = openDisplayWithXTest();
    if (!display) {
        return false;
    }
    const KeySym symbol = XStringToKeysym(key.c_str());
    // Zero covers both an unknown name and a keysym the current keyboard lacks. No modifier is
    // pressed, so "A" sends the plain a key.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display.get(), symbol);
    if (code == 0) {
        return false;
    }
    XTestFakeKeyEvent(display.get(), code, True, 0);
    XTestFakeKeyEvent(display.get(), code, False, 50);
    XSync(display.get(), False);
    return true;
}

} // namespace brimvale::testing
