// A bundle that announces interface version 31, which the host does not offer.
#include <cstdint>
#include <cstring>

namespace {
std::int32_t Callback() {
    return 0;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void GetExportedFuncAddrs(void* record) {
    auto* bytes = static_cast<unsigned char*>(record);
    std::memset(bytes, 0, 120);
    // The upper 16 bits hold 31 and the lower ones 1, which makes 0x001F0001.
    std::uint32_t word = (31u << 16) | 1u;
    std::int32_t stamp = 31000;
    void* cb = reinterpret_cast<void*>(&Callback);
    std::memcpy(bytes, &word, 4);
    // With i from 0 to 3 the pointers land at offsets 8, 16, 24 and 32, ending exactly where stamp
    // begins at 40.
    for (int i = 0; i < 4; ++i)
        std::memcpy(bytes + 8 + 8 * i, &cb, 8);
    std::memcpy(bytes + 40, &stamp, 4);
}

extern "C" __attribute__((visibility("default"))) std::int32_t SetImportedFuncAddrs(const void*) {
    return 0;
}
