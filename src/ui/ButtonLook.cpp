/*
 * Builds one style sheet from two independent choices and puts it on the button. The look picks
 * the colours and the resting border, while the size picks the font, padding and corner radius.
 * Both are merged into a single template that also covers the pressed, focused and disabled
 * states, so the button changes state afterwards without another call.
 */
#include "ui/ButtonLook.h"

#include <QPushButton>

namespace brimvale {

namespace {

struct Metrics {
    int fontPixels;
    int verticalPadding;
    int horizontalPadding;
    int radius;
};

Metrics metrics(ControlSize size) {
    switch (size) {
    case ControlSize::small:
        return {12, 3, 9, 6};
    case ControlSize::regular:
        return {13, 4, 12, 7};
    case ControlSize::large:
        return {14, 7, 16, 8};
    }
    // Reached only by a value outside the enumerators; it gets the regular measures.
    return {13, 4, 12, 7};
}

} // namespace

void applyButtonLook(QPushButton* button, ButtonLook look, ControlSize size) {
    const Metrics m = metrics(size);
    QString fill;
    QString pressed;
    QString text = QStringLiteral("rgba(255,255,255,0.92)");
    QString border = QStringLiteral("none");
    // The keyboard-focus outline: the accent colour, or white on the accent-filled button.
    QString focusRing = QStringLiteral("rgb(10,132,255)");
    switch (look) {
    case ButtonLook::standard:
        fill = QStringLiteral("rgba(255,255,255,0.16)");
        pressed = QStringLiteral("rgba(255,255,255,0.26)");
        border = QStringLiteral("1px solid rgba(255,255,255,0.10)");
        break;
    case ButtonLook::bordered:
        fill = QStringLiteral("rgba(255,255,255,0.10)");
        pressed = QStringLiteral("rgba(255,255,255,0.20)");
        break;
    case ButtonLook::prominent:
        fill = QStringLiteral("rgb(10,132,255)");
        pressed = QStringLiteral("rgb(0,110,225)");
        text = QStringLiteral("white");
        focusRing = QStringLiteral("rgba(255,255,255,0.9)");
        break;
    case ButtonLook::prominentOrange:
        fill = QStringLiteral("rgb(255,159,10)");
        pressed = QStringLiteral("rgb(225,135,0)");
        text = QStringLiteral("white");
        break;
    }
    // Each arg call fills the lowest-numbered places still open, so the calls must keep the order
    // of the template: three strings for %1 to %3, four numbers for %4 to %7, two strings for %8
    // and %9. ControlSize::small gives radius 6px, padding 3px 9px and font 12px. The new sheet
    // replaces the button's previous one.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px;"
                       " padding: %5px %6px; font-size: %7px; }"
                       "QPushButton:pressed { background: %8; }"
                       "QPushButton:focus { border: 2px solid %9; }"
                       "QPushButton:disabled { background: rgba(255,255,255,0.06);"
                       " color: rgba(235,235,245,0.3); }")
            .arg(fill, text, border)
            .arg(m.radius)
            .arg(m.verticalPadding)
            .arg(m.horizontalPadding)
            .arg(m.fontPixels)
            .arg(pressed, focusRing));
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace brimvale
