#pragma once

#include <QFont>
#include <optional>

namespace brimvale {

// The text styles of the window, sized like the desktop's dynamic styles.
enum class TextStyle { title2, headline, body, callout, subheadline, caption, caption2 };

enum class FontDesign {
    standard,
    // Every glyph one width: paths and technical texts.
    monospaced,
    // Proportional letters, digits of one width: numbers that change while a copy runs.
    monospacedDigits,
};

// The font of a style; `weight` absent keeps the style's own weight.
QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
               FontDesign design = FontDesign::standard);

} // namespace brimvale
