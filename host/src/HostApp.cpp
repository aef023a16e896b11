#include "HostApp.hpp"
#include "Text.hpp"

#include "QXAPI.hpp"
#include "YR.hpp"

#include <dlfcn.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pelmora {

namespace {

// Set by the constructor, so the host created last is the current one.
Host* gCurrentHost = nullptr;

using CheckEnvironmentProc = int32_t (*)(API_EnvirParams*);
using RegisterInterfaceProc = int32_t (*)(Linkbase::AddOn*);
using InitializeProc = int32_t (*)(void*);
using FreeDataProc = int32_t (*)();
using GetExportedFuncAddrsProc = void (*)(void*);
using SetImportedFuncAddrsProc = int32_t (*)(const void*);

std::string ErrorText(int32_t code) {
    return std::to_string(code);
}

// Copies the bytes because the record is a plain byte buffer; reading through a cast pointer would
// break the alignment and aliasing rules. ReadPtr does the same for pointers.
uint32_t ReadU32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void* ReadPtr(const unsigned char* p) {
    void* v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The shared object of a bundle folder: <name>.so for <name>.bundle, else the only .so inside.
std::string FindLibrary(const fs::path& folder, std::string& error) {
    // The error_code overloads report a file system problem in ec instead of throwing, so the
    // caller gets a reason as text.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = fs::exists(folder, ec) ? "is no bundle folder" : "does not exist";
        return {};
    }
    std::string stem = folder.filename().string();
    // A path with a trailing slash has an empty file name; the bundle's name is then the last part
    // of its parent path.
    if (stem.empty())
        stem = folder.parent_path().filename().string();
    // The suffix has 7 characters and is cut only at the very end: in "Demo.bundle" it starts at
    // 4, and 4 + 7 is the full length of 11, which leaves "Demo".
    auto dot = stem.rfind(".bundle");
    if (dot != std::string::npos && dot + 7 == stem.size())
        stem.erase(dot);
    fs::path named = folder / (stem + ".so");
    if (fs::is_regular_file(named, ec))
        return named.string();
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".so" && it->is_regular_file(ec))
            found.push_back(it->path());
    // With several candidates the choice would depend on directory order, so only a single one is
    // accepted.
    if (found.size() == 1)
        return found[0].string();
    error = found.empty() ? "holds no shared object (.so)"
                          : "holds several shared objects and none named " + stem + ".so";
    return {};
}

} // namespace

Host::Host(HostOptions o) : options(std::move(o)) {
    gCurrentHost = this;
}

Host::~Host() {
    // Unloading comes first, so Current() still has its value while the FreeData callbacks run.
    UnloadAll();
    // A host created later may have taken over the pointer; it is cleared only if it still refers
    // to this one.
    if (gCurrentHost == this)
        gCurrentHost = nullptr;
}

Host* Host::Current() {
    return gCurrentHost;
}

void Host::Note(const std::string& message) {
    std::fprintf(options.out, "%s\n", message.c_str());
    // Flushed at once, so the line is out even if add-on code that runs next ends the process.
    std::fflush(options.out);
}

void Host::HostError(const std::string& message) {
    std::fprintf(options.out, "Pelmora error: %s\n", message.c_str());
    std::fflush(options.out);
}

// Picks the name for the message: the add-on's own, else its folder while CheckEnvironment has not
// yet supplied one, else a general word.
bool Host::Guard(const AddOn* addOn, const std::string& where, const std::function<void()>& fn) {
    return Guard(addOn && !addOn->name.empty() ? addOn->name
                                               : (addOn ? addOn->folder : std::string("an add-on")),
                 where, fn);
}

// Answers true only if fn returned normally. What fn computes has to leave through captured
// variables, and after an exception those keep whatever they held, which is why callers give them
// a starting value.
bool Host::Guard(const std::string& who, const std::string& where, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        HostError(who + ": " + where + " ended with an exception: " + e.what());
    } catch (...) {
        HostError(who + ": " + where + " ended with an unknown exception");
    }
    return false;
}

// Compares addresses without dereferencing the argument, so a pointer that belongs to no loaded
// add-on simply gives null.
AddOn* Host::AddOnOfClient(void* client) const {
    for (const auto& a : addOns)
        if (a.get() == client)
            return a.get();
    return nullptr;
}

std::string Host::SpecialFolder(int id) const {
    static const char* names[] = {nullptr,     "Application", "Defaults",
                                  "Temporary", "Documents",   "Preferences"};
    // Valid ids are 1 to 5 and index the table directly; entry 0 only fills the gap. Id 3 gives
    // the folder Temporary below the data directory.
    if (id < 1 || id > 5)
        return {};
    fs::path p = fs::path(options.dataDir) / names[id];
    std::error_code ec;
    // The folder is created on first use. If that fails the path is still returned, and the caller
    // notices when it uses it.
    fs::create_directories(p, ec);
    return p.string();
}

