/*
 * Shows the selected source and takes drops for it, as a tall panel with picture and picker or as
 * a low single-label zone. The constructor builds one of the two for good, and a non-null
 * compactLabel_ tells the other methods which one it is. refresh() reads the model, picks the text
 * and styles it by the hover state. setTargeted() repeats this only when the hover state really
 * changes.
 */
#include "ui/setup/SourceDropZone.h"

#include "model/AppModel.h"
#include "ui/look/Palette.h"
#include "ui/look/ScalableBundleIllustration.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/setup/DropZoneLabel.h"
#include "ui/setup/SourcePicker.h"
#include "ui/text/CheckingDriveText.h"
#include "ui/text/ElidedLabel.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brimvale {

namespace {

const QString placeholder = QStringLiteral("Drop source folder/card or file here");
const QString symbol = QStringLiteral("externaldrive.badge.plus");

} // namespace

SourceDropZone::SourceDropZone(AppModel& model, bool expanded, QWidget* parent)
    : DropZoneFrame(DropZoneLook{}, QStringLiteral("Source"), parent), model_(model), expanded_(expanded) {
    if (expanded_) {
        setFixedHeight(300);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(26, 20, 26, 20);
        column->setSpacing(16);
        illustration_ = new ScalableBundleIllustration(QStringLiteral("drop"), 168, symbol, this);
        illustration_->setMaximumWidth(420);
        column->addWidget(illustration_, 1, Qt::AlignHCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        icon_ = new SymbolLabel(symbol, color(NamedColor::secondary), 20, this);
        text_ = new ElidedLabel(this);
        line->addStretch(1);
        line->addWidget(icon_);
        line->addWidget(text_);
        line->addStretch(1);
        texts->addLayout(line);
        auto* caption = makePlainLabel(QStringLiteral("Camera card, folder, file, or mounted volume"), this);
        caption->setFont(textFont(TextStyle::caption));
        setTextColor(caption, color(NamedColor::secondary));
        caption->setAlignment(Qt::AlignCenter);
        texts->addWidget(caption);
        column->addLayout(texts);

        picker_ = new SourcePicker(model_, this);
        picker_->setMaximumWidth(360);
        picker_->setMinimumWidth(240);
        picker_->setMinimumHeight(30);
        column->addWidget(picker_, 0, Qt::AlignHCenter);
    } else {
        // Equals two compact destination zones of 46 and the gap of 10 between them, so both sides
        // of the row end at the same height.
        setFixedHeight(102);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(10);
        compactLabel_ = new DropZoneLabel(symbol, this);
        row->addWidget(compactLabel_);
    }
    refresh();
}

void SourceDropZone::setTargeted(bool targeted) {
    // Compared before the base class takes the new value; afterwards the two would be equal and
    // the colours would not be updated.
    const bool changed = targeted != isTargeted();
    DropZoneFrame::setTargeted(targeted);
    if (changed) {
        refresh();
    }
}

void SourceDropZone::refresh() {
    const auto& source = model_.selectedSourceURL();
    const auto& checking = model_.checkingDrop(DropRole::source);
    // A drive being checked wins over a selected source, and the placeholder appears only when
    // there is neither.
    const QString text = checking ? checkingDriveText(*checking)
                         : source ? displayPath(*source)
                                  : placeholder;
    const bool targeted = isTargeted();
    setAccessibleDescription(text);
    // In the compact form the picture, icon, text and picker pointers are null, so the method has
    // to leave before it reaches them.
    if (compactLabel_ != nullptr) {
        compactLabel_->setContent(text, source.has_value(), targeted);
        return;
    }
    illustration_->setOpacity(targeted ? 0.85 : 0.72);
    icon_->setSymbol(symbol, color(targeted ? NamedColor::accent : NamedColor::secondary));
    // The font follows the selected source and not the text: a checking message shown without a
    // source keeps the headline font.
    text_->setFont(source ? textFont(TextStyle::callout, std::nullopt, FontDesign::monospaced)
                          : textFont(TextStyle::headline, QFont::DemiBold));
    setTextColor(text_, color(targeted ? NamedColor::accent : NamedColor::primary));
    text_->setFullText(text);
    picker_->refresh();
}

QString SourceDropZone::shownText() const {
    // The elided label is asked for its full text, so the result does not depend on the width of
    // the zone.
    return compactLabel_ != nullptr ? compactLabel_->text() : text_->fullText();
}

// Tells whether a source is selected, which stays true while a checking message covers its path.
bool SourceDropZone::showsPath() const {
    return model_.selectedSourceURL().has_value();
}

} // namespace brimvale
