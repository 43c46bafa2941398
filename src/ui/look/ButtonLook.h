#pragma once

class QPushButton;

namespace brimvale {

enum class ButtonLook {
    // The desktop's default push button.
    standard,
    // A light outline on a faint fill.
    bordered,
    // Filled with the accent colour.
    prominent,
    // Filled with orange.
    prominentOrange,
};

enum class ControlSize { small, regular, large };

void applyButtonLook(QPushButton* button, ButtonLook look, ControlSize size = ControlSize::regular);

} // namespace brimvale
