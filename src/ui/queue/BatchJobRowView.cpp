/*
 * Builds one queue card and keeps it in step with its job and the model. The constructor creates
 * the child widgets once; from then on refresh() reads the job and the model and pushes texts,
 * colours and visibility into them, whether a job signal, a toggle or an outside caller asked for
 * it. Button clicks go the other way, into the model. The job is watched and not owned, so
 * handlers first check that it still exists. Press, move and release share pressed_ to tell a
 * click that toggles the card from a drag that carries the job's id.
 */
#include "ui/queue/BatchJobRowView.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "platform/PathText.h"
#include "ui/CameraPreviewOpener.h"
#include "ui/behaviour/FocusKeeper.h"
#include "ui/look/ButtonLook.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/DetailLabels.h"
#include "ui/look/FocusRing.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/ProfessionalProgressBar.h"
#include "ui/look/ProgressTexts.h"
#include "ui/look/RevealFrame.h"
#include "ui/look/RoundIconButton.h"
#include "ui/look/StatusBadge.h"
#include "ui/look/StatusVisuals.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/queue/JobCompletedActions.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/queue/JobExpandedDetails.h"
#include "ui/queue/JobStatusLine.h"
#include "ui/queue/JobTimelineSteps.h"
#include "ui/queue/JobTimelineView.h"
#include "ui/queue/SourceJobThumbnail.h"
#include "ui/text/ElidedLabel.h"
#include "ui/text/PlainText.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale {

BatchJobRowView::BatchJobRowView(AppModel& model, BatchJob& job, QWidget* parent,
                                 CameraPreviewOpener* previewOpener)
    : QWidget(parent), model_(model), previewOpener_(previewOpener), job_(&job) {
    // The card takes focus by click but is no Tab stop; once focused it receives the Delete key.
    setFocusPolicy(Qt::ClickFocus);
    // The fixed vertical policy ties the height to the size hint, so a list with spare room does
    // not stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(10, 10, 10, 10);
    card->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(buildThumbnail());

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    title_ = new ElidedLabel(this);
    title_->setFont(textFont(TextStyle::headline));
    setTextColor(title_, color(NamedColor::primary));
    titleLine->addWidget(title_);
    cameraLabel_ = makeDetailLabel(textFont(TextStyle::caption2, QFont::DemiBold),
                                   color(NamedColor::secondary), this, LabelUse::plain, TextFit::name);
    titleLine->addWidget(cameraLabel_);
    titleLine->addStretch(1);
    titleBlock->addLayout(titleLine);
    destinations_ = new ElidedLabel(this);
    destinations_->setFont(textFont(TextStyle::caption, std::nullopt, FontDesign::monospaced));
    setTextColor(destinations_, color(NamedColor::secondary));
    titleBlock->addWidget(destinations_);

    statusLine_ = new JobStatusLine(this);
    titleBlock->addWidget(statusLine_);
    header->addLayout(titleBlock, 1);
    header->addSpacing(10);

    percent_ = makeDetailLabel(textFont(TextStyle::callout, QFont::DemiBold, FontDesign::monospacedDigits),
                               color(NamedColor::primary), this);
    // A fixed width keeps the neighbours in place as the text grows from one digit to three.
    percent_->setFixedWidth(44);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(percent_);
    badge_ = new StatusBadge(this);
    header->addWidget(badge_);
    completedActions_ = new JobCompletedActions(model_, job, this);
    header->addWidget(completedActions_);

    resumeButton_ = new QPushButton(QStringLiteral("Resume Copy"), this);
    applyButtonLook(resumeButton_, ButtonLook::bordered, ControlSize::small);
    setPlainToolTip(
        resumeButton_,
        QStringLiteral(
            "Reconnect the original drives, then resume. Drive identity is checked before restarting."));
    // This handler and the ones below look at job_ when the click arrives, not when they are
    // connected, because the pointer turns null once the job is destroyed.
    connect(resumeButton_, &QPushButton::clicked, this, [this] {
        if (job_ != nullptr) {
            const platform::Uuid id = job_->id();
            model_.resumeWaitingJob(id);
        }
    });
    header->addWidget(resumeButton_);
    retryButton_ = new QPushButton(QStringLiteral("Retry"), this);
    applyButtonLook(retryButton_, ButtonLook::bordered, ControlSize::small);
    connect(retryButton_, &QPushButton::clicked, this, [this] {
        if (job_ != nullptr) {
            model_.retryJob(job_->id());
        }
    });
    header->addWidget(retryButton_);
    ejectButton_ =
        new RoundIconButton(QStringLiteral("eject.fill"), color(NamedColor::primary), 28, 13, this);
    connect(ejectButton_, &QAbstractButton::clicked, this, [this] {
        if (job_ != nullptr) {
            model_.ejectSourceMedia(job_->id(), true);
        }
    });
    header->addWidget(ejectButton_);
    ejectedMark_ =
        new SymbolLabel(QStringLiteral("eject.circle.fill"), color(NamedColor::secondary), 16, this);
    // The symbol stays 16 wide inside a 28 square, the same 28 that is passed to the eject button
    // whose place it takes.
    ejectedMark_->setFixedSize(28, 28);
    ejectedMark_->setAccessibleName(QStringLiteral("Source media ejected"));
    setPlainToolTip(ejectedMark_, QStringLiteral("Source media ejected. Safe to remove."));
    header->addWidget(ejectedMark_);
    removeButton_ = new RoundIconButton(QStringLiteral("trash"), color(NamedColor::primary), 28, 13, this);
    setPlainToolTip(removeButton_, QStringLiteral("Remove task from queue. Copied files are kept."));
    connect(removeButton_, &QAbstractButton::clicked, this, [this] {
        if (job_ != nullptr) {
            // The queued call runs from the event loop after the click handler has returned. It
            // captures only the model and a copy of the id, so it still works if the row or the
            // job is gone by then.
            const platform::Uuid id = job_->id();
            // The row may go away inside the call.
            QMetaObject::invokeMethod(
                &model_, [model = &model_, id] { model->removeJob(id); }, Qt::QueuedConnection);
        }
    });
    header->addWidget(removeButton_);
    // The chevron: the card's click toggles too, the button lets the keyboard do it.
    expandButton_ = new CapsuleButton({}, textFont(TextStyle::caption, QFont::Bold), 0, 0, this);
    expandButton_->setColors(color(NamedColor::secondary), Qt::transparent);
    // Goes through setExpanded like a click on the card, so both ways share one flag and one
    // redraw.
    connect(expandButton_, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded_); });
    header->addWidget(expandButton_);
    card->addLayout(header);

    progressBar_ = new ProfessionalProgressBar(this);
    card->addWidget(progressBar_);
    // The card's own spacing between the two, so the row opens to the height it would have without
    // the frame around them.
    auto* expanded = new QWidget(this);
    auto* expandedColumn = new QVBoxLayout(expanded);
    expandedColumn->setContentsMargins(0, 0, 0, 0);
    expandedColumn->setSpacing(card->spacing());
    timeline_ = new JobTimelineView(expanded);
    expandedColumn->addWidget(timeline_);
    details_ = new JobExpandedDetails(model_, job, expanded);
    expandedColumn->addWidget(details_);
    expansion_ = new RevealFrame(expanded, motion::rowSpring, RevealFrame::Sizing::grows, this);
    // Matches the initial isExpanded_ of false, so a new card starts closed.
    expansion_->setShown(false);
    card->addWidget(expansion_);

    // Job signals only schedule a refresh, so a burst of progress changes need not redraw the row
    // once per signal. With the row as context, the connection ends when the row is destroyed.
    connect(&job, &BatchJob::changed, this, [this] { pendingRefresh_.schedule(); });
    // Must stay last: refresh() uses the child widgets without null checks, so they all have to
    // exist. Calling it directly fills the row before the constructor returns.
    refresh();
}

