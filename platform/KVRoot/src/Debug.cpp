/*
 * Formats printf-style messages and passes each one to a single shared sink, which writes to
 * stderr until another is set. One mutex covers both replacing the sink and calling it.
 */
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "KVRoot.hpp"

namespace {

void DefaultSink(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

KVRoot_DebugSink currentSink = &DefaultSink;

} // namespace

extern "C" KVROOT_API KVRoot_DebugSink KVRoot_SetDebugSink(KVRoot_DebugSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    KVRoot_DebugSink previous = currentSink;
    currentSink = sink != nullptr ? sink : &DefaultSink;
    return previous;
}

extern "C" KVROOT_API void DBPrintf(const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string large;
    const char* text = small;
    if (needed < 0) {
        text = "";
    } else if (static_cast<std::size_t>(needed) >= sizeof small) {
        // needed leaves out the terminator: 511 fits in small, while 512 needs a 513-byte buffer.
        large.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        large.resize(static_cast<std::size_t>(needed));
        text = large.c_str();
    }
    va_end(again);
    std::lock_guard<std::mutex> lock(SinkMutex());
    // Runs with the mutex held, so a sink must not call DBPrintf or KVRoot_SetDebugSink.
    currentSink(text);
}
