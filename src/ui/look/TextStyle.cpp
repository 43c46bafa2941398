#include "ui/look/TextStyle.h"

#include <QFontDatabase>

namespace brimvale {

namespace {

struct StyleMetrics {
    int pixelSize;
    QFont::Weight weight;
};

StyleMetrics metrics(TextStyle style) {
    switch (style) {
    case TextStyle::title2:
        return {20, QFont::Normal};
    case TextStyle::headline:
        return {14, QFont::DemiBold};
    case TextStyle::body:
        return {14, QFont::Normal};
    case TextStyle::callout:
        return {13, QFont::Normal};
    case TextStyle::subheadline:
        return {12, QFont::Normal};
    case TextStyle::caption:
        return {11, QFont::Normal};
    case TextStyle::caption2:
        return {10, QFont::Normal};
    }
    return {14, QFont::Normal};
}

} // namespace

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight, FontDesign design) {
    const StyleMetrics m = metrics(style);
    QFont result =
        design == FontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Points are the window's logical pixels, as in every layout size.
    result.setPixelSize(m.pixelSize);
    result.setWeight(weight.value_or(m.weight));
    // The desktop's sans faces draw digits of one width already; monospacedDigits keeps that face.
    return result;
}

} // namespace brimvale
