/*
 * Builds the panel of details for one job once, then refills it from the job. The constructor
 * makes the fixed widgets from top to bottom and ends with refresh, which reads the job and the
 * model's pause state and hides what does not apply. The source changes and the produced files
 * vary in length, so their lines are rebuilt, but only when they differ from the copy last shown.
 * The text accessors read back what the widgets hold. refresh tests the job pointer first, and the
 * helpers it calls rely on that test.
 */
#include "ui/queue/JobExpandedDetails.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "platform/PathText.h"
#include "ui/look/ButtonLook.h"
#include "ui/look/DetailLabels.h"
#include "ui/look/LivePulseBolt.h"
#include "ui/look/Palette.h"
#include "ui/look/ProfessionalProgressBar.h"
#include "ui/look/ProgressTexts.h"
#include "ui/look/RoundedFill.h"
#include "ui/look/TextStyle.h"
#include "ui/queue/CopyIssueCard.h"
#include "ui/queue/DeliverySummaryCard.h"
#include "ui/queue/GeneratedLines.h"
#include "ui/queue/JobActionControls.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/queue/JobRowTexts.h"
#include "ui/queue/JobTimelineSteps.h"
#include "ui/text/ElidedLabel.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// A rounded box of one fill, with an optional outline.
class TintedBox final : public QWidget {
public:
    TintedBox(QColor fill, QColor outline, QWidget* parent)
        : QWidget(parent), fill_(std::move(fill)), outline_(std::move(outline)) {}

protected:
    void paintEvent(QPaintEvent*) override { paintRoundedFill(this, fill_, outline_, 10); }

private:
    QColor fill_;
    QColor outline_;
};

// Only the height is fixed, at one pixel, so the column stretches the line across the panel.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color(NamedColor::separator, 0.35));
    }
};

// Reads a generated list back as text. A line is either a label itself or a holder with labels
// inside, as makeSymbolText gives; labels without text inside a holder are passed over. Layout
// items that are no widgets give null and are skipped.
QStringList labelTexts(QVBoxLayout* layout) {
    QStringList texts;
    for (int index = 0; index < layout->count(); ++index) {
        QWidget* line = layout->itemAt(index)->widget();
        if (auto* label = qobject_cast<QLabel*>(line)) {
            texts << label->text();
        } else if (line != nullptr) {
            for (QLabel* inner : line->findChildren<QLabel*>()) {
                if (!inner->text().isEmpty()) {
                    texts << inner->text();
                }
            }
        }
    }
    return texts;
}

QString durationOrZero(double seconds) {
    return displayText(formatDuration(seconds));
}

} // namespace

