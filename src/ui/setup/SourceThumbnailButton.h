#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

namespace brimvale {

// The source's first media file as a 150 x 84 picture, or its kind's symbol; pressing it opens the
// media preview.
class SourceThumbnailButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SourceThumbnailButton(QWidget* parent = nullptr);

    // `picture` null: the placeholder symbol in `tint`.
    void setContent(const QPixmap& picture, const QString& placeholderSymbol, const QColor& tint);
    const QString& placeholderSymbol() const { return symbol_; }
    bool showsPicture() const { return !picture_.isNull(); }
    const QColor& placeholderTint() const { return tint_; }

    QSize sizeHint() const override { return {150, 84}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    QString symbol_;
    QColor tint_;
};

} // namespace brimvale
