#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace brimvale {

// A bolt that pulses while a job works; still while inactive or with reduced motion.
class LivePulseBolt final : public QWidget {
    Q_OBJECT
public:
    LivePulseBolt(const QColor& tint, int size, QWidget* parent = nullptr);

    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    int size_;
    bool active_ = false;
    QTimer* timer_;
};

} // namespace brimvale