std::string Host::ResolveProjectRelative(const std::string& path) const {
    fs::path p(path);
    if (p.is_absolute() || projectPath.empty())
        return p.string();
    // Relative paths count from the folder of the project file: with the project /a/b.x, "t/c"
    // becomes /a/t/c.
    return (fs::path(projectPath).parent_path() / p).string();
}

std::string Host::DisplayPath(const std::string& path) const {
    std::error_code ec;
    fs::path data = fs::weakly_canonical(fs::absolute(options.dataDir, ec), ec);
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    std::string d = data.string(), s = p.string();
    // The slash after the prefix is required so that a data directory /tmp/d matches /tmp/d/x,
    // shown as <data-dir>/x, but not /tmp/dx. The data directory itself is not shortened, and a
    // path outside it comes back as it was given.
    if (!d.empty() && s.size() > d.size() && s.compare(0, d.size(), d) == 0 && s[d.size()] == '/')
        return "<data-dir>" + s.substr(d.size());
    return path;
}

// Answers an empty string on success and otherwise the reason. The order of steps matters: nothing
// of the add-on is called before its exports are found, and no life-cycle callback before its
// version record is accepted and the host table handed over.
std::string Host::LoadAddOn(const std::string& bundleFolder) {
    auto addOn = std::make_unique<AddOn>();
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(bundleFolder), ec);
    // Drops trailing slashes, so "/a/b.bundle/" and "/a/b.bundle" give the same stored folder. The
    // root path is left alone, which also ends the loop.
    while (!folder.empty() && !folder.has_filename() && folder.has_parent_path() &&
           folder != folder.root_path())
        folder = folder.parent_path();
    addOn->folder = folder.string();
    std::string why;
    addOn->library = FindLibrary(folder, why);
    if (addOn->library.empty())
        return "the bundle " + bundleFolder + " " + why;

    // Deferral is switched on just for the dlopen call and off again right after it, whether
    // loading succeeds or not.
    KVRoot_SetDeferImageInit(options.deferImageInit);
    // Clears an older error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
    // RTLD_LOCAL keeps the bundles' symbols apart, which matters because they all export the same
    // two function names.
    addOn->image = dlopen(addOn->library.c_str(), RTLD_NOW | RTLD_LOCAL);
    KVRoot_SetDeferImageInit(false);
    if (!addOn->image) {
        const char* e = dlerror();
        KVRoot_RunDeferredImageInits();
        return "cannot load " + addOn->library + ": " + (e ? e : "unknown reason");
    }
    // The image's deferred start-up runs now that loading has completed.
    KVRoot_RunDeferredImageInits();

    // For failures before the add-on joins addOns: it closes the image and words the message. Once
    // the resource file is open, the caller has to close that first.
    auto refuse = [&](const std::string& reason) {
        dlclose(addOn->image);
        return "the bundle " + bundleFolder + " is refused: " + reason;
    };
    auto getExported =
        reinterpret_cast<GetExportedFuncAddrsProc>(dlsym(addOn->image, "GetExportedFuncAddrs"));
    auto setImported =
        reinterpret_cast<SetImportedFuncAddrsProc>(dlsym(addOn->image, "SetImportedFuncAddrs"));
    if (!getExported || !setImported)
        return refuse(std::string("it does not export ") +
                      (!getExported ? "GetExportedFuncAddrs" : "SetImportedFuncAddrs") +
                      ", so it is no add-on");

    // The record is 120 bytes; the buffer is larger, so that a bundle writing past it harms nothing.
    unsigned char record[1024];
    // The fill pattern makes an unwritten record recognisable: its version word would read
    // 0xA5A5A5A5, whose lower half is not 1, and it is refused below.
    std::memset(record, 0xA5, sizeof record);
    bool ok = Guard(addOn.get(), "GetExportedFuncAddrs", [&] { getExported(record); });
    if (!ok)
        return refuse("GetExportedFuncAddrs failed");
    // The upper half of the first word is the interface version, the lower half must be 1, and the
    // stamp at offset 40 must be a thousand times the version. Version 27 therefore reads
    // 0x001B0001 with stamp 27000.
    uint32_t word = ReadU32(record);
    int32_t stamp;
    std::memcpy(&stamp, record + 40, 4);
    int version = static_cast<int>(word >> 16);
    if ((word & 0xFFFF) != 1 || stamp != version * 1000)
        return refuse("its version record is malformed (version word 0x" +
                      [&] {
                          char b[16];
                          std::snprintf(b, sizeof b, "%08X", word);
                          return std::string(b);
                      }() +
                      ", stamp " + std::to_string(stamp) + ")");
    if (version != 27 && version != 29)
        return refuse("it was built for interface version " + std::to_string(version) +
                      "; this host offers versions 27 and 29");
    addOn->version = version;
    // The four callbacks lie 8 bytes apart from offset 8, the size of a pointer on a 64-bit
    // platform.
    addOn->checkEnvironment = ReadPtr(record + 8);
    addOn->registerInterface = ReadPtr(record + 16);
    addOn->initialize = ReadPtr(record + 24);
    addOn->freeData = ReadPtr(record + 32);
    if (!addOn->checkEnvironment || !addOn->registerInterface || !addOn->initialize || !addOn->freeData)
        return refuse("its version record lacks a life-cycle callback");

    // The table is built for the version the add-on asked for and has to be in its hands before
    // CheckEnvironment, the first callback called.
    BuildHostTable(version, addOn->table);
    int32_t answer = 0;
    if (!Guard(addOn.get(), "SetImportedFuncAddrs", [&] { answer = setImported(addOn->table.data()); }))
        return refuse("SetImportedFuncAddrs failed");

    // The host's own view of the bundle's resources, for its menus.
    addOn->resModule = YROpenResourceFile(addOn->folder.c_str());

    API_EnvirParams envir;
    int32_t envAnswer = 0;
    if (!Guard(addOn.get(), "CheckEnvironment", [&] {
            envAnswer = reinterpret_cast<CheckEnvironmentProc>(addOn->checkEnvironment)(&envir);
        })) {
        // A value of -1 means that no resource file is open.
        if (addOn->resModule != -1)
            YRCloseResourceFile(addOn->resModule);
        return refuse("CheckEnvironment failed");
    }
    // Until here messages name the add-on by its folder; from now on they can use its own name.
    addOn->name = Utf8(envir.addOnName);
    addOn->description = Utf8(envir.addOnDescription);
    if (envAnswer == 0) {
        if (addOn->resModule != -1)
            YRCloseResourceFile(addOn->resModule);
        return refuse("CheckEnvironment answered 0 (the add-on declines to run)");
    }

    // The vector takes over ownership, but the object itself does not move, so raw stays valid
    // even when addOns grows. The add-on is listed before RegisterInterface, so AddOnOfClient()
    // can already find it during that call.
    AddOn* raw = addOn.get();
    addOns.push_back(std::move(addOn));
    // Marks whose registration is running; it is reset right after the call, also when the
    // callback threw.
    registering = raw;
    int32_t regAnswer = 0;
    bool regOk = Guard(raw, "RegisterInterface", [&] {
        regAnswer = reinterpret_cast<RegisterInterfaceProc>(raw->registerInterface)(
            reinterpret_cast<Linkbase::AddOn*>(raw));
    });
    registering = nullptr;
    // An error code is only noted and the add-on stays loaded. Only an exception leads to
    // unloading below.
    if (regOk && regAnswer != 0)
        Note("Pelmora: " + raw->name + ": RegisterInterface answered error code " + ErrorText(regAnswer));

    int32_t initAnswer = 0;
    // Set before the call, so that FreeData still runs in Unload() when Initialize breaks off
    // halfway.
    raw->initialized = true;
    bool initOk = Guard(raw, "Initialize",
                        [&] { initAnswer = reinterpret_cast<InitializeProc>(raw->initialize)(raw); });
    if (initOk && initAnswer != 0)
        Note("Pelmora: " + raw->name + ": Initialize answered error code " + ErrorText(initAnswer));
    if (!regOk || !initOk) {
        // Unload() works on the object itself and must come before erase, which destroys it.
        Unload(*raw);
        for (auto it = addOns.begin(); it != addOns.end(); ++it)
            if (it->get() == raw) {
                addOns.erase(it);
                break;
            }
        return "the add-on " + bundleFolder + " failed to start and was unloaded";
    }
    Note("Pelmora: loaded " + (raw->name.empty() ? raw->folder : raw->name) + " (interface version " +
         std::to_string(raw->version) + ")");
    return {};
}

