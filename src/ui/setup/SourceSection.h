#pragma once

#include "ui/setup/ReadyToAddCallout.h"

#include <QWidget>

class QButtonGroup;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace brimvale {

class AppModel;
class CameraPreviewOpener;
class ElidedLabel;
class RevealFrame;
class SourcePicker;
class SourceStatusCard;
class SymbolLabel;

// The setup panel that picks the mounted source, names the next job's folder, starts Inspect Copy and
// adds the job to the batch.
class SourceSection final : public QWidget {
    Q_OBJECT
public:
    explicit SourceSection(AppModel& model, QWidget* parent = nullptr);

    void refresh(bool showsSourcePicker);

    ReadyToAddCalloutForm calloutForm() const { return calloutForm_; }
    QString calloutText() const;
    QPushButton* addToBatchButton() const;
    QPushButton* inspectCopyButton() const { return inspectButton_; }
    // The indeterminate progress indicator before "Inspecting" turns while an inspection runs.
    bool showsInspectingSpinner() const { return showsSpinner_; }
    // Whether it turns now: never with reduced motion.
    bool spinnerTurns() const;
    QLineEdit* folderNameField() const { return folderNameField_; }
    QLineEdit* cardLabelField() const { return cardLabelField_; }
    QDateEdit* dateField() const { return dateField_; }
    QString previewLineText() const;
    SourcePicker* picker() const { return picker_; }
    // Shown while the source preview or the preflight has something to say and the setup is not queued.
    SourceStatusCard* statusCard() const { return statusCard_; }
    void setCameraPreviewOpener(CameraPreviewOpener* opener);

private:
    QWidget* buildControlRow();
    QWidget* buildNamingFields();
    QWidget* buildCallouts();
    void applyDate();
    void showInspecting(bool inspecting);

    AppModel& model_;
    SourcePicker* picker_ = nullptr;
    SourceStatusCard* statusCard_ = nullptr;
    RevealFrame* statusReveal_ = nullptr;
    QButtonGroup* namingGroup_ = nullptr;
    QPushButton* inspectButton_ = nullptr;
    QTimer* spinnerTimer_ = nullptr;
    int spinnerStep_ = 0;
    bool showsSpinner_ = false;
    QStackedWidget* namingFields_ = nullptr;
    QLineEdit* folderNameField_ = nullptr;
    QDateEdit* dateField_ = nullptr;
    QLineEdit* cardLabelField_ = nullptr;
    QLabel* previewLine_ = nullptr;
    QStackedWidget* callouts_ = nullptr;
    QLabel* alreadyQueuedText_ = nullptr;
    ElidedLabel* readyText_ = nullptr;
    QPushButton* readyAddButton_ = nullptr;
    QLabel* notReadyText_ = nullptr;
    QPushButton* notReadyAddButton_ = nullptr;
    ReadyToAddCalloutForm calloutForm_ = ReadyToAddCalloutForm::notReady;
};

} // namespace brimvale
