#pragma once

#include <QLabel>
#include <QStringList>

namespace brimvale {

// A plain-text label whose text never sets a width: it takes the width its place gives. On one line it
// shortens what does not fit (in the middle for names and paths, at the end for sentences); with word
// wrap on, a word longer than the line breaks anywhere. text() and the accessible name stay the whole
// text, and a shortened label shows it whole in its tooltip. Every label of the window is one of these
// (makePlainLabel); while the text fits it looks and behaves as a QLabel.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    void setFullText(const QString& text) { setText(text); }
    QString fullText() const { return text(); }

    // The lines the label shows at its present width.
    QStringList shownLines() const;
    // Part of the text is left out of what shows (a wrapped label given less height than its lines need).
    bool isShortened() const;

    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Whether QLabel's own drawing shows the whole text at this width.
    bool fitsAsLabel(int width) const;
    QStringList linesFor(int contentWidth) const;

    Qt::TextElideMode mode_;
};

} // namespace brimvale
