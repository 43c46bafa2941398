#pragma once

#include <QLabel>

namespace brimvale {

// A one-line plain-text label that shortens its text to the width it gets (in the middle by default),
// keeping the beginning and the end visible.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShownText();

    QString fullText_;
    Qt::TextElideMode mode_;
};

} // namespace brimvale