// Called once, while the header is being laid out. The thumbnail widget supplies the buttons, and
// the row decides what their clicks do.
QWidget* BatchJobRowView::buildThumbnail() {
    thumbnail_ = new SourceJobThumbnail(this);
    connect(thumbnail_->previewButton(), &QAbstractButton::clicked, this, [this] {
        if (job_ == nullptr) {
            return;
        }
        // The source is set before the window is asked to open, so the preview already has its
        // subject; without an opener this is the only effect.
        model_.setCameraPreviewSourceURL(job_->sourceURL());
        if (previewOpener_ != nullptr) {
            previewOpener_->showCameraPreview();
        }
    });
    connect(thumbnail_->revealSourceButton(), &QAbstractButton::clicked, this, [this] {
        if (job_ != nullptr) {
            model_.revealSource(*job_);
        }
    });
    connect(thumbnail_->inspectButton(), &QAbstractButton::clicked, this, [this] {
        if (job_ != nullptr) {
            model_.inspectCopy(*job_);
        }
    });
    return thumbnail_;
}

RoundIconButton* BatchJobRowView::openReportButton() const {
    return completedActions_->openReportButton();
}

RoundIconButton* BatchJobRowView::revealCopyButton() const {
    return completedActions_->revealCopyButton();
}

QMenu* BatchJobRowView::makeReportMenu() {
    return completedActions_->makeReportMenu();
}

QMenu* BatchJobRowView::makeRevealMenu() {
    return completedActions_->makeRevealMenu();
}

