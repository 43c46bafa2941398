/*
 * Shows one job of the queue as a card with a thumbnail, texts, badge, buttons and a progress bar.
 * The constructor creates the widgets once; refresh() then fills, shows and hides them from the
 * job's current state, so the layout is never rebuilt. Changes of the job schedule a refresh, and
 * a click that folds or unfolds the card calls it directly. Buttons pass the job's id to the
 * model. The text getters read the widgets back, so they tell what the last refresh left there.
 * The mouse handlers share pressed_ to tell a click from a drag.
 */
#include "ui/BatchJobRowView.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "ui/ButtonLook.h"
#include "ui/CapsuleLabel.h"
#include "ui/CopyFlowIndicator.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "ui/PlainText.h"
#include "ui/ProfessionalProgressBar.h"
#include "ui/ProgressTexts.h"
#include "ui/RoundIconButton.h"
#include "ui/StatusBadge.h"
#include "ui/StatusVisuals.h"
#include "ui/SymbolLabel.h"
#include "ui/TextStyle.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// The label starts empty; its text comes with a refresh().
QLabel* captionLabel(const QFont& textFont, const QColor& textColor, QWidget* parent) {
    auto* label = makePlainLabel({}, parent);
    label->setFont(textFont);
    setTextColor(label, textColor);
    return label;
}

// A symbol and a text side by side.
QWidget* symbolText(const QString& symbol, const QColor& tint, QLabel*& text, SymbolLabel** icon,
                    const QFont& textFont, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* symbolLabel = new SymbolLabel(symbol, tint, 11, holder);
    layout->addWidget(symbolLabel);
    text = captionLabel(textFont, tint, holder);
    layout->addWidget(text);
    if (icon != nullptr) {
        *icon = symbolLabel;
    }
    return holder;
}

} // namespace

BatchJobRowView::BatchJobRowView(AppModel& model, BatchJob& job, QWidget* parent)
    : QWidget(parent), model_(model), job_(&job) {
    // A click gives the row the keyboard focus, without which keyPressEvent() would not get the
    // Delete key. Tab passes the row by.
    setFocusPolicy(Qt::ClickFocus);
    // The height stays at the size hint, so spare room in the list does not stretch the card.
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
    cameraLabel_ =
        captionLabel(textFont(TextStyle::caption2, QFont::DemiBold), color(NamedColor::secondary), this);
    titleLine->addWidget(cameraLabel_);
    titleLine->addStretch(1);
    titleBlock->addLayout(titleLine);
    destinations_ = new ElidedLabel(this);
    destinations_->setFont(textFont(TextStyle::caption, std::nullopt, FontDesign::monospaced));
    setTextColor(destinations_, color(NamedColor::secondary));
    titleBlock->addWidget(destinations_);

    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    issueTitle_ =
        captionLabel(textFont(TextStyle::caption2, QFont::DemiBold), color(NamedColor::orange), this);
    statusLine->addWidget(issueTitle_);
    preflightBadge_ = new CapsuleLabel(textFont(TextStyle::caption2, QFont::Bold), 7, 3, this);
    statusLine->addWidget(preflightBadge_);
    reconnect_ =
        symbolText(QStringLiteral("externaldrive.badge.exclamationmark"), color(NamedColor::orange),
                   reconnectText_, &reconnectIcon_, textFont(TextStyle::caption2, QFont::DemiBold), this);
    statusLine->addWidget(reconnect_);
    sourceChanges_ =
        symbolText(QStringLiteral("exclamationmark.triangle.fill"), color(NamedColor::orange),
                   sourceChangesText_, nullptr, textFont(TextStyle::caption2, QFont::DemiBold), this);
    statusLine->addWidget(sourceChanges_);
    deliveryLine_ = captionLabel(textFont(TextStyle::caption2, std::nullopt, FontDesign::monospacedDigits),
                                 color(NamedColor::secondary), this);
    statusLine->addWidget(deliveryLine_);
    flow_ = new CopyFlowIndicator(this);
    statusLine->addWidget(flow_);
    speed_ = symbolText(QStringLiteral("speedometer"), color(NamedColor::secondary), speedText_, nullptr,
                        textFont(TextStyle::caption2, std::nullopt, FontDesign::monospacedDigits), this);
    statusLine->addWidget(speed_);
    // Hidden widgets take no room in a layout, so the visible ones close up, and this stretch
    // keeps them at the left.
    statusLine->addStretch(1);
    titleBlock->addLayout(statusLine);
    // The stretch of 1 gives the spare width to the title block; percent, badge and buttons stay
    // at the right edge.
    header->addLayout(titleBlock, 1);
    header->addSpacing(10);

    percent_ = captionLabel(textFont(TextStyle::callout, QFont::DemiBold, FontDesign::monospacedDigits),
                            color(NamedColor::primary), this);
    // A fixed width with right alignment keeps the neighbours from moving as the number grows from
    // one digit to three.
    percent_->setFixedWidth(44);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(percent_);
    badge_ = new StatusBadge(this);
    header->addWidget(badge_);

    resumeButton_ = new QPushButton(QStringLiteral("Resume Copy"), this);
    applyButtonLook(resumeButton_, ButtonLook::bordered, ControlSize::small);
    setPlainToolTip(
        resumeButton_,
        QStringLiteral(
            "Reconnect the original drives, then resume. Drive identity is checked before restarting."));
    // The job may have gone while the row still stands, so the button handlers test job_ on each
    // click.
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
    removeButton_ = new RoundIconButton(QStringLiteral("trash"), color(NamedColor::primary), 28, 13, this);
    setPlainToolTip(removeButton_, QStringLiteral("Remove task from queue. Copied files are kept."));
    connect(removeButton_, &QAbstractButton::clicked, this, [this] {
        if (job_ != nullptr) {
            // The lambda below carries its own copy of the id, because by the time the queued call
            // runs neither the row nor the job needs to exist.
            const platform::Uuid id = job_->id();
            // The row may go away inside the call.
            QMetaObject::invokeMethod(
                &model_, [model = &model_, id] { model->removeJob(id); }, Qt::QueuedConnection);
        }
    });
    header->addWidget(removeButton_);
    chevron_ = new SymbolLabel(QStringLiteral("chevron.down"), color(NamedColor::secondary), 12, this);
    chevron_->setFixedWidth(18);
    header->addWidget(chevron_);
    card->addLayout(header);

    progressBar_ = new ProfessionalProgressBar(this);
    card->addWidget(progressBar_);

    // With the row as context object, Qt drops the connection when the row is destroyed, so the
    // lambda cannot run on a dead row.
    connect(&job, &BatchJob::changed, this, [this] { pendingRefresh_.schedule(); });
    // Has to come last: refresh() writes to the widgets made above without testing them for null.
    refresh();
}