JobExpandedDetails::JobExpandedDetails(AppModel& model, BatchJob& job, QWidget* parent)
    : QWidget(parent), model_(model), job_(&job) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Divider(this));

    // Both cards are created without content; refresh shows one only while the job has an issue or
    // a delivery summary to fill it.
    issueCard_ = new CopyIssueCard(this);
    column->addWidget(issueCard_);
    deliveryCard_ = new DeliverySummaryCard(this);
    column->addWidget(deliveryCard_);

    const QColor orange = color(NamedColor::orange);
    changesBox_ = new TintedBox(color(NamedColor::orange, 0.08), Qt::transparent, this);
    auto* changes = new QVBoxLayout(changesBox_);
    changes->setContentsMargins(10, 10, 10, 10);
    changes->setSpacing(8);
    auto* changesHeader = new QHBoxLayout;
    QLabel* changesTitle = nullptr;
    // makeSymbolText returns the holder that goes into the layout and hands back the text label
    // through its reference argument, so changesTitle is set only after this call.
    changesHeader->addWidget(makeSymbolText(QStringLiteral("exclamationmark.triangle.fill"), orange,
                                            textFont(TextStyle::callout, QFont::DemiBold), changesTitle,
                                            changesBox_));
    changesTitle->setText(QStringLiteral("Source changed during copy"));
    changesHeader->addStretch(1);
    runAnotherPass_ = new QPushButton(QStringLiteral("Run Another Pass"), changesBox_);
    applyButtonLook(runAnotherPass_, ButtonLook::bordered, ControlSize::small);
    connect(runAnotherPass_, &QPushButton::clicked, this, [this] {
        if (job_ != nullptr) {
            // The id is copied before the call, so the model works from a value that stays valid
            // whatever happens to the job meanwhile.
            const platform::Uuid id = job_->id();
            model_.runAnotherPass(id);
        }
    });
    changesHeader->addWidget(runAnotherPass_);
    changes->addLayout(changesHeader);
    QLabel* advice =
        makeDetailLabel(textFont(TextStyle::caption), orange, changesBox_, LabelUse::plain, TextFit::wrap);
    advice->setText(
        QStringLiteral("Close apps writing to the source before running another pass. Files added, "
                       "removed, or modified during the copy need review."));
    changes->addWidget(advice);
    // A layout of its own for the generated lines, so clearing them leaves the title, the button
    // and the advice in place.
    changeLines_ = new QVBoxLayout;
    changeLines_->setSpacing(2);
    changes->addLayout(changeLines_);
    column->addWidget(changesBox_);

    auto* pathsRow = new QHBoxLayout;
    pathsRow->setSpacing(8);
    auto* paths = new QVBoxLayout;
    paths->setSpacing(4);
    const QColor secondary = color(NamedColor::secondary);
    const QFont mono = textFont(TextStyle::caption, std::nullopt, FontDesign::monospaced);
    const QFont smallMono = textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced);
    sourcePath_ = makeDetailLabel(mono, secondary, this, LabelUse::selectable, TextFit::wrap);
    paths->addWidget(sourcePath_);
    // The clip name is kept to one elided line, while the three paths around it wrap and can be
    // selected, so a long path can be read and copied in full.
    clipName_ = new ElidedLabel(this);
    clipName_->setFont(smallMono);
    setTextColor(clipName_, secondary);
    paths->addWidget(clipName_);
    primaryPath_ = makeDetailLabel(smallMono, secondary, this, LabelUse::selectable, TextFit::wrap);
    paths->addWidget(primaryPath_);
    backupPath_ = makeDetailLabel(smallMono, secondary, this, LabelUse::selectable, TextFit::wrap);
    paths->addWidget(backupPath_);
    // The paths take the spare width through their stretch of 1. The controls keep their own width
    // and stay at the top when a path wraps onto more lines.
    pathsRow->addLayout(paths, 1);
    pathsRow->addSpacing(8);
    actionControls_ = new JobActionControls(model_, job, this);
    pathsRow->addWidget(actionControls_, 0, Qt::AlignTop);
    column->addLayout(pathsRow);

    // Both the holder and its label are kept: hiding preflight_ takes the symbol away with the
    // text, while preflightText_ receives the words.
    preflight_ = makeSymbolText(QStringLiteral("exclamationmark.triangle.fill"), orange,
                                textFont(TextStyle::caption2, QFont::DemiBold), preflightText_, this,
                                LabelUse::plain, TextFit::wrap);
    column->addWidget(preflight_);

    auto* live = new QHBoxLayout;
    bolt_ = new LivePulseBolt(orange, 10, this);
    live->addWidget(bolt_, 0, Qt::AlignTop);
    detail_ = makeDetailLabel(textFont(TextStyle::callout), secondary, this, LabelUse::plain, TextFit::wrap);
    live->addWidget(detail_, 1);
    live->addSpacing(10);
    column->addLayout(live);

    destinationBlock_ = new TintedBox(color(NamedColor::black, 0.18), color(NamedColor::white, 0.06), this);
    auto* block = new QVBoxLayout(destinationBlock_);
    block->setContentsMargins(8, 8, 8, 8);
    block->setSpacing(6);
    // Index 0 is the primary and index 1 the backup; refresh fills the rows by these numbers.
    for (DestinationRow& row : destinationRows_) {
        row = makeDestinationRow(destinationBlock_);
        block->addWidget(row.holder);
    }
    column->addWidget(destinationBlock_);

    auto* timing = new QHBoxLayout;
    timing->setSpacing(14);
    const char* timingSymbols[] = {"speedometer", "clock", "timer", "hourglass"};
    const QFont timingFont = textFont(TextStyle::caption, std::nullopt, FontDesign::monospacedDigits);
    // Symbol and label are paired by index, and refresh fills the same indices: 0 speed, 1
    // elapsed, 2 estimate, 3 time left. A fifth label needs a fifth entry in timingSymbols, or
    // this loop reads past its end.
    for (std::size_t index = 0; index < timing_.size(); ++index) {
        timing->addWidget(makeSymbolText(QString::fromLatin1(timingSymbols[index]), secondary, timingFont,
                                         timing_[index], this));
    }
    timing->addStretch(1);
    column->addLayout(timing);

    producedLines_ = new QVBoxLayout;
    producedLines_->setSpacing(4);
    column->addLayout(producedLines_);
    // Must come last, because refresh uses widgets created all through this constructor.
    refresh();
}

