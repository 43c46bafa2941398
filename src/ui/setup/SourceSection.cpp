/*
 * Holds the controls for setting up a batch job: source picker, naming mode, copy inspection,
 * naming fields, status card and the callout with the Add button. User input goes straight to the
 * model, and refresh() brings the model's state back into the widgets. Since writing to a widget
 * can fire the same signals as the user, the handlers compare with the model first, and the date
 * field is blocked while it is set. The pages of the two stacks are chosen by index, so the order
 * in which they are added matters. The owner calls refresh() after model changes and says whether
 * the picker is shown.
 */
#include "ui/setup/SourceSection.h"

#include "model/AppModel.h"
#include "ui/look/ButtonLook.h"
#include "ui/look/Icons.h"
#include "ui/look/MotionPreference.h"
#include "ui/look/Palette.h"
#include "ui/look/RevealFrame.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/setup/SourcePicker.h"
#include "ui/setup/SourceStatusCard.h"
#include "ui/text/CheckingDriveText.h"
#include "ui/text/ElidedLabel.h"
#include "ui/text/PlainText.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace brimvale {

namespace {

// The green rounded box of the ready form.
class ReadyCallout final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half pixel inset centres the one pixel border on whole pixels and keeps it inside
        // the widget; on the bare rectangle half of the line would be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(path, color(NamedColor::green, 0.08));
        painter.setPen(QPen(color(NamedColor::green, 0.25), 1));
        painter.drawPath(path);
    }
};

QString fieldStyle() {
    return QStringLiteral(
        "QLineEdit, QDateEdit { background: rgba(255,255,255,0.06); color: rgba(255,255,255,0.92);"
        " border: 1px solid rgba(255,255,255,0.14); border-radius: 6px; padding: 4px 6px; }"
        "QLineEdit:focus, QDateEdit:focus { border: 1px solid rgba(10,132,255,0.9); }");
}

constexpr int spinnerSteps = 12;

// The small indeterminate progress indicator: twelve spokes, the brightest at `step`.
QIcon spinnerIcon(int step, const QColor& tint, qreal pixelRatio) {
    constexpr int side = 14;
    // The picture has device pixels but is drawn in logical ones: at a ratio of 2 it is 28 by 28
    // pixels, while the drawing code below still works in a square of 14.
    QPixmap picture(QSize(side, side) * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre so that each spoke is the same line, only turned.
    painter.translate(side / 2.0, side / 2.0);
    for (int spoke = 0; spoke < spinnerSteps; ++spoke) {
        // Counts how many steps ago the spoke was the brightest. Adding spinnerSteps keeps the
        // left side from going negative: at step 0, spoke 0 has age 0, spoke 11 has (0 - 11 + 12)
        // % 12 = 1 and spoke 1 has age 11.
        const int age = (step - spoke + spinnerSteps) % spinnerSteps;
        QColor shade = tint;
        // Fades evenly from the full alpha of the tint at age 0 to a quarter of it at age 11,
        // where the factor is 1 - 0.75 * 11 / 11 = 0.25.
        shade.setAlphaF(static_cast<float>(tint.alphaF() * (1.0 - 0.75 * age / (spinnerSteps - 1.0))));
        painter.setPen(QPen(shade, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Saved and restored around each spoke, so the angles do not add up; spoke 3 is drawn at
        // exactly 90 degrees.
        painter.save();
        painter.rotate(spoke * 360.0 / spinnerSteps);
        // The outer end plus half the pen width is 6.2 + 0.8 = 7, half the side of the picture, so
        // the round cap just fits.
        painter.drawLine(QPointF(0, -3.2), QPointF(0, -6.2));
        painter.restore();
    }
    return QIcon(picture);
}

std::chrono::system_clock::time_point toTimePoint(const QDateTime& dateTime) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(dateTime.toMSecsSinceEpoch()));
}

// Parts of a millisecond are dropped. The result is in local time, so its date() is the calendar
// day the user sees in the date field.
QDateTime toDateTime(std::chrono::system_clock::time_point point) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace

SourceSection::SourceSection(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildControlRow());
    statusCard_ = new SourceStatusCard(model_, this);
    // The status card is shown and hidden through this frame and not directly; refresh() depends
    // on that for the order of its steps.
    statusReveal_ = new RevealFrame(statusCard_, motion::layoutSpring, RevealFrame::Sizing::grows, this);
    column->addWidget(statusReveal_);
    auto* namingRow = new QVBoxLayout;
    namingRow->setSpacing(10);
    namingRow->addWidget(buildNamingFields());
    namingRow->addWidget(buildCallouts());
    column->addLayout(namingRow);
    // Fills the widgets from the model at once; it needs every control, field and callout built
    // before it.
    refresh(true);
}

