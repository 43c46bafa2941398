#pragma once

#include "engine/BatchJobStatus.h"
#include "engine/CopyRecords.h"
#include "engine/DestinationCopyProgress.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brimvale {

class AppModel;
class BatchJob;
class CopyIssueCard;
class DeliverySummaryCard;
class ElidedLabel;
class JobActionControls;
class LivePulseBolt;
class ProfessionalProgressBar;

// The lower part of an expanded job row: issue and delivery cards, the source-change review, the job's
// paths and own controls, the preflight warning, the live line, each destination's progress, the timing
// figures and the files the copy produced.
class JobExpandedDetails final : public QWidget {
    Q_OBJECT
public:
    JobExpandedDetails(AppModel& model, BatchJob& job, QWidget* parent = nullptr);

    void refresh();

    CopyIssueCard* issueCard() const { return issueCard_; }
    DeliverySummaryCard* deliveryCard() const { return deliveryCard_; }
    JobActionControls* actionControls() const { return actionControls_; }
    QPushButton* runAnotherPassButton() const { return runAnotherPass_; }
    // The source-change review's lines, then its "Showing" line; empty without changes.
    QStringList sourceChangeTexts() const;
    QStringList pathTexts() const;
    QString preflightWarningText() const;
    QString detailText() const;
    QString timingText() const;
    QStringList producedFileTexts() const;
    // "<title> <name> <bytes> <speed> <percent>" per shown destination row.
    QStringList destinationRowTexts() const;
    // The status each shown destination bar is drawn in.
    std::vector<BatchJobStatus> destinationBarStatuses() const;

private:
    struct DestinationRow {
        QWidget* holder = nullptr;
        QLabel* title = nullptr;
        ElidedLabel* name = nullptr;
        QLabel* bytes = nullptr;
        QLabel* speed = nullptr;
        QLabel* percent = nullptr;
        ProfessionalProgressBar* bar = nullptr;
    };
    DestinationRow makeDestinationRow(QWidget* parent);
    void showDestinationRow(DestinationRow& row, const DestinationCopyProgress& progress,
                            const std::filesystem::path& destination);
    void showSourceChanges(const std::vector<SourceFileChange>& changes);
    void showProducedFiles();

    AppModel& model_;
    QPointer<BatchJob> job_;
    CopyIssueCard* issueCard_ = nullptr;
    DeliverySummaryCard* deliveryCard_ = nullptr;
    QWidget* changesBox_ = nullptr;
    QPushButton* runAnotherPass_ = nullptr;
    QVBoxLayout* changeLines_ = nullptr;
    std::vector<SourceFileChange> shownChanges_;
    QLabel* sourcePath_ = nullptr;
    ElidedLabel* clipName_ = nullptr;
    QLabel* primaryPath_ = nullptr;
    QLabel* backupPath_ = nullptr;
    JobActionControls* actionControls_ = nullptr;
    QWidget* preflight_ = nullptr;
    QLabel* preflightText_ = nullptr;
    LivePulseBolt* bolt_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* destinationBlock_ = nullptr;
    std::array<DestinationRow, 2> destinationRows_;
    std::array<QLabel*, 4> timing_{};
    QVBoxLayout* producedLines_ = nullptr;
    std::vector<std::pair<std::string, std::string>> shownProduced_;
};

} // namespace brimvale
