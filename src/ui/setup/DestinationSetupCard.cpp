/*
 * Builds a fixed-height destination card on top of DropZoneFrame, which supplies the dashed
 * outline and the handling of drops, clicks and keys. The constructor puts a numbered icon beside
 * a column with the title line and the subtitle. After that only the subtitle and the targeted
 * state change here, and the targeted state goes to both the base class and the icon so the two
 * stay in step.
 */
#include "ui/setup/DestinationSetupCard.h"

#include "ui/look/CapsuleLabel.h"
#include "ui/text/ElidedLabel.h"
#include "ui/look/Palette.h"
#include "ui/look/TextStyle.h"
#include "ui/setup/NumberedDriveIcon.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brimvale {

namespace {

DropZoneLook cardLook() {
    DropZoneLook look;
    look.cornerRadius = 16;
    look.dash = 7;
    look.gap = 5;
    look.restingFill = {NamedColor::white, 0.025};
    look.targetedFill = {NamedColor::accent, 0.12};
    look.restingStroke = {NamedColor::white, 0.12};
    look.targetedStroke = {NamedColor::accent, 0.9};
    return look;
}

} // namespace

DestinationSetupCard::DestinationSetupCard(int number, const QString& title, bool isOptional, QWidget* parent)
    : DropZoneFrame(cardLook(), title, parent) {
    // Of the 108 pixels the margins take 18 above and below, leaving 72 for the 42 pixel high icon
    // and the two text lines.
    setFixedHeight(108);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);
    icon_ = new NumberedDriveIcon(number, this);
    row->addWidget(icon_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* titleLabel = makePlainLabel(title, this);
    titleLabel->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setTextColor(titleLabel, color(NamedColor::primary));
    titleLine->addWidget(titleLabel);
    if (isOptional) {
        auto* badge = new CapsuleLabel(textFont(TextStyle::caption2, QFont::Bold), 6, 2, this);
        badge->setContent({}, QStringLiteral("Optional"), color(NamedColor::secondary),
                          color(NamedColor::white, 0.08));
        titleLine->addWidget(badge);
    }
    titleLine->addStretch(1);
    // Both cards' titles sit at one height, with or without the badge.
    auto* titleHolder = new QWidget(this);
    // Setting the layout also makes the holder the parent of the title label and the badge, which
    // were created with the card as parent.
    titleHolder->setLayout(titleLine);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleHolder->setFixedHeight(20);
    // This stretch and its equal below the subtitle keep the two lines together, centred
    // vertically.
    texts->addStretch(1);
    texts->addWidget(titleHolder);
    subtitle_ = new ElidedLabel(this);
    setTextColor(subtitle_, color(NamedColor::secondary));
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
}

void DestinationSetupCard::setSubtitle(const QString& subtitle, bool isPath) {
    subtitle_->setFont(
        textFont(TextStyle::caption, std::nullopt, isPath ? FontDesign::monospaced : FontDesign::standard));
    subtitle_->setFullText(subtitle);
    // Assistive tools get the whole subtitle, however little of it fits on the card.
    setAccessibleDescription(subtitle);
}

void DestinationSetupCard::setTargeted(bool targeted) {
    DropZoneFrame::setTargeted(targeted);
    icon_->setActive(targeted);
}

QString DestinationSetupCard::subtitle() const {
    return subtitle_->fullText();
}

} // namespace brimvale