// Can be called again without harm to the state: each part is marked as released once it is done.
// FreeData goes first because its code lives in the image that is closed last.
void Host::Unload(AddOn& a) {
    if (a.initialized) {
        // Cleared before the call, so FreeData is not run a second time if unloading is entered
        // again.
        a.initialized = false;
        int32_t answer = 0;
        bool ok = Guard(&a, "FreeData", [&] { answer = reinterpret_cast<FreeDataProc>(a.freeData)(); });
        if (ok && answer != 0)
            Note("Pelmora: " + a.name + ": FreeData answered error code " + ErrorText(answer));
    }
    if (a.resModule != -1) {
        YRCloseResourceFile(a.resModule);
        a.resModule = -1;
    }
    // With keepInMemory set, the image stays mapped and its code remains callable after FreeData.
    if (a.image && !a.keepInMemory) {
        dlclose(a.image);
        a.image = nullptr;
    }
}

void Host::UnloadAll() {
    // The last loaded goes first.
    for (auto it = addOns.rbegin(); it != addOns.rend(); ++it)
        Unload(**it);
    addOns.clear();
}

// The first menu with this id decides. True means that a handler was found and called, even if it
// answered an error code or threw; false comes with a reason in error.
bool Host::PickMenu(int menuId, int itemIndex, std::string& error) {
    for (const auto& a : addOns)
        for (const auto& m : a->menus) {
            if (m.id != menuId)
                continue;
            if (!m.handler) {
                error = "menu " + std::to_string(menuId) + " has no menu handler installed";
                return false;
            }
            API_MenuParams params{};
            params.menuResourceId = static_cast<int16_t>(menuId);
            // Item indices count from 1, as the caption search and MenuListing() number them.
            params.menuItemIndex = itemIndex;
            int32_t answer = 0;
            Guard(a.get(),
                  "the menu handler (menu " + std::to_string(menuId) + ", item " + std::to_string(itemIndex) +
                      ")",
                  [&] { answer = m.handler(&params); });
            if (answer != 0)
                Note("Pelmora: the menu handler answered error code " + ErrorText(answer));
            return true;
        }
    error = "no add-on has registered menu " + std::to_string(menuId);
    return false;
}