QPixmap BatchJobRowView::thumbnailShown() const {
    return thumbnail_->picture();
}

// Asking for the current state does nothing. Otherwise only the flag changes here, and refresh()
// turns it into the chevron, the border and the opened or closed frame.
void BatchJobRowView::setExpanded(bool expanded) {
    if (expanded == isExpanded_) {
        return;
    }
    isExpanded_ = expanded;
    refresh();
}

// May be called at any time and as often as needed. Once the job is destroyed it returns at once
// and leaves the last contents on screen.
void BatchJobRowView::refresh() {
    if (job_ == nullptr) {
        return;
    }
    // A control that leaves (Retry, Run Another Pass) hands focus to the row, never to its neighbour.
    const FocusKeeper keeper(this, [this](QWidget*) { return this; });
    const BatchJob& job = *job_;
    const BatchJobStatus status = job.status();
    // Decides from the status and an ejectable source which header parts belong to the row; the
    // status line, the buttons and the completed actions below all follow this one answer.
    const JobRowHeaderItems items = jobRowHeaderItems(status, job.sourceIsEjectable());

    thumbnail_->setThumbnail(job.sourceThumbnail());

    title_->setFullText(displayText(job.folderName()));
    // Without a camera label only the visibility changes; the old text stays in the hidden widget
    // until a new label replaces it.
    cameraLabel_->setVisible(job.sourceCameraLabel().has_value());
    if (const auto& label = job.sourceCameraLabel()) {
        cameraLabel_->setText(displayText(*label));
    }
    destinations_->setFullText(
        displayText(destinationSummaryText(job.destinationRootURL(), job.backupDestinationRootURL())));
    setPlainToolTip(destinations_, displayLines(fullDestinationHelpText(job.destinationRootURL(),
                                                                        job.backupDestinationRootURL())));

    statusLine_->refresh(job, items, model_.isBatchPaused());
    // For a finished job a single recorded change is enough to turn the badge to "Review".
    const bool hasChanges = !job.sourceChanges().empty();

    // Percent, badge and buttons.
    percent_->setText(displayText(brimvale::percentText(job.progress())));
    setTextColor(percent_, color(percentColor(status)));
    badge_->setState(status, job.verificationCompleted(), hasChanges);
    setPlainToolTip(badge_,
                    displayText(statusBadgeHelpText(status, job.verificationCompleted(), job.detailText())));
    resumeButton_->setVisible(items.resumeCopyButton);
    retryButton_->setVisible(items.retryButton);
    removeButton_->setVisible(items.removeButton);
    removeButton_->setAccessibleName(displayText(removeAccessibilityText(displayedName(job.folderName()))));

    completedActions_->refresh(items.completedJobActions);
    // The mark and the button share one slot: both need items.ejectButton, and
    // sourceMediaEjected() picks which of them shows, so they are never visible together.
    ejectedMark_->setVisible(items.ejectButton && job.sourceMediaEjected());
    ejectButton_->setVisible(items.ejectButton && !job.sourceMediaEjected());
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false while
    // the row is not yet on screen, and the refresh from the constructor would then skip this
    // block.
    if (!ejectButton_->isHidden()) {
        const auto reason = model_.sourceEjectUnavailableReason(job);
        // A reason means ejecting is not possible now: the button stays in place but disabled, and
        // its tooltip is built from that reason.
        ejectButton_->setEnabled(!reason);
        // Busy needs a known source volume that is in the model's set of volumes being ejected, so
        // a job without a volume URL is never busy.
        ejectButton_->setBusy(job.sourceVolumeURL() &&
                              model_.ejectingSourceVolumes().contains(*job.sourceVolumeURL()));
        setPlainToolTip(ejectButton_, displayText(ejectHelpText(reason, job.sourceVolumeURL())));
        ejectButton_->setAccessibleName(QStringLiteral("Eject source media for ") +
                                        displayText(job.folderName()));
    }

    // A row that takes focus is announced by its title and status.
    const QString spoken = title_->fullText() + QStringLiteral(", ") + badgeWord();
    // The name is composed from the title and badge set above, for example "Day 1, Copying", so
    // this has to follow both. Setting it only on a difference spares assistive tools a change
    // notice on each progress step.
    if (accessibleName() != spoken) {
        setAccessibleName(spoken);
    }
    // Read back from the status line after its own refresh, so the spoken description equals the
    // visible text.
    const QString statusLine = statusLineText();
    if (accessibleDescription() != statusLine) {
        setAccessibleDescription(statusLine);
    }

    expandButton_->setSymbol(isExpanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                             QSize(18, 18));
    expandButton_->setAccessibleName(
        (isExpanded_ ? QStringLiteral("Hide details for ") : QStringLiteral("Show details for ")) +
        displayText(job.folderName()));

    progressBar_->setState(job.progress(), status, model_.isBatchPaused());
    // Closing: the details leave as they were drawn, and are hidden at once.
    if (!isExpanded_) {
        expansion_->setShown(false);
    }
    if (isExpanded_) {
        // Steps and details are filled before the frame is shown, so it opens on current contents.
        // A collapsed row skips this work, and its timeline and details may be out of date until
        // it is opened again.
        timeline_->setSteps(timelineSteps({status, job.progress(), job.primaryCopyProgress().phase,
                                           job.verificationCompleted(), job.checksumMode(),
                                           job.textReportEnabled(), job.pdfReportEnabled()}));
        details_->refresh();
        expansion_->setShown(true);
    }
    // The border colour depends on isExpanded_, which no child widget draws, so the card itself
    // needs a repaint.
    update();
}

