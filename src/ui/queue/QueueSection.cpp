/*
 * Builds the queue panel once and then keeps it in step with the model. refresh() reduces the jobs
 * to facts, lets batchActions() decide which buttons show or take a click, sets counters and
 * warnings, picks the header's form and matches the rows to the jobs. Clicks, drops and row
 * deletions travel the other way, as calls on the model; the widgets follow at a later refresh().
 * The model's job list alone sets the order, while rows_ just finds the row of a given job.
 * Between refreshes, a job's change signal updates the warnings and nothing else.
 */
#include "ui/queue/QueueSection.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "ui/behaviour/FocusKeeper.h"
#include "ui/look/ButtonLook.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/ScalableBundleIllustration.h"
#include "ui/look/TextStyle.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueHeaderLayout.h"
#include "ui/queue/QueueHeaderTexts.h"
#include "ui/queue/WarningsDrawer.h"
#include "ui/text/PlainText.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

namespace brimvale {

namespace {

QPushButton* batchButton(const QString& text, ButtonLook look, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    applyButtonLook(button, look, ControlSize::small);
    return button;
}

// The list's surface: a row dropped on it moves to the gap nearest the drop.
class QueueRowsArea final : public QWidget {
public:
    // onMove gets the dragged row's bytes as they arrived and the gap they were dropped in.
    // Turning those into a job is left to the receiver, so this surface needs no model.
    QueueRowsArea(std::function<void(const QByteArray&, std::size_t)> onMove, QWidget* parent)
        : QWidget(parent), onMove_(std::move(onMove)) {
        setAcceptDrops(true);
    }

protected:
    // Qt sends moves and the drop only to a widget that accepted the drag on entry.
    // QDragEnterEvent derives from QDragMoveEvent, so one helper answers both.
    void dragEnterEvent(QDragEnterEvent* event) override { acceptRow(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { acceptRow(event); }
    void dropEvent(QDropEvent* event) override {
        if (!event->mimeData()->hasFormat(BatchJobRowView::rowMimeType())) {
            event->ignore();
            return;
        }
        // The destination counts the rows that lie above the drop point, as a list reordering gives it.
        std::size_t destination = 0;
        // The order of the children does not matter, since they are only counted. Direct children
        // have their geometry in the same coordinates as the drop point. The dragged row counts
        // too: with A, B and C, dropping A between B and C finds two centres above and gives 2,
        // the gap as numbered while A is still in place.
        for (const BatchJobRowView* row : findChildren<BatchJobRowView*>(Qt::FindDirectChildrenOnly)) {
            // A row whose job has left stays a child until its deferred deletion, but it is hidden
            // and so must not shift the count.
            if (!row->isHidden() && row->geometry().center().y() < event->position().y()) {
                ++destination;
            }
        }
        event->acceptProposedAction();
        onMove_(event->mimeData()->data(BatchJobRowView::rowMimeType()), destination);
    }

private:
    static void acceptRow(QDragMoveEvent* event) {
        if (event->mimeData()->hasFormat(BatchJobRowView::rowMimeType())) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

    std::function<void(const QByteArray&, std::size_t)> onMove_;
};

// The empty queue's picture and hint. The wrapped hint would make the panel ask for its full height
// for its width, which a column layout grants even when that pushes the panel over the setup area;
// this holder asks for nothing and takes the room the panel has.
class EmptyQueueState final : public QWidget {
public:
    using QWidget::QWidget;
    // By default a widget passes on its layout's answer, which is true here because of the wrapped
    // hint. Returning false makes the outer column use the plain size hint instead, which the
    // Ignored policy set in buildEmptyState() then discounts.
    bool hasHeightForWidth() const override { return false; }
};

} // namespace

// The empty state and the list both go into the column with stretch 1. syncRows() shows one and
// hides the other, so whichever is visible gets the height the header leaves.
QueueSection::QueueSection(AppModel& model, QWidget* parent, CameraPreviewOpener* previewOpener)
    : QWidget(parent), model_(model), previewOpener_(previewOpener) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    emptyState_ = buildEmptyState();
    column->addWidget(emptyState_, 1);

    list_ = new QScrollArea(this);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    auto* rowsHolder = new QueueRowsArea(
        [this](const QByteArray& jobID, std::size_t destination) { moveRow(jobID, destination); }, list_);
    rowsHolder->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rowsHolder);
    rowsLayout_->setContentsMargins(8, 0, 8, 0);
    rowsLayout_->setSpacing(8);
    // This stretch must stay the last item: it keeps a short list at the top. Rows are inserted by
    // job index, so with three jobs they hold 0 to 2 and the stretch sits at 3.
    rowsLayout_->addStretch(1);
    rowsHolder->setObjectName(QStringLiteral("queueRows"));
    // The name selector confines the rule to this widget, so the rows inside do not inherit a
    // transparent background from it.
    rowsHolder->setStyleSheet(QStringLiteral("#queueRows { background: transparent; }"));
    list_->setWidget(rowsHolder);
    // The rows lie on the panel itself.
    list_->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns autoFillBackground on for the widget it takes, so it has to
    // be switched off again after that call.
    rowsHolder->setAutoFillBackground(false);
    column->addWidget(list_, 1);
    // Last, because refresh() reaches into the header, the drawer, the empty state and the list,
    // all of which must exist by now.
    refresh();
}

// Creates the labels empty and the buttons without a state; the refresh() at the end of the
// constructor fills them in.
QWidget* QueueSection::buildHeader() {
    auto* header = new QWidget(this);
    headerLayout_ = new QVBoxLayout(header);
    headerLayout_->setContentsMargins(0, 0, 0, 0);
    headerLayout_->setSpacing(10);

    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(12);
    auto* title = makePlainLabel(QStringLiteral("Batch Queue"), header);
    title->setFont(textFont(TextStyle::headline));
    setTextColor(title, color(NamedColor::primary));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    firstRow_->addWidget(title);
    buildWarningsButton(header);
    firstRow_->addWidget(warningsButton_);
    timeLeft_ = makePlainLabel({}, header);
    timeLeft_->setFont(textFont(TextStyle::caption, std::nullopt, FontDesign::monospacedDigits));
    setTextColor(timeLeft_, color(NamedColor::secondary));
    firstRow_->addWidget(timeLeft_);
    firstRow_->addStretch(1);
    firstRow_->addSpacing(8);
    checksum_ = makePlainLabel({}, header);
    checksum_->setFont(textFont(TextStyle::caption));
    setTextColor(checksum_, color(NamedColor::secondary));
    setPlainToolTip(
        checksum_,
        QStringLiteral("Default for new jobs. Expand a task to change its own verification setting."));
    firstRow_->addWidget(checksum_);
    headerLayout_->addLayout(firstRow_);

    // The batch controls share one holder so that applyHeaderForm() can move them between the two
    // layouts as a unit. The Maximum policy keeps the holder from growing wider than its contents.
    actionsBar_ = new QWidget(header);
    actionsBar_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* actions = new QHBoxLayout(actionsBar_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    startButton_ = batchButton(QStringLiteral("Start Batch Copy"), ButtonLook::prominent, actionsBar_);
    copyAllButton_ =
        batchButton(QStringLiteral("Copy All At Once"), ButtonLook::prominentOrange, actionsBar_);
    clearButton_ = batchButton(QStringLiteral("Clear Successful"), ButtonLook::standard, actionsBar_);
    setPlainToolTip(clearButton_,
                    QStringLiteral("Remove successful tasks from the queue. Failed, waiting, stopped, "
                                   "and source-change review tasks are kept; copied files stay on disk."));
    pauseButton_ = batchButton(QStringLiteral("Pause"), ButtonLook::bordered, actionsBar_);
    resumeButton_ = batchButton(QStringLiteral("Resume"), ButtonLook::bordered, actionsBar_);
    stopButton_ = batchButton(QStringLiteral("Stop"), ButtonLook::bordered, actionsBar_);
    queuedCounter_ = makePlainLabel({}, actionsBar_);
    queuedCounter_->setFont(textFont(TextStyle::caption));
    setTextColor(queuedCounter_, color(NamedColor::secondary));
    waitingCounter_ = makePlainLabel({}, actionsBar_);
    waitingCounter_->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    setTextColor(waitingCounter_, color(NamedColor::orange));
    for (QWidget* control :
         std::initializer_list<QWidget*>{startButton_, copyAllButton_, clearButton_, pauseButton_,
                                         resumeButton_, stopButton_, queuedCounter_, waitingCounter_}) {
        actions->addWidget(control);
    }
    // The handlers only tell the model. No button is switched here; the outcome shows when
    // refresh() next reads the model.
    connect(startButton_, &QPushButton::clicked, this, [this] { model_.startBatch(); });
    connect(copyAllButton_, &QPushButton::clicked, this, [this] { model_.startBatchParallel(); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { model_.clearSuccessfulJobs(); });
    connect(pauseButton_, &QPushButton::clicked, this, [this] { model_.pauseBatch(); });
    connect(resumeButton_, &QPushButton::clicked, this, [this] { model_.resumeBatch(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { model_.stopBatch(); });
    // Starts on its own row, which must agree with the initial value of twoRows_, true.
    headerLayout_->addWidget(actionsBar_, 0, Qt::AlignLeft);
    return header;
}

void QueueSection::buildWarningsButton(QWidget* header) {
    warningsButton_ = new QPushButton(header);
    applyButtonLook(warningsButton_, ButtonLook::bordered, ControlSize::small);
    // setStyleSheet() replaces the whole sheet, so the orange rules are appended to what is
    // already there to keep the look applied above.
    warningsButton_->setStyleSheet(warningsButton_->styleSheet() +
                                   QStringLiteral("QPushButton { color: rgb(255,159,10); font-weight: bold;"
                                                  " font-size: 11px; background: rgba(255,159,10,0.16); }"));
    warningsButton_->setIcon(symbolIcon(QStringLiteral("exclamationmark.triangle.fill"),
                                        color(NamedColor::orange), QSize(12, 12)));
    setPlainToolTip(warningsButton_, QStringLiteral("Show all current warnings"));
    warningsButton_->hide();
    warningsDrawer_ = new WarningsDrawer(this);
    connect(warningsButton_, &QPushButton::clicked, this,
            [this] { setWarningsDrawerPresented(!warningsDrawer_->isVisible()); });
}

// Runs from refresh() and, through pendingWarnings_, after a job reports a change. An open drawer
// is updated in place; a closed one is left as it is, since setWarningsDrawerPresented() hands it
// the stored list when it opens.
void QueueSection::refreshWarnings() {
    warnings_ = globalWarnings(model_);
    warningsButton_->setVisible(!warnings_.empty());
    warningsButton_->setText(displayText(warningsButtonText(warnings_.size())));
    warningsButton_->setAccessibleName(QStringLiteral("Show ") +
                                       displayText(warningsDrawerTitle(warnings_.size())));
    // With the last warning gone the button is hidden as well, so a drawer left open would be
    // empty and have nothing to hang from.
    if (warnings_.empty()) {
        warningsDrawer_->hide();
    } else if (warningsDrawer_->isVisible()) {
        warningsDrawer_->setWarnings(warnings_);
    }
}

void QueueSection::setWarningsDrawerPresented(bool presented) {
    if (!presented) {
        warningsDrawer_->hide();
        return;
    }
    // isHidden() tells whether the button itself was hidden, which here means there are no
    // warnings. isVisible() would also be false while the window is not yet on screen.
    if (warningsButton_->isHidden()) {
        return;
    }
    // The cards go in first because popUpBelow() places the drawer by its full height.
    warningsDrawer_->setWarnings(warnings_);
    warningsDrawer_->popUpBelow(warningsButton_);
}

bool QueueSection::isWarningsDrawerPresented() const {
    return warningsDrawer_->isVisible();
}

// Stretches above and below keep the picture and texts in the middle while there is room. When
// there is not, the picture shrinks, and the Ignored height policy lets the column squeeze the
// holder further.
QWidget* QueueSection::buildEmptyState() {
    auto* empty = new EmptyQueueState(this);
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addStretch(1);
    auto* picture = new ScalableBundleIllustration(QStringLiteral("listqueue"), 150,
                                                   QStringLiteral("list.bullet.rectangle"), empty);
    picture->setOpacity(0.46);
    picture->setMaximumWidth(420);
    // The panel is only as tall as the window leaves it; the picture gives way first.
    picture->setShrinksToFit(true);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* title = makePlainLabel(QStringLiteral("No jobs queued"), empty);
    title->setFont(textFont(TextStyle::headline));
    setTextColor(title, color(NamedColor::primary));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* hint =
        makePlainLabel(QStringLiteral("Pick a source and destination, then add a folder label (for example "
                                      "CAM1) to create a batch job."),
                       empty);
    hint->setFont(textFont(TextStyle::body));
    setTextColor(hint, color(NamedColor::secondary));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
    // Never taller than the panel's room: on a very short window the texts are cut at the panel's edge
    // rather than pushing the panel over the setup area.
    empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    return empty;
}

void QueueSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyHeaderForm();
}

// The form depends on the width and on whether a batch runs, so both resizeEvent() and refresh()
// come through here.
void QueueSection::applyHeaderForm() {
    const bool twoRows = queueHeaderUsesTwoRows(width(), model_.isBatchRunning());
    // Comparing the flag alone is not enough: the bar must also sit in the layout that the form
    // calls for. indexOf() looks at a layout's own items and not inside nested ones, so a bar in
    // firstRow_ is not found through headerLayout_. Returning early spares a relayout on each
    // resize step.
    if (twoRows == twoRows_ && actionsBar_->parentWidget() != nullptr &&
        (twoRows ? headerLayout_->indexOf(actionsBar_) >= 0 : firstRow_->indexOf(actionsBar_) >= 0)) {
        return;
    }
    twoRows_ = twoRows;
    // Removing a widget from a layout that does not hold it does nothing, so there is no need to
    // know where the bar was.
    headerLayout_->removeWidget(actionsBar_);
    firstRow_->removeWidget(actionsBar_);
    if (twoRows_) {
        headerLayout_->addWidget(actionsBar_, 0, Qt::AlignLeft);
    } else {
        firstRow_->addWidget(actionsBar_);
    }
}

// Reads everything afresh from the model, so it can be called after any change and repeated
// without harm.
void QueueSection::refresh() {
    // Declared first so that it lives until the end of the function and spans the hiding and
    // disabling below, including rows removed by syncRows().
    const FocusKeeper keeper(this, [this](QWidget* lost) { return focusFallback(lost); });
    std::vector<QueueJobFacts> facts;
    facts.reserve(model_.jobs().size());
    for (const BatchJob* job : model_.jobs()) {
        facts.push_back({job->status(), !job->sourceChanges().empty()});
    }
    // The result is stored because actions() hands it out; the widgets below are set from this
    // same copy.
    actions_ = batchActions(
        facts, {model_.isBatchRunning(), model_.isBatchPaused(), !model_.ejectingSourceVolumes().empty()});
    // The button coming into view first, so that the one leaving has a place to hand focus to.
    if (actions_.showsResume) {
        resumeButton_->show();
    }
    if (actions_.showsPause) {
        pauseButton_->show();
    }
    // Hiding happens only here, after both shows. Going from paused to running, Pause is already
    // visible when this line hides Resume, so focusFallback() can offer it.
    resumeButton_->setVisible(actions_.showsResume);
    pauseButton_->setVisible(actions_.showsPause);
    startButton_->setEnabled(actions_.startBatchEnabled);
    copyAllButton_->setEnabled(actions_.copyAllAtOnceEnabled);
    clearButton_->setEnabled(actions_.clearSuccessfulEnabled);
    stopButton_->setVisible(actions_.showsStop);
    queuedCounter_->setText(QStringLiteral("Queued: %1").arg(actions_.queuedCount));
    waitingCounter_->setVisible(actions_.showsWaiting);
    waitingCounter_->setText(QStringLiteral("Waiting: %1").arg(actions_.waitingCount));

    const auto timeLeft =
        aggregateTimeLeftSummary(model_.isBatchRunning(), model_.allTasksEstimatedTimeRemaining(),
                                 model_.hasUnknownTaskTimeRemaining());
    // No value means there is no estimate to show: the label is hidden and its text cleared too.
    timeLeft_->setVisible(timeLeft.has_value());
    timeLeft_->setText(timeLeft ? displayText(*timeLeft) : QString());
    checksum_->setText(displayText(checksumSummaryText(model_.checksumModeSelection())));
    refreshWarnings();
    applyHeaderForm();
    syncRows();
}

// Matches the rows to the job list in two passes: first drop the rows whose job is gone, then walk
// the jobs in order, creating or refreshing a row and putting it at its index.
void QueueSection::syncRows() {
    const std::vector<BatchJob*>& jobs = model_.jobs();
    // Rows of jobs that left the list go; the others keep their view state across reordering.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(jobs.begin(), jobs.end(), it->first) == jobs.end()) {
            // Deletion waits for the event loop, in case the row is still handling an event. Until
            // then it remains a child of the rows area, so it is taken out of the layout and
            // hidden at once.
            it->second->deleteLater();
            rowsLayout_->removeWidget(it->second);
            it->second->hide();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        BatchJob* job = jobs[index];
        auto found = rows_.find(job);
        BatchJobRowView* row = nullptr;
        if (found == rows_.end()) {
            // A new row is built from the current job and needs no refresh(); only rows kept from
            // before get one below.
            row = new BatchJobRowView(model_, *job, list_->widget(), previewOpener_);
            rows_.emplace(job, row);
            // A job's own changes (its status, its source changes) change the warnings too.
            connect(job, &BatchJob::changed, this, [this] { pendingWarnings_.schedule(); });
            // The handler keeps the job and not its index, which a reorder would make stale. The
            // pointer is only compared with the current list, never followed, so a job that has
            // already left is simply not found.
            connect(row, &BatchJobRowView::deleteRequested, this, [this, job] {
                const auto& current = model_.jobs();
                const auto position = std::find(current.begin(), current.end(), job);
                if (position != current.end()) {
                    const std::set<std::size_t> positions{
                        static_cast<std::size_t>(position - current.begin())};
                    // Queued so that the row's own signal has returned before the model drops the
                    // job.
                    QMetaObject::invokeMethod(
                        this, [this, positions] { model_.removeJobs(positions); }, Qt::QueuedConnection);
                }
            });
        } else {
            row = found->second;
            row->refresh();
        }
        // indexOf() gives -1 for a new row, so it is inserted the same way as a moved one. If A,
        // B, C becomes C, A, B, then C goes from 2 to 0, and A and B are already at 1 and 2 when
        // their turn comes, so one move is enough.
        if (rowsLayout_->indexOf(row) != static_cast<int>(index)) {
            rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(static_cast<int>(index), row);
        }
        row->show();
    }
    const bool empty = jobs.empty();
    emptyState_->setVisible(empty);
    list_->setVisible(!empty);
}

// Finds the dragged job by its ID, since the drag carries no position. The destination passes
// through as the gap index counted by the rows area.
void QueueSection::moveRow(const QByteArray& jobID, std::size_t destination) {
    const auto id = platform::Uuid::fromString(jobID.toStdString());
    const auto& jobs = model_.jobs();
    // Text that is no UUID leaves id empty, which matches no job. That case and an ID no longer in
    // the list both end in the return below, with nothing moved.
    const auto found =
        std::find_if(jobs.begin(), jobs.end(), [&](const BatchJob* job) { return id && job->id() == *id; });
    if (found == jobs.end()) {
        return;
    }
    const std::set<std::size_t> positions{static_cast<std::size_t>(found - jobs.begin())};
    // After the drop has ended: the list is rebuilt from the model.
    QMetaObject::invokeMethod(
        this, [this, positions, destination] { model_.moveJobs(positions, destination); },
        Qt::QueuedConnection);
}

// Tries the closest place first: the control's own row, then the Pause and Resume pair, then the
// batch buttons, then the first row. The order of these checks is the rule itself.
QWidget* QueueSection::focusFallback(QWidget* lost) const {
    if (lost == nullptr) {
        return nullptr;
    }
    // Goes through rows() for the order on screen; rows_ is sorted by job pointer, so its first
    // entry may be anywhere in the list.
    const auto firstRowThatHolds = [this]() -> QWidget* {
        for (BatchJobRowView* row : rows()) {
            if (FocusKeeper::canHoldFocus(row)) {
                return row;
            }
        }
        return nullptr;
    };
    // A row's control hands focus to its row; a row that went hands it to the first one left.
    if (list_->widget()->isAncestorOf(lost)) {
        // Map order does no harm here, as at most one row can contain the lost widget.
        for (const auto& [job, row] : rows_) {
            if ((row == lost || row->isAncestorOf(lost)) && FocusKeeper::canHoldFocus(row)) {
                return row;
            }
        }
        return firstRowThatHolds();
    }
    if (lost == pauseButton_ && FocusKeeper::canHoldFocus(resumeButton_)) {
        return resumeButton_;
    }
    if (lost == resumeButton_ && FocusKeeper::canHoldFocus(pauseButton_)) {
        return pauseButton_;
    }
    // Widgets outside the panel are not its concern. isAncestorOf() stops at window borders, so
    // focus in the warnings drawer, a window of its own, is not redirected either.
    if (!isAncestorOf(lost)) {
        return nullptr;
    }
    // Clear Successful asks no question and Stop ends the run: focus left there would let the next key
    // remove or stop work, so neither is ever a fallback.
    for (QWidget* candidate :
         std::initializer_list<QWidget*>{startButton_, copyAllButton_, pauseButton_, resumeButton_}) {
        if (FocusKeeper::canHoldFocus(candidate)) {
            return candidate;
        }
    }
    return firstRowThatHolds();
}

QWidget* QueueSection::rowsArea() const {
    return list_->widget();
}

// isHidden() reflects what syncRows() set, so the answer is right even before the window is shown.
bool QueueSection::showsEmptyState() const {
    return !emptyState_->isHidden();
}

QString QueueSection::queuedCounterText() const {
    return queuedCounter_->text();
}

// The label keeps its text while hidden, so the hidden case is reported as empty here to match
// what is on screen.
QString QueueSection::waitingCounterText() const {
    return waitingCounter_->isHidden() ? QString() : waitingCounter_->text();
}

QString QueueSection::timeLeftText() const {
    return timeLeft_->isHidden() ? QString() : timeLeft_->text();
}

QString QueueSection::checksumText() const {
    return checksum_->text();
}

// Follows the model's order and skips jobs without a row. After the model has changed and before
// the next refresh() the result can therefore be shorter than the job list.
std::vector<BatchJobRowView*> QueueSection::rows() const {
    std::vector<BatchJobRowView*> result;
    for (const BatchJob* job : model_.jobs()) {
        // The map is keyed by non-const pointers; the cast serves the lookup and nothing is
        // changed through it.
        const auto found = rows_.find(const_cast<BatchJob*>(job));
        if (found != rows_.end()) {
            result.push_back(found->second);
        }
    }
    return result;
}

} // namespace brimvale
