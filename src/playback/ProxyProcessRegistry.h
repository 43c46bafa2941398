#pragma once

#include "platform/Uuid.h"

#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace brimvale {

class ChildProcess;

// The proxy builds of one preview that are running now, by the token of the request that started each,
// so that closing the preview can stop them all.
class ProxyProcessRegistry final {
public:
    // Holds a build in the registry for its scope; ends before the child it names.
    class Entry final {
    public:
        Entry(ProxyProcessRegistry* registry, const platform::Uuid& token, ChildProcess& child);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ProxyProcessRegistry* registry_;
        platform::Uuid token_;
        ChildProcess& child_;
    };

    // Asks every registered child to stop and empties the registry, without waiting: each build's own
    // thread stops its child (interrupt, terminate, kill) and reaps it.
    void stopAll();
    std::size_t size() const;

private:
    // A second build under one token takes the entry over.
    void add(const platform::Uuid& token, ChildProcess& child);
    // Only the build that holds the entry removes it.
    void remove(const platform::Uuid& token, const ChildProcess& child);

    mutable std::mutex lock_;
    std::unordered_map<platform::Uuid, ChildProcess*> children_;
};

} // namespace brimvale