QWidget* SourceSection::buildControlRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    picker_ = new SourcePicker(model_, row);
    picker_->setMaximumWidth(320);
    layout->addWidget(picker_);

    auto* naming = new QWidget(row);
    auto* namingLayout = new QHBoxLayout(naming);
    namingLayout->setContentsMargins(0, 0, 0, 0);
    namingLayout->setSpacing(8);
    auto* namingLabel = makePlainLabel(QStringLiteral("Naming"), naming);
    namingLabel->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setTextColor(namingLabel, color(NamedColor::secondary));
    namingLabel->setFixedWidth(70);
    namingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    namingLayout->addWidget(namingLabel);

    auto* segments = new QWidget(naming);
    segments->setObjectName(QStringLiteral("namingSegments"));
    segments->setStyleSheet(QStringLiteral(
        "#namingSegments { background: rgba(255,255,255,0.08); border-radius: 7px; }"
        "#namingSegments QPushButton { background: transparent; color: rgba(255,255,255,0.85); border: none;"
        " border-radius: 6px; padding: 4px 10px; font-size: 13px; }"
        "#namingSegments QPushButton:checked { background: rgba(255,255,255,0.22); color: white; }"
        // The focus outline takes its room from the padding, so the label is not cut.
        "#namingSegments QPushButton:focus { border: 2px solid rgb(10,132,255); padding: 2px 8px; }"));
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(2, 2, 2, 2);
    segmentsLayout->setSpacing(2);
    namingGroup_ = new QButtonGroup(segments);
    namingGroup_->setExclusive(true);
    // The enum value serves as the button id, which lets the toggle handler and refresh() convert
    // between segment and mode by a plain cast.
    for (const FolderNamingMode mode : allCases<FolderNamingMode>()) {
        auto* segment = new QPushButton(displayText(std::string(displayName(mode))), segments);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segmentsLayout->addWidget(segment, 1);
        namingGroup_->addButton(segment, static_cast<int>(mode));
    }
    segments->setMinimumWidth(300);
    // Toggled rather than clicked: assistive tools toggle a checkable button without clicking it.
    connect(namingGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A switch in an exclusive group toggles two buttons, and only the newly checked one
        // counts. The comparison with the model ends the loop when refresh() itself checks the
        // segment.
        if (checked && static_cast<FolderNamingMode>(id) != model_.namingMode()) {
            model_.setNamingMode(static_cast<FolderNamingMode>(id));
        }
    });
    namingLayout->addWidget(segments);
    naming->setMinimumWidth(390);
    naming->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(naming);

    inspectButton_ = new QPushButton(row);
    applyButtonLook(inspectButton_, ButtonLook::bordered);
    inspectButton_->setIcon(
        symbolIcon(QStringLiteral("magnifyingglass"), color(NamedColor::primary), QSize(14, 14)));
    setPlainToolTip(inspectButton_,
                    QStringLiteral("Compare selected source against destination by path and file size"));
    connect(inspectButton_, &QPushButton::clicked, this, [this] { model_.inspectCopy(); });
    layout->addWidget(inspectButton_);
    spinnerTimer_ = new QTimer(this);
    // Twelve steps of 80 ms make one turn in 960 ms.
    spinnerTimer_->setInterval(80);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % spinnerSteps;
        inspectButton_->setIcon(spinnerIcon(spinnerStep_, color(NamedColor::primary), devicePixelRatioF()));
    });
    // Runs the current state through showInspecting() again, so an indicator already on screen
    // stops or starts turning when the preference changes.
    connect(&MotionPreference::instance(), &MotionPreference::changed, this,
            [this] { showInspecting(showsSpinner_); });
    layout->addStretch(1);
    return row;
}

