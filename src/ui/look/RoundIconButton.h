#pragma once

#include <QAbstractButton>

class QTimer;

namespace brimvale {

// A symbol centred in a small circle of white at 0.06: the row's icon-only buttons.
class RoundIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(const QString& symbol, const QColor& tint, int side = 28, int symbolSide = 13,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override;
    void setSymbol(const QString& symbol, const QColor& tint);
    const QString& symbol() const { return symbol_; }
    // A small spinner in place of the symbol while work runs; it turns only without reduced motion.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Turns while busy, and stops or turns again as the reduce-motion choice changes.
    void updateSpinner();

    QString symbol_;
    QColor tint_;
    int side_;
    int symbolSide_;
    bool busy_ = false;
    int spinnerStep_ = 0;
    QTimer* spinnerTimer_ = nullptr;
};

} // namespace brimvale