// This and the text getters below read the widgets, not the job, so after a job change they return
// the earlier text until refresh() has run.
QString BatchJobRowView::folderNameText() const {
    return title_->fullText();
}

// Inside this class the name hides the free percentText, which is why refresh() calls that one as
// brimvale::percentText.
QString BatchJobRowView::percentText() const {
    return percent_->text();
}

QString BatchJobRowView::badgeWord() const {
    return displayText(badge_->style().word);
}

QString BatchJobRowView::statusLineText() const {
    return statusLine_->text();
}

QString BatchJobRowView::destinationSummary() const {
    return destinations_->fullText();
}

// Rebuilds the item set from the widgets' own hidden flags, so it also works before the row is on
// screen. Two entries cover pairs: either completed action counts, and the ejected mark counts as
// the eject button.
JobRowHeaderItems BatchJobRowView::visibleHeaderItems() const {
    JobRowHeaderItems items;
    items.resumeCopyButton = !resumeButton_->isHidden();
    items.retryButton = !retryButton_->isHidden();
    items.removeButton = !removeButton_->isHidden();
    items.reconnectLabel = statusLine_->showsReconnectLabel();
    items.flowIndicatorAndSpeed = statusLine_->showsFlowIndicator();
    items.completedJobActions = !openReportButton()->isHidden() || !revealCopyButton()->isHidden();
    items.ejectButton = !ejectButton_->isHidden() || !ejectedMark_->isHidden();
    return items;
}

void BatchJobRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Insetting by half a pixel centres the one-pixel border on whole pixels, which keeps its
    // straight edges sharp and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, color(NamedColor::white, 0.04));
    painter.setPen(QPen(isExpanded_ ? color(NamedColor::accent, 0.35) : color(NamedColor::white, 0.1), 1));
    painter.drawPath(path);
    if (hasFocus()) {
        QPainterPath ring;
        // One pixel further in than the border with a radius one smaller, 11 against 12, so the
        // ring's corners run parallel to the card's.
        ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
        drawFocusRing(painter, ring);
    }
}

QString BatchJobRowView::rowMimeType() {
    return QStringLiteral("application/x-brimvale-queue-row");
}

// Pressing any other button clears pressed_, so a secondary click neither toggles the card nor
// starts a drag.
void BatchJobRowView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPosition_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void BatchJobRowView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes: with a threshold of 10, a move of 6 across and 4 down
    // is already a drag, while 5 and 4 is still a click.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) || job_ == nullptr ||
        (event->position().toPoint() - pressPosition_).manhattanLength() <
            QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // A drag, not a click: the card stays as it is.
    pressed_ = false;
    auto* data = new QMimeData;
    // The job's id travels as text, not as a pointer, so the payload stays valid even if the job
    // is destroyed during the drag.
    data->setData(rowMimeType(), QByteArray::fromStdString(job_->id().toString()));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The picture is the row as drawn, shrunk in proportion: a 900 wide row gives 420, while a 300
    // wide row keeps its size.
    drag->setPixmap(grab().scaledToWidth(std::min(width(), 420), Qt::SmoothTransformation));
    // Runs its own event loop until the drop, so the job and the queue may change meanwhile;
    // nothing after it relies on them.
    drag->exec(Qt::MoveAction);
}

void BatchJobRowView::mouseReleaseEvent(QMouseEvent* event) {
    // The release must end inside the card, so sliding off before letting go cancels the click.
    // After a drag pressed_ is already false, and the card does not toggle.
    if (pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setExpanded(!isExpanded_);
    }
    pressed_ = false;
    // Accepted without calling the base class, which would ignore the event and let it pass on to
    // the parent widget.
    event->accept();
}

void BatchJobRowView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // Only reports the wish; whoever is connected decides whether and how the job is removed.
        // Other keys go to the base class, so parent widgets can still handle them.
        emit deleteRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brimvale
