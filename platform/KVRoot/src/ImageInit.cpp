/*
 * Holds back image initialisation functions until they are asked for. While deferral is on,
 * KVRoot_DelayInitImage records a function and returns true, telling the caller to leave its work
 * for later. KVRoot_RunDeferredImageInits then calls the recorded functions in the order they
 * came, and KVRoot_ForgetDeferredImageInits drops those whose address lies in a given range. They
 * share one state, guarded by its mutex.
 */
#include <mutex>
#include <vector>

#include "KVRoot.hpp"

namespace {

struct DeferState {
    std::mutex mutex;
    bool defer = false;
    std::vector<KVRoot_ImageInitFunction> pending;
};

DeferState& State() {
    static DeferState state;
    return state;
}

// Above zero while this thread runs the recorded functions. KVRoot_DelayInitImage then returns
// false, so a function that asks again does its work instead of being recorded once more.
thread_local int runningDeferred = 0;

} // namespace

extern "C" KVROOT_API bool KVRoot_DelayInitImage(KVRoot_ImageInitFunction initFunction) {
    if (initFunction == nullptr || runningDeferred > 0) {
        return false;
    }
    DeferState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.defer) {
        return false;
    }
    for (KVRoot_ImageInitFunction f : s.pending) {
        if (f == initFunction) {
            return true;
        }
    }
    s.pending.push_back(initFunction);
    return true;
}

extern "C" KVROOT_API void KVRoot_SetDeferImageInit(bool defer) {
    DeferState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.defer = defer;
}

extern "C" KVROOT_API int KVRoot_RunDeferredImageInits() {
    DeferState& s = State();
    std::vector<KVRoot_ImageInitFunction> toRun;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Emptying the list under the lock lets the functions run without it, so one that calls
        // back into this API does not block on the mutex.
        toRun.swap(s.pending);
    }
    ++runningDeferred;
    int count = 0;
    try {
        for (KVRoot_ImageInitFunction f : toRun) {
            f();
            ++count;
        }
    } catch (...) {
        --runningDeferred;
        throw;
    }
    --runningDeferred;
    return count;
}

extern "C" KVROOT_API int KVRoot_ForgetDeferredImageInits(const void* begin, const void* end) {
    DeferState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto lo = reinterpret_cast<std::uintptr_t>(begin);
    const auto hi = reinterpret_cast<std::uintptr_t>(end);
    int forgotten = 0;
    std::vector<KVRoot_ImageInitFunction> kept;
    for (KVRoot_ImageInitFunction f : s.pending) {
        const auto at = reinterpret_cast<std::uintptr_t>(f);
        if (at >= lo && at < hi) {
            ++forgotten;
        } else {
            kept.push_back(f);
        }
    }
    s.pending.swap(kept);
    return forgotten;
}
