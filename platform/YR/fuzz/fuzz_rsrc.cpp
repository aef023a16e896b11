// Fuzz target: resource text parser.
#include "YR.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool ok = YR::CheckText(text, "fuzz.rsrc", error);
    if (!ok && error.rfind("fuzz.rsrc:", 0) != 0)
        __builtin_trap(); // every error names the file and line
    return 0;
}
