#include "TextConversion.hpp"

#include <cstring>

KV::UniString TextFromBytes(const std::string& bytes) {
    const char* s = bytes.c_str();
    const std::size_t length = std::strlen(s);
    std::u16string units;
    units.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80)
            return KV::UniString(s, 0);
        units[i] = static_cast<char16_t>(c);
    }
    return KV::UniString(std::move(units));
}

std::string TextToBytes(const KV::UniString& text) {
    const std::u16string& units = text.ToU16String();
    std::string bytes;
    bytes.reserve(units.size());
    for (const char16_t unit : units) {
        if (unit == 0)
            break;
        if (unit >= 0x80)
            return text.ToCStr(0).ToStdString();
        bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
}
