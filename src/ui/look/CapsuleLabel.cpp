/*
 * Shows a short text with an optional symbol before it on a pill-shaped background. A horizontal
 * layout holds the two child widgets and takes the paddings as its margins, so the capsule's size
 * follows its content. setContent passes the symbol, text and foreground on to the children, while
 * the background is painted here beneath them.
 */
#include "ui/look/CapsuleLabel.h"

#include "ui/look/SymbolLabel.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace brimvale {

CapsuleLabel::CapsuleLabel(const QFont& font, int horizontalPadding, int verticalPadding, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(4);
    // The symbol is a little smaller than the line: a font 14 pixels high gives 12, and the floor
    // of 8 keeps it visible beside very small fonts.
    const int side = QFontMetrics(font).height() - 2;
    symbol_ = new SymbolLabel(QString(), Qt::white, std::max(side, 8), this);
    symbol_->hide();
    text_ = makePlainLabel({}, this);
    text_->setFont(font);
    layout->addWidget(symbol_);
    layout->addWidget(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setContent(const QString& symbol, const QString& text, const QColor& foreground,
                              const QColor& background) {
    // The layout skips a hidden widget along with its spacing, so a capsule without a symbol has
    // no gap before the text.
    symbol_->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty()) {
        symbol_->setSymbol(symbol, foreground);
    }
    if (text_->text() != text) {
        text_->setText(text);
    }
    // foreground_ starts as an invalid colour, so the first valid one reaches the palette.
    // Changing a copy of the label's palette keeps its other roles.
    if (foreground != foreground_) {
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText, foreground);
        text_->setPalette(palette);
    }
    foreground_ = foreground;
    if (background != background_) {
        background_ = background;
        update();
    }
}

QString CapsuleLabel::text() const {
    return text_->text();
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    const double radius = shape.height() / 2;
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, background_);
}

} // namespace brimvale