// The widgets of a row belong to row.holder and through it to parent, so returning the struct only
// hands over pointers. Hiding the holder hides the whole row, including its bar.
JobExpandedDetails::DestinationRow JobExpandedDetails::makeDestinationRow(QWidget* parent) {
    DestinationRow row;
    row.holder = new QWidget(parent);
    auto* column = new QVBoxLayout(row.holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    const QColor secondary = color(NamedColor::secondary);
    row.title = makeDetailLabel(textFont(TextStyle::caption, QFont::DemiBold), color(NamedColor::primary),
                                row.holder);
    // Title, speed and percent have fixed widths, 54 + 86 + 42 = 182 pixels together, so these
    // columns line up in both rows and do not shift as the numbers change. The name takes what is
    // left and is elided.
    row.title->setFixedWidth(54);
    line->addWidget(row.title);
    row.name = new ElidedLabel(row.holder);
    row.name->setFont(textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced));
    setTextColor(row.name, secondary);
    line->addWidget(row.name, 1);
    line->addSpacing(8);
    row.bytes = makeDetailLabel(textFont(TextStyle::caption2, std::nullopt, FontDesign::monospacedDigits),
                                secondary, row.holder);
    line->addWidget(row.bytes);
    row.speed = makeDetailLabel(textFont(TextStyle::caption2, QFont::DemiBold, FontDesign::monospacedDigits),
                                secondary, row.holder);
    row.speed->setFixedWidth(86);
    row.speed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(row.speed);
    row.percent = makeDetailLabel(textFont(TextStyle::caption, QFont::DemiBold, FontDesign::monospacedDigits),
                                  color(NamedColor::primary), row.holder);
    row.percent->setFixedWidth(42);
    row.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(row.percent);
    column->addLayout(line);
    row.bar = new ProfessionalProgressBar(row.holder);
    column->addWidget(row.bar);
    return row;
}

// Reads job_ without a test, so call it only after job_ is known to be set, as refresh does.
void JobExpandedDetails::showDestinationRow(DestinationRow& row, const DestinationCopyProgress& progress,
                                            const std::filesystem::path& destination) {
    row.title->setText(displayText(progress.title));
    row.name->setFullText(displayText(lastPathComponent(destination)));
    row.bytes->setText(displayText(destinationBytesText(progress)));
    row.speed->setText(displayText(destinationSpeedText(progress)));
    row.percent->setText(displayText(percentText(progress.progress)));
    // The bar's status is worked out from the job's status and this destination's own progress, so
    // the two bars of one job can differ.
    row.bar->setState(progress.progress, destinationStatus(job_->status(), progress), model_.isBatchPaused());
}

