#pragma once

#include <QObject>
#include <functional>

namespace brimvale {

// Folds a burst of change signals into one refresh on the next turn of the event loop, so a model
// that publishes many fields at once redraws a view once.
class CoalescedRefresh final {
public:
    CoalescedRefresh(QObject* owner, std::function<void()> refresh)
        : owner_(owner), refresh_(std::move(refresh)) {}

    void schedule();

private:
    QObject* owner_;
    std::function<void()> refresh_;
    bool pending_ = false;
};

} // namespace brimvale
