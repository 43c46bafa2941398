/*
 * Shows the result of a delivery as a card: a coloured verdict, a grid of figures, the skipped
 * files and the destination folders. The constructor builds the fixed parts and two empty line
 * layouts. setSummary compares its input with shown_, then rewrites the fixed labels and rebuilds
 * the generated lines from nothing. The text getters walk the same labels and layouts, so they
 * return what the card displays.
 */
#include "ui/queue/DeliverySummaryCard.h"

#include "ui/look/AdaptiveColumnsLayout.h"
#include "ui/look/DetailLabels.h"
#include "ui/look/Palette.h"
#include "ui/look/RoundedFill.h"
#include "ui/look/TextStyle.h"
#include "ui/queue/GeneratedLines.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brimvale {

DeliverySummaryCard::DeliverySummaryCard(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    // The heading never changes, so its label is needed only here and is not kept as a member.
    QLabel* title = nullptr;
    header->addWidget(makeSymbolText(QStringLiteral("shippingbox"), color(NamedColor::primary),
                                     textFont(TextStyle::callout, QFont::DemiBold), title, this));
    title->setText(QStringLiteral("Delivery Summary"));
    header->addStretch(1);
    // Green is only the starting colour; setSummary replaces it with the colour of the verdict.
    verdict_ = makeDetailLabel(textFont(TextStyle::caption, QFont::DemiBold), color(NamedColor::green), this);
    header->addWidget(verdict_);
    column->addLayout(header);

    auto* grid = new QWidget(this);
    auto* gridLayout = new AdaptiveColumnsLayout(110, 12, 8, grid);
    // The cells are made once and stay empty until setSummary. metrics_ keeps each label and value
    // pair in cell order, and that position is the only link between a cell and its figure.
    for (int index = 0; index < 6; ++index) {
        auto* cell = new QWidget(grid);
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(3);
        QLabel* label = makeDetailLabel(textFont(TextStyle::caption2), color(NamedColor::secondary), cell);
        QLabel* value =
            makeDetailLabel(textFont(TextStyle::caption, QFont::DemiBold, FontDesign::monospacedDigits),
                            color(NamedColor::primary), cell);
        cellLayout->addWidget(label);
        cellLayout->addWidget(value);
        gridLayout->addWidget(cell);
        metrics_.emplace_back(label, value);
    }
    column->addWidget(grid);

    // Files left out because they vanished: a copy that is not the whole card must say which.
    skipped_ = new QWidget(this);
    auto* skippedColumn = new QVBoxLayout(skipped_);
    skippedColumn->setContentsMargins(0, 0, 0, 0);
    skippedColumn->setSpacing(3);
    skippedColumn->addWidget(
        makeSymbolText(QStringLiteral("exclamationmark.triangle.fill"), color(NamedColor::orange),
                       textFont(TextStyle::caption, QFont::DemiBold), skippedTitle_, skipped_));
    // Generated lines get a layout of their own because clearLines deletes every widget in the
    // layout it is given. The title sits in the outer column and so survives a refresh.
    skippedLines_ = new QVBoxLayout;
    skippedLines_->setSpacing(2);
    skippedColumn->addLayout(skippedLines_);
    column->addWidget(skipped_);

    destinations_ = new QVBoxLayout;
    destinations_->setSpacing(4);
    column->addLayout(destinations_);
}