// Can be called at any time after construction and as often as needed. Widgets are set outright
// from the job's present values; the two generated lists alone depend on what an earlier call
// showed.
void JobExpandedDetails::refresh() {
    if (job_ == nullptr) {
        return;
    }
    const BatchJob& job = *job_;
    const BatchJobStatus status = job.status();

    issueCard_->setVisible(job.issue().has_value());
    if (job.issue()) {
        issueCard_->setIssue(*job.issue());
    }
    deliveryCard_->setVisible(job.deliverySummary().has_value());
    if (job.deliverySummary()) {
        std::vector<std::filesystem::path> folders;
        // Walks pointers to the two optionals to avoid copying them: the first star reaches the
        // optional, the second its path. With only a backup folder set, the card gets a list of
        // one.
        for (const auto* folder : {&job.resultFolderURL(), &job.backupResultFolderURL()}) {
            if (*folder) {
                folders.push_back(**folder);
            }
        }
        deliveryCard_->setSummary(*job.deliverySummary(), folders);
    }
    showSourceChanges(job.sourceChanges());

    sourcePath_->setText(displayPath(job.sourceURL()));
    clipName_->setVisible(job.sourceClipName().has_value());
    // Without a clip the text is cleared as well, so the hidden label does not keep an earlier
    // name.
    clipName_->setFullText(
        job.sourceClipName() ? QStringLiteral("Clip: ") + displayText(*job.sourceClipName()) : QString());
    primaryPath_->setText(QStringLiteral("To: ") + displayPath(job.destinationRootURL()));
    backupPath_->setVisible(job.backupDestinationRootURL().has_value());
    backupPath_->setText(job.backupDestinationRootURL()
                             ? QStringLiteral("Backup To: ") + displayPath(*job.backupDestinationRootURL())
                             : QString());
    actionControls_->refresh();

    const auto warning = jobPreflightWarningText(job.preflightSummary());
    preflight_->setVisible(warning.has_value());
    preflightText_->setText(warning ? displayText(*warning) : QString());

    // Copying and verifying both count as working. The bolt is shown in both, but a paused batch
    // makes it inactive without hiding it.
    const bool working = status == BatchJobStatus::copying || status == BatchJobStatus::verifying;
    bolt_->setVisible(working);
    bolt_->setActive(working && !model_.isBatchPaused());
    detail_->setText(displayText(job.detailText()));
    // Set on each refresh and not just on failure, so a job that leaves the failed state loses the
    // red again.
    setTextColor(detail_, color(status == BatchJobStatus::failed ? NamedColor::red : NamedColor::secondary));

    // The block is for jobs with a backup destination. The second row also waits for backup
    // progress, so such a job can show the primary row alone.
    destinationBlock_->setVisible(job.backupDestinationRootURL().has_value());
    if (job.backupDestinationRootURL()) {
        showDestinationRow(destinationRows_[0], job.primaryCopyProgress(), job.destinationRootURL());
        destinationRows_[1].holder->setVisible(job.backupCopyProgress().has_value());
        if (job.backupCopyProgress()) {
            showDestinationRow(destinationRows_[1], *job.backupCopyProgress(),
                               *job.backupDestinationRootURL());
        }
    }

    timing_[0]->setText(QStringLiteral("Speed ") + displayText(speedText(job.transferSpeedBytesPerSecond())));
    timing_[1]->setText(QStringLiteral("Elapsed ") + durationOrZero(job.elapsedActiveTime()));
    timing_[2]->setText(QStringLiteral("Est. ") + displayText(durationText(job.estimatedTotalTime())));
    timing_[3]->setText(QStringLiteral("Left ") + displayText(durationText(job.estimatedTimeRemaining())));

    showProducedFiles();
}

void JobExpandedDetails::showSourceChanges(const std::vector<SourceFileChange>& changes) {
    // Comes before the comparison, so the box is right even when the lines need no rebuilding.
    changesBox_->setVisible(!changes.empty());
    // Rebuilding replaces the labels and would drop a selection the reader has made in them, so an
    // unchanged list is left alone.
    if (changes == shownChanges_) {
        return;
    }
    shownChanges_ = changes;
    clearLines(changeLines_);
    // The default limit of 100 applies to the lines, while shownChanges_ holds the full list. A
    // 131st change therefore still triggers a rebuild and corrects the count in the last line.
    const ListedLines listed = sourceChangeLines(changes);
    const QFont mono = textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced);
    for (const std::string& line : listed.lines) {
        QLabel* label = makeDetailLabel(mono, color(NamedColor::orange), changesBox_, LabelUse::selectable,
                                        TextFit::name);
        label->setText(displayText(line));
        changeLines_->addWidget(label);
    }
    if (listed.moreText) {
        QLabel* more = makeDetailLabel(textFont(TextStyle::caption2), color(NamedColor::orange), changesBox_);
        more->setText(displayText(*listed.moreText));
        changeLines_->addWidget(more);
    }
}

