/*
 * Lets the user set the source, primary and backup folders by drop or click, in a large guided
 * layout or a compact row. Both layouts are built once and kept up to date together; refresh()
 * shows the one asked for. Zones of the same role share one set of handlers: drops and clicks are
 * posted to the model, while hover changes go into the window's shared flags and come back through
 * applyFlags() to both layouts. Nothing here redraws after a model change by itself, so the owner
 * has to call refresh() with the form to show.
 */
#include "ui/setup/SourceDestinationDropSection.h"

#include "model/AppModel.h"
#include "ui/look/Palette.h"
#include "ui/look/TextStyle.h"
#include "ui/setup/DestinationSetupCard.h"
#include "ui/setup/DropZoneLabel.h"
#include "ui/setup/RecentDestinationsStrip.h"
#include "ui/setup/SourceDropZone.h"
#include "ui/text/CheckingDriveText.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

namespace brimvale {

namespace {

const QString primaryPlaceholder = QStringLiteral("Drop destination folder or file here");
const QString backupPlaceholder = QStringLiteral("Drop backup destination or file (optional)");
const QString primaryCardHint = QStringLiteral("Drop destination folder or file");
const QString backupCardHint = QStringLiteral("Optional second copy");

// A compact one-line destination zone.
DropZoneFrame* makeCompactZone(const QString& name, const QString& symbol, DropZoneLabel*& label,
                               QWidget* parent) {
    auto* zone = new DropZoneFrame(DropZoneLook{}, name, parent);
    // Two of these zones and the 10 pixel gap between them make 46 + 10 + 46 = 102, the fixed
    // height of the compact source zone beside them.
    zone->setFixedHeight(46);
    auto* row = new QHBoxLayout(zone);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    // The label goes back through the reference parameter, because applyFlags() needs it later to
    // change the text inside the zone.
    label = new DropZoneLabel(symbol, zone);
    row->addWidget(label);
    return zone;
}

// A destination zone's text: the drive it waits for, else the folder it holds, else its hint.
QString zoneText(const AppModel& model, DropRole role, const QString& hint) {
    // A drive being checked comes first, so its text covers a folder the zone already holds until
    // the check is over.
    if (const auto& checking = model.checkingDrop(role)) {
        return checkingDriveText(*checking);
    }
    const auto& held =
        role == DropRole::backupDestination ? model.backupDestinationURL() : model.destinationURL();
    return held ? displayPath(*held) : hint;
}

// The widget as wide as it may be, up to its maximum width, in the middle of the row.
QHBoxLayout* centredRow(QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // With 1000 against 1 on either side the widget takes nearly the whole row until it meets its
    // maximum width; the rest is then shared by the stretches. A widget limited to 820 in a row of
    // 1000 ends up with about 90 free on each side.
    row->addWidget(widget, 1000);
    row->addStretch(1);
    return row;
}

} // namespace

SourceDestinationDropSection::SourceDestinationDropSection(AppModel& model, DropTargetFlags& flags,
                                                           QWidget* parent)
    : QWidget(parent), model_(model), flags_(flags) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // refresh() and applyFlags() touch the widgets of both layouts without null checks, so both
    // must be built before the first refresh.
    firstRun_ = buildFirstRun();
    compact_ = buildCompact();
    layout->addWidget(firstRun_);
    layout->addWidget(compact_);
    compact_->hide();
    refresh(SetupSectionForm::firstRun);
}

