// The process-wide allocation operators. The host and every bundle link this library, so all of them
// allocate and free through the same functions. They forward to malloc and free, which keeps memory
// checkers (which replace malloc and the operators themselves) working unchanged.
#include <cstdlib>
#include <new>

#include "KVRoot.hpp"

namespace {

// Retries malloc until it succeeds, a handler throws, or no new-handler is installed. A handler
// must therefore free memory, install another handler, throw or end the process; one that does
// none of these keeps the loop running while malloc fails.
void* AllocateOrThrow(std::size_t size) {
    if (size == 0) {
        // malloc(0) may return null, which the loop would take for exhausted memory.
        size = 1;
    }
    for (;;) {
        if (void* p = std::malloc(size)) {
            return p;
        }
        // Fetched again on each pass, because the handler just called may have replaced or removed
        // itself.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    std::size_t align = static_cast<std::size_t>(alignment);
    if (align < sizeof(void*)) {
        // posix_memalign needs a power of two that is a multiple of sizeof(void*). With 8-byte
        // pointers a request for 4 is raised to 8, which still satisfies the caller, while 32
        // passes unchanged.
        align = sizeof(void*);
    }
    if (size == 0) {
        size = 1;
    }
    for (;;) {
        void* p = nullptr;
        if (posix_memalign(&p, align, size) == 0) {
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

} // namespace

KVROOT_API void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
KVROOT_API void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
KVROOT_API void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The helper throws bad_alloc and a handler may throw something else. Either one leaving a
    // noexcept function would end in std::terminate, so both become a null result.
    try {
        return AllocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
KVROOT_API void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
KVROOT_API void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAlignedOrThrow(size, alignment);
}
KVROOT_API void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAlignedOrThrow(size, alignment);
}
KVROOT_API void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return AllocateAlignedOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
KVROOT_API void* operator new[](std::size_t size, std::align_val_t alignment,
                                const std::nothrow_t&) noexcept {
    try {
        return AllocateAlignedOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Each delete form ends in free, which accepts null, so it does not matter which one the compiler
// selects.
KVROOT_API void operator delete(void* p) noexcept {
    std::free(p);
}
KVROOT_API void operator delete[](void* p) noexcept {
    std::free(p);
}
KVROOT_API void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
KVROOT_API void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The compiler calls this form when a constructor throws inside a new (std::nothrow) expression,
// so that the block is released.
KVROOT_API void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
KVROOT_API void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
// The alignment can be ignored because free also takes blocks from posix_memalign.
KVROOT_API void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
KVROOT_API void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
KVROOT_API void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
KVROOT_API void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
KVROOT_API void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
KVROOT_API void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
