/*
 * Lays out the preferences as titled sections of combo boxes and check boxes and keeps them in
 * step with the model in both directions. A user's change goes straight to a model setter; the
 * model's `changed` signal then leads to a refresh that reads every value back. Refreshing must
 * not look like user input, so check boxes are set with their signals blocked, and combo boxes are
 * connected through a signal that only user choices emit. The controls hold no settings of their
 * own: what the model reports is what is shown.
 */
#include "app/PreferencesWindow.h"

#include "app/ClearScrollArea.h"
#include "model/AppModel.h"
#include "ui/look/Palette.h"
#include "ui/look/PanelFrame.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>

namespace brimvale {

namespace {

// The switch has no default branch, so a compiler can warn when a new mode lacks a label. The
// empty result after it covers a value outside the enumeration.
QString checksumLabel(ChecksumMode mode) {
    switch (mode) {
    case ChecksumMode::none:
        return QStringLiteral("Off (Fastest)");
    case ChecksumMode::md5:
        return QStringLiteral("MD5");
    case ChecksumMode::sha256:
        return QStringLiteral("SHA-256");
    }
    return {};
}

// The form's sections, one under the other, each a titled panel.
class Form final {
public:
    // The layout is installed on `content`, which also becomes the parent of the widgets made
    // here. The form itself can therefore be a short-lived local while the controls live on.
    explicit Form(QWidget* content) : content_(content), column_(new QVBoxLayout(content)) {
        column_->setContentsMargins(16, 16, 16, 16);
        column_->setSpacing(8);
    }

    // Returns the layout inside the new panel; the other helpers take it to place their rows.
    // Extra space goes in front of every section but the first, which already has the top margin.
    QVBoxLayout* section(const QString& title) {
        QLabel* header = makePlainLabel(title, content_);
        header->setFont(textFont(TextStyle::headline));
        if (column_->count() > 0) {
            column_->addSpacing(10);
        }
        column_->addWidget(header);
        auto* panel = new PanelFrame(content_);
        column_->addWidget(panel);
        return panel->contentLayout();
    }

    QCheckBox* toggle(QVBoxLayout* section, const QString& title) {
        auto* box = new QCheckBox(title, content_);
        box->setAccessibleName(title);
        section->addWidget(box);
        return box;
    }

    // Each item shows the label but carries the raw value as its data. Reading and selecting go
    // through that data, so labels can be reworded and items reordered without changing what is
    // stored.
    template <class Value>
    QComboBox* picker(QVBoxLayout* section, const QString& title, std::span<const Value> values,
                      QString (*label)(Value)) {
        auto* row = new QHBoxLayout;
        QLabel* caption = makePlainLabel(title, content_);
        auto* combo = new QComboBox(content_);
        combo->setAccessibleName(title);
        // The caption and the combo box are separate widgets; the buddy link ties them together
        // for keyboard focus and assistive tools.
        caption->setBuddy(combo);
        for (const Value value : values) {
            combo->addItem(label(value), QString::fromUtf8(rawValue(value).data(), rawValue(value).size()));
        }
        // The cap keeps the box from filling a wide window; the stretch added last in the row
        // takes up the remaining width.
        combo->setMaximumWidth(260);
        row->addWidget(caption);
        row->addWidget(combo, 1);
        row->addStretch(1);
        section->addLayout(row);
        return combo;
    }

    void note(QVBoxLayout* section, const QString& text) {
        QLabel* label = makePlainLabel(text, content_);
        label->setFont(textFont(TextStyle::caption));
        setTextColor(label, color(NamedColor::secondary));
        label->setWordWrap(true);
        section->addWidget(label);
    }

    // Call this after the last section: the stretch at the end absorbs spare height, so the
    // sections stay together at the top.
    void finish() { column_->addStretch(1); }

private:
    QWidget* content_;
    QVBoxLayout* column_;
};

QString missingFilesLabel(MissingSourceFilePolicy policy) {
    const std::string_view name = displayName(policy);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Data that matches no case falls back to the first one, so the model is always given a valid
// value. This relies on allCases() not being empty.
template <class Value> Value valueAt(const QComboBox* combo, int index) {
    const QString raw = combo->itemData(index).toString();
    return fromRawValue<Value>(raw.toStdString()).value_or(allCases<Value>().front());
}

// Changing the index from code does not emit `activated`, so no signal blocker is needed here. If
// no item carries the value, findData() gives -1 and the box shows no selection.
template <class Value> void selectValue(QComboBox* combo, Value value) {
    const std::string_view raw = rawValue(value);
    combo->setCurrentIndex(
        combo->findData(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()))));
}

// setChecked() emits `toggled` whenever the state changes, and that signal is bound to a model
// setter. Without the blocker a refresh would write back into the model in the middle of reading
// from it. Signals resume when the blocker goes out of scope.
void showValue(QCheckBox* box, bool value, bool enabled = true) {
    const QSignalBlocker quiet(box);
    box->setChecked(value);
    box->setEnabled(enabled);
}

} // namespace

// The results are in the order metadata, timecode, thumbnails. Reports on with metadata off gives
// true, false, true; reports off gives three times false, whatever `metadata` is.
PdfDetailEnabling pdfDetailEnabling(bool pdfReports, bool metadata) {
    return {pdfReports, pdfReports && metadata, pdfReports};
}

