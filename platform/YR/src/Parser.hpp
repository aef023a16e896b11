// Resource text parser (internal).
#pragma once

#include "YR.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace YR::detail {

struct StringList {
    std::map<int, std::string> entries;
    std::string origin;
};

struct ModuleData {
    std::map<int, StringList> strings[2]; // [stringType]
    std::map<int, MenuLayout> menus;
    std::map<int, DialogLayout> dialogs;
    std::map<int, std::string> icons;
    std::map<int, std::string> iconOrigins;
};

inline constexpr std::size_t MaxFileBytes = 8u << 20;

// Parses one file's text into `into` (which may already hold other files' resources: a duplicate id is
// an error). On error answers false with "fileName:line: reason"; `into` may then hold part of the file.
bool ParseInto(std::string_view text, const std::string& fileName, ModuleData& into, std::string& error);

} // namespace YR::detail