QWidget* SourceSection::buildNamingFields() {
    namingFields_ = new QStackedWidget(this);
    // Set on the stack, the sheet reaches the line edits and the date field on both pages, as Qt
    // style sheets pass to child widgets.
    namingFields_->setStyleSheet(fieldStyle());

    folderNameField_ = new QLineEdit(namingFields_);
    folderNameField_->setPlaceholderText(QStringLiteral("Folder name (example: CAM1)"));
    folderNameField_->setAccessibleName(QStringLiteral("Folder name"));
    // Any change of the text reaches the model, typed or set by an assistive tool; the model's own
    // value written back is not a change.
    connect(folderNameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != editableText(model_.folderNameInput())) {
            model_.setFolderNameInput(text.toStdString());
        }
    });
    // Return takes the same path as the Add button and goes straight to the model, whichever
    // callout is showing.
    connect(folderNameField_, &QLineEdit::returnPressed, this, [this] { model_.addJobToBatch(); });
    auto* manualPage = new QWidget(namingFields_);
    auto* manualLayout = new QVBoxLayout(manualPage);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    manualLayout->addWidget(folderNameField_);
    manualLayout->addStretch(1);
    // Must stay the first page: refresh() uses index 0 for manual naming and index 1 for the other
    // mode.
    namingFields_->addWidget(manualPage);

    auto* rollPage = new QWidget(namingFields_);
    auto* rollLayout = new QVBoxLayout(rollPage);
    rollLayout->setContentsMargins(0, 0, 0, 0);
    rollLayout->setSpacing(10);
    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(4);
    auto* dateLabel = makePlainLabel(QStringLiteral("Date"), rollPage);
    dateLabel->setFont(textFont(TextStyle::callout));
    setTextColor(dateLabel, color(NamedColor::secondary));
    dateField_ = new QDateEdit(rollPage);
    dateField_->setAccessibleName(QStringLiteral("Date"));
    // Numeric year-month-day whatever the user's locale.
    dateField_->setLocale(QLocale(QStringLiteral("en_CA")));
    dateField_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateField_->setCalendarPopup(false);
    dateField_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    dateField_->setMinimumWidth(150);
    dateField_->setMaximumWidth(170);
    // Only changes made by the user arrive here, because refresh() blocks the field's signals
    // while it sets the date.
    connect(dateField_, &QDateEdit::dateChanged, this, [this] { applyDate(); });
    dateRow->addWidget(dateLabel);
    dateRow->addWidget(dateField_);
    dateRow->addStretch(1);
    controls->addLayout(dateRow);
    cardLabelField_ = new QLineEdit(rollPage);
    cardLabelField_->setPlaceholderText(QStringLiteral("Card label (example: CAM1)"));
    cardLabelField_->setAccessibleName(QStringLiteral("Card label"));
    cardLabelField_->setFixedWidth(220);
    // Works like the folder name field: text that refresh() has just copied from the model equals
    // the model's value and is not sent back.
    connect(cardLabelField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != editableText(model_.cameraCardLabel())) {
            model_.setCameraCardLabel(text.toStdString());
        }
    });
    connect(cardLabelField_, &QLineEdit::returnPressed, this, [this] { model_.addJobToBatch(); });
    controls->addWidget(cardLabelField_);
    rollLayout->addLayout(controls);
    previewLine_ = makePlainLabel({}, rollPage);
    previewLine_->setFont(textFont(TextStyle::callout, std::nullopt, FontDesign::monospaced));
    setTextColor(previewLine_, color(NamedColor::secondary));
    previewLine_->setWordWrap(true);
    rollLayout->addWidget(previewLine_);
    namingFields_->addWidget(rollPage);
    return namingFields_;
}

