/*
 * Shows one copy issue as a tinted card of text labels, with optional path rows and a collapsible
 * block of raw details. The constructor builds all widgets once; setIssue then only changes their
 * text and visibility, and does nothing when the issue equals the one kept in issue_. The toggle
 * button drives setShowTechnical, which keeps the details, the chevron and the accessible name in
 * step. The text getters read back from the widgets, so they report what the card displays, not
 * the stored issue.
 */
#include "ui/queue/CopyIssueCard.h"

#include "ui/look/DetailLabels.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/RoundedFill.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// A labelled path line: the label in a 72-point column, the path selectable and wrapping.
QWidget* pathRow(const QString& label, QLabel*& path, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* name = makeDetailLabel(textFont(TextStyle::caption2), color(NamedColor::secondary), row);
    name->setText(label);
    name->setFixedWidth(72);
    layout->addWidget(name, 0, Qt::AlignTop);
    // The path label is handed back through the reference so that setIssue can fill it later,
    // while the returned row is what gets hidden when there is no path. The row is the label's Qt
    // parent and deletes it.
    path = makeDetailLabel(textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced),
                           color(NamedColor::primary), row, LabelUse::selectable, TextFit::wrap);
    layout->addWidget(path, 1);
    return row;
}

} // namespace

CopyIssueCard::CopyIssueCard(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const QColor orange = color(NamedColor::orange);
    // makeSymbolText returns the widget for the layout and hands back its text label through
    // title_; nextStep_ below is filled in the same way.
    column->addWidget(makeSymbolText(QStringLiteral("exclamationmark.triangle.fill"), orange,
                                     textFont(TextStyle::callout, QFont::DemiBold), title_, this));
    explanation_ = makeDetailLabel(textFont(TextStyle::caption), color(NamedColor::primary), this,
                                   LabelUse::selectable, TextFit::wrap);
    column->addWidget(explanation_);
    column->addWidget(makeSymbolText(QStringLiteral("arrow.turn.down.right"), color(NamedColor::primary),
                                     textFont(TextStyle::caption, QFont::Medium), nextStep_, this,
                                     LabelUse::plain, TextFit::wrap));
    fileRow_ = pathRow(QStringLiteral("File"), filePath_, this);
    column->addWidget(fileRow_);
    destinationRow_ = pathRow(QStringLiteral("Destination"), destinationPath_, this);
    column->addWidget(destinationRow_);

    technicalToggle_ = new QPushButton(QStringLiteral("Technical details"), this);
    technicalToggle_->setCheckable(true);
    // Reachable with the Tab key but not focused by a click, so the focus border does not appear
    // for mouse users.
    technicalToggle_->setFocusPolicy(Qt::TabFocus);
    technicalToggle_->setCursor(Qt::PointingHandCursor);
    technicalToggle_->setFont(textFont(TextStyle::caption));
    technicalToggle_->setIconSize(QSize(9, 9));
    // The focus rule trades padding for its border, so the text does not shift: 1px border plus
    // 0px 1px padding takes the same room as the normal 1px 2px padding without a border.
    technicalToggle_->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; color: rgba(255,255,255,0.92);"
        " padding: 1px 2px; text-align: left; }"
        "QPushButton:focus { border: 1px solid rgb(10,132,255); border-radius: 4px; padding: 0px 1px; }"));
    connect(technicalToggle_, &QPushButton::toggled, this, [this](bool on) { setShowTechnical(on); });
    column->addWidget(technicalToggle_, 0, Qt::AlignLeft);
    technical_ = makeDetailLabel(textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced),
                                 color(NamedColor::secondary), this, LabelUse::selectable, TextFit::wrap);
    technical_->setContentsMargins(0, 4, 0, 0);
    column->addWidget(technical_);
    // A new button is unchecked and has not emitted toggled, so the collapsed state, icon and
    // accessible name have to be set directly.
    setShowTechnical(false);
}

void CopyIssueCard::setIssue(const CopyIssue& issue) {
    // issue_ starts empty and an empty optional never equals a value, so the first issue is always
    // shown. Later, an equal issue returns here and leaves details that the user has opened as
    // they are.
    if (issue_ == issue) {
        return;
    }
    issue_ = issue;
    title_->setText(displayText(issue.title));
    explanation_->setText(displayText(issue.explanation));
    nextStep_->setText(displayText(issue.nextStep));
    fileRow_->setVisible(issue.filePath.has_value());
    // The text is cleared as well as the row hidden, so no path of the previous issue stays behind
    // in the label.
    filePath_->setText(issue.filePath ? displayText(*issue.filePath) : QString());
    destinationRow_->setVisible(issue.destinationPath.has_value());
    destinationPath_->setText(issue.destinationPath ? displayText(*issue.destinationPath) : QString());
    technical_->setText(displayLines(issue.technicalDetails));
    // setChecked emits toggled only if the button was checked. The direct call after it gives the
    // collapsed state in both cases; running it twice does no harm, since it only sets values.
    technicalToggle_->setChecked(false);
    setShowTechnical(false);
}

void CopyIssueCard::setShowTechnical(bool show) {
    technical_->setVisible(show);
    technicalToggle_->setIcon(
        symbolIcon(show ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                   color(NamedColor::secondary), QSize(9, 9)));
    technicalToggle_->setAccessibleName(show ? QStringLiteral("Hide technical details")
                                             : QStringLiteral("Show technical details"));
}

QString CopyIssueCard::titleText() const {
    return title_->text();
}

QString CopyIssueCard::explanationText() const {
    return explanation_->text();
}

QString CopyIssueCard::nextStepText() const {
    return nextStep_->text();
}

QStringList CopyIssueCard::pathRows() const {
    QStringList rows;
    // isHidden() reflects the row's own setVisible call from setIssue, whereas isVisible() would
    // also be false whenever the card itself is not on screen.
    if (!fileRow_->isHidden()) {
        rows << QStringLiteral("File: ") + filePath_->text();
    }
    if (!destinationRow_->isHidden()) {
        rows << QStringLiteral("Destination: ") + destinationPath_->text();
    }
    return rows;
}

bool CopyIssueCard::showsTechnicalDetails() const {
    return !technical_->isHidden();
}

QString CopyIssueCard::technicalText() const {
    return technical_->text();
}

void CopyIssueCard::paintEvent(QPaintEvent*) {
    paintRoundedFill(this, color(NamedColor::orange, 0.07), Qt::transparent, 10);
}

} // namespace brimvale
