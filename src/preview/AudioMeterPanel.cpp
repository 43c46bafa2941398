/*
 * Lays out four channel rows under a header and a dB scale, and keeps them in step with the
 * preview store. A store signal calls one of the show functions, which reads the store's current
 * values again and pushes them into the bars, readouts, count label or mute buttons. Input goes
 * the other way: a toggled mute button asks the store to switch the channel, and its icon is
 * redrawn when the store signals the change. The row widgets are created once in the constructor
 * and reached by index afterwards, so they must exist before a show function runs.
 */
#include "preview/AudioMeterPanel.h"

#include "preview/AudioLevelBar.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/PlayerPanelMapping.h"
#include "preview/PreviewLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace brimvale {

namespace {

constexpr QSize muteIconSize(12, 12);

QLabel* makeLabel(const QString& text, PreviewTextStyle style, PreviewTone tone, QFont::Weight weight,
                  PreviewDigits digits, QWidget* parent) {
    auto* label = new QLabel(parent);
    stylePreviewLabel(label, style, tone, weight, digits);
    label->setText(text);
    return label;
}

// Entry `row` of a four-entry store list; the store keeps four, this only guards a short list.
float entry(const std::vector<float>& values, int row, float fallback) {
    // A negative row becomes a huge index through this cast and so also ends at the fallback.
    const auto index = static_cast<std::size_t>(row);
    return index < values.size() ? values[index] : fallback;
}

} // namespace

// The store is held by reference and read again on later signals and clicks, so it has to outlive
// the panel.
AudioMeterPanel::AudioMeterPanel(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setAccessibleName(QStringLiteral("Audio Meters"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Audio Meters"), PreviewTextStyle::caption,
                                PreviewTone::primary, QFont::DemiBold, PreviewDigits::proportional, this));
    header->addStretch(1);
    channelCount_ = makeLabel({}, PreviewTextStyle::caption, PreviewTone::secondary, QFont::Normal,
                              PreviewDigits::monospaced, this);
    header->addWidget(channelCount_);
    column->addLayout(header);

    auto* scale = new QHBoxLayout;
    const QStringList marks{QStringLiteral("-60 dB"), QStringLiteral("-24"), QStringLiteral("-12"),
                            QStringLiteral("-6"),     QStringLiteral("0"),   QStringLiteral("+4")};
    // Equal stretches share the spare width evenly between neighbouring marks, whatever their
    // distance in dB: the 36 dB from -60 to -24 get the same stretch as the 4 dB from 0 to +4.
    for (int i = 0; i < marks.size(); ++i) {
        if (i > 0) {
            scale->addStretch(1);
        }
        scale->addWidget(makeLabel(marks[i], PreviewTextStyle::caption2, PreviewTone::secondary,
                                   QFont::Normal, PreviewDigits::monospaced, this));
    }
    column->addLayout(scale);

    for (int i = 0; i < rowCount; ++i) {
        Row& row = rows_[static_cast<std::size_t>(i)];
        const QString channel = QString::asprintf("CH%lld", static_cast<long long>(i + 1));
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* label = makeLabel(channel, PreviewTextStyle::caption2, PreviewTone::secondary, QFont::Normal,
                                PreviewDigits::monospaced, this);
        // The label, mute button and readout have fixed widths and only the bar stretches, so the
        // bars line up across the rows and do not shift when a readout's text changes length.
        label->setFixedWidth(28);
        line->addWidget(label, 0, Qt::AlignVCenter);

        row.mute = new QToolButton(this);
        row.mute->setAutoRaise(true);
        row.mute->setCheckable(true);
        row.mute->setFixedSize(18, 18);
        row.mute->setIconSize(muteIconSize);
        row.mute->setAccessibleName(QStringLiteral("Mute ") + channel);
        row.mute->setFocusPolicy(Qt::TabFocus);
        row.mute->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                               " QToolButton:focus { border: 2px solid palette(highlight);"
                                               " border-radius: 4px; }"));
        // Toggled rather than clicked: assistive tools toggle a checkable button without clicking it.
        connect(row.mute, &QToolButton::toggled, this, [this, i](bool muted) {
            // Checked means muted, so the two values are equal exactly when the store disagrees
            // with the button. With the channel enabled and the button just checked, both are true
            // and the store is toggled; if the store had already disabled it, they differ and
            // nothing happens.
            if (store_.previewChannelIsEnabled(i) == muted) {
                store_.togglePreviewChannel(i);
            }
        });
        line->addWidget(row.mute, 0, Qt::AlignVCenter);

        row.bar = new AudioLevelBar(this);
        row.bar->setAccessibleName(channel + QStringLiteral(" level"));
        line->addWidget(row.bar, 1, Qt::AlignVCenter);

        row.readout = makeLabel({}, PreviewTextStyle::caption2, PreviewTone::secondary, QFont::Normal,
                                PreviewDigits::monospaced, this);
        row.readout->setFixedWidth(30);
        row.readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(row.readout, 0, Qt::AlignVCenter);
        column->addLayout(line);
    }

    connect(&store_, &CameraCardPreviewStore::audioMeterLevelsChanged, this, &AudioMeterPanel::showLevels);
    connect(&store_, &CameraCardPreviewStore::audioMeterPeakHoldDBChanged, this, &AudioMeterPanel::showPeaks);
    connect(&store_, &CameraCardPreviewStore::detectedAudioChannelsChanged, this,
            &AudioMeterPanel::showChannelCount);
    connect(&store_, &CameraCardPreviewStore::previewChannelEnabledChanged, this,
            &AudioMeterPanel::showSwitches);
    // The signals report only later changes, so the current state is shown once here. showPeaks
    // calls showLevels itself, which covers the bars as well.
    showPeaks();
    showChannelCount();
    showSwitches();
}

