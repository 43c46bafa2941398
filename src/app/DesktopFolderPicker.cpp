/*
 * Answers one folder request at a time by opening a chooser outside this process's window thread
 * and passing on what it returns. chooseFolder() cancels the request before it and starts a lookup
 * of the starting folder; openAt() then asks the portal, openChild() steps in when the portal is
 * unavailable, and finish() delivers the answer. Lookup, timer, portal and child all report late,
 * so each carries the session number it was started with and is dropped once session_ has moved
 * on. Worker threads touch only state they share ownership of and reach the picker through calls
 * queued to the application's thread.
 */
#include "app/DesktopFolderPicker.h"

#include "app/FolderChooserProcess.h"
#include "media/ChildProcess.h"
#include "model/FolderChooserPlaces.h"
#include "platform/StopGrace.h"
#include "platform/desktop/PortalFolderChooser.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <mutex>

namespace brimvale {

namespace {

// A path is all the child writes.
constexpr std::size_t chooserOutputLimit = 64 * 1024;

// The window the chooser belongs to, as the portal names windows.
QString portalParentWindow() {
    const QWidget* window = QApplication::activeWindow();
    if (window == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return {};
    }
    // The id is written in hexadecimal: window 0x3a00007 becomes "x11:3a00007". Only an X11 window
    // can be named this way, so on other platforms, or with no active window, the chooser gets no
    // parent.
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

} // namespace

// The child showing Qt's chooser, waited for on a thread of its own (the thread that starts a child is the
// one its parent-death signal follows). Going away stops the child; a child stuck in a call on a drive
// cannot be reaped until the drive answers, and its thread is then left to go on alone.
class DesktopFolderPicker::ChooserChild final {
public:
    // The thread gets copies or shared ownership of everything it uses, so it can outlive both
    // this object and the picker. The guarded picker pointer is followed only in the queued call.
    ChooserChild(DesktopFolderPicker* picker, std::uint64_t session, std::filesystem::path program,
                 std::vector<std::string> arguments, std::shared_ptr<std::atomic<int>> pid)
        : thread_([state = state_, guard = QPointer<DesktopFolderPicker>(picker), session,
                   program = std::move(program), arguments = std::move(arguments), pid] {
              ChildProcess child(program, arguments);
              // Two short waits, 40 ms together, leave room within the 200 ms of reapLimit for an
              // ordinary child to be stopped and joined.
              child.setStopGrace({std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
              pid->store(child.processId());
              ChildProcessOptions options;
              options.outputLimit = chooserOutputLimit;
              options.shouldCancel = [state] {
                  return state->stop.load();
              };
              const ChildProcessResult result =
                  child.isLaunched() ? child.wait(options) : ChildProcessResult{};
              // The wait is over and the system may give the id to another process, so it must not
              // be handed out any longer.
              pid->store(0);
              std::optional<std::filesystem::path> folder;
              // The bytes become the path unchanged, which works because the child writes no
              // newline after it. Cancelling, failing and not starting all leave `folder` empty,
              // and so count as no choice.
              if (result.succeeded() && !result.standardOutput.empty()) {
                  folder = std::filesystem::path(result.standardOutput);
              }
              if (!child.isLaunched()) {
                  qWarning("Brimvale: the folder chooser could not be started");
              }
              // Posted to the application object because the picker may be gone by now; the guard
              // is tested on the thread that runs the call. It has to be queued: a blocking call
              // could wait for a window thread that is itself waiting in ~ChooserChild().
              QMetaObject::invokeMethod(
                  QCoreApplication::instance(),
                  [guard, session, folder] {
                      if (guard) {
                          guard->finish(session, folder);
                      }
                  },
                  Qt::QueuedConnection);
              {
                  // Set under the mutex, so the destructor cannot miss it between testing `done`
                  // and going to sleep.
                  const std::lock_guard lock(state->mutex);
                  state->done = true;
              }
              state->ended.notify_all();
          }) {}
    // Runs on the window's thread, so it blocks for a bounded time: about reapLimit at worst, plus
    // a join that has little left to wait for once `done` is set.
    ~ChooserChild() {
        state_->stop.store(true);
        std::unique_lock lock(state_->mutex);
        if (state_->ended.wait_for(lock, reapLimit, [this] { return state_->done; })) {
            lock.unlock();
            thread_.join();
            return;
        }
        lock.unlock();
        // Destroying a thread that is still joinable would terminate the program, so it has to be
        // detached here.
        thread_.detach();
        platform::noteThreadLeftBehind();
    }
    ChooserChild(const ChooserChild&) = delete;
    ChooserChild& operator=(const ChooserChild&) = delete;

private:
    // How long going away waits for the stopped child to be reaped.
    static constexpr std::chrono::milliseconds reapLimit{200};
    struct State {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    // Must stay declared before thread_: members are built in this order, and the thread's
    // function copies state_ as it starts.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

DesktopFolderPicker::DesktopFolderPicker(Options options) : options_(std::move(options)) {}

DesktopFolderPicker::DesktopFolderPicker() : DesktopFolderPicker(Options{}) {}

// A request still open gets no answer here: the chooser is closed, but chosen_ is not called.
DesktopFolderPicker::~DesktopFolderPicker() {
    closeChooser();
}

void DesktopFolderPicker::chooseFolder(const FolderPickerRequest& request, FolderChosen chosen) {
    // The chooser open until now is answered as cancelled: a new one replaces it.
    finish(session_, std::nullopt);
    // From here on, whatever the previous request still has under way is out of date: a result
    // carrying session 1 is ignored once session_ is 2.
    const std::uint64_t session = ++session_;
    request_ = request;
    chosen_ = std::move(chosen);
    opened_ = false;
    // The last candidate is taken without looking at the disk, which makes it usable while a drive
    // hangs. With no candidates the path is empty, and the child then sets no directory.
    const std::filesystem::path fallback =
        request.startCandidates.empty() ? std::filesystem::path() : request.startCandidates.back();
    // The flag is true from the start of a lookup until its end. Finding it already true means an
    // earlier lookup has not returned, so no second thread is added and the fallback is opened,
    // from the event loop rather than inside this call.
    if (lookupStuck_->exchange(true)) {
        QTimer::singleShot(0, this, [this, session, fallback] { openAt(session, fallback); });
        return;
    }
    QPointer<DesktopFolderPicker> guard(this);
    std::thread([guard, session, candidates = request.startCandidates, stuck = lookupStuck_] {
        std::filesystem::path start = firstFolderOf(candidates);
        // Cleared before the result is posted: if the time limit expires between the two, the
        // timer sees false and leaves the opening to the result on its way.
        stuck->store(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, session, start = std::move(start)] {
                if (guard) {
                    guard->openAt(session, start);
                }
            },
            Qt::QueuedConnection);
    }).detach();
    // A lookup that takes 30 ms has opened the chooser long before this fires, and nothing
    // happens. One that takes 2 s loses: the fallback opens at 500 ms, and openAt() drops the late
    // result because opened_ is set.
    QTimer::singleShot(options_.startLookLimit, this, [this, session, fallback] {
        if (session == session_ && !opened_ && lookupStuck_->load()) {
            // The look is stuck on a drive and goes on alone.
            platform::noteThreadLeftBehind();
            openAt(session, fallback);
        }
    });
}

// Lookup and timer may both arrive here for one request; the first opens the chooser and the
// second is turned away, as is a call for a replaced or already answered request.
void DesktopFolderPicker::openAt(std::uint64_t session, std::filesystem::path start) {
    if (session != session_ || opened_ || !chosen_) {
        return;
    }
    opened_ = true;
    auto* portal = new platform::PortalFolderChooser(options_.busAddress, this);
    // Stored before open(), so that finish() can close the portal whenever the answer comes.
    portal_.reset(portal);
    portal->open(
        {portalParentWindow(), QString::fromStdString(request_.message),
         QString::fromStdString(request_.confirmCaption), start},
        [this, session, start](platform::PortalFolderChooser::Outcome outcome, std::filesystem::path folder) {
            using Outcome = platform::PortalFolderChooser::Outcome;
            if (session != session_) {
                return;
            }
            // The request stays unanswered, with chosen_ kept, and moves on to the child at the
            // same starting folder.
            if (outcome == Outcome::unavailable) {
                openChild(start);
                return;
            }
            finish(session, outcome == Outcome::chosen ? std::optional(std::move(folder)) : std::nullopt);
        });
}

// folderChooserArguments() yields the flag and four values. With the default empty prefix and the
// program name in front, the child counts 6 arguments, exactly what runFolderChooserProcess()
// accepts.
void DesktopFolderPicker::openChild(std::filesystem::path start) {
    std::vector<std::string> arguments = options_.chooserPrefix;
    const std::vector<std::string> request = folderChooserArguments(request_, start);
    arguments.insert(arguments.end(), request.begin(), request.end());
    child_ = std::make_unique<ChooserChild>(this, session_, options_.chooserProgram, std::move(arguments),
                                            childPid_);
}

// Answers a request at most once: the first call takes chosen_ away, and later ones for the same
// session stop at the test.
void DesktopFolderPicker::finish(std::uint64_t session, std::optional<std::filesystem::path> folder) {
    if (session != session_ || !chosen_) {
        return;
    }
    closeChooser();
    const FolderChosen chosen = std::move(chosen_);
    // A moved-from callback need not test as empty, so it is cleared explicitly. This comes before
    // the call so that isOpen() is already false inside it and the callback may ask for another
    // folder.
    chosen_ = nullptr;
    chosen(std::move(folder));
}

// Works with a portal, a child, both or neither. Both exist after a portal turned out to be
// unavailable, since portal_ is kept until the request ends. Resetting child_ may hold the caller
// for up to reapLimit.
void DesktopFolderPicker::closeChooser() {
    child_.reset();
    if (portal_) {
        // Possibly called from the portal's own answer: it goes once that has returned.
        portal_.release()->deleteLater();
    }
}

} // namespace brimvale
