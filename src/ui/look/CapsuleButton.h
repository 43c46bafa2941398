#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace brimvale {

// A text or a symbol on a capsule of its own colours: the row's small badge-like buttons. Drawn at
// 0.62 opacity while disabled.
class CapsuleButton final : public QAbstractButton {
    Q_OBJECT
public:
    CapsuleButton(const QString& text, const QFont& font, int horizontalPadding, int verticalPadding,
                  QWidget* parent = nullptr);

    void setColors(const QColor& foreground, const QColor& background);
    // Shows a symbol in place of the text, centred in a frame of this size.
    void setSymbol(const QString& symbol, QSize frame);
    const QColor& foreground() const { return foreground_; }
    const QColor& background() const { return background_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int horizontalPadding_;
    int verticalPadding_;
    QString symbol_;
    QSize symbolFrame_;
    QColor foreground_ = Qt::white;
    QColor background_ = Qt::transparent;
};

} // namespace brimvale
