/*
 * Turns a look and a control size into one style sheet for a QPushButton. The size gives the font,
 * paddings and corner radius, while the look gives the fill, pressed colour, text colour and
 * border. The fill then decides the focus ring's colour through focusRingColor. The result
 * replaces the button's previous style sheet as a whole, so a later call with another look leaves
 * nothing of the earlier one.
 */
#include "ui/look/ButtonLook.h"

#include "ui/look/FocusRing.h"

#include <QPushButton>
#include <algorithm>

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
    // Reached only by a value outside the enumerators, which then gets the regular size.
    return {13, 4, 12, 7};
}

} // namespace

void applyButtonLook(QPushButton* button, ButtonLook look, ControlSize size) {
    const Metrics m = metrics(size);
    QColor fill;
    QString pressed;
    QString text = QStringLiteral("rgba(255,255,255,0.92)");
    QString border = QStringLiteral("none");
    int borderWidth = 0;
    switch (look) {
    case ButtonLook::standard:
        fill = QColor::fromRgbF(1, 1, 1, 0.16f);
        pressed = QStringLiteral("rgba(255,255,255,0.26)");
        border = QStringLiteral("1px solid rgba(255,255,255,0.10)");
        borderWidth = 1;
        break;
    case ButtonLook::bordered:
        fill = QColor::fromRgbF(1, 1, 1, 0.10f);
        pressed = QStringLiteral("rgba(255,255,255,0.20)");
        break;
    case ButtonLook::prominent:
        fill = QColor(10, 132, 255);
        pressed = QStringLiteral("rgb(0,110,225)");
        text = QStringLiteral("white");
        break;
    case ButtonLook::prominentOrange:
        fill = QColor(255, 159, 10);
        pressed = QStringLiteral("rgb(225,135,0)");
        text = QStringLiteral("white");
        break;
    }
    // The keyboard-focus outline is 2 pixels wide and takes its room from the padding, so the label keeps
    // the room it has without focus.
    constexpr int ringWidth = 2;
    // The focus border replaces the look's own border, so the padding gives up just the
    // difference. A regular standard button has 1 + 4 pixels above its label without focus and 2 +
    // 3 with it; a look without a border goes from 0 + 4 to 2 + 2.
    const int inset = ringWidth - borderWidth;
    const QColor ring = focusRingColor(fill);
    const QString fillText = QStringLiteral("rgba(%1,%2,%3,%4)")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alphaF(), 0, 'g', 3);
    // Each single-value arg() fills the lowest marker still left, so the calls must keep the order
    // of the numbers in the text. The focus rule sets just border and padding, which leaves the
    // pressed fill visible on a focused button. The max() calls keep the padding from going
    // negative if a size has less padding than the ring takes.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px;"
                       " padding: %5px %6px; font-size: %7px; }"
                       "QPushButton:pressed { background: %8; }"
                       "QPushButton:focus { border: %9px solid %10; padding: %11px %12px; }"
                       "QPushButton:disabled { background: rgba(255,255,255,0.06);"
                       " color: rgba(235,235,245,0.3); }")
            .arg(fillText, text, border)
            .arg(m.radius)
            .arg(m.verticalPadding)
            .arg(m.horizontalPadding)
            .arg(m.fontPixels)
            .arg(pressed)
            .arg(ringWidth)
            .arg(ring.name())
            .arg(std::max(0, m.verticalPadding - inset))
            .arg(std::max(0, m.horizontalPadding - inset)));
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace brimvale
