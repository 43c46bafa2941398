/*
 * Builds the auxiliary windows on demand and remembers each in the slot of its kind. A request
 * first looks in the slot and brings a living window forward; otherwise it makes the content,
 * wraps it in a ManagedWindow, fits the sizes to the screen and stores the result. When the window
 * accepts its close event it emits closing, which empties the slot and is passed on as
 * windowClosed. Kinds that show the model are refused until setModel has been called.
 */
#include "app/WindowCoordinator.h"

#include "app/AboutWindow.h"
#include "app/HelpWindow.h"
#include "app/PreferencesWindow.h"
#include "model/AppModel.h"
#include "preview/CameraCardPreviewView.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace brimvale {

namespace {

// The enum's order is the index into windows_: about is 0 and cameraPreview is 3, so a fifth kind
// needs a larger array as well.
std::size_t slot(AuxiliaryWindow kind) {
    return static_cast<std::size_t>(kind);
}

QSize contentMinimum(AuxiliaryWindow kind) {
    switch (kind) {
    case AuxiliaryWindow::about:
        return {520, 520};
    case AuxiliaryWindow::preferences:
        return {760, 560};
    case AuxiliaryWindow::help:
        return {700, 640};
    case AuxiliaryWindow::cameraPreview:
        return {1180, 820};
    }
    return {};
}

QSize availableScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? QSize() : screen->availableGeometry().size();
}

void centerOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // Centres the widget's own size, without the window manager's frame. A 560 x 620 window on an
    // available area of 1920 x 1040 at the origin gets its top left corner at (680, 210).
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void bringForward(QWidget& window) {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

AuxiliaryWindowLayout auxiliaryWindowLayout(AuxiliaryWindow kind) {
    switch (kind) {
    case AuxiliaryWindow::about:
        return {QStringLiteral("About Brimvale"), {560, 620}, {560, 620}, QSize(560, 620), false};
    case AuxiliaryWindow::preferences:
        return {QStringLiteral("Preferences"), {900, 680}, {760, 560}, std::nullopt, true};
    case AuxiliaryWindow::help:
        return {QStringLiteral("Brimvale Help"), {760, 680}, {700, 640}, std::nullopt, true};
    case AuxiliaryWindow::cameraPreview:
        return {QStringLiteral("Media Preview"), {1500, 940}, {1180, 820}, std::nullopt, true};
    }
    return {};
}

namespace {

// A plain widget window reads to assistive tools as an unnamed filler; these are windows (frames).
QAccessibleInterface* managedWindowAccessible(const QString& key, QObject* object) {
    auto* window = qobject_cast<ManagedWindow*>(object);
    // Qt offers objects of other classes to this factory too; null leaves them to the other
    // factories.
    if (window == nullptr || key != QLatin1String(ManagedWindow::staticMetaObject.className())) {
        return nullptr;
    }
    return new QAccessibleWidget(window, QAccessible::Window);
}

} // namespace

ManagedWindow::ManagedWindow(QWidget* content) {
    // A function-local static is initialised once, so the factory is installed once however many
    // windows are opened.
    static const bool accessibleWindows = [] {
        QAccessible::installFactory(managedWindowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleWindows);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // As the File menu says for windows; these windows have no menu bar of their own.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void ManagedWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The base class decides first: a refused close leaves the window open, and then its slot must
    // stay filled.
    if (event->isAccepted()) {
        emit closing();
    }
}

// Bounds width and height separately: 1500 x 940 on an area of 1366 x 728 becomes 1366 x 728, and
// 900 x 680 stays as it is. An unknown or empty area leaves the wanted size alone.
QSize clampedToScreen(QSize wanted, QSize available) {
    return available.isValid() && !available.isEmpty() ? wanted.boundedTo(available) : wanted;
}

WindowCoordinator::WindowCoordinator(QObject* parent)
    : QObject(parent),
      cameraPreviewContent_([](AppModel& model) { return new CameraCardPreviewView(model); }) {}

WindowCoordinator::~WindowCoordinator() {
    closeAll();
}

// Deletes directly instead of closing, so ManagedWindow's closeEvent does not run and windowClosed
// is not emitted. The QPointers turn null by themselves, and deleting an empty one does nothing.
void WindowCoordinator::closeAll() {
    for (QPointer<ManagedWindow>& window : windows_) {
        delete window.data();
    }
}

void WindowCoordinator::setModel(AppModel& model) {
    if (model_ == &model) {
        return;
    }
    model_ = &model;
    emit modelChanged();
}

void WindowCoordinator::setCameraPreviewContent(CameraPreviewContent content) {
    cameraPreviewContent_ = std::move(content);
}

ManagedWindow* WindowCoordinator::window(AuxiliaryWindow kind) const {
    return windows_[slot(kind)];
}

bool WindowCoordinator::hasOpenWindow() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const QPointer<ManagedWindow>& w) { return !w.isNull(); });
}

void WindowCoordinator::show(AuxiliaryWindow kind) {
    const AuxiliaryWindowLayout layout = auxiliaryWindowLayout(kind);
    AppModel* model = model_;
    // This check is what lets makeContent dereference the model for the kinds that need it.
    if (layout.needsModel && model == nullptr) {
        return;
    }
    QPointer<ManagedWindow>& stored = windows_[slot(kind)];
    if (stored) {
        bringForward(*stored);
        return;
    }
    // Without content no window is made and the slot stays empty, so a later request tries again.
    QWidget* content = makeContent(kind, model);
    if (content == nullptr) {
        return;
    }
    // A screen smaller than a window's minimum would leave part of the window out of reach.
    const QSize screen = availableScreenSize();
    content->setMinimumSize(clampedToScreen(contentMinimum(kind), screen));
    auto* window = new ManagedWindow(content);
    window->setWindowTitle(layout.title);
    // Assistive tools name the window by its title.
    window->setAccessibleName(layout.title);
    window->setMinimumSize(clampedToScreen(layout.minimum, screen));
    if (layout.maximum) {
        window->setMaximumSize(clampedToScreen(*layout.maximum, screen));
    }
    window->resize(clampedToScreen(layout.size, screen));
    centerOnScreen(*window);
    // Forgotten as it closes, so the next request builds a fresh window even before this one is deleted.
    connect(window, &ManagedWindow::closing, this, [this, kind] {
        windows_[slot(kind)] = nullptr;
        emit windowClosed();
    });
    stored = window;
    bringForward(*window);
}

QWidget* WindowCoordinator::makeContent(AuxiliaryWindow kind, AppModel* model) const {
    switch (kind) {
    case AuxiliaryWindow::about:
        return new AboutView;
    case AuxiliaryWindow::preferences:
        return new PreferencesView(*model);
    case AuxiliaryWindow::help:
        return new HelpView;
    case AuxiliaryWindow::cameraPreview:
        return cameraPreviewContent_ ? cameraPreviewContent_(*model) : nullptr;
    }
    return nullptr;
}

} // namespace brimvale
