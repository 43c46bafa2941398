#pragma once

#include <QLabel>

namespace brimvale {

// A plain-text label that shortens its text to the room it gets instead of growing: one line shortened
// where `mode` says, or up to `maxLines` wrapped lines with the last one cut at its end. The whole text
// stays its accessible text.
class ElidingLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(Qt::TextElideMode mode = Qt::ElideRight, int maxLines = 1,
                          QWidget* parent = nullptr);

    // The lines as painted at the label's width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    Qt::TextElideMode mode_;
    int maxLines_;
};

} // namespace brimvale