// Leaves the label without a pixmap, which makes the first refresh() put in the picture or the
// placeholder.
QWidget* BatchJobRowView::buildThumbnail() {
    thumbnail_ = new QLabel(this);
    thumbnail_->setFixedSize(70, 42);
    thumbnail_->setAlignment(Qt::AlignCenter);
    thumbnail_->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.06); border-radius: 6px;"));
    return thumbnail_;
}

// Gives the scaled picture or the placeholder symbol, whichever the label holds, not the job's
// original image.
QPixmap BatchJobRowView::thumbnailShown() const {
    return thumbnail_->pixmap();
}

// Reads the state afresh each time, so it can be repeated at will. Once the job is gone it returns
// at once and the last texts stay.
void BatchJobRowView::refresh() {
    if (job_ == nullptr) {
        return;
    }
    const BatchJob& job = *job_;
    const BatchJobStatus status = job.status();
    // One set of flags, worked out from the status and the kind of source, decides on the buttons,
    // the reconnect label and the flow and speed display.
    const JobRowHeaderItems items = jobRowHeaderItems(status, job.sourceIsEjectable());

    // The placeholder stands until a picture arrives; a later picture replaces the one shown.
    if (thumbnail_->pixmap().isNull() || job.sourceThumbnail() != shownThumbnail_) {
        // Remembered so that later refreshes with the same picture skip decoding and scaling, as
        // progress changes can bring many of them.
        shownThumbnail_ = job.sourceThumbnail();
        QPixmap picture;
        // Data that cannot be decoded leads to the placeholder, just like a missing picture.
        if (shownThumbnail_ && picture.loadFromData(*shownThumbnail_)) {
            // Expanding fills the whole box and lets the longer side run over: 1600 x 800 becomes
            // 84 x 42, and the label of 70 cuts 7 pixels off each side.
            thumbnail_->setPixmap(
                picture.scaled(70, 42, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        } else {
            // The screen's pixel ratio is passed along so that the symbol can be drawn sharp on
            // dense displays.
            thumbnail_->setPixmap(symbolPixmap(QStringLiteral("film.stack.fill"),
                                               color(NamedColor::secondary), QSize(20, 20),
                                               devicePixelRatioF()));
        }
    }

    title_->setFullText(displayText(job.folderName()));
    // Without a label the old text stays in the hidden widget, which does no harm because it is
    // set again before being shown.
    cameraLabel_->setVisible(job.sourceCameraLabel().has_value());
    if (const auto& label = job.sourceCameraLabel()) {
        cameraLabel_->setText(displayText(*label));
    }
    // The line may be cut short to fit, so the tooltip below carries the full destinations.
    destinations_->setFullText(
        displayText(destinationSummaryText(job.destinationRootURL(), job.backupDestinationRootURL())));
    setPlainToolTip(destinations_, displayText(fullDestinationHelpText(job.destinationRootURL(),
                                                                       job.backupDestinationRootURL())));

    // Status line.
    const auto& issue = job.issue();
    issueTitle_->setVisible(issue.has_value());
    // An issue outranks the preflight result: the badge is hidden, and its content is left
    // untouched until the issue is gone.
    if (issue) {
        issueTitle_->setText(displayText(issue->title));
        preflightBadge_->hide();
    } else {
        const JobPreflightBadge badge = jobPreflightBadge(job.preflightSummary(), status);
        preflightBadge_->setVisible(badge.form != JobPreflightBadge::Form::none);
        if (badge.form == JobPreflightBadge::Form::warnings) {
            preflightBadge_->setContent(QStringLiteral("exclamationmark.triangle.fill"),
                                        displayText(badge.text), color(NamedColor::orange),
                                        color(NamedColor::orange, 0.12));
        } else if (badge.form == JobPreflightBadge::Form::ready) {
            preflightBadge_->setContent(QStringLiteral("checkmark.seal.fill"), displayText(badge.text),
                                        color(NamedColor::green), color(NamedColor::green, 0.1));
        }
        setPlainToolTip(preflightBadge_, displayText(badge.helpText));
    }
    reconnect_->setVisible(items.reconnectLabel);
    if (items.reconnectLabel) {
        // Green tells that the job can be resumed, orange that it still waits; symbol and text
        // must get the same tint.
        const QColor tint = color(job.reconnectReady() ? NamedColor::green : NamedColor::orange);
        reconnectIcon_->setSymbol(QStringLiteral("externaldrive.badge.exclamationmark"), tint);
        setTextColor(reconnectText_, tint);
        reconnectText_->setText(displayText(reconnectLabelText(job.reconnectReady())));
    }
    // Source changes and the delivery line exclude each other. With both present, the changes win
    // and the delivery summary is not shown.
    const bool hasChanges = !job.sourceChanges().empty();
    sourceChanges_->setVisible(hasChanges);
    deliveryLine_->setVisible(!hasChanges && job.deliverySummary().has_value());
    if (hasChanges) {
        sourceChangesText_->setText(displayText(sourceChangesText(job.sourceChanges().size())));
    } else if (const auto& summary = job.deliverySummary()) {
        deliveryLine_->setText(displayText(deliveryLineText(*summary)));
    }
    flow_->setVisible(items.flowIndicatorAndSpeed);
    speed_->setVisible(items.flowIndicatorAndSpeed);
    if (items.flowIndicatorAndSpeed) {
        // The first flag is true while verifying and false for the other states in which the
        // indicator shows.
        flow_->setState(status == BatchJobStatus::verifying, model_.isBatchPaused());
        speedText_->setText(displayText(speedText(job.transferSpeedBytesPerSecond())));
    }

    // Percent, badge and buttons.
    percent_->setText(displayText(brimvale::percentText(job.progress())));
    setTextColor(percent_, color(percentColor(status)));
    badge_->setState(status, job.verificationCompleted(), hasChanges);
    setPlainToolTip(badge_,
                    displayText(statusBadgeHelpText(status, job.verificationCompleted(), job.detailText())));
    resumeButton_->setVisible(items.resumeCopyButton);
    retryButton_->setVisible(items.retryButton);
    removeButton_->setVisible(items.removeButton);
    // The button shows just a symbol, so its accessible name is built from the folder name for
    // screen readers.
    removeButton_->setAccessibleName(displayText(removeAccessibilityText(job.folderName())));
    chevron_->setSymbol(isExpanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                        color(NamedColor::secondary));

    progressBar_->setState(job.progress(), status, model_.isBatchPaused());
    // The card's border depends on isExpanded_ and is drawn in paintEvent(), so the row itself
    // needs a repaint besides its child widgets.
    update();
}

// Gives the whole name even when the label shows it shortened.
QString BatchJobRowView::folderNameText() const {
    return title_->fullText();
}

// This member hides the free function of the same name, which is why refresh() calls that one with
// its namespace.
QString BatchJobRowView::percentText() const {
    return percent_->text();
}

QString BatchJobRowView::badgeWord() const {
    return displayText(badge_->style().word);
}

// Joins the visible texts in their order on screen. It asks isHidden(), not isVisible(), because
// the latter is also false while a parent is not shown; this way the answer holds before the
// window opens. The flow indicator has no text and is left out.
QString BatchJobRowView::statusLineText() const {
    QStringList parts;
    if (!issueTitle_->isHidden()) {
        parts << issueTitle_->text();
    }
    if (!preflightBadge_->isHidden()) {
        parts << preflightBadge_->text();
    }
    if (!reconnect_->isHidden()) {
        parts << reconnectText_->text();
    }
    if (!sourceChanges_->isHidden()) {
        parts << sourceChangesText_->text();
    }
    if (!deliveryLine_->isHidden()) {
        parts << deliveryLine_->text();
    }
    if (!speed_->isHidden()) {
        parts << speedText_->text();
    }
    return parts.join(QStringLiteral(" | "));
}

QString BatchJobRowView::destinationSummary() const {
    return destinations_->fullText();
}

// Reads the flags back from the widgets. flow_ answers for the speed text too, since refresh()
// shows and hides both by the same flag.
JobRowHeaderItems BatchJobRowView::visibleHeaderItems() const {
    JobRowHeaderItems items;
    items.resumeCopyButton = !resumeButton_->isHidden();
    items.retryButton = !retryButton_->isHidden();
    items.removeButton = !removeButton_->isHidden();
    items.reconnectLabel = !reconnect_->isHidden();
    items.flowIndicatorAndSpeed = !flow_->isHidden();
    // Completed-job actions and the eject button are not drawn yet.
    return items;
}

// The outline is one pixel wide and centred on its path. Moving the path in by half a pixel keeps
// the stroke inside the widget: at a width of 300 it runs from 0.5 to 299.5.
void BatchJobRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, color(NamedColor::white, 0.04));
    painter.setPen(QPen(isExpanded_ ? color(NamedColor::accent, 0.35) : color(NamedColor::white, 0.1), 1));
    painter.drawPath(path);
}

