#pragma once

#include "ui/behaviour/CoalescedRefresh.h"
#include "ui/queue/BatchActions.h"
#include "ui/queue/GlobalWarnings.h"

#include <QWidget>
#include <map>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brimvale {

class AppModel;
class BatchJob;
class BatchJobRowView;
class CameraPreviewOpener;
class ScalableBundleIllustration;
class WarningsDrawer;

// The lower panel: the queue header with its batch buttons and counters, then one row per job or, while
// the queue is empty, an illustration with a hint.
class QueueSection final : public QWidget {
    Q_OBJECT
public:
    // `previewOpener` opens the Media Preview window from a row's thumbnail.
    explicit QueueSection(AppModel& model, QWidget* parent = nullptr,
                          CameraPreviewOpener* previewOpener = nullptr);

    void refresh();

    bool headerUsesTwoRows() const { return twoRows_; }
    bool showsEmptyState() const;
    const BatchActions& actions() const { return actions_; }
    QPushButton* startBatchButton() const { return startButton_; }
    QPushButton* copyAllAtOnceButton() const { return copyAllButton_; }
    QPushButton* clearSuccessfulButton() const { return clearButton_; }
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* resumeButton() const { return resumeButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QString queuedCounterText() const;
    QString waitingCounterText() const;
    QString timeLeftText() const;
    QString checksumText() const;
    // The orange "<n> warnings" button, shown while there is a warning, and the drawer it opens.
    QPushButton* warningsButton() const { return warningsButton_; }
    WarningsDrawer* warningsDrawer() const { return warningsDrawer_; }
    void setWarningsDrawerPresented(bool presented);
    bool isWarningsDrawerPresented() const;
    // The rows in list order.
    std::vector<BatchJobRowView*> rows() const;
    // The widget holding the rows; rows dragged onto it move in the list.
    QWidget* rowsArea() const;
    // Where focus goes when `lost`, a control of this panel, is hidden or disabled: Pause and Resume
    // hand it to each other, a row's control to its row, the other batch buttons to the nearest one
    // that can take it, else the first row. Never Stop, Clear Successful or a trash button. Null when
    // the panel has nothing to offer.
    QWidget* focusFallback(QWidget* lost) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    void buildWarningsButton(QWidget* header);
    void refreshWarnings();
    void applyHeaderForm();
    void syncRows();
    void moveRow(const QByteArray& jobID, std::size_t destination);

    AppModel& model_;
    CameraPreviewOpener* previewOpener_;
    BatchActions actions_;
    bool twoRows_ = true;

    QVBoxLayout* headerLayout_ = nullptr;
    QHBoxLayout* firstRow_ = nullptr;
    QWidget* actionsBar_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QLabel* checksum_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* copyAllButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* queuedCounter_ = nullptr;
    QLabel* waitingCounter_ = nullptr;
    QPushButton* warningsButton_ = nullptr;
    WarningsDrawer* warningsDrawer_ = nullptr;
    std::vector<GlobalWarningItem> warnings_;
    CoalescedRefresh pendingWarnings_{this, [this] {
                                          refreshWarnings();
                                      }};

    QWidget* emptyState_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::map<BatchJob*, BatchJobRowView*> rows_;
};

} // namespace brimvale
