/*
 * Keeps a registry of opened resource modules and answers reads from it by handle. Opening a path
 * collects its files, reads and parses them into one ModuleData and, when all went well, stores
 * that under a new handle; a failure stores nothing but the last error. Readers look up the handle
 * under the registry mutex and take a shared_ptr, then read the data without the lock, which works
 * because stored data is const. The YRGetIndString functions report failures through the
 * diagnostic sink, while the lookups in namespace YR answer null, empty or false without a
 * message.
 */
#include "YR.hpp"

#include "Parser.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;
using YR::detail::ModuleData;

namespace {

constexpr GSResModule ApplicationModule = 0;

// The host application's own resources.
constexpr const char* ApplicationResources = R"(# host application resources
icon 601 "Hide Details"
icon 994 "Checkmark"
icon 9906 "Folder"
icon 9947 "Section View"
icon 9948 "Elevation View"
icon 9951 "Story View"
icon 10006 "Select Elements"
icon 10819 "Hide Rows"
icon 12033 "Show Details"
icon 12587 "View Subset Folder"
icon 12779 "Project Map"
icon 24006 "Issue"
)";

// Shared state of the library. next only grows, so a closed handle is not handed out again for
// another module. sink is null when messages go to stderr.
struct Registry {
    std::mutex mutex;
    std::map<GSResModule, std::shared_ptr<const ModuleData>> modules;
    GSResModule next = 100;
    std::string lastError;
    void (*sink)(const char*) = nullptr;

    // Runs while Reg() initialises its static, so nothing called from here may call Reg() again.
    // ParseInto does not.
    Registry() {
        auto app = std::make_shared<ModuleData>();
        std::string err;
        YR::detail::ParseInto(ApplicationResources, "<application>", *app, err);
        modules[ApplicationModule] = std::move(app);
    }
};

// Never destroyed: bundles close their modules from their own teardown at process exit, after the
// function-local statics of this library may already be gone.
Registry& Reg() {
    static Registry& r = *new Registry;
    return r;
}

// Call it without holding the registry mutex: the sink may call back into functions such as
// YRGetLastError, which lock it, and std::mutex is not recursive.
void Diagnose(const std::string& line) {
    auto* sink = Reg().sink;
    if (sink != nullptr)
        sink(line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Answers a copy of the shared_ptr, so data in use by a caller outlives a YRCloseResourceFile that
// runs meanwhile. Null for an unknown or closed handle.
std::shared_ptr<const ModuleData> Find(GSResModule module) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    auto it = r.modules.find(module);
    return it == r.modules.end() ? nullptr : it->second;
}

bool ReadFile(const fs::path& p, std::string& out, std::string& error) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec) {
        error = p.string() + ":0: cannot read: " + ec.message();
        return false;
    }
    // Spares reading a file that is too big. The second test after reading covers a file that grew
    // in between.
    if (size > YR::detail::MaxFileBytes) {
        error = p.string() + ":0: file is larger than " + std::to_string(YR::detail::MaxFileBytes) + " bytes";
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        error = p.string() + ":0: cannot open file";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    if (out.size() > YR::detail::MaxFileBytes) {
        error = p.string() + ":0: file is larger than " + std::to_string(YR::detail::MaxFileBytes) + " bytes";
        return false;
    }
    return true;
}

// Resource files of a path: the path itself when it is a file, every *.rsrc of it (by name) when a folder.
bool CollectFiles(const std::string& path, std::vector<fs::path>& files, std::string& error) {
    std::error_code ec;
    fs::path p(path);
    if (fs::is_directory(p, ec)) {
        std::vector<fs::path> found;
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".rsrc" && !fs::is_directory(it->path()))
                found.push_back(it->path());
        }
        if (ec) {
            error = path + ":0: cannot list folder: " + ec.message();
            return false;
        }
        if (found.empty()) {
            error = path + ":0: no .rsrc file in the folder";
            return false;
        }
        // The order of directory iteration is unspecified. Sorting makes it fixed which of two
        // files with the same id is reported as the duplicate: B.rsrc and not A.rsrc.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
        return true;
    }
    if (!fs::exists(p, ec)) {
        error = path + ":0: no such file or folder";
        return false;
    }
    files.push_back(p);
    return true;
}

// Parses all files into the same data, so an id used in two of them is an error. On failure data
// can be partly filled; the callers here throw it away.
bool LoadModule(const std::vector<std::string>& paths, ModuleData& data, std::string& error) {
    std::vector<fs::path> files;
    for (const auto& p : paths)
        if (!CollectFiles(p, files, error))
            return false;
    for (const auto& f : files) {
        std::string text;
        if (!ReadFile(f, text, error))
            return false;
        if (!YR::detail::ParseInto(text, f.string(), data, error))
            return false;
    }
    return true;
}

