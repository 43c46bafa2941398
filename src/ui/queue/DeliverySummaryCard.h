#pragma once

#include "engine/CopyRecords.h"

#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace brimvale {

// What a finished job delivered: its verdict, six figures, the files it skipped because they vanished
// from the source, and the folders it wrote.
class DeliverySummaryCard final : public QWidget {
    Q_OBJECT
public:
    explicit DeliverySummaryCard(QWidget* parent = nullptr);

    void setSummary(const DeliverySummary& summary, const std::vector<std::filesystem::path>& destinations);

    QString verdictText() const;
    QColor verdictColor() const;
    // "<label> <value>" per metric, in order.
    QStringList metricTexts() const;
    // The lines of the skipped-files list, then its "Showing" line when there is one.
    QStringList skippedFileTexts() const;
    QStringList destinationTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::pair<DeliverySummary, std::vector<std::filesystem::path>>> shown_;
    QLabel* verdict_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> metrics_;
    QWidget* skipped_ = nullptr;
    QLabel* skippedTitle_ = nullptr;
    QVBoxLayout* skippedLines_ = nullptr;
    QVBoxLayout* destinations_ = nullptr;
};

} // namespace brimvale
