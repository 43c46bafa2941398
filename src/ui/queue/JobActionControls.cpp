/*
 * Builds the row of controls for one job and keeps it in line with that job's state. refresh() is
 * the single place that decides what is visible, enabled and checked, always from the job and the
 * model, never from the buttons. User actions go the other way: an option toggle writes to the job
 * and then calls refresh(), retry goes to the model, and the start badge first opens a question.
 * The job is held by a guarded pointer that turns null when the job is destroyed, so handlers test
 * it before use; the model is a plain reference and must outlive the widget.
 */
#include "ui/queue/JobActionControls.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/DetailLabels.h"
#include "ui/look/Palette.h"
#include "ui/look/RoundIconButton.h"
#include "ui/look/RoundedFill.h"
#include "ui/look/StatusVisuals.h"
#include "ui/look/TextStyle.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>

namespace brimvale {

namespace {

// The capsule that groups the option buttons.
class OptionsCapsule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        paintRoundedFill(this, color(NamedColor::white, 0.055), color(NamedColor::white, 0.08), -1);
    }
};

// The thin upright line between the report and the verification options.
class OptionsSeparator final : public QWidget {
public:
    explicit OptionsSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(1, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color(NamedColor::white, 0.12));
    }
};

CapsuleButton* optionButton(const QString& accessibleName, QWidget* parent) {
    // Created without text, since showOption sets the title, colours and tooltip on each refresh.
    auto* button = new CapsuleButton({}, textFont(TextStyle::caption2, QFont::Bold, FontDesign::monospaced),
                                     6, 2, parent);
    button->setCheckable(true);
    button->setAccessibleName(accessibleName);
    return button;
}

void showOption(CapsuleButton* button, const QString& title, bool isOn, bool editable, const QString& help) {
    button->setText(title);
    // setChecked would otherwise emit toggled, and the toggled handlers call refresh(), which
    // leads back here. The blocker holds until the function returns, so drawing the state is never
    // taken for a request by the user.
    const QSignalBlocker quiet(button);
    button->setChecked(isOn);
    button->setEnabled(editable);
    button->setColors(color(isOn ? NamedColor::accent : NamedColor::secondary),
                      isOn ? color(NamedColor::accent, 0.18) : QColor(Qt::transparent));
    setPlainToolTip(button, help);
    // A new title can need a different width, so the layout is told to ask for the size again.
    button->updateGeometry();
}

QLabel* groupLabel(const QString& text, QWidget* parent) {
    QLabel* label =
        makeDetailLabel(textFont(TextStyle::caption2, QFont::Bold), color(NamedColor::secondary), parent);
    label->setText(text);
    return label;
}

} // namespace

JobActionControls::JobActionControls(AppModel& model, BatchJob& job, QWidget* parent)
    : QWidget(parent), model_(model), job_(&job) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    startBadge_ = new CapsuleButton(QStringLiteral("Queued"), textFont(TextStyle::caption, QFont::DemiBold),
                                    10, 4, this);
    connect(startBadge_, &QAbstractButton::clicked, this, [this] { askToStartInParallel(); });
    row->addWidget(startBadge_);

    options_ = new OptionsCapsule(this);
    auto* options = new QHBoxLayout(options_);
    options->setContentsMargins(8, 5, 8, 5);
    options->setSpacing(6);
    options->addWidget(groupLabel(QStringLiteral("Report:"), options_));
    textReport_ = optionButton(QStringLiteral("Text report"), options_);
    options->addWidget(textReport_);
    pdfReport_ = optionButton(QStringLiteral("PDF report"), options_);
    options->addWidget(pdfReport_);
    options->addWidget(new OptionsSeparator(options_));
    options->addWidget(groupLabel(QStringLiteral("Verify:"), options_));
    verification_ = optionButton(QStringLiteral("Verification"), options_);
    options->addWidget(verification_);
    row->addWidget(options_);
    // The buttons draw the job's state; a toggle only asks for the change. Toggled rather than clicked:
    // assistive tools toggle a checkable button without clicking it.
    connect(textReport_, &QAbstractButton::toggled, this, [this](bool on) {
        // The button has already flipped when this runs. The job is written only if it may be
        // edited and its value differs: with the report off, on = true sets it. If the job refuses
        // the edit, refresh() puts the button back to the job's value.
        if (job_ != nullptr && canEditJobOptions(job_->status()) && on != job_->textReportEnabled()) {
            job_->setTextReportEnabled(on);
        }
        refresh();
    });
    connect(pdfReport_, &QAbstractButton::toggled, this, [this](bool on) {
        if (job_ != nullptr && canEditJobOptions(job_->status()) && on != job_->pdfReportEnabled()) {
            job_->setPdfReportEnabled(on);
        }
        refresh();
    });
    connect(verification_, &QAbstractButton::toggled, this, [this](bool on) {
        // The button knows only on and off while the job holds a mode, so on is compared with
        // "mode is not none". The new mode is then worked out from the job's present mode and the
        // model's selected one.
        if (job_ != nullptr && canEditJobOptions(job_->status()) &&
            on != (job_->checksumMode() != ChecksumMode::none)) {
            job_->setChecksumMode(toggledChecksumMode(job_->checksumMode(), model_.checksumModeSelection()));
        }
        refresh();
    });

    retry_ = new RoundIconButton(QStringLiteral("arrow.clockwise"), color(NamedColor::primary), 25, 11, this);
    setPlainToolTip(retry_, QStringLiteral("Retry this job"));
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        // Only the id is passed on; the model carries out the retry.
        if (job_ != nullptr) {
            model_.retryJob(job_->id());
        }
    });
    row->addWidget(retry_);
    // Must come last, because refresh() uses the badge, the options and the retry button without
    // checking that they exist.
    refresh();
}

