// The host application: the project, its undo history and session report, and the add-on bundles it
// has loaded, with their menus.
#pragma once

#include "History.hpp"
#include "Project.hpp"
#include "Report.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct API_MenuParams;

namespace pelmora {

using MenuHandler = int32_t(const API_MenuParams*);

struct AddOnMenu {
    int16_t id = 0;
    std::string title;
    std::vector<std::string> items; // items[n-1] is item n
    MenuHandler* handler = nullptr;
};

// One loaded bundle. Its address is the client handle that the host hands the add-on.
struct AddOn {
    std::string folder;  // the bundle folder (its location)
    std::string library; // the shared object inside it
    std::string name, description;
    void* image = nullptr;
    int version = 0;
    void* checkEnvironment = nullptr;
    void* registerInterface = nullptr;
    void* initialize = nullptr;
    void* freeData = nullptr;
    std::vector<void*> table; // the table of host operations handed to the bundle
    std::vector<AddOnMenu> menus;
    int64_t resModule = -1; // the host's own view of the bundle's resources (menus)
    bool initialized = false;
    bool keepInMemory = false;
};

struct HostOptions {
    std::string dataDir;        // special folders live below it
    bool deferImageInit = true; // let bundles defer their image start-up until loading completes
    std::FILE* out = stdout;    // transcript
};

class Host {
public:
    explicit Host(HostOptions options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The one host of the process (the host operations reach it through this).
    static Host* Current();

    Project project;
    std::string projectPath; // the file the project came from (relative IFC files resolve against it)
    History history;
    SessionReport report;
    HostOptions options;

    // Loads a bundle folder; answers an empty text, or why the bundle was refused.
    std::string LoadAddOn(const std::string& bundleFolder);
    // FreeData for every initialised add-on, then unload those that did not ask to stay.
    void UnloadAll();
    const std::vector<std::unique_ptr<AddOn>>& AddOns() const { return addOns; }

    // Picks a menu item: by menu resource id and item index. Answers false with a message when there is
    // no such item.
    bool PickMenu(int menuId, int itemIndex, std::string& error);
    // Picks a menu item by its caption ("Validate Project..." or "Sentrel/Validate Project...").
    bool PickMenu(const std::string& caption, std::string& error);
    std::string MenuListing() const;

    // The host's message for a failure at an add-on boundary (printed; the host goes on).
    void HostError(const std::string& message);
    void Note(const std::string& message); // a line of the transcript

    // Runs fn at a boundary to add-on code: an exception that escapes is caught and shown.
    bool Guard(const AddOn* addOn, const std::string& where, const std::function<void()>& fn);
    bool Guard(const std::string& who, const std::string& where, const std::function<void()>& fn);

    // The undoable command scope.
    bool InCommand() const { return commandDepth > 0; }
    int RunUndoable(const std::string& name, const std::function<int()>& body);
    bool Undo(std::string& message);
    bool Redo(std::string& message);

    // Folders.
    std::string SpecialFolder(int id) const; // empty for an unknown id
    std::string ResolveProjectRelative(const std::string& path) const;
    // A path for the transcript: below the data folder it begins with "<data-dir>/".
    std::string DisplayPath(const std::string& path) const;

    // Set while RegisterInterface runs: the add-on that registers.
    AddOn* registering = nullptr;
    AddOn* AddOnOfClient(void* client) const;

private:
    std::vector<std::unique_ptr<AddOn>> addOns;
    int commandDepth = 0;
    void Unload(AddOn& addOn);
};

// Fills the table of host operations for an interface version (648 slots for 27, 644 for 29).
// Answers false for a version the host does not offer.
bool BuildHostTable(int version, std::vector<void*>& table);

} // namespace pelmora