// Creates all controls first, then connects them, and fills them from the model last. refresh()
// touches every control, so it must not run before all of them exist.
PreferencesView::PreferencesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    Form form(content);

    QVBoxLayout* copy = form.section(QStringLiteral("Copy Defaults"));
    checksum_ =
        form.picker<ChecksumMode>(copy, QStringLiteral("Checksum"), allCases<ChecksumMode>(), checksumLabel);
    form.note(copy, QStringLiteral("Off is fastest. MD5 is a good balance. SHA-256 is stronger but slower."));
    missingFiles_ = form.picker<MissingSourceFilePolicy>(
        copy, QStringLiteral("Missing Files"), allCases<MissingSourceFilePolicy>(), missingFilesLabel);
    form.note(copy,
              QStringLiteral("Use 'Skip Vanished Files' for live cache folders that may change during copy "
                             "(for example .fcpcache)."));

    QVBoxLayout* reports = form.section(QStringLiteral("Reports"));
    textReports_ = form.toggle(reports, QStringLiteral("Write text report (.txt)"));
    pdfReports_ = form.toggle(reports, QStringLiteral("Write PDF report (.pdf)"));
    metadata_ = form.toggle(reports, QStringLiteral("Read media metadata for PDF reports"));
    timecode_ = form.toggle(reports, QStringLiteral("Read video timecode for PDF reports"));
    thumbnails_ = form.toggle(reports, QStringLiteral("Generate PDF thumbnails"));
    form.note(reports,
              QStringLiteral("For maximum copy speed: set checksum to Off, disable PDF reports, or keep PDF "
                             "enabled but turn off media metadata, timecode, and thumbnails. Timecode can "
                             "require ffprobe/SEI scans; thumbnails use ffmpeg and may be slow on large "
                             "camera files."));

    QVBoxLayout* notifications = form.section(QStringLiteral("Notifications"));
    notifications_ = form.toggle(notifications, QStringLiteral("Notify when batch copy finishes"));
    form.note(notifications,
              QStringLiteral("Shows a desktop notification when a batch run completes or stops."));

    QVBoxLayout* after = form.section(QStringLiteral("After Copy"));
    reveal_ = form.toggle(after, QStringLiteral("Reveal copied folder in the file manager"));
    eject_ = form.toggle(after, QStringLiteral("Eject source card after successful copy"));
    form.note(after,
              QStringLiteral("Eject runs only after a successful job. If multiple jobs use the same card, "
                             "leave this off until the last copy."));
    form.finish();
    outer->addWidget(makeClearScrollArea(content, QStringLiteral("Preferences"), this));

    // Only the user's own changes write: refreshing from the model sets the controls without signals.
    connect(checksum_, &QComboBox::activated, this,
            [this](int index) { model_.setChecksumModeSelection(valueAt<ChecksumMode>(checksum_, index)); });
    connect(missingFiles_, &QComboBox::activated, this, [this](int index) {
        model_.setMissingSourceFilePolicySelection(valueAt<MissingSourceFilePolicy>(missingFiles_, index));
    });
    // The setter is bound to the model's address, so the model must outlive this view. Each box
    // passes its new state as the setter's only argument.
    const auto bind = [this](QCheckBox* box, void (AppModel::*setter)(bool)) {
        // Toggled rather than clicked: assistive tools toggle a check box without clicking it.
        connect(box, &QCheckBox::toggled, this, std::bind_front(setter, &model_));
    };
    bind(textReports_, &AppModel::setTextReportsEnabled);
    bind(pdfReports_, &AppModel::setPdfReportsEnabled);
    bind(metadata_, &AppModel::setCameraMetadataInReportsEnabled);
    bind(timecode_, &AppModel::setTimecodeInReportsEnabled);
    bind(thumbnails_, &AppModel::setPdfThumbnailsEnabled);
    // The switch asks the model, which turns notifications on only once the desktop allows them.
    bind(notifications_, &AppModel::setNotificationsEnabled);
    bind(reveal_, &AppModel::setRevealDestinationAfterCopy);
    bind(eject_, &AppModel::setEjectSourceAfterCopy);
    // This also picks up changes made elsewhere, such as in another window on the same model.
    connect(&model_, &AppModel::changed, this, &PreferencesView::refresh);
    // The first fill cannot wait for `changed`, which need not come until something is edited.
    refresh();
}

void PreferencesView::refresh() {
    selectValue(checksum_, model_.checksumModeSelection());
    selectValue(missingFiles_, model_.missingSourceFilePolicySelection());
    // Taken from the model rather than from the check boxes, which at this point may still show
    // older values.
    const PdfDetailEnabling enabling =
        pdfDetailEnabling(model_.pdfReportsEnabled(), model_.cameraMetadataInReportsEnabled());
    showValue(textReports_, model_.textReportsEnabled());
    showValue(pdfReports_, model_.pdfReportsEnabled());
    // The stored value is shown even while the switch is disabled, so turning PDF reports off and
    // on again brings back the same detail choices.
    showValue(metadata_, model_.cameraMetadataInReportsEnabled(), enabling.metadata);
    showValue(timecode_, model_.timecodeInReportsEnabled(), enabling.timecode);
    showValue(thumbnails_, model_.pdfThumbnailsEnabled(), enabling.thumbnails);
    // A refused request leaves the switch off although the user just turned it on.
    showValue(notifications_, model_.notificationsEnabled());
    showValue(reveal_, model_.revealDestinationAfterCopy());
    showValue(eject_, model_.ejectSourceAfterCopy());
}

void PreferencesView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), color(NamedColor::black));
}

} // namespace brimvale
