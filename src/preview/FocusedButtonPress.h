#pragma once

class QKeyEvent;
class QWidget;

namespace brimvale {

// Space is the window's play/pause key, so a focused button of the preview window is pressed with Return
// or Enter instead: a keyboard user still reaches every button. Answers whether `event`, arriving at
// `root`, pressed a button focused inside it.
bool pressFocusedButton(const QWidget& root, const QKeyEvent& event);

} // namespace brimvale
