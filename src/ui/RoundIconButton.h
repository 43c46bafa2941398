#pragma once

#include <QAbstractButton>

namespace brimvale {

// A symbol centred in a small circle of white at 0.06: the row's icon-only buttons.
class RoundIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(const QString& symbol, const QColor& tint, int side = 28, int symbolSide = 13,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor tint_;
    int side_;
    int symbolSide_;
};

} // namespace brimvale
