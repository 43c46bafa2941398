#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

namespace brimvale {

// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so that a session's logout, `kill` or
// Ctrl+C ends the application the way Quit does instead of leaving copies, children and temporary files
// behind. A second signal while the first is being handled ends the process at once. One object at a
// time; the previous handlers come back when it goes.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (a pipe could be made).
    bool isListening() const { return notifier_ != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousTerm_ {};
    struct sigaction previousInt_ {};
};

} // namespace brimvale