// Accepts "Item" or "Title/Item", split at the first slash: "Tools/Export" looks for Export in
// menus titled Tools only. Without a title the first match in loading order wins. The pick itself
// goes through the overload above.
bool Host::PickMenu(const std::string& caption, std::string& error) {
    std::string title, item = caption;
    auto slash = caption.find('/');
    if (slash != std::string::npos) {
        title = caption.substr(0, slash);
        item = caption.substr(slash + 1);
    }
    for (const auto& a : addOns)
        for (const auto& m : a->menus) {
            if (!title.empty() && m.title != title)
                continue;
            for (size_t i = 0; i < m.items.size(); ++i)
                if (m.items[i] == item)
                    return PickMenu(m.id, static_cast<int>(i + 1), error);
        }
    error = "no menu item \"" + caption + "\"";
    return false;
}

std::string Host::MenuListing() const {
    std::string s;
    for (const auto& a : addOns)
        for (const auto& m : a->menus) {
            s += "menu " + std::to_string(m.id) + " \"" + m.title + "\" (" + a->name + ")\n";
            for (size_t i = 0; i < m.items.size(); ++i)
                s += "  " + std::to_string(i + 1) + " \"" + m.items[i] + "\"\n";
        }
    return s;
}

// Runs a command as one step of the undo history. The project is copied before the body runs, and
// that copy serves either as the undo state or to roll back after an exception.
int Host::RunUndoable(const std::string& name, const std::function<int()>& body) {
    if (commandDepth > 0)
        return body(); // a command inside a command belongs to the outer step
    Project before = project;
    ++commandDepth;
    int answer = 0;
    bool ok =
        Guard(std::string("an add-on"), "the undoable command \"" + name + "\"", [&] { answer = body(); });
    // Guard() lets no exception of the body through, so this line is reached either way and the
    // depth stays balanced.
    --commandDepth;
    if (!ok) {
        project = std::move(before); // nothing of a command that broke off stays
        return APIErrGeneral;
    }
    // A command that returns an error code is still recorded, and its changes stay; only an
    // exception rolls them back.
    history.Record(name, std::move(before), project);
    return answer;
}

// Replaces the project with the snapshot from before the last step. The message serves both
// outcomes: the name of the step, or that nothing is left.
bool Host::Undo(std::string& message) {
    std::string name;
    if (!history.Undo(project, &name)) {
        message = "nothing to undo";
        return false;
    }
    message = "undone: " + name;
    return true;
}

bool Host::Redo(std::string& message) {
    std::string name;
    if (!history.Redo(project, &name)) {
        message = "nothing to redo";
        return false;
    }
    message = "redone: " + name;
    return true;
}

} // namespace pelmora