QString AudioMeterPanel::readoutText(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).readout->text();
}

QString AudioMeterPanel::channelCountText() const {
    return channelCount_->text();
}

// Asks the store rather than the button, so the answer follows the channel's state even before
// showSwitches has updated the icon.
PreviewSymbol AudioMeterPanel::muteSymbol(int row) const {
    return store_.previewChannelIsEnabled(row) ? PreviewSymbol::speakerWave2Fill
                                               : PreviewSymbol::speakerSlashFill;
}

void AudioMeterPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillPreviewRoundedRect(painter, rect(), 8, previewColor(PreviewTone::white, 0.03));
}

// Levels and peaks share the bar; each signal recomputes both from the store's current lists.
void AudioMeterPanel::showLevels() {
    const auto& levels = store_.audioMeterLevels();
    const auto& peaks = store_.audioMeterPeakHoldDB();
    // A missing level counts as 0 and a missing peak as -60, the bottom of the scale, so a short
    // list still resets its row instead of leaving the last value standing.
    for (int i = 0; i < rowCount; ++i) {
        rows_[static_cast<std::size_t>(i)].bar->setLevel(meterFill(entry(levels, i, 0)),
                                                         meterPeakPosition(entry(peaks, i, -60)));
    }
}

void AudioMeterPanel::showPeaks() {
    // The peak marker is drawn by the bar, so the bars are refreshed too. The readout text is set
    // only here, which spares the labels the more general level updates.
    showLevels();
    const auto& peaks = store_.audioMeterPeakHoldDB();
    for (int i = 0; i < rowCount; ++i) {
        rows_[static_cast<std::size_t>(i)].readout->setText(meterReadout(entry(peaks, i, -60)));
    }
}

void AudioMeterPanel::showChannelCount() {
    channelCount_->setText(meterChannelCount(store_.detectedAudioChannels()));
}

void AudioMeterPanel::showSwitches() {
    for (int i = 0; i < rowCount; ++i) {
        const bool enabled = store_.previewChannelIsEnabled(i);
        QToolButton* button = rows_[static_cast<std::size_t>(i)].mute;
        // setChecked would otherwise emit toggled and run the mute handler for a change that came
        // from the store.
        const QSignalBlocker quiet(button);
        button->setChecked(!enabled);
        button->setIcon(previewSymbolIcon(
            muteSymbol(i), previewColor(enabled ? PreviewTone::primary : PreviewTone::secondary),
            muteIconSize));
    }
}

} // namespace brimvale