QWidget* SourceDestinationDropSection::buildFirstRun() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->setContentsMargins(0, 0, 0, 2);
    auto* title = makePlainLabel(QStringLiteral("Set up your offload"), page);
    title->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    setTextColor(title, color(NamedColor::primary));
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle =
        makePlainLabel(QStringLiteral("Choose a source, then pick one or two destinations."), page);
    subtitle->setFont(textFont(TextStyle::callout));
    setTextColor(subtitle, color(NamedColor::secondary));
    subtitle->setAlignment(Qt::AlignCenter);
    heading->addWidget(title);
    heading->addWidget(subtitle);
    column->addLayout(heading);

    expandedSource_ = new SourceDropZone(model_, true, page);
    expandedSource_->setMaximumWidth(620);
    expandedSource_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addLayout(centredRow(expandedSource_));
    wire(expandedSource_, DropRole::source);

    auto* cardsHolder = new QWidget(page);
    // The same limit that the recent destinations strip sets for itself, so the cards and the
    // strip below them line up at both edges.
    cardsHolder->setMaximumWidth(820);
    auto* cards = new QHBoxLayout(cardsHolder);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    primaryCard_ = new DestinationSetupCard(1, QStringLiteral("Primary destination"), false, cardsHolder);
    backupCard_ = new DestinationSetupCard(2, QStringLiteral("Backup destination"), true, cardsHolder);
    cards->addWidget(primaryCard_, 1);
    cards->addWidget(backupCard_, 1);
    cardsHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addLayout(centredRow(cardsHolder));
    wire(primaryCard_, DropRole::destination);
    wire(backupCard_, DropRole::backupDestination);
    recentStrip_ = new RecentDestinationsStrip(model_, page);
    recentStrip_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addLayout(centredRow(recentStrip_));
    return page;
}

QWidget* SourceDestinationDropSection::buildCompact() {
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);
    compactSource_ = new SourceDropZone(model_, false, page);
    wire(compactSource_, DropRole::source);
    // The two destination zones are stacked in a column with the same stretch as the source zone,
    // so each half of the row gets an equal share of the width.
    auto* destinations = new QVBoxLayout;
    destinations->setSpacing(10);
    compactPrimary_ = makeCompactZone(QStringLiteral("Primary destination"),
                                      QStringLiteral("tray.and.arrow.down"), compactPrimaryLabel_, page);
    compactBackup_ = makeCompactZone(QStringLiteral("Backup destination"),
                                     QStringLiteral("externaldrive.badge.plus"), compactBackupLabel_, page);
    wire(compactPrimary_, DropRole::destination);
    wire(compactBackup_, DropRole::backupDestination);
    destinations->addWidget(compactPrimary_);
    destinations->addWidget(compactBackup_);
    row->addWidget(compactSource_, 1);
    row->addLayout(destinations, 1);
    return page;
}

// Called once for each zone of either layout. The role is bound here, so the handlers need not
// know which layout a signal came from.
void SourceDestinationDropSection::wire(DropZoneFrame* zone, DropRole role) {
    connect(zone, &DropZoneFrame::clicked, this, [this, role] { handleClick(role); });
    connect(zone, &DropZoneFrame::dragHoverChanged, this,
            [this, role](bool hovering) { setHover(role, hovering); });
    connect(zone, &DropZoneFrame::fileDropped, this,
            [this, role](const std::filesystem::path& path) { handleDrop(role, path); });
}

// The path is copied into the posted call, because the reference from the signal may be gone when
// the call runs. With this section as the context object, Qt drops the call if the section is
// destroyed first.
void SourceDestinationDropSection::handleDrop(DropRole role, const std::filesystem::path& path) {
    // The model is told after the drop event has ended, as the form may change under the zone.
    QMetaObject::invokeMethod(
        this, [this, role, path] { model_.setFolder(role, path); }, Qt::QueuedConnection);
}

void SourceDestinationDropSection::handleClick(DropRole role) {
    // Posted for the same reason as a drop: the model's answer to the choice can switch the
    // layout, which should not happen while the clicked zone is still handling its event.
    QMetaObject::invokeMethod(
        this,
        [this, role] {
            switch (role) {
            case DropRole::source:
                model_.chooseSourceFolderManually();
                break;
            case DropRole::destination:
                model_.chooseDestinationFolder();
                break;
            case DropRole::backupDestination:
                model_.chooseBackupDestinationFolder();
                break;
            }
        },
        Qt::QueuedConnection);
}

// Only the flag of this role changes, but the flags belong to the window and serve both layouts,
// so applyFlags() then pushes the whole set to the zones.
void SourceDestinationDropSection::setHover(DropRole role, bool hovering) {
    switch (role) {
    case DropRole::source:
        flags_.isSourceDropTargeted = hovering;
        break;
    case DropRole::destination:
        flags_.isDestinationDropTargeted = hovering;
        break;
    case DropRole::backupDestination:
        flags_.isBackupDestinationDropTargeted = hovering;
        break;
    }
    applyFlags();
}

