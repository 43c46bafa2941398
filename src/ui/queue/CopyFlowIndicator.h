#pragma once

#include <QWidget>

class QTimer;

namespace brimvale {

// A line from source to destination with three packets travelling along it (mint while verifying,
// orange while copying); frozen at half phase while paused or with reduced motion.
class CopyFlowIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit CopyFlowIndicator(QWidget* parent = nullptr);

    void setState(bool isVerifying, bool isPaused);
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    bool isVerifying_ = false;
    bool isPaused_ = false;
    QTimer* timer_;
};

} // namespace brimvale
