#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace brimvale {

class AppModel;
class BatchJob;
class CapsuleButton;
class RoundIconButton;

// The per-job controls of an expanded row: start a queued job beside the running batch (after a
// question), the job's own report and verification options, and retry for a failed or stopped job.
class JobActionControls final : public QWidget {
    Q_OBJECT
public:
    JobActionControls(AppModel& model, BatchJob& job, QWidget* parent = nullptr);

    void refresh();

    CapsuleButton* startBadge() const { return startBadge_; }
    CapsuleButton* textReportOption() const { return textReport_; }
    CapsuleButton* pdfReportOption() const { return pdfReport_; }
    CapsuleButton* verificationOption() const { return verification_; }
    RoundIconButton* retryButton() const { return retry_; }
    // The start question while it is open.
    QMessageBox* startQuestion() const { return startQuestion_; }

private:
    void askToStartInParallel();

    AppModel& model_;
    QPointer<BatchJob> job_;
    CapsuleButton* startBadge_ = nullptr;
    QWidget* options_ = nullptr;
    CapsuleButton* textReport_ = nullptr;
    CapsuleButton* pdfReport_ = nullptr;
    CapsuleButton* verification_ = nullptr;
    RoundIconButton* retry_ = nullptr;
    QPointer<QMessageBox> startQuestion_;
};

} // namespace brimvale
