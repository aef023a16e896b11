// YR: resource modules (string lists, menus, dialog and palette layouts, icons).
// The text format of resource files is described in platform/YR/FORMAT.md.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using GSResModule = std::int64_t;

inline constexpr GSResModule InvalidResModule = -1;
inline constexpr int YRMaxStringBytes = 1024; // 8-bit buffer size, NUL included
inline constexpr int YRMaxStringUnits = 1024; // UTF-16 buffer size, NUL included

enum ResStringType : int { RST_Localised = 0, RST_Fixed = 1 };

// Opens a resource module: a folder (the union of every *.rsrc file in it) or one .rsrc file; any other
// file (a bundle's shared object) stands for the folder that holds it.
// Answers the module handle, or -1 when the path is null, empty, unreadable or a file is malformed
// (the reason is in YRGetLastError and goes to the diagnostic sink).
GSResModule YROpenResourceFile(const char* path);
// Closes a module opened by YROpenResourceFile. False for -1, the application module or an unknown handle.
bool YRCloseResourceFile(GSResModule module);
// Drops the module's cached images (icons are names only here: nothing is cached; kept for callers).
void YRRemoveModuleImageCache(GSResModule module);
// The host application's own module (built in; its icons by number).
GSResModule YRGetApplicationResModule();

// Reads entry `index` of string list `resId`. On failure the buffer holds the empty string, the answer is
// false and a diagnostic naming srcFile:srcLine is written.
bool YRGetIndString_ParamAdapter(const char* srcFile, int srcLine, char* buffer, int resId, int index,
                                 GSResModule module, int stringType);
bool YRGetIndString_ParamAdapter(const char* srcFile, int srcLine, char16_t* buffer, int resId, int index,
                                 GSResModule module, int stringType);
bool YRGetIndString_ParamAdapter(const char* srcFile, int srcLine, unsigned short* buffer, int resId,
                                 int index, GSResModule module, int stringType);
// Into a string object made from UTF-16 text (for example KV::UniString). The object is replaced by the
// whole text, or by the empty text on failure.
bool YRGetIndString_UTF16(const char* srcFile, int srcLine, std::u16string& out, int resId, int index,
                          GSResModule module, int stringType);
template <class S>
requires(!std::is_array_v<S> && !std::is_pointer_v<S> && std::constructible_from<S, const char16_t*> &&
         std::is_assignable_v<S&, S>) bool YRGetIndString_ParamAdapter(const char* srcFile, int srcLine,
                                                                       S& str, int resId, int index,
                                                                       GSResModule module, int stringType) {
    std::u16string text;
    bool ok = YRGetIndString_UTF16(srcFile, srcLine, text, resId, index, module, stringType);
    str = S(text.c_str());
    return ok;
}

// The last error of YROpenResourceFile ("file:line: reason"), empty when the last open succeeded.
const char* YRGetLastError();
// Where diagnostics go (default: standard error). Null restores the default.
void YRSetDiagnosticSink(void (*sink)(const char* line));

namespace YR {

enum class ControlKind {
    Button,
    LeftText,
    CenterText,
    RightText,
    TextEdit,
    SingleSelTreeView,
    PopUp,
    SplitButton,
    SingleSelListBox,
    MultiSelListBox,
    Splitter,
    Separator,
    GroupBox
};
const char* ControlKindName(ControlKind kind);

struct ItemLayout {
    short item = 0;
    ControlKind kind = ControlKind::Button;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text; // UTF-8
    int icon = -1;    // -1: none
    int header = 0;   // list header height; 0: no header
    bool disabled = false;
    bool hidden = false;
};

struct DialogLayout {
    short id = 0;
    bool palette = false;
    std::string title;
    int width = 0, height = 0;
    int grow = 0;                  // 0 none, 1 horizontal, 2 vertical, 3 both
    std::vector<ItemLayout> items; // items[n-1] is item n
    std::string origin;            // "file:line" of its header
};

struct MenuLayout {
    short id = 0;
    std::string title;
    std::vector<std::string> items; // items[n-1] is item n; a gap is an empty text
    std::string origin;
};

// Parsed layouts of an open module; null when the module or the resource does not exist. Valid until
// the module is closed.
const DialogLayout* FindDialog(GSResModule module, int id);
const MenuLayout* FindMenu(GSResModule module, int id);
// Icon name of an icon number of the module; null when it has none.
const char* GetIconName(GSResModule module, int number);
// Ids of the module's string lists (type 0 or 1) and menus, ascending.
std::vector<int> GetStringListIds(GSResModule module, int stringType);
std::vector<int> GetMenuIds(GSResModule module);
// Entry of a string list as UTF-8; false when absent.
bool GetString(GSResModule module, int resId, int index, int stringType, std::string& out);

// Checks resource text (the whole content of one file named fileName). Answers true when it is
// well formed; otherwise false with error = "fileName:line: reason".
bool CheckText(std::string_view text, const std::string& fileName, std::string& error);
// Checks the files as one module (duplicate ids across them are errors). Paths may be folders.
bool CheckFiles(const std::vector<std::string>& paths, std::string& error);

} // namespace YR
