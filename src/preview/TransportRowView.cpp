/*
 * Lays out four transport buttons and a segmented speed picker, and keeps them in step with a
 * CameraCardPreviewStore. The buttons only send requests to the store; its isPlayingChanged and
 * playbackRateChanged signals then lead to showPlaying and showRate, which read the store again
 * and redraw the controls. The index of a speed in `speeds` is also its button's id in the group,
 * so one number ties the button, its title and its rate together. The store is held by reference
 * and has to outlive any use of the row.
 */
#include "preview/TransportRowView.h"

#include "preview/CameraCardPreviewStore.h"
#include "preview/PreviewLook.h"
#include "preview/PreviewSymbol.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace brimvale {

namespace {

constexpr QSize symbolSize(14, 14);

// The parent owns the button. It shows an icon and no text, so the accessible name is what a
// screen reader can announce. Tab reaches the button, but a mouse click leaves the keyboard focus
// where it was.
QPushButton* makeButton(PreviewSymbol symbol, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(previewSymbolIcon(symbol, previewColor(PreviewTone::primary), symbolSize));
    button->setIconSize(symbolSize);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

TransportRowView::TransportRowView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    backToStart_ = makeButton(PreviewSymbol::backwardEndFill, QStringLiteral("Back to Start"), this);
    backOneSecond_ = makeButton(PreviewSymbol::backwardFill, QStringLiteral("Back One Second"), this);
    playPause_ = makeButton(PreviewSymbol::playFill, QStringLiteral("Play"), this);
    forwardOneSecond_ = makeButton(PreviewSymbol::forwardFill, QStringLiteral("Forward One Second"), this);
    for (QPushButton* button : {backToStart_, backOneSecond_, playPause_, forwardOneSecond_}) {
        row->addWidget(button);
    }
    // The stretch takes the spare width, which keeps the buttons on the left and the picker at the
    // far end.
    row->addStretch(1);

    auto* picker = new QWidget(this);
    picker->setFixedWidth(180);
    picker->setAccessibleName(QStringLiteral("Playback Speed"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A segmented control: the chosen speed filled with the accent colour.
    picker->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255, 255, 255, 26); color: rgba(255, 255, 255, 235);"
                       " border: 1px solid rgba(255, 255, 255, 20); border-radius: 5px; padding: 3px 0; }"
                       " QPushButton:checked { background: %1; color: white; }"
                       " QPushButton:focus { border: 2px solid palette(highlight); }")
            .arg(previewColor(PreviewTone::accent).name()));
    speedGroup_ = new QButtonGroup(this);
    const QStringList titles{QStringLiteral("0.5x"), QStringLiteral("1x"), QStringLiteral("1.5x"),
                             QStringLiteral("2x")};
    // `titles` is indexed by position in `speeds`, so a speed added there needs its title at the
    // same place here.
    for (int i = 0; i < static_cast<int>(speeds.size()); ++i) {
        auto* option = new QPushButton(titles[i], picker);
        option->setCheckable(true);
        option->setFocusPolicy(Qt::TabFocus);
        option->setFont(previewFont(PreviewTextStyle::caption));
        option->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        speedGroup_->addButton(option, i);
        segments->addWidget(option);
    }
    row->addWidget(picker);

    connect(backToStart_, &QPushButton::clicked, &store_, &CameraCardPreviewStore::backToStart);
    // The target is worked out from the store's time at the moment of the click and passed on
    // unlimited: at 0.4 s this asks for -0.6.
    connect(backOneSecond_, &QPushButton::clicked, this,
            [this] { store_.seek(store_.playbackCurrentTime() - 1); });
    connect(playPause_, &QPushButton::clicked, this, [this] { store_.togglePlayback(); });
    connect(forwardOneSecond_, &QPushButton::clicked, this,
            [this] { store_.seek(store_.playbackCurrentTime() + 1); });
    // Toggled rather than clicked: assistive tools toggle a checkable button without clicking it.
    connect(speedGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // Going from 1x to 2x toggles two buttons, id 1 off and id 3 on. Just the one switched on
        // carries the new rate.
        if (checked) {
            store_.setPlaybackRate(speeds.at(static_cast<std::size_t>(id)));
        }
    });
    connect(&store_, &CameraCardPreviewStore::isPlayingChanged, this, &TransportRowView::showPlaying);
    connect(&store_, &CameraCardPreviewStore::playbackRateChanged, this, &TransportRowView::showRate);
    // The signals tell of later changes only, so the starting state is read here.
    showPlaying();
    showRate();
}

QAbstractButton* TransportRowView::speedButton(int index) const {
    return speedGroup_->button(index);
}

void TransportRowView::showPlaying() {
    const bool playing = store_.isPlaying();
    playPause_->setIcon(previewSymbolIcon(playing ? PreviewSymbol::pauseFill : PreviewSymbol::playFill,
                                          previewColor(PreviewTone::primary), symbolSize));
    playPause_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void TransportRowView::showRate() {
    // A rate between the options checks none of them.
    const QSignalBlocker quiet(speedGroup_);
    // An exclusive group refuses to uncheck its checked button, so the rule is lifted while the
    // states are set. The group's signals are blocked meanwhile, or showing a rate would send it
    // back to the store.
    speedGroup_->setExclusive(false);
    for (int i = 0; i < static_cast<int>(speeds.size()); ++i) {
        // Exact comparison works because 0.5, 1, 1.5 and 2 have exact binary forms. At a rate of
        // 1.25 all four tests fail.
        speedGroup_->button(i)->setChecked(store_.playbackRate() == speeds.at(static_cast<std::size_t>(i)));
    }
    speedGroup_->setExclusive(true);
}

} // namespace brimvale
