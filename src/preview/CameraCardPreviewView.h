#pragma once

#include "preview/CameraCardPreviewStore.h"

#include <QWidget>
#include <memory>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace brimvale {

class AppModel;
class ClipBrowser;
class ElidingLabel;
class PlayerPanelView;
class WindowCloseObserver;

// The Media Preview window's content: a header (title, Grid/List picker, source path, label, count,
// status) above the clip browser and the player panel. It owns its own store: it loads the model's
// preview source (else the selected source) when first shown, follows later changes of the preview
// source, and shuts the store down when its window closes - not when the window is only hidden or
// minimised.
class CameraCardPreviewView final : public QWidget {
    Q_OBJECT

public:
    explicit CameraCardPreviewView(AppModel& model,
                                   PreviewStoreOptions options = PreviewStoreOptions::standard(),
                                   QWidget* parent = nullptr);
    ~CameraCardPreviewView() override;

    CameraCardPreviewStore& store() { return *store_; }
    ClipBrowser* browser() const { return browser_; }
    PlayerPanelView* playerPanel() const { return panel_; }
    QAbstractButton* gridButton() const { return gridButton_; }
    QAbstractButton* listButton() const { return listButton_; }
    QString sourceLineText() const;
    QString mediaCountText() const;
    bool isShowingProgress() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followPreviewSource();
    void refreshHeader();
    std::optional<std::filesystem::path> chosenSource() const;

    AppModel& model_;
    std::unique_ptr<CameraCardPreviewStore> store_;
    QWidget* body_;
    ElidingLabel* sourceLine_;
    QLabel* cameraLabel_;
    QLabel* mediaCount_;
    QProgressBar* progress_;
    ElidingLabel* status_;
    QAbstractButton* gridButton_;
    QAbstractButton* listButton_;
    ClipBrowser* browser_;
    PlayerPanelView* panel_;
    WindowCloseObserver* closing_;
    bool shown_ = false;
    bool closed_ = false;
};

} // namespace brimvale