// Common path of the YRGetIndString functions. Clears out first, so a failure leaves it empty, and
// sends one diagnostic that begins with the caller's file and line.
bool Lookup(const char* srcFile, int srcLine, int resId, int index, GSResModule module, int stringType,
            std::string& out) {
    out.clear();
    auto where = [&] {
        return std::string(srcFile != nullptr ? srcFile : "?") + ":" + std::to_string(srcLine) + ": ";
    };
    if (stringType != 0 && stringType != 1) {
        Diagnose(where() + "string type " + std::to_string(stringType) + " is neither 0 nor 1");
        return false;
    }
    auto data = Find(module);
    if (data == nullptr) {
        Diagnose(where() + "string " + std::to_string(resId) + "/" + std::to_string(index) +
                 ": resource module " + std::to_string(module) + " is not open");
        return false;
    }
    const auto& lists = data->strings[stringType];
    auto it = lists.find(resId);
    if (it == lists.end()) {
        Diagnose(where() + (stringType == 0 ? "string list " : "fixed string list ") + std::to_string(resId) +
                 " not found in resource module " + std::to_string(module));
        return false;
    }
    auto e = it->second.entries.find(index);
    if (e == it->second.entries.end()) {
        Diagnose(where() + "string list " + std::to_string(resId) + " has no index " + std::to_string(index));
        return false;
    }
    out = e->second;
    return true;
}

std::u16string ToUtf16(const std::string& s) {
    // UTF-8 text never needs more UTF-16 units than it has bytes: one unit for 1 to 3 bytes, two
    // for 4. So the size plus one for the terminator is enough; a 4-byte emoji gets 5 units of
    // room and is resized to 2.
    std::u16string out(s.size() + 1, u'\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len,
                         s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(len));
    return out;
}

} // namespace

GSResModule YROpenResourceFile(const char* path) {
    std::string error;
    auto data = std::make_shared<ModuleData>();
    bool ok = path != nullptr && *path != '\0';
    if (!ok)
        error = "<none>:0: no resource path given";
    else {
        // The path of a bundle's own image (not a resource file) stands for the folder that holds it.
        std::error_code ec;
        fs::path p(path);
        if (fs::is_regular_file(p, ec) && p.extension() != ".rsrc" && p.has_parent_path())
            p = p.parent_path();
        ok = LoadModule({p.string()}, *data, error);
    }
    Registry& r = Reg();
    if (!ok) {
        {
            std::lock_guard lock(r.mutex);
            r.lastError = error;
        }
        Diagnose("YR: " + error);
        return InvalidResModule;
    }
    std::lock_guard lock(r.mutex);
    r.lastError.clear();
    GSResModule h = r.next++;
    r.modules[h] = std::move(data);
    return h;
}

// Answers false for the application module and for a handle not in the map, such as one closed
// before. Pointers got from FindDialog, FindMenu or GetIconName must not be used afterwards.
bool YRCloseResourceFile(GSResModule module) {
    if (module == ApplicationModule)
        return false;
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    return r.modules.erase(module) > 0;
}

void YRRemoveModuleImageCache(GSResModule) {}

GSResModule YRGetApplicationResModule() {
    return ApplicationModule;
}

// Writes at most YRMaxStringBytes bytes with the terminator; the buffer size is not passed, so the
// caller has to provide the room. A failed read writes an empty string, and a text that was cut
// still answers true. With a null buffer the lookup and its diagnostics still happen.
bool YRGetIndString_ParamAdapter(const char* srcFile, int srcLine, char* buffer, int resId, int index,
                                 GSResModule module, int stringType) {
    std::string s;
    bool ok = Lookup(srcFile, srcLine, resId, index, module, stringType, s);
    if (buffer == nullptr)
        return false;
    std::size_t n = s.size();
    if (n > static_cast<std::size_t>(YRMaxStringBytes - 1)) {
        n = YRMaxStringBytes - 1;
        // s[n] is the first byte to be dropped. If it is a continuation byte, the cut is inside a
        // character: for C3 A4 with n at A4, A4 & C0 is 80, so n steps back to C3 and both bytes
        // are left out.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n; // do not cut a character
    }
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return ok;
}