void JobExpandedDetails::showProducedFiles() {
    const BatchJob& job = *job_;
    // The fields go in by position: result folder, backup folder, manifest, text report, PDF
    // report. Text stands before PDF here, the reverse of the order in availableReports.
    const std::vector<ProducedFile> files =
        producedFiles({job.resultFolderURL(), job.backupResultFolderURL(), job.manifestURL(), job.reportURL(),
                       job.pdfReportURL()});
    // Symbol and text are enough to detect a change. isSmall can be left out because producedFiles
    // gives each symbol one fixed size.
    std::vector<std::pair<std::string, std::string>> shown;
    for (const ProducedFile& file : files) {
        shown.emplace_back(file.symbol, file.text);
    }
    if (shown == shownProduced_) {
        return;
    }
    shownProduced_ = shown;
    clearLines(producedLines_);
    for (const ProducedFile& file : files) {
        QLabel* text = nullptr;
        QWidget* line = makeSymbolText(QString::fromLatin1(file.symbol.c_str()), color(NamedColor::secondary),
                                       textFont(file.isSmall ? TextStyle::caption2 : TextStyle::caption),
                                       text, this, LabelUse::selectable, TextFit::wrap);
        text->setText(displayText(file.text));
        producedLines_->addWidget(line);
    }
}

// isHidden looks at the box's own flag, so the texts are returned even while the panel itself is
// not on screen.
QStringList JobExpandedDetails::sourceChangeTexts() const {
    return changesBox_->isHidden() ? QStringList() : labelTexts(changeLines_);
}

QStringList JobExpandedDetails::pathTexts() const {
    QStringList texts;
    // The cast gives all four entries one type, which a braced list in a range loop needs.
    for (QLabel* label : {sourcePath_, static_cast<QLabel*>(clipName_), primaryPath_, backupPath_}) {
        if (!label->isHidden()) {
            // The elided label is read through fullText, the value refresh set, so the result does
            // not depend on the panel's width.
            texts << (label == clipName_ ? clipName_->fullText() : label->text());
        }
    }
    return texts;
}

QString JobExpandedDetails::preflightWarningText() const {
    return preflight_->isHidden() ? QString() : preflightText_->text();
}

QString JobExpandedDetails::detailText() const {
    return detail_->text();
}

// Joins the labels in index order, giving speed, elapsed, estimate and time left with " | "
// between them.
QString JobExpandedDetails::timingText() const {
    QStringList texts;
    for (QLabel* label : timing_) {
        texts << label->text();
    }
    return texts.join(QStringLiteral(" | "));
}

QStringList JobExpandedDetails::producedFileTexts() const {
    return labelTexts(producedLines_);
}

// Gives one string per shown row: title, full name, bytes, speed and percent with spaces between.
// Without a backup destination the block is hidden and the list is empty, although the row widgets
// exist.
QStringList JobExpandedDetails::destinationRowTexts() const {
    QStringList texts;
    if (destinationBlock_->isHidden()) {
        return texts;
    }
    for (const DestinationRow& row : destinationRows_) {
        if (!row.holder->isHidden()) {
            texts << QStringList{row.title->text(), row.name->fullText(), row.bytes->text(),
                                 row.speed->text(), row.percent->text()}
                         .join(QLatin1Char(' '));
        }
    }
    return texts;
}

// Applies the same two tests as destinationRowTexts, so without a refresh in between an index
// means the same row in both lists.
std::vector<BatchJobStatus> JobExpandedDetails::destinationBarStatuses() const {
    std::vector<BatchJobStatus> statuses;
    if (destinationBlock_->isHidden()) {
        return statuses;
    }
    for (const DestinationRow& row : destinationRows_) {
        if (!row.holder->isHidden()) {
            statuses.push_back(row.bar->status());
        }
    }
    return statuses;
}

} // namespace brimvale
