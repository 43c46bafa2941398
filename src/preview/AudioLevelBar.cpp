/*
 * Draws a horizontal level meter with a peak mark and reports its level to assistive tools. A new
 * level is stored as fractions of the width and triggers a repaint; the decibel value is derived
 * from the fill whenever it is asked for, so the drawing and the accessible read the same state.
 * The accessible is created by Qt through a factory that the constructor installs.
 */
#include "preview/AudioLevelBar.h"

#include "playback/AudioMeters.h"
#include "preview/AccessibleValueWidget.h"
#include "preview/PlayerPanelMapping.h"
#include "preview/PreviewLook.h"

#include <QAccessible>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace brimvale {

namespace {

constexpr int barHeight = 10;
constexpr double barCornerRadius = 4;

// What assistive tools see of a meter: a read-only level in dB.
class AudioLevelBarAccessible final : public AccessibleValueWidget {
public:
    explicit AudioLevelBarAccessible(AudioLevelBar* bar)
        : AccessibleValueWidget(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return meterReadout(static_cast<float>(bar()->levelDecibels())) + QStringLiteral(" dB");
        }
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return bar()->levelDecibels(); }
    // The interface demands a setter, but a meter only shows its level, so requests to change it
    // are ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return static_cast<double>(meterCeilingDB); }
    QVariant minimumValue() const override { return static_cast<double>(meterFloorDB); }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    // The cast holds because the constructor accepts only an AudioLevelBar.
    AudioLevelBar* bar() const { return static_cast<AudioLevelBar*>(widget()); }
};

} // namespace

AudioLevelBar::AudioLevelBar(QWidget* parent) : QWidget(parent) {
    installAccessibleFactory<AudioLevelBar, AudioLevelBarAccessible>();
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Any change repaints, but the accessibility event is sent only when the readout text differs. The
// old text must be taken before fill_ is overwritten. A change of the peak alone sends no event,
// as the decibel value depends on the fill only.
void AudioLevelBar::setLevel(double fill, double peak) {
    if (fill != fill_ || peak != peak_) {
        // Told in whole dB, as read, so a playing meter does not flood assistive tools.
        const QString before = meterReadout(static_cast<float>(levelDecibels()));
        fill_ = fill;
        peak_ = peak;
        update();
        if (QAccessible::isActive() && meterReadout(static_cast<float>(levelDecibels())) != before) {
            QAccessibleValueChangeEvent event(this, levelDecibels());
            QAccessible::updateAccessibility(&event);
        }
    }
}

double AudioLevelBar::levelDecibels() const {
    return meterFillDecibels(fill_);
}

QSize AudioLevelBar::sizeHint() const {
    return QSize(160, barHeight);
}

QSize AudioLevelBar::minimumSizeHint() const {
    return QSize(20, barHeight);
}

void AudioLevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double width = rect().width();
    const double height = rect().height();
    fillPreviewRoundedRect(painter, rect(), barCornerRadius, previewColor(PreviewTone::white, 0.06));

    // The gradient spans the level itself, so a quiet level is green to red over its own length.
    const QRectF level(0, 0, std::max(fill_ * width, 2.0), height);
    QLinearGradient gradient(level.topLeft(), level.topRight());
    gradient.setColorAt(0, previewColor(PreviewTone::green));
    gradient.setColorAt(0.5, previewColor(PreviewTone::yellow));
    gradient.setColorAt(1, previewColor(PreviewTone::red));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(level, barCornerRadius, barCornerRadius);

    // The 2 pixel mark is centred on the peak: 0.5 of 160 covers 79 to 81. Near 0 it is held at
    // the left edge so that it stays fully visible.
    painter.fillRect(QRectF(std::max(peak_ * width - 1, 0.0), 0, 2, height),
                     previewColor(PreviewTone::white, 0.9));
}

} // namespace brimvale