// Brings both layouts in line with the shared flags, the hidden one included, so a change of form
// during a drag shows the right highlight at once. It also runs from refresh(), which relies on it
// for the compact labels.
void SourceDestinationDropSection::applyFlags() {
    expandedSource_->setTargeted(flags_.isSourceDropTargeted);
    compactSource_->setTargeted(flags_.isSourceDropTargeted);
    primaryCard_->setTargeted(flags_.isDestinationDropTargeted);
    compactPrimary_->setTargeted(flags_.isDestinationDropTargeted);
    backupCard_->setTargeted(flags_.isBackupDestinationDropTargeted);
    compactBackup_->setTargeted(flags_.isBackupDestinationDropTargeted);
    const auto& primary = model_.destinationURL();
    const auto& backup = model_.backupDestinationURL();
    // The text and the filled state are separate: while a drive is checked the label shows the
    // checking text, yet the second argument still says whether the model holds a folder.
    compactPrimaryLabel_->setContent(zoneText(model_, DropRole::destination, primaryPlaceholder),
                                     primary.has_value(), flags_.isDestinationDropTargeted);
    compactBackupLabel_->setContent(zoneText(model_, DropRole::backupDestination, backupPlaceholder),
                                    backup.has_value(), flags_.isBackupDestinationDropTargeted);
    // Read back from the labels, so this must come after setContent() or assistive tools would be
    // given the previous text.
    compactPrimary_->setAccessibleDescription(compactPrimaryLabel_->text());
    compactBackup_->setAccessibleDescription(compactBackupLabel_->text());
}

// Makes the given form the visible one and reloads every zone from the model. The hidden layout is
// updated too, so a later switch does not show old folders.
void SourceDestinationDropSection::refresh(SetupSectionForm form) {
    form_ = form;
    firstRun_->setVisible(form == SetupSectionForm::firstRun);
    compact_->setVisible(form == SetupSectionForm::compact);
    const auto& primary = model_.destinationURL();
    const auto& backup = model_.backupDestinationURL();
    // Only the cards are filled here; the compact zones get their text in applyFlags() at the end,
    // because their label takes text and highlight in one call.
    primaryCard_->setSubtitle(zoneText(model_, DropRole::destination, primaryCardHint), primary.has_value());
    backupCard_->setSubtitle(zoneText(model_, DropRole::backupDestination, backupCardHint),
                             backup.has_value());
    expandedSource_->refresh();
    compactSource_->refresh();
    recentStrip_->refresh();
    applyFlags();
}

// Comes from the large source zone whatever the current form is; the compact source zone has no
// picker and would give null.
SourcePicker* SourceDestinationDropSection::firstRunPicker() const {
    return expandedSource_->picker();
}

DropZoneFrame* SourceDestinationDropSection::sourceZone() const {
    return form_ == SetupSectionForm::firstRun ? static_cast<DropZoneFrame*>(expandedSource_)
                                               : compactSource_;
}

DropZoneFrame* SourceDestinationDropSection::destinationZone() const {
    return form_ == SetupSectionForm::firstRun ? static_cast<DropZoneFrame*>(primaryCard_) : compactPrimary_;
}

DropZoneFrame* SourceDestinationDropSection::backupDestinationZone() const {
    return form_ == SetupSectionForm::firstRun ? static_cast<DropZoneFrame*>(backupCard_) : compactBackup_;
}

QString SourceDestinationDropSection::sourceZoneText() const {
    return form_ == SetupSectionForm::firstRun ? expandedSource_->shownText() : compactSource_->shownText();
}

// The two layouts keep their text in different places, the card in its subtitle and the compact
// zone in its label, so the form decides which one is read.
QString SourceDestinationDropSection::destinationZoneText() const {
    return form_ == SetupSectionForm::firstRun ? primaryCard_->subtitle() : compactPrimaryLabel_->text();
}

QString SourceDestinationDropSection::backupDestinationZoneText() const {
    return form_ == SetupSectionForm::firstRun ? backupCard_->subtitle() : compactBackupLabel_->text();
}

} // namespace brimvale
