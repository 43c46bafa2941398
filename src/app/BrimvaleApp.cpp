#include "app/BrimvaleApp.h"

#include "app/MenuCommands.h"
#include "app/QtFolderPicker.h"
#include "ui/ContentView.h"
#include "ui/Icons.h"

#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QStyleFactory>

namespace brimvale {

BrimvaleApp::BrimvaleApp(AppModel::Environment environment)
    : model_(std::make_unique<AppModel>(std::move(environment))) {}

BrimvaleApp::~BrimvaleApp() = default;

AppModel::Environment BrimvaleApp::defaultEnvironment() {
    AppModel::Environment environment;
    environment.folderPicker = std::make_shared<QtFolderPicker>();
    return environment;
}

void BrimvaleApp::prepareApplication(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("Brimvale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brimvale"));
    QApplication::setOrganizationName(QStringLiteral("Brimvale"));
    QApplication::setDesktopFileName(QStringLiteral("brimvale"));
    QApplication::setWindowIcon(applicationIcon());
    // The window is always dark, whatever the desktop's theme.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(28, 28, 30));
    dark.setColor(QPalette::WindowText, QColor(255, 255, 255, 235));
    dark.setColor(QPalette::Base, QColor(22, 22, 24));
    dark.setColor(QPalette::AlternateBase, QColor(36, 36, 38));
    dark.setColor(QPalette::Text, QColor(255, 255, 255, 235));
    dark.setColor(QPalette::PlaceholderText, QColor(235, 235, 245, 90));
    dark.setColor(QPalette::Button, QColor(58, 58, 60));
    dark.setColor(QPalette::ButtonText, QColor(255, 255, 255, 235));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
    dark.setColor(QPalette::ToolTipText, QColor(255, 255, 255, 235));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(235, 235, 245, 77));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(235, 235, 245, 77));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(235, 235, 245, 77));
    QApplication::setPalette(dark);
}

QMainWindow* BrimvaleApp::openMainWindow() {
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Brimvale"));
    window->setMinimumSize(920, 680);
    window->setCentralWidget(new ContentView(*model_, window));
    window->resize(1180, 820);
    installMenuBar(*window, coordinator_,
                   {[this] { openMainWindow(); },
                    [this](QMainWindow* from) {
                        requestQuit(from);
                    }});
    coordinator_.setModel(*model_);
    window->show();
    return window;
}

// ---- Quit (stand-in: quits at once) ----
bool BrimvaleApp::requestQuit(QWidget*) {
    QApplication::quit();
    return true;
}
// ---- end of Quit ----

ContentView* contentViewOf(QMainWindow* window) {
    return window == nullptr ? nullptr : qobject_cast<ContentView*>(window->centralWidget());
}

} // namespace brimvale
