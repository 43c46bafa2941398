#pragma once

#include "engine/BatchJobStatus.h"
#include "model/BatchJob.h"
#include "ui/CoalescedRefresh.h"
#include "ui/JobRowTexts.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace brimvale {

class AppModel;
class CapsuleLabel;
class CopyFlowIndicator;
class ElidedLabel;
class ProfessionalProgressBar;
class RoundIconButton;
class StatusBadge;
class SymbolLabel;

// One job of the queue as a card: compact header (thumbnail, folder name, destinations, status line,
// percent, status badge, the buttons of its status) above its progress bar. A click on the card outside
// its controls expands or collapses it.
class BatchJobRowView final : public QWidget {
    Q_OBJECT
public:
    BatchJobRowView(AppModel& model, BatchJob& job, QWidget* parent = nullptr);

    // The drag of a row to another place in the list carries the job's id under this type.
    static QString rowMimeType();

    BatchJob* job() const { return job_; }
    bool isExpanded() const { return isExpanded_; }

    // Redraws from the job and the model now.
    void refresh();

    // What the row shows, for checks and the gallery.
    QString folderNameText() const;
    QString percentText() const;
    QString badgeWord() const;
    QString statusLineText() const;
    QString destinationSummary() const;
    JobRowHeaderItems visibleHeaderItems() const;
    ProfessionalProgressBar* progressBar() const { return progressBar_; }
    QPushButton* retryButton() const { return retryButton_; }
    QPushButton* resumeCopyButton() const { return resumeButton_; }
    RoundIconButton* removeButton() const { return removeButton_; }
    // The picture in the thumbnail well: the job's thumbnail, or the placeholder symbol.
    QPixmap thumbnailShown() const;

signals:
    // The user asked to delete this row from the list (Delete key while the row has focus).
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildThumbnail();

    AppModel& model_;
    QPointer<BatchJob> job_;
    bool isExpanded_ = false;
    CoalescedRefresh pendingRefresh_{this, [this] {
                                         refresh();
                                     }};
    bool pressed_ = false;
    QPoint pressPosition_;

    QLabel* thumbnail_ = nullptr;
    std::optional<Thumbnail> shownThumbnail_;
    ElidedLabel* title_ = nullptr;
    QLabel* cameraLabel_ = nullptr;
    ElidedLabel* destinations_ = nullptr;
    QLabel* issueTitle_ = nullptr;
    CapsuleLabel* preflightBadge_ = nullptr;
    QWidget* reconnect_ = nullptr;
    SymbolLabel* reconnectIcon_ = nullptr;
    QLabel* reconnectText_ = nullptr;
    QWidget* sourceChanges_ = nullptr;
    QLabel* sourceChangesText_ = nullptr;
    QLabel* deliveryLine_ = nullptr;
    CopyFlowIndicator* flow_ = nullptr;
    QWidget* speed_ = nullptr;
    QLabel* speedText_ = nullptr;
    QLabel* percent_ = nullptr;
    StatusBadge* badge_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    RoundIconButton* removeButton_ = nullptr;
    SymbolLabel* chevron_ = nullptr;
    ProfessionalProgressBar* progressBar_ = nullptr;
};

} // namespace brimvale
