#include "app/FolderChooserProcess.h"

#include "app/BrimvaleApp.h"
#include "platform/QuitWatchdog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <string_view>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace brimvale {

namespace {

constexpr int chosenStatus = 0;
constexpr int cancelledStatus = 1;
constexpr int usageStatus = 2;
// After the flag: accept caption, message, whether folders may be made ("1"), start folder.
constexpr int argumentCount = 4;

bool writeAll(int descriptor, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t now =
            ::write(descriptor, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            return false;
        }
        written += now;
    }
    return true;
}

// The chooser's window thread may be stuck in a call on a drive that hangs, where no signal reaches it:
// a thread of its own takes the parent's stop (or the parent's death) and ends the process, windows
// included (endProcessNow).
void endOnStopFromAnotherThread() {
    sigset_t stops;
    ::sigemptyset(&stops);
    ::sigaddset(&stops, SIGINT);
    ::sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::thread([stops] {
        int taken = 0;
        ::sigwait(&stops, &taken);
        platform::endProcessNow(cancelledStatus);
    }).detach();
    if (::getppid() != parent) {
        ::kill(::getpid(), SIGTERM);
    }
}

} // namespace

std::vector<std::string> folderChooserArguments(const FolderPickerRequest& request,
                                                const std::filesystem::path& start) {
    return {folderChooserFlag, request.confirmCaption, request.message, request.canCreateFolders ? "1" : "0",
            start.native()};
}

int runFolderChooserProcess(int argc, char** argv) {
    if (argc != argumentCount + 2 || std::string_view(argv[1]) != folderChooserFlag) {
        return usageStatus;
    }
    endOnStopFromAnotherThread();
    QApplication application(argc, argv);
    BrimvaleApp::prepareApplication(application);
    QFileDialog dialog;
    // Qt's own dialog: the desktop's was asked for through its portal before this process was started.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, std::string_view(argv[4]) != "1");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(argv[2]));
    // The chooser has no message line of its own; its title carries the message.
    dialog.setWindowTitle(QString::fromUtf8(argv[3]));
    if (*argv[5] != '\0') {
        dialog.setDirectory(QFile::decodeName(argv[5]));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return cancelledStatus;
    }
    return writeAll(STDOUT_FILENO, QFile::encodeName(dialog.selectedFiles().constFirst())) ? chosenStatus
                                                                                           : cancelledStatus;
}

} // namespace brimvale
