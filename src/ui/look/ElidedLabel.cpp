/*
 * Keeps the full text apart from the QLabel's own text, which holds just the shortened form that
 * fits. updateShownText derives that form again whenever the text, the width or the font changes.
 * Code that needs the real string must therefore read fullText(), not text().
 */
#include "ui/look/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace brimvale {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == fullText_ && !text.isEmpty()) {
        return;
    }
    fullText_ = text;
    updateShownText();
    updateGeometry();
}

// QLabel would ask for the width of the text it shows, which would stop a layout from narrowing
// the label; 20 pixels lets it shrink.
QSize ElidedLabel::minimumSizeHint() const {
    return {20, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Measured from the full text, so a shortened label can still ask for its room back. The extra
    // 2 pixels are slack against shortening at the exact width.
    return {metrics.horizontalAdvance(fullText_) + margins.left() + margins.right() + 2,
            QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateShownText();
    }
}

void ElidedLabel::updateShownText() {
    const QFontMetrics metrics(font());
    const int width = contentsRect().width();
    // A line feed in a file name must not break the one line.
    QString oneLine = fullText_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = metrics.elidedText(oneLine, mode_, std::max(width, 0));
    // setText can request a new layout, and this also runs from resizeEvent, so an unchanged text
    // is not set again.
    if (shown != text()) {
        setText(shown);
    }
}

} // namespace brimvale
