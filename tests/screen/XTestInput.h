#pragma once

#include <string>

namespace brimvale::testing {

// Input a person gives on the X display named by DISPLAY, through the server as real devices do (the
// XTEST extension): it reaches whichever program owns the window under the pointer or the grab.
// Each returns false when the display or the extension cannot be reached.
bool clickOnScreen(int x, int y);
// `key` is a keysym name: "Down", "Return".
bool pressKey(const std::string& key);

} // namespace brimvale::testing
