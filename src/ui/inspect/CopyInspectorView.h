#pragma once

#include "engine/CopyInspectResult.h"
#include "ui/inspect/InspectCopyTexts.h"

#include <QDialog>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace brimvale {

class SymbolLabel;

// One destination's card of the sheet: counts, scan errors and its differing files.
class InspectDestinationCard final : public QWidget {
    Q_OBJECT
public:
    InspectDestinationCard(const CopyInspectDestinationResult& entry, QWidget* parent = nullptr);

    QString titleText() const;
    QString matchedText() const;
    // The three metric values: source, destination, issues.
    QStringList metricValues() const;
    QStringList errorTexts() const;
    // The table of differences; null when the card says there are none.
    QTableView* table() const { return table_; }
    QString noDifferencesText() const;
    QString showingLineText() const;
    const InspectLook& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InspectLook look_;
    QLabel* title_ = nullptr;
    QLabel* matched_ = nullptr;
    std::vector<QLabel*> metrics_;
    std::vector<QLabel*> errors_;
    QTableView* table_ = nullptr;
    QLabel* noDifferences_ = nullptr;
    QLabel* showingLine_ = nullptr;
};

// The Inspect Copy sheet: the source, the overall verdict and one card per destination. A window-modal
// dialog; Close and Escape close it.
class CopyInspectorView final : public QDialog {
    Q_OBJECT
public:
    explicit CopyInspectorView(QWidget* parent = nullptr);

    // Redraws when either input changed since the last call.
    void setState(const std::optional<CopyInspectResult>& result, bool isInspecting);

    InspectVerdict verdict() const { return verdict_; }
    QString sourceLineText() const;
    QString verdictText() const;
    QPushButton* closeButton() const { return closeButton_; }
    std::vector<InspectDestinationCard*> cards() const { return cards_; }
    bool showsProgress() const;

private:
    void rebuildCards(const CopyInspectResult& result);

    std::optional<CopyInspectResult> result_;
    bool isInspecting_ = false;
    bool hasState_ = false;
    InspectVerdict verdict_ = InspectVerdict::none;

    QLabel* sourceLine_ = nullptr;
    QProgressBar* headerSpinner_ = nullptr;
    SymbolLabel* verdictSymbol_ = nullptr;
    QLabel* verdictText_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* waiting_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    std::vector<InspectDestinationCard*> cards_;
};

} // namespace brimvale
