#include "ui/setup/DestinationSetupCard.h"

#include "ui/look/CapsuleLabel.h"
#include "ui/look/ElidedLabel.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/PlainText.h"
#include "ui/look/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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
    titleHolder->setLayout(titleLine);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleHolder->setFixedHeight(20);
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
    setAccessibleDescription(subtitle);
}

void DestinationSetupCard::setTargeted(bool targeted) {
    DropZoneFrame::setTargeted(targeted);
    icon_->setActive(targeted);
}

QString DestinationSetupCard::subtitle() const {
    return subtitle_->fullText();
}

NumberedDriveIcon::NumberedDriveIcon(int number, QWidget* parent) : QWidget(parent), number_(number) {
    setFixedSize(48, 42);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NumberedDriveIcon::setActive(bool active) {
    if (active != active_) {
        active_ = active;
        update();
    }
}

void NumberedDriveIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = 34;
    const QRectF drive(2, height() - side, side, side);
    painter.drawPixmap(drive.topLeft(),
                       symbolPixmap(QStringLiteral("externaldrive.fill"),
                                    color(active_ ? NamedColor::accent : NamedColor::secondary),
                                    QSize(side, side), devicePixelRatioF()));
    // The disc sits at the top-trailing corner, above and right of the drive.
    const QRectF disc(width() - 17, 2, 17, 17);
    painter.setPen(Qt::NoPen);
    painter.setBrush(active_ ? color(NamedColor::accent) : color(NamedColor::white, 0.72));
    painter.drawEllipse(disc);
    QFont digits = textFont(TextStyle::caption2, QFont::Black, FontDesign::monospacedDigits);
    painter.setFont(digits);
    painter.setPen(color(NamedColor::black));
    painter.drawText(disc, Qt::AlignCenter, QString::number(number_));
}

} // namespace brimvale
