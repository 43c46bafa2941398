/*
 * Shows a job's state as one row of small labels that are created once and then only shown, hidden
 * or refilled. The constructor builds the parts from left to right, and refresh() sets the
 * visibility of each from the job, the header items and the pause flag. The line then hides itself
 * when no part is left. The hidden flags are the only record of what is shown: text() and the two
 * query methods read them back, so they describe the state after the last refresh().
 */
#include "ui/queue/JobStatusLine.h"

#include "model/BatchJob.h"
#include "ui/look/CapsuleLabel.h"
#include "ui/look/DetailLabels.h"
#include "ui/look/Palette.h"
#include "ui/look/ProgressTexts.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/queue/CopyFlowIndicator.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace brimvale {

namespace {

// A symbol and a text side by side.
QWidget* symbolText(const QString& symbol, const QColor& tint, QLabel*& text, SymbolLabel** icon,
                    const QFont& textFont, QWidget* parent) {
    // The holder owns the symbol and the text through Qt's parent chain, so hiding the holder
    // hides both. The text label goes back through the reference for later updates.
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* symbolLabel = new SymbolLabel(symbol, tint, 11, holder);
    layout->addWidget(symbolLabel);
    text = makeDetailLabel(textFont, tint, holder);
    layout->addWidget(text);
    // Callers that never change the symbol pass null; only the reconnect hint asks for it, because
    // its tint changes.
    if (icon != nullptr) {
        *icon = symbolLabel;
    }
    return holder;
}

} // namespace

// The order in which parts join the layout is the order on screen, and text() joins them in the
// same order, so a new part has to be placed in both.
JobStatusLine::JobStatusLine(QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    issueTitle_ =
        makeDetailLabel(textFont(TextStyle::caption2, QFont::DemiBold), color(NamedColor::orange), this);
    line->addWidget(issueTitle_);
    preflightBadge_ = new CapsuleLabel(textFont(TextStyle::caption2, QFont::Bold), 7, 3, this);
    line->addWidget(preflightBadge_);
    reconnect_ =
        symbolText(QStringLiteral("externaldrive.badge.exclamationmark"), color(NamedColor::orange),
                   reconnectText_, &reconnectIcon_, textFont(TextStyle::caption2, QFont::DemiBold), this);
    line->addWidget(reconnect_);
    sourceChanges_ =
        symbolText(QStringLiteral("exclamationmark.triangle.fill"), color(NamedColor::orange),
                   sourceChangesText_, nullptr, textFont(TextStyle::caption2, QFont::DemiBold), this);
    line->addWidget(sourceChanges_);
    deliveryLine_ = makeDetailLabel(textFont(TextStyle::caption2, std::nullopt, FontDesign::monospacedDigits),
                                    color(NamedColor::secondary), this);
    line->addWidget(deliveryLine_);
    // A finished job that left vanished files out says so next to its figures.
    skippedFiles_ =
        symbolText(QStringLiteral("exclamationmark.triangle.fill"), color(NamedColor::orange),
                   skippedFilesText_, nullptr, textFont(TextStyle::caption2, QFont::DemiBold), this);
    line->addWidget(skippedFiles_);
    flow_ = new CopyFlowIndicator(this);
    line->addWidget(flow_);
    speed_ = symbolText(QStringLiteral("speedometer"), color(NamedColor::secondary), speedText_, nullptr,
                        textFont(TextStyle::caption2, std::nullopt, FontDesign::monospacedDigits), this);
    line->addWidget(speed_);
    // The stretch takes the spare width, which keeps the visible parts together on the left.
    line->addStretch(1);
}

// Sets the visibility of each part on every call, because the widgets are reused and would
// otherwise keep the state of an earlier status.
void JobStatusLine::refresh(const BatchJob& job, const JobRowHeaderItems& items, bool batchPaused) {
    const BatchJobStatus status = job.status();
    const auto& issue = job.issue();
    issueTitle_->setVisible(issue.has_value());
    // An issue takes the place of the preflight badge, so the two never show together.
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
        // Set for every badge form, not just for warnings, so that a badge turning to "Ready" does
        // not keep the old warning lines as its help.
        setPlainToolTip(preflightBadge_, displayLines(badge.helpText));
    }
    reconnect_->setVisible(items.reconnectLabel);
    if (items.reconnectLabel) {
        // The hint turns from orange to green once the drive is ready. Symbol and text are
        // separate widgets, so both need the new tint.
        const QColor tint = color(job.reconnectReady() ? NamedColor::green : NamedColor::orange);
        reconnectIcon_->setSymbol(QStringLiteral("externaldrive.badge.exclamationmark"), tint);
        setTextColor(reconnectText_, tint);
        reconnectText_->setText(displayText(reconnectLabelText(job.reconnectReady())));
    }
    const bool hasChanges = !job.sourceChanges().empty();
    sourceChanges_->setVisible(hasChanges);
    // Source changes outrank the delivered figures: with both present, only the number of changes
    // is shown.
    deliveryLine_->setVisible(!hasChanges && job.deliverySummary().has_value());
    if (hasChanges) {
        sourceChangesText_->setText(displayText(sourceChangesText(job.sourceChanges().size())));
    } else if (const auto& summary = job.deliverySummary()) {
        deliveryLine_->setText(displayText(deliveryLineText(*summary)));
    }
    // Without a delivery summary the count is 0, which hides the part. It does not depend on the
    // source changes, so it can stand beside them while the delivered figures are hidden.
    const std::int64_t skipped = job.deliverySummary() ? job.deliverySummary()->skippedFiles : 0;
    skippedFiles_->setVisible(skipped > 0);
    skippedFilesText_->setText(displayText(skippedFilesText(skipped)));
    setPlainToolTip(skippedFiles_, skipped > 0
                                       ? QStringLiteral("Files that vanished from the source before they "
                                                        "were copied. Expand the job to see them.")
                                       : QString());
    flow_->setVisible(items.flowIndicatorAndSpeed);
    speed_->setVisible(items.flowIndicatorAndSpeed);
    // The flow and speed are updated only while shown; their old content stays in the hidden
    // widgets.
    if (items.flowIndicatorAndSpeed) {
        flow_->setState(status == BatchJobStatus::verifying, batchPaused);
        speedText_->setText(displayText(speedText(job.transferSpeedBytesPerSecond())));
    }
    // These are the direct parts of the line. A part missing from this list could be switched on
    // while the line itself stays hidden.
    const std::initializer_list<const QWidget*> parts{issueTitle_,    preflightBadge_, reconnect_,
                                                      sourceChanges_, deliveryLine_,   skippedFiles_,
                                                      flow_,          speed_};
    // isHidden() reads a part's own flag. isVisible() would also be false whenever the line or its
    // window is hidden, so a line that had hidden itself could never come back.
    setVisible(
        std::any_of(parts.begin(), parts.end(), [](const QWidget* part) { return !part->isHidden(); }));
}

// The flow indicator has no text and is left out. A copying job with a clean preflight gives
// "Ready | " followed by its speed.
QString JobStatusLine::text() const {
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
    if (!skippedFiles_->isHidden()) {
        parts << skippedFilesText_->text();
    }
    if (!speed_->isHidden()) {
        parts << speedText_->text();
    }
    return parts.join(QStringLiteral(" | "));
}

// Tests the part's own flag, so the answer is right even before the window is on screen.
bool JobStatusLine::showsReconnectLabel() const {
    return !reconnect_->isHidden();
}

bool JobStatusLine::showsFlowIndicator() const {
    return !flow_->isHidden();
}

} // namespace brimvale