QWidget* SourceSection::buildCallouts() {
    // The pages are added in the order of ReadyToAddCalloutForm (already queued 0, ready 1, not
    // ready 2), because refresh() casts the form to the page index. A new form needs its page at
    // the matching place.
    callouts_ = new QStackedWidget(this);

    auto* queuedPage = new QWidget(callouts_);
    auto* queuedLayout = new QHBoxLayout(queuedPage);
    queuedLayout->setContentsMargins(0, 4, 0, 4);
    queuedLayout->setSpacing(6);
    queuedLayout->addWidget(new SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                            color(NamedColor::secondary), 13, queuedPage));
    alreadyQueuedText_ = makePlainLabel(QStringLiteral("Already in batch"), queuedPage);
    alreadyQueuedText_->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    setTextColor(alreadyQueuedText_, color(NamedColor::secondary));
    queuedLayout->addWidget(alreadyQueuedText_);
    queuedLayout->addStretch(1);
    setPlainToolTip(queuedPage,
                    QStringLiteral("This source and destination setup already exists. Change the source or "
                                   "destinations, or remove the existing task to add it again. Use Retry "
                                   "for a failed or stopped task."));
    callouts_->addWidget(queuedPage);

    auto* readyPage = new ReadyCallout(callouts_);
    auto* readyLayout = new QHBoxLayout(readyPage);
    readyLayout->setContentsMargins(10, 10, 10, 10);
    readyLayout->setSpacing(12);
    auto* readyLabel = new QHBoxLayout;
    readyLabel->setSpacing(6);
    readyLabel->addWidget(
        new SymbolLabel(QStringLiteral("checkmark.seal.fill"), color(NamedColor::green), 15, readyPage));
    // An elided label, as the folder name in it can be long; calloutText() reads the full text and
    // not the shortened one.
    readyText_ = new ElidedLabel(readyPage);
    readyText_->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setTextColor(readyText_, color(NamedColor::green));
    readyLabel->addWidget(readyText_, 1);
    readyLayout->addLayout(readyLabel, 1);
    readyLayout->addSpacing(8);
    readyAddButton_ = new QPushButton(QStringLiteral("Add To Batch"), readyPage);
    applyButtonLook(readyAddButton_, ButtonLook::prominent, ControlSize::large);
    connect(readyAddButton_, &QPushButton::clicked, this, [this] { model_.addJobToBatch(); });
    readyLayout->addWidget(readyAddButton_);
    callouts_->addWidget(readyPage);

    auto* notReadyPage = new QWidget(callouts_);
    auto* notReadyLayout = new QHBoxLayout(notReadyPage);
    notReadyLayout->setContentsMargins(0, 0, 0, 0);
    notReadyLayout->addWidget(
        new SymbolLabel(QStringLiteral("circle.dashed"), color(NamedColor::secondary), 13, notReadyPage));
    notReadyText_ = makePlainLabel(displayText(notReadyCalloutText()), notReadyPage);
    notReadyText_->setFont(textFont(TextStyle::caption));
    // The model's reason for refusing the setup may be a long sentence.
    notReadyText_->setWordWrap(true);
    setTextColor(notReadyText_, color(NamedColor::secondary));
    notReadyLayout->addWidget(notReadyText_, 1);
    notReadyAddButton_ = new QPushButton(QStringLiteral("Add To Batch"), notReadyPage);
    applyButtonLook(notReadyAddButton_, ButtonLook::prominent);
    // No method of this class enables it again: once the setup is ready, refresh() turns to the
    // ready page, which has its own button.
    notReadyAddButton_->setEnabled(false);
    connect(notReadyAddButton_, &QPushButton::clicked, this, [this] { model_.addJobToBatch(); });
    notReadyLayout->addWidget(notReadyAddButton_);
    callouts_->addWidget(notReadyPage);
    return callouts_;
}

// Called on each refresh as well as on a change of the motion preference, so a repeated call with
// the same state must not disturb a running indicator.
void SourceSection::showInspecting(bool inspecting) {
    // The old state is needed below to tell the start of an inspection from a repeated call, so it
    // is read before it is overwritten.
    const bool wasInspecting = showsSpinner_;
    showsSpinner_ = inspecting;
    inspectButton_->setText(inspecting ? QStringLiteral("Inspecting") : QStringLiteral("Inspect Copy"));
    if (!inspecting) {
        spinnerTimer_->stop();
        inspectButton_->setIcon(
            symbolIcon(QStringLiteral("magnifyingglass"), color(NamedColor::primary), QSize(14, 14)));
        return;
    }
    // Only a new inspection starts from step 0; setting it on every call would make the indicator
    // jump back at each refresh.
    if (!wasInspecting) {
        spinnerStep_ = 0;
        inspectButton_->setIcon(spinnerIcon(spinnerStep_, color(NamedColor::primary), devicePixelRatioF()));
    }
    // With reduced motion the indicator stands still.
    if (reduceMotion()) {
        spinnerTimer_->stop();
    } else if (!spinnerTimer_->isActive()) {
        // Started only when it is idle, since start() on a running QTimer begins the interval
        // anew, and refreshes closer together than 80 ms would keep it from firing.
        spinnerTimer_->start();
    }
}

// False while nothing is inspected, and also during an inspection with reduced motion, when the
// indicator is visible but still.
bool SourceSection::spinnerTurns() const {
    return spinnerTimer_->isActive();
}

void SourceSection::applyDate() {
    const QDate chosen = dateField_->date();
    const QDateTime current = toDateTime(model_.cameraRollDate());
    // Without a new day there is nothing to write, so the model is not touched.
    if (chosen == current.date()) {
        return;
    }
    // The field edits only the day, so the time of day is carried over: a model date of 5 March
    // 14:30 with 7 March chosen becomes 7 March 14:30.
    model_.setCameraRollDate(toTimePoint(QDateTime(chosen, current.time())));
}

