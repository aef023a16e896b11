// Memory blocks: a header holding the size, then the bytes. A handle is a separately allocated master
// pointer to the bytes of such a block.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "KVRoot.hpp"

namespace {

// The alignment makes the header's size a multiple of 16, so the bytes behind it are as well
// aligned as the block itself, up to 16.
struct alignas(16) BlockHeader {
    GSSize size;
    GSSize reserved;
};

// Leaves room for the header, so adding its size to an accepted block size cannot wrap around.
constexpr GSSize kMaxBlock = static_cast<GSSize>(std::numeric_limits<std::size_t>::max() / 2) -
                             static_cast<GSSize>(sizeof(BlockHeader));

// Steps back one header from the bytes, so p must be the start of a block from NewBlock, not a
// pointer into its middle.
BlockHeader* HeaderOf(GSConstPtr p) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(p)) - 1;
}

GSPtr NewBlock(GSSize size) {
    if (size < 0 || size > kMaxBlock) {
        return nullptr;
    }
    // calloc makes new bytes read as zero. A size of 0 still gives a non-null pointer, to a block
    // with a header only.
    auto* header =
        static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + static_cast<std::size_t>(size)));
    if (header == nullptr) {
        return nullptr;
    }
    header->size = size;
    return reinterpret_cast<GSPtr>(header + 1);
}

void FreeBlock(GSPtr p) {
    if (p != nullptr) {
        std::free(HeaderOf(p));
    }
}

} // namespace

extern "C" {

KVROOT_API GSPtr BMAllocatePtr(GSSize size, int, int) {
    return NewBlock(size);
}

KVROOT_API GSHandle BMAllocateHandle(GSSize size, int, int) {
    auto* master = static_cast<GSHandle>(std::malloc(sizeof(GSPtr)));
    if (master == nullptr) {
        return nullptr;
    }
    *master = NewBlock(size);
    if (*master == nullptr) {
        // Without a block the master pointer is of no use, so it is released and the caller sees
        // one plain failure.
        std::free(master);
        return nullptr;
    }
    return master;
}

// The handle stays the same and only its master pointer changes, so saved handles remain valid but
// saved byte addresses may not. On failure the result is null and the old block is left as it was.
KVROOT_API GSHandle BMReallocHandle(GSHandle handle, GSSize newSize, int, int) {
    if (handle == nullptr || *handle == nullptr || newSize < 0 || newSize > kMaxBlock) {
        return nullptr;
    }
    BlockHeader* header = HeaderOf(*handle);
    // Must be read before realloc, which may free the old header.
    const GSSize oldSize = header->size;
    auto* grown = static_cast<BlockHeader*>(
        std::realloc(header, sizeof(BlockHeader) + static_cast<std::size_t>(newSize)));
    if (grown == nullptr) {
        return nullptr;
    }
    grown->size = newSize;
    char* bytes = reinterpret_cast<char*>(grown + 1);
    // realloc leaves the added tail unset. Growing from 5 to 8 clears bytes 5, 6 and 7, as
    // NewBlock would.
    if (newSize > oldSize) {
        std::memset(bytes + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
    }
    *handle = bytes;
    return handle;
}

KVROOT_API GSErr BMHandleToHandle(GSConstHandle src, GSHandle* dst) {
    if (dst == nullptr) {
        return ErrParam;
    }
    *dst = nullptr;
    // A null source is a success with a null copy, whereas a handle with a null master pointer is
    // copied as an empty block.
    if (src == nullptr) {
        return NoError;
    }
    const GSSize size = *src != nullptr ? HeaderOf(*src)->size : 0;
    GSHandle copy = BMAllocateHandle(size, 0, 0);
    if (copy == nullptr) {
        return ErrMemoryFull;
    }
    if (size > 0) {
        std::memcpy(*copy, *src, static_cast<std::size_t>(size));
    }
    *dst = copy;
    return NoError;
}

KVROOT_API void BMKillHandle(GSHandle* handle) {
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    // The block goes first, because its address is stored in the master pointer freed next.
    FreeBlock(**handle);
    std::free(*handle);
    *handle = nullptr;
}

KVROOT_API void BMKillPtr(GSPtr* ptr) {
    if (ptr == nullptr) {
        return;
    }
    FreeBlock(*ptr);
    *ptr = nullptr;
}

KVROOT_API GSSize BMGetHandleSize(GSConstHandle handle) {
    if (handle == nullptr || *handle == nullptr) {
        return 0;
    }
    return HeaderOf(*handle)->size;
}

KVROOT_API GSSize BMGetPtrSize(GSConstPtr ptr) {
    return ptr == nullptr ? 0 : HeaderOf(ptr)->size;
}

KVROOT_API void BNFillMemory(void* dst, GSSize size, int value) {
    if (dst != nullptr && size > 0) {
        std::memset(dst, value, static_cast<std::size_t>(size));
    }
}

KVROOT_API void BNZeroMemory(void* dst, GSSize size) {
    BNFillMemory(dst, size, 0);
}

KVROOT_API void BNCopyMemory(void* dst, const void* src, GSSize size) {
    if (dst != nullptr && src != nullptr && size > 0) {
        // memmove allows the two ranges to overlap.
        std::memmove(dst, src, static_cast<std::size_t>(size));
    }
}

} // extern "C"
