#include "app/BrimvaleApp.h"

#include "app/DesktopFolderPicker.h"
#include "app/MenuCommands.h"
#include "app/TerminationSignals.h"
#include "platform/StopGrace.h"
#include "platform/desktop/PortalMotionSetting.h"
#include "report/DeliveryReportWriter.h"
#include "ui/ContentView.h"
#include "ui/look/Icons.h"
#include "ui/look/MotionPreference.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <algorithm>

namespace brimvale {

namespace {

// A quit under way ends the process by then even while the window's thread gets stuck in it: the
// windows go within the grace plus a second.
std::chrono::steady_clock::time_point quitEndsBy() {
    return std::chrono::steady_clock::now() + stopGrace + std::chrono::milliseconds(900);
}

// A termination signal ends the process by then unless the window's thread has begun to quit: that
// thread may be stuck in a call on a drive that hangs.
std::chrono::steady_clock::time_point quitBeginsBy() {
    return std::chrono::steady_clock::now() + stopGrace;
}

} // namespace

BrimvaleApp::BrimvaleApp(AppModel::Environment environment)
    : model_(std::make_unique<AppModel>(std::move(environment))) {
    // The process outlives its windows while copies run; it decides itself when to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(model_.get(), &AppModel::changed, model_.get(), [this] {
        if (inBackground_ && !isBusy()) {
            quit();
        }
    });
    QObject::connect(&coordinator_, &WindowCoordinator::windowClosed, model_.get(),
                     [this] { quitWhenNoWindowIsLeft(); });
}

BrimvaleApp::~BrimvaleApp() {
    // Views go before the model they show; the model then stops and joins its runs. The preview's
    // player and queues, the model's queues and its runs all share the one grace of this quit.
    const platform::QuitGrace grace;
    quitWatchdog_.replace(quitEndsBy());
    quitting_ = true;
    const auto windows = windows_;
    windows_.clear();
    for (const OpenWindow& open : windows) {
        delete open.window.data();
    }
    coordinator_.closeAll();
    model_.reset();
}

void BrimvaleApp::followDesktopMotionSetting(std::optional<QString> busAddress) {
    motionSetting_ = std::make_unique<platform::PortalMotionSetting>(std::move(busAddress));
    QObject::connect(motionSetting_.get(), &platform::PortalMotionSetting::reduceMotionChanged,
                     motionSetting_.get(), [](bool reduce) { setReduceMotion(reduce); });
    setReduceMotion(motionSetting_->reduceMotion());
}

void BrimvaleApp::quitOnTerminationSignals() {
    terminationSignals_ =
        std::make_unique<TerminationSignals>([this](int) { quitWatchdog_.arm(quitBeginsBy()); });
    QObject::connect(terminationSignals_.get(), &TerminationSignals::received, model_.get(),
                     [this] { quit(); });
}

AppModel::Environment BrimvaleApp::defaultEnvironment() {
    AppModel::Environment environment;
    environment.folderPicker = std::make_shared<DesktopFolderPicker>();
    environment.pdfReportWriter = std::make_shared<DeliveryReportWriter>();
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
    window->setCentralWidget(new ContentView(*model_, window, &coordinator_));
    window->resize(1180, 820);
    windows_.push_back({window, window});
    inBackground_ = false;
    QObject::connect(window, &QObject::destroyed, model_.get(),
                     [this](QObject* gone) { mainWindowClosed(gone); });
    installMenuBar(*window, coordinator_,
                   {[this] { openMainWindow(); },
                    [this](QMainWindow* from) {
                        requestQuit(from);
                    }});
    coordinator_.setModel(*model_);
    window->show();
    return window;
}

void BrimvaleApp::showMainWindow() {
    std::erase_if(windows_, [](const OpenWindow& open) { return open.window.isNull(); });
    QMainWindow* window = windows_.empty() ? openMainWindow() : windows_.back().window.data();
    window->showNormal();
    window->raise();
    window->activateWindow();
}

bool BrimvaleApp::isBusy() const {
    const auto& jobs = model_->jobs();
    // A job waiting for its drive is resumed from the queue; an ejection still has to report.
    return model_->isBatchRunning() || model_->hasActiveCopyTasks() ||
           !model_->ejectingSourceVolumes().empty() ||
           std::any_of(jobs.begin(), jobs.end(),
                       [](const BatchJob* job) { return job->status() == BatchJobStatus::waitingForDrive; });
}

bool BrimvaleApp::requestQuit(QWidget* parent) {
    if (isBusy()) {
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Quit Brimvale?"),
                             QStringLiteral("Copies are still running. Quitting stops them, and their job "
                                            "folders stay unfinished."),
                             QMessageBox::Cancel, parent);
        QPushButton* quitButton = question.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
        question.setDefaultButton(QMessageBox::Cancel);
        question.exec();
        if (question.clickedButton() != quitButton) {
            return false;
        }
    }
    quit();
    return true;
}

void BrimvaleApp::mainWindowClosed(QObject* gone) {
    // A widget says it is destroyed before the pointers to it are cleared.
    std::erase_if(windows_,
                  [gone](const OpenWindow& open) { return open.identity == gone || open.window.isNull(); });
    quitWhenNoWindowIsLeft();
}

// The Help, About, Preferences and Media Preview windows stay open when the main window closes.
void BrimvaleApp::quitWhenNoWindowIsLeft() {
    std::erase_if(windows_, [](const OpenWindow& open) { return open.window.isNull(); });
    if (quitting_ || !windows_.empty() || coordinator_.hasOpenWindow() || inBackground_) {
        return;
    }
    if (!isBusy()) {
        quit();
        return;
    }
    inBackground_ = true;
    model_->postDesktopNotification("Brimvale keeps copying in the background. Start Brimvale again to show "
                                    "its window.");
}

void BrimvaleApp::quit() {
    QCoreApplication::exit(0);
}

ContentView* contentViewOf(QMainWindow* window) {
    return window == nullptr ? nullptr : qobject_cast<ContentView*>(window->centralWidget());
}

} // namespace brimvale