// Copies the model's state into all the controls. It may run while the user is typing, so most
// widgets are written only where they differ from the model.
void SourceSection::refresh(bool showsSourcePicker) {
    picker_->setVisible(showsSourcePicker);
    // A hidden picker is left as it is and catches up on the next refresh that shows it.
    if (showsSourcePicker) {
        picker_->refresh();
    }
    const FolderNamingMode mode = model_.namingMode();
    if (auto* button = namingGroup_->button(static_cast<int>(mode));
        button != nullptr && !button->isChecked()) {
        // This fires the toggle handler, which finds the mode equal to the model's and does
        // nothing; the group unchecks the other segment.
        button->setChecked(true);
    }

    showInspecting(model_.isInspectingCopy());
    inspectButton_->setEnabled(model_.canInspectCopy());

    namingFields_->setCurrentIndex(mode == FolderNamingMode::manual ? 0 : 1);
    // setText() moves the cursor to the end and drops the selection, so equal text is left alone.
    // Otherwise each typed character that leads to a refresh would disturb an edit in the middle
    // of the name.
    if (const QString typed = editableText(model_.folderNameInput()); folderNameField_->text() != typed) {
        folderNameField_->setText(typed);
    }
    if (const QString label = editableText(model_.cameraCardLabel()); cardLabelField_->text() != label) {
        cardLabelField_->setText(label);
    }
    const QDate date = toDateTime(model_.cameraRollDate()).date();
    if (dateField_->date() != date) {
        // Blocked so that this write does not come back through applyDate() as if the user had
        // chosen the day.
        const QSignalBlocker block(dateField_);
        dateField_->setDate(date);
    }
    previewLine_->setText(displayText(cameraRollPreviewText(model_.cameraRollFolderPreview())));
    // The stacked pages keep the height of the shown page only.
    for (int index = 0; index < namingFields_->count(); ++index) {
        // A stack sizes itself by the largest hint among its pages, and a page with the Ignored
        // policy counts as zero. This has to follow the change of the current page above.
        namingFields_->widget(index)->setSizePolicy(
            QSizePolicy::Preferred,
            index == namingFields_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }

    const SetupVerdict& verdict = model_.setupVerdict();
    // A leaving card is pictured as it was; an arriving one as it is now.
    const bool showsCard = !verdict.isAlreadyQueued && statusCard_->modelHasContent();
    if (!showsCard) {
        statusReveal_->setShown(false);
    }
    statusCard_->refresh();
    if (showsCard) {
        statusReveal_->setShown(true);
    }
    // Kept in a member because calloutText() and addToBatchButton() must answer for the page on
    // screen, not for a newer verdict of the model.
    calloutForm_ = readyToAddCalloutForm(verdict.isAlreadyQueued, verdict.canAddJob);
    callouts_->setCurrentIndex(static_cast<int>(calloutForm_));
    // The name is worked out only for the page that shows it; on the other pages the old text
    // stays, hidden, until the setup is ready again.
    if (calloutForm_ == ReadyToAddCalloutForm::ready) {
        readyText_->setFullText(displayText(readyToAddText(model_.resolvePendingFolderName())));
    }
    // While Add waits for the drives, its button says so; a press then changes nothing.
    const QString addText =
        model_.checkingDrive() ? checkingDriveText(*model_.checkingDrive()) : QStringLiteral("Add To Batch");
    if (readyAddButton_->text() != addText) {
        readyAddButton_->setText(addText);
    }
    // The same sizing as for the naming pages, so the tall ready box does not reserve its height
    // under a one-line callout.
    for (int index = 0; index < callouts_->count(); ++index) {
        callouts_->widget(index)->setSizePolicy(QSizePolicy::Preferred, index == callouts_->currentIndex()
                                                                            ? QSizePolicy::Preferred
                                                                            : QSizePolicy::Ignored);
    }
    // Both stacks take their new heights now, after the policies of their pages have been set.
    namingFields_->adjustSize();
    callouts_->adjustSize();
}

QString SourceSection::calloutText() const {
    switch (calloutForm_) {
    case ReadyToAddCalloutForm::alreadyQueued:
        return alreadyQueuedText_->text();
    case ReadyToAddCalloutForm::ready:
        return readyText_->fullText();
    case ReadyToAddCalloutForm::notReady:
        return notReadyText_->text();
    }
    // Reached only by a value outside the enum, as the cases above cover each form and return.
    return {};
}

// Gives the button of the page on screen. An already queued setup has none, so callers have to
// expect null.
QPushButton* SourceSection::addToBatchButton() const {
    return calloutForm_ == ReadyToAddCalloutForm::ready
               ? readyAddButton_
               : (calloutForm_ == ReadyToAddCalloutForm::notReady ? notReadyAddButton_ : nullptr);
}

// Handed straight to the status card; this section keeps no pointer of its own.
void SourceSection::setCameraPreviewOpener(CameraPreviewOpener* opener) {
    statusCard_->setCameraPreviewOpener(opener);
}

QString SourceSection::previewLineText() const {
    return previewLine_->text();
}

} // namespace brimvale
