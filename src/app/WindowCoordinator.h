#pragma once

#include "model/AppModel.h"
#include "ui/CameraPreviewOpener.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

namespace brimvale {

enum class AuxiliaryWindow { about, preferences, help, cameraPreview };

// Title and sizes of one kind of window, in logical pixels.
struct AuxiliaryWindowLayout {
    QString title;
    QSize size;
    QSize minimum;
    // Set only for a window of one fixed size.
    std::optional<QSize> maximum;
    // Whether the window shows the model, and so cannot open before the model is handed over.
    bool needsModel = true;
};
AuxiliaryWindowLayout auxiliaryWindowLayout(AuxiliaryWindow kind);
// `wanted`, no larger than the screen's available area (when the screen is known).
QSize clampedToScreen(QSize wanted, QSize available);

// A top-level window that tells its coordinator when it closes; it is deleted once closed.
class ManagedWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ManagedWindow(QWidget* content);

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Opens the About, Preferences, Help and Media Preview windows, at most one of each: asking for an
// open one brings it to the front with its content, size and place. Main thread only.
class WindowCoordinator final : public QObject, public CameraPreviewOpener {
    Q_OBJECT
public:
    // The content of a new Media Preview window for the model (by default the preview view with the
    // standard store); none: the window does not open.
    using CameraPreviewContent = std::function<QWidget*(AppModel&)>;

    explicit WindowCoordinator(QObject* parent = nullptr);
    // Closes the windows still open.
    ~WindowCoordinator() override;

    // Handed over by the main window; the model outlives every window that shows it.
    void setModel(AppModel& model);
    AppModel* model() const { return model_; }
    void setCameraPreviewContent(CameraPreviewContent content);

    void showAbout() { show(AuxiliaryWindow::about); }
    void showPreferences() { show(AuxiliaryWindow::preferences); }
    void showHelp() { show(AuxiliaryWindow::help); }
    void showCameraPreview() override { show(AuxiliaryWindow::cameraPreview); }
    void show(AuxiliaryWindow kind);

    // Deletes every window still open.
    void closeAll();

    // The open window of that kind, if any.
    ManagedWindow* window(AuxiliaryWindow kind) const;
    bool hasOpenWindow() const;

signals:
    void modelChanged();
    // One of its windows closed; it is no longer counted as open.
    void windowClosed();

private:
    QWidget* makeContent(AuxiliaryWindow kind, AppModel* model) const;

    QPointer<AppModel> model_;
    CameraPreviewContent cameraPreviewContent_;
    std::array<QPointer<ManagedWindow>, 4> windows_;
};

} // namespace brimvale
