#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;

namespace brimvale {

class AppModel;
class BatchJob;
enum class JobDriveAction;
class RoundIconButton;

// The buttons a finished job adds to its row: "Open Report" and "Reveal Copy", each with a menu on a
// secondary click to choose which report or which copy. Hidden while neither applies.
class JobCompletedActions final : public QWidget {
    Q_OBJECT
public:
    JobCompletedActions(AppModel& model, BatchJob& job, QWidget* parent = nullptr);

    // `shown`: the job's status allows the actions; each still needs a report or a copied folder.
    void refresh(bool shown);

    RoundIconButton* openReportButton() const { return openReport_; }
    RoundIconButton* revealCopyButton() const { return revealCopy_; }
    // The menus a secondary click opens; the caller owns the menu.
    QMenu* makeReportMenu();
    QMenu* makeRevealMenu();

private:
    // While the control waits for its drive, its menu only says so, in one item that cannot be chosen.
    bool addCheckingItem(QMenu& menu, JobDriveAction action) const;

    AppModel& model_;
    QPointer<BatchJob> job_;
    RoundIconButton* openReport_ = nullptr;
    RoundIconButton* revealCopy_ = nullptr;
};

} // namespace brimvale