void DeliverySummaryCard::setSummary(const DeliverySummary& summary,
                                     const std::vector<std::filesystem::path>& destinations) {
    // Both parts must match to skip the work: the same summary with another destination list still
    // rebuilds the card. The first call always gets past this, as shown_ is empty.
    if (shown_ && shown_->first == summary && shown_->second == destinations) {
        return;
    }
    shown_.emplace(summary, destinations);
    const DeliveryVerdict verdict = deliveryVerdict(summary);
    verdict_->setText(displayText(verdict.text));
    setTextColor(verdict_, color(verdict.color));
    const std::vector<DeliveryMetric> metrics = deliveryMetrics(summary);
    // Figures are matched to cells by index, and the loop stops at the shorter list. With six
    // cells, a seventh metric would not be shown, and with five the last cell would keep its
    // earlier text.
    for (std::size_t index = 0; index < metrics.size() && index < metrics_.size(); ++index) {
        metrics_[index].first->setText(displayText(metrics[index].label));
        metrics_[index].second->setText(displayText(metrics[index].value));
    }

    // New lines are appended below, so without clearing first the files of the previous summary
    // would remain above them. The old labels are deleted at once, so no pointer to them may be
    // kept across calls.
    clearLines(skippedLines_);
    // The count decides whether the block shows, while the lines come from the separate list of
    // missing files. With a count of 0 the block is hidden, title included.
    skipped_->setVisible(summary.skippedFiles > 0);
    skippedTitle_->setText(
        QStringLiteral("Skipped because they vanished from the source: %1").arg(summary.skippedFiles));
    const ListedLines listed = skippedFileLines(summary.skippedMissingFiles);
    const QFont lineFont = textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced);
    for (const std::string& line : listed.lines) {
        QLabel* label = makeDetailLabel(lineFont, color(NamedColor::orange), skipped_, LabelUse::selectable,
                                        TextFit::name);
        label->setText(displayText(line));
        skippedLines_->addWidget(label);
    }
    // Added after the file lines, which makes it the last entry that skippedFileTexts() returns.
    if (listed.moreText) {
        QLabel* more = makeDetailLabel(textFont(TextStyle::caption2), color(NamedColor::orange), skipped_);
        more->setText(displayText(*listed.moreText));
        skippedLines_->addWidget(more);
    }

    // The destination lines are rebuilt in the same way, one per folder in the order given.
    clearLines(destinations_);
    for (const std::filesystem::path& folder : destinations) {
        QLabel* path = nullptr;
        destinations_->addWidget(makeSymbolText(QStringLiteral("externaldrive"), color(NamedColor::secondary),
                                                lineFont, path, this, LabelUse::selectable, TextFit::name));
        path->setText(displayPath(folder));
    }
}

QString DeliverySummaryCard::verdictText() const {
    return verdict_->text();
}

QColor DeliverySummaryCard::verdictColor() const {
    // Reads the text colour from the label's palette, so it depends on setTextColor storing the
    // colour there.
    return verdict_->palette().color(QPalette::WindowText);
}

QStringList DeliverySummaryCard::metricTexts() const {
    QStringList texts;
    for (const auto& [label, value] : metrics_) {
        texts << label->text() + QLatin1Char(' ') + value->text();
    }
    return texts;
}

QStringList DeliverySummaryCard::skippedFileTexts() const {
    // Asks whether the block itself was hidden by setSummary, so the answer does not depend on the
    // card being on screen.
    if (skipped_->isHidden()) {
        return {};
    }
    QStringList texts;
    for (int index = 0; index < skippedLines_->count(); ++index) {
        // widget() is null for an item that holds no widget, and qobject_cast then gives null too,
        // so such items are passed over.
        if (auto* label = qobject_cast<QLabel*>(skippedLines_->itemAt(index)->widget())) {
            texts << label->text();
        }
    }
    return texts;
}

QStringList DeliverySummaryCard::destinationTexts() const {
    QStringList texts;
    for (int index = 0; index < destinations_->count(); ++index) {
        if (QWidget* line = destinations_->itemAt(index)->widget()) {
            // A destination line is a composite made by makeSymbolText, so its text is found among
            // its child labels. Labels without text are left out, as they would add blank entries.
            for (QLabel* label : line->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    texts << label->text();
                }
            }
        }
    }
    return texts;
}

void DeliverySummaryCard::paintEvent(QPaintEvent*) {
    paintRoundedFill(this, color(NamedColor::white, 0.035), Qt::transparent, 10);
}

} // namespace brimvale
