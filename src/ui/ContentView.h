#pragma once

#include "ui/MainLayoutForm.h"
#include "ui/behaviour/CoalescedRefresh.h"
#include "ui/inspect/CopyInspectorView.h"
#include "ui/setup/SourceDestinationDropSection.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace brimvale {

class AppModel;
class CameraPreviewOpener;
class MotionAnimation;
class PanelFrame;
class QueueSection;
class RevealFrame;
class SourceSection;

// The main window's root view: on black, the scrollable setup area (the drop section and, once a setup
// exists, the source section) above the queue panel; the owner of the window's single alert.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    // `previewOpener` opens the Media Preview window; none: the views only set the model's preview source.
    explicit ContentView(AppModel& model, QWidget* parent = nullptr,
                         CameraPreviewOpener* previewOpener = nullptr);
    ~ContentView() override;

    AppModel& model() const { return model_; }
    const MainLayoutForm& layoutForm() const { return form_; }
    const DropTargetFlags& dropTargets() const { return dropTargets_; }
    double setupAreaHeightShown() const;

    // The scrolling setup area and the queue's panel below it.
    QScrollArea* setupArea() const { return setupArea_; }
    QWidget* queuePanel() const;
    SourceDestinationDropSection* dropSection() const { return dropSection_; }
    SourceSection* sourceSection() const { return sourceSection_; }
    QueueSection* queueSection() const { return queueSection_; }
    // The alert now on screen, if any.
    QMessageBox* alertBox() const { return alert_; }
    // The Inspect Copy sheet now on screen, if any.
    CopyInspectorView* inspector() const { return inspector_; }

    // Redraws from the model now (changes of the model are otherwise applied once per event-loop turn).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSetupHeight();
    void showSetupHeight(int height);
    QWidget* focusFallback(QWidget* lost) const;
    void scrollToShow(QWidget* focused);
    void syncAlert();
    void syncInspector();

    AppModel& model_;
    DropTargetFlags dropTargets_;
    MainLayoutForm form_;
    // The form the setup area's height was last laid out for: a new one brings the layout spring.
    std::optional<MainLayoutForm> heightForm_;
    // The setup area's height at the change of form less the new form's height.
    double setupStep_ = 0;
    bool updatingSetupHeight_ = false;
    CoalescedRefresh pendingRefresh_{this, [this] {
                                         refresh();
                                     }};

    QScrollArea* setupArea_ = nullptr;
    QWidget* setupContent_ = nullptr;
    SourceDestinationDropSection* dropSection_ = nullptr;
    PanelFrame* sourcePanel_ = nullptr;
    RevealFrame* sourceReveal_ = nullptr;
    SourceSection* sourceSection_ = nullptr;
    PanelFrame* queuePanel_ = nullptr;
    RevealFrame* queueReveal_ = nullptr;
    MotionAnimation* setupMotion_ = nullptr;
    QueueSection* queueSection_ = nullptr;
    QWidget* spacer_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<CopyInspectorView> inspector_;
    // The control that had focus when the inspection started; it gets focus back when the sheet closes.
    QPointer<QWidget> inspectorOpener_;
    // The application's focus changes, followed until the view starts to go.
    QMetaObject::Connection focusFollower_;
};

} // namespace brimvale
