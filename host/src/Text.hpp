// Text between the host's UTF-8 strings and the interface's Unicode strings (character code 0).
#pragma once

#include "KVRoot.hpp"

#include <string>

namespace pelmora {

inline std::string Utf8(const KV::UniString& s) {
    return std::string(s.ToCStr().Get());
}

inline KV::UniString Uni(const std::string& s) {
    return KV::UniString(s.c_str());
}

} // namespace pelmora
