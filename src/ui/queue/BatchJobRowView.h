#pragma once

#include "engine/BatchJobStatus.h"
#include "model/BatchJob.h"
#include "ui/behaviour/CoalescedRefresh.h"
#include "ui/queue/JobRowTexts.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;

namespace brimvale {

class AppModel;
class CameraPreviewOpener;
class CapsuleButton;
class ElidedLabel;
class JobCompletedActions;
class JobExpandedDetails;
class JobStatusLine;
class JobTimelineView;
class ProfessionalProgressBar;
class RevealFrame;
class SourceJobThumbnail;
class RoundIconButton;
class StatusBadge;
class SymbolLabel;

// One job of the queue as a card: compact header (thumbnail, folder name, destinations, status line,
// percent, status badge, the buttons of its status) above its progress bar. A click on the card outside
// its controls expands or collapses it.
class BatchJobRowView final : public QWidget {
    Q_OBJECT
public:
    // `previewOpener` opens the Media Preview window for the thumbnail's "Preview"; none: the model's
    // preview source is still set.
    BatchJobRowView(AppModel& model, BatchJob& job, QWidget* parent = nullptr,
                    CameraPreviewOpener* previewOpener = nullptr);

    // The drag of a row to another place in the list carries the job's id under this type.
    static QString rowMimeType();

    BatchJob* job() const { return job_; }
    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);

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
    RoundIconButton* openReportButton() const;
    RoundIconButton* revealCopyButton() const;
    RoundIconButton* ejectButton() const { return ejectButton_; }
    // The mark that replaces the eject button once the source is ejected.
    QWidget* ejectedMark() const { return ejectedMark_; }
    CapsuleButton* expandButton() const { return expandButton_; }
    SourceJobThumbnail* thumbnail() const { return thumbnail_; }
    JobTimelineView* timeline() const { return timeline_; }
    JobExpandedDetails* details() const { return details_; }
    // The timeline and the details as they come and go.
    RevealFrame* expansionFrame() const { return expansion_; }
    // The context menus of "Open Report" and "Reveal Copy", as a secondary click opens them; the caller
    // owns the menu.
    QMenu* makeReportMenu();
    QMenu* makeRevealMenu();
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
    CameraPreviewOpener* previewOpener_;
    QPointer<BatchJob> job_;
    bool isExpanded_ = false;
    CoalescedRefresh pendingRefresh_{this, [this] {
                                         refresh();
                                     }};
    bool pressed_ = false;
    QPoint pressPosition_;

    SourceJobThumbnail* thumbnail_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* cameraLabel_ = nullptr;
    ElidedLabel* destinations_ = nullptr;
    JobStatusLine* statusLine_ = nullptr;
    QLabel* percent_ = nullptr;
    StatusBadge* badge_ = nullptr;
    JobCompletedActions* completedActions_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    RoundIconButton* ejectButton_ = nullptr;
    QWidget* ejectedMark_ = nullptr;
    RoundIconButton* removeButton_ = nullptr;
    CapsuleButton* expandButton_ = nullptr;
    ProfessionalProgressBar* progressBar_ = nullptr;
    JobTimelineView* timeline_ = nullptr;
    JobExpandedDetails* details_ = nullptr;
    RevealFrame* expansion_ = nullptr;
};

} // namespace brimvale