// Names the format under which a dragged row carries its job id; a drop target has to look for the
// same string.
QString BatchJobRowView::rowMimeType() {
    return QStringLiteral("application/x-brimvale-queue-row");
}

// Remembers where a left press began; a press of another button clears the mark. The base class
// ignores the event, so the parent widget gets to see it too.
void BatchJobRowView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPosition_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void BatchJobRowView::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts once the pointer has gone far enough, counted as horizontal plus vertical
    // distance: with a limit of 10 pixels, a move by 6 and 5 makes 11 and is enough. Shorter moves
    // still count as part of a click.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) || job_ == nullptr ||
        (event->position().toPoint() - pressPosition_).manhattanLength() <
            QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // A drag, not a click: the card stays as it is.
    pressed_ = false;
    auto* data = new QMimeData;
    data->setData(rowMimeType(), QByteArray::fromStdString(job_->id().toString()));
    // Neither object is deleted here: the drag takes over the data, and Qt disposes of the drag
    // when it is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The drag picture is the row as drawn, scaled down to 420 wide at most; narrower rows keep
    // their width.
    drag->setPixmap(grab().scaledToWidth(std::min(width(), 420), Qt::SmoothTransformation));
    // Keep this call last: it returns when the drag ends, and events handled meanwhile may have
    // changed the row.
    drag->exec(Qt::MoveAction);
}

void BatchJobRowView::mouseReleaseEvent(QMouseEvent* event) {
    // Toggles only if the press began here and the release is still inside, so moving off the card
    // cancels the click. After a drag pressed_ is already false and nothing toggles.
    if (pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        isExpanded_ = !isExpanded_;
        refresh();
    }
    pressed_ = false;
    event->accept();
}

void BatchJobRowView::keyPressEvent(QKeyEvent* event) {
    // The row just announces the wish and leaves the removal to whoever listens to the signal.
    // Other keys go on to the base class.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit deleteRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brimvale
