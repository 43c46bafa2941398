#include "playback/ProxyProcessRegistry.h"

#include "media/ChildProcess.h"

namespace brimvale {

ProxyProcessRegistry::Entry::Entry(ProxyProcessRegistry* registry, const platform::Uuid& token,
                                   ChildProcess& child)
    : registry_(registry), token_(token), child_(child) {
    if (registry_) {
        registry_->add(token_, child_);
    }
}

ProxyProcessRegistry::Entry::~Entry() {
    if (registry_) {
        registry_->remove(token_, child_);
    }
}

void ProxyProcessRegistry::add(const platform::Uuid& token, ChildProcess& child) {
    const std::lock_guard guard(lock_);
    children_[token] = &child;
}

void ProxyProcessRegistry::remove(const platform::Uuid& token, const ChildProcess& child) {
    const std::lock_guard guard(lock_);
    const auto it = children_.find(token);
    if (it != children_.end() && it->second == &child) {
        children_.erase(it);
    }
}

void ProxyProcessRegistry::stopAll() {
    // The request only flags the child and wakes its waiting thread, so holding the lock meanwhile keeps
    // every child alive until it has been asked.
    const std::lock_guard guard(lock_);
    for (const auto& [token, child] : children_) {
        child->requestStop();
    }
    children_.clear();
}

std::size_t ProxyProcessRegistry::size() const {
    const std::lock_guard guard(lock_);
    return children_.size();
}

} // namespace brimvale
