/*
 * Paints a capsule button whose content follows the severity and expanded flag given to setState.
 * sizeHint adds up the widths of the same parts that paintEvent draws from left to right, so
 * fonts, gaps and parts must be changed in both. A press does not flip the chevron by itself: the
 * owner reacts to the button's signal and calls setState again.
 */
#include "ui/setup/PreflightHeaderButton.h"

#include "ui/look/FocusRing.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/TextStyle.h"
#include "ui/setup/PreflightPresentation.h"
#include "ui/text/PlainText.h"

#include <QPainter>
#include <QPainterPath>

namespace brimvale {

namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 5;
constexpr int spacing = 7;
constexpr int symbolSide = 12;
constexpr int chevronSide = 9;

QString title() {
    return QStringLiteral("Preflight");
}

} // namespace

PreflightHeaderButton::PreflightHeaderButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A layout then gives the button the size from sizeHint, which is what the painted parts need
    // to fit.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fills in the text, accessible name and tooltip before the owner supplies a state.
    setState(DestinationHealthSeverity::ready, false);
}

void PreflightHeaderButton::setState(DestinationHealthSeverity severity, bool expanded) {
    severity_ = severity;
    expanded_ = expanded;
    const QString word = displayText(severityLook(severity).text);
    // This text is not what gets painted: paintEvent draws the title and the word separately, each
    // in its own font.
    setText(title() + QLatin1Char(' ') + word);
    // The name tells what a press will do next, so it says "Hide" while the details are showing,
    // and then gives the severity.
    setAccessibleName(
        (expanded ? QStringLiteral("Hide preflight details, ") : QStringLiteral("Show preflight details, ")) +
        word);
    setToolTip(QStringLiteral("Show or hide preflight details"));
    // The severity words differ in width, so the layout must ask for the size again. The repaint
    // is requested separately because colour or chevron can change while the size stays the same.
    updateGeometry();
    update();
}

QSize PreflightHeaderButton::sizeHint() const {
    const QFontMetrics titleMetrics(textFont(TextStyle::caption, QFont::DemiBold));
    const QFontMetrics wordMetrics(textFont(TextStyle::caption2, QFont::DemiBold));
    const QString word = displayText(severityLook(severity_).text);
    // The fixed parts come to 58 pixels: 16 of padding, 12 for the symbol, 9 for the chevron and
    // three gaps of 7. The two text widths are added to that.
    const int width = horizontalPadding * 2 + symbolSide + spacing + titleMetrics.horizontalAdvance(title()) +
                      spacing + wordMetrics.horizontalAdvance(word) + spacing + chevronSide;
    // The symbol sets the minimum, so the height is at least 12 + 10 = 22.
    return {width, std::max(titleMetrics.height(), symbolSide) + verticalPadding * 2};
}

void PreflightHeaderButton::paintEvent(QPaintEvent*) {
    const SeverityLook look = severityLook(severity_);
    const QColor tint = color(look.tint);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    QPainterPath capsule;
    // A radius of half the height turns the ends into semicircles.
    capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    painter.fillPath(capsule, color(look.tint, isDown() ? 0.2 : 0.1));

    // x moves along to the left edge of the next part: the symbol starts at 8 and the title at 8 +
    // 12 + 7 = 27.
    int x = horizontalPadding;
    const int middle = height() / 2;
    // Each symbol is centred by its own side. At a height of 22 the middle is 11, so this one
    // starts at 5 and the chevron at 7.
    painter.drawPixmap(x, middle - symbolSide / 2,
                       symbolPixmap(QString::fromLatin1(look.symbol), tint, QSize(symbolSide, symbolSide),
                                    devicePixelRatioF()));
    x += symbolSide + spacing;
    painter.setPen(tint);
    const QFont titleFont = textFont(TextStyle::caption, QFont::DemiBold);
    painter.setFont(titleFont);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title());
    painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title());
    x += titleWidth + spacing;
    const QFont wordFont = textFont(TextStyle::caption2, QFont::DemiBold);
    painter.setFont(wordFont);
    const QString word = displayText(look.text);
    const int wordWidth = QFontMetrics(wordFont).horizontalAdvance(word);
    painter.drawText(QRect(x, 0, wordWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    x += wordWidth + spacing;
    painter.drawPixmap(x, middle - chevronSide / 2,
                       symbolPixmap(expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                    tint, QSize(chevronSide, chevronSide), devicePixelRatioF()));
    if (hasFocus()) {
        QPainterPath ring;
        const QRectF inner = shape.adjusted(1, 1, -1, -1);
        ring.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        drawFocusRing(painter, ring);
    }
}

} // namespace brimvale