void JobActionControls::refresh() {
    // Once the job is gone there is nothing to draw from, and the controls keep their last look.
    if (job_ == nullptr) {
        return;
    }
    const BatchJob& job = *job_;
    const BatchJobStatus status = job.status();
    const QString folder = displayText(job.folderName());

    // The badge is for joining a batch that is already running. A queued job with no running batch
    // shows none, and neither does a job in another status.
    const bool showsStart = status == BatchJobStatus::queued && model_.isBatchRunning();
    startBadge_->setVisible(showsStart);
    if (showsStart) {
        const StatusBadgeStyle badge = statusLabel(status, false, false);
        startBadge_->setText(displayText(badge.word));
        startBadge_->setColors(color(badge.color), color(badge.color, 0.18));
        // A batch that takes one job at a time cannot start this one now: the badge says why.
        const auto refusal = model_.parallelStartUnavailableReason();
        // A refusal text disables the badge and becomes its tooltip; without one the badge is
        // enabled and the tooltip describes the action.
        startBadge_->setEnabled(!refusal);
        setPlainToolTip(startBadge_, refusal ? displayText(*refusal)
                                             : QStringLiteral("Start this queued job in parallel"));
        startBadge_->setAccessibleName(QStringLiteral("Start %1 in parallel").arg(folder));
    }

    const bool editable = canEditJobOptions(status);
    showOption(textReport_, QStringLiteral("TXT"), job.textReportEnabled(), editable,
               QStringLiteral("Toggle text report for this task"));
    showOption(pdfReport_, QStringLiteral("PDF"), job.pdfReportEnabled(), editable,
               QStringLiteral("Toggle PDF report for this task"));
    const bool verifies = job.checksumMode() != ChecksumMode::none;
    showOption(verification_, displayText(verificationLabel(job.checksumMode())), verifies, editable,
               verifies ? QStringLiteral("Disable checksum for this task")
                        : QStringLiteral("Enable checksum for this task"));

    // Retry is offered only after a failure or a cancellation, so it is hidden for a queued or
    // waiting job.
    retry_->setVisible(status == BatchJobStatus::failed || status == BatchJobStatus::cancelled);
    retry_->setAccessibleName(QStringLiteral("Retry %1").arg(folder));
}

void JobActionControls::askToStartInParallel() {
    // Allows one question at a time. startQuestion_ is a guarded pointer and the box deletes
    // itself on closing, so it becomes null again and the next click can ask anew.
    if (job_ == nullptr || startQuestion_ != nullptr) {
        return;
    }
    auto* question =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Start queued copy task?"),
                        QStringLiteral("Do you want to start %1 in parallel with the current copy?")
                            .arg(displayText(job_->folderName())),
                        QMessageBox::NoButton, window());
    // Qt would otherwise guess the format, and a folder name containing markup such as <b> could
    // be rendered instead of shown as written.
    question->setTextFormat(Qt::PlainText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* start = question->addButton(QStringLiteral("Start This Copy Task"), QMessageBox::AcceptRole);
    question->addButton(QMessageBox::Cancel);
    question->setDefaultButton(start);
    // The id is copied now because the job may be destroyed while the question is open; the
    // handler then needs no job pointer.
    const platform::Uuid id = job_->id();
    // With this as the context object, Qt drops the connection if the controls are destroyed
    // first, so the handler cannot run on a dead widget. Cancelling or closing the box leaves a
    // clicked button other than start, and nothing happens.
    connect(question, &QMessageBox::finished, this, [this, question, start, id] {
        if (question->clickedButton() == start) {
            model_.startQueuedJobInParallel(id);
        }
    });
    startQuestion_ = question;
    // open() returns at once and leaves the event loop running, so the answer arrives through
    // finished and not as a return value.
    question->open();
}

} // namespace brimvale