bool YRGetIndString_ParamAdapter(const char* srcFile, int srcLine, char16_t* buffer, int resId, int index,
                                 GSResModule module, int stringType) {
    std::u16string u;
    bool ok = YRGetIndString_UTF16(srcFile, srcLine, u, resId, index, module, stringType);
    if (buffer == nullptr)
        return false;
    std::size_t n = u.size();
    if (n > static_cast<std::size_t>(YRMaxStringUnits - 1)) {
        n = YRMaxStringUnits - 1;
        // Here the last kept unit is tested: D83D of the pair D83D DE00 is a high surrogate, so it
        // is dropped when its partner falls behind the cut.
        if (n > 0 && u[n - 1] >= 0xD800 && u[n - 1] <= 0xDBFF)
            --n; // do not split a surrogate pair
    }
    std::copy(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = u'\0';
    return ok;
}

bool YRGetIndString_ParamAdapter(const char* srcFile, int srcLine, unsigned short* buffer, int resId,
                                 int index, GSResModule module, int stringType) {
    static_assert(sizeof(unsigned short) == sizeof(char16_t));
    return YRGetIndString_ParamAdapter(srcFile, srcLine, reinterpret_cast<char16_t*>(buffer), resId, index,
                                       module, stringType);
}

bool YRGetIndString_UTF16(const char* srcFile, int srcLine, std::u16string& out, int resId, int index,
                          GSResModule module, int stringType) {
    std::string s;
    bool ok = Lookup(srcFile, srcLine, resId, index, module, stringType, s);
    out = ToUtf16(s);
    return ok;
}

// Works on a copy, so a later open does not change the text behind a pointer already given out. It
// is empty after a successful open.
const char* YRGetLastError() {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    static std::string& copy = *new std::string; // valid until the next call
    copy = r.lastError;
    return copy.c_str();
}

void YRSetDiagnosticSink(void (*sink)(const char* line)) {
    Reg().sink = sink;
}

namespace YR {

// The parser compares control kinds in resource files with these names, so changing one changes
// what the files must contain.
const char* ControlKindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Button:
        return "Button";
    case ControlKind::LeftText:
        return "LeftText";
    case ControlKind::CenterText:
        return "CenterText";
    case ControlKind::RightText:
        return "RightText";
    case ControlKind::TextEdit:
        return "TextEdit";
    case ControlKind::SingleSelTreeView:
        return "SingleSelTreeView";
    case ControlKind::PopUp:
        return "PopUp";
    case ControlKind::SplitButton:
        return "SplitButton";
    case ControlKind::SingleSelListBox:
        return "SingleSelListBox";
    case ControlKind::MultiSelListBox:
        return "MultiSelListBox";
    case ControlKind::Splitter:
        return "Splitter";
    case ControlKind::Separator:
        return "Separator";
    case ControlKind::GroupBox:
        return "GroupBox";
    }
    return "?";
}

// Module data is immutable once open and only freed by YRCloseResourceFile, so the pointers below stay
// valid while the module is open.
const DialogLayout* FindDialog(GSResModule module, int id) {
    auto data = Find(module);
    if (data == nullptr)
        return nullptr;
    auto it = data->dialogs.find(id);
    return it == data->dialogs.end() ? nullptr : &it->second;
}

const MenuLayout* FindMenu(GSResModule module, int id) {
    auto data = Find(module);
    if (data == nullptr)
        return nullptr;
    auto it = data->menus.find(id);
    return it == data->menus.end() ? nullptr : &it->second;
}

const char* GetIconName(GSResModule module, int number) {
    auto data = Find(module);
    if (data == nullptr)
        return nullptr;
    auto it = data->icons.find(number);
    return it == data->icons.end() ? nullptr : it->second.c_str();
}

// The ids come in ascending order, as std::map iterates by key. An unknown module or type gives an
// empty list.
std::vector<int> GetStringListIds(GSResModule module, int stringType) {
    std::vector<int> ids;
    auto data = Find(module);
    if (data != nullptr && (stringType == 0 || stringType == 1))
        for (const auto& [id, list] : data->strings[stringType])
            ids.push_back(id);
    return ids;
}

std::vector<int> GetMenuIds(GSResModule module) {
    std::vector<int> ids;
    auto data = Find(module);
    if (data != nullptr)
        for (const auto& [id, m] : data->menus)
            ids.push_back(id);
    return ids;
}

bool GetString(GSResModule module, int resId, int index, int stringType, std::string& out) {
    out.clear();
    auto data = Find(module);
    if (data == nullptr || (stringType != 0 && stringType != 1))
        return false;
    auto it = data->strings[stringType].find(resId);
    if (it == data->strings[stringType].end())
        return false;
    auto e = it->second.entries.find(index);
    if (e == it->second.entries.end())
        return false;
    out = e->second;
    return true;
}

// Parses into data that is thrown away: no handle is made and the last error stays as it was.
bool CheckText(std::string_view text, const std::string& fileName, std::string& error) {
    ModuleData data;
    return detail::ParseInto(text, fileName, data, error);
}

// All paths go into one ModuleData, so ids that clash between them are found, as when a folder is
// opened.
bool CheckFiles(const std::vector<std::string>& paths, std::string& error) {
    ModuleData data;
    return LoadModule(paths, data, error);
}

} // namespace YR
