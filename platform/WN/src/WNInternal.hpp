// Internal state of the headless dialog library.
#pragma once

#include "WN.hpp"
#include "WNAutomation.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace WN::detail {

struct Entry {
    std::string text;
    Icon icon;
    bool enabled = true;
};

struct Node {
    Int32 parent = 0;
    std::string text;
    Icon icon;
    std::vector<Int32> children;
    bool expanded = false;
};

struct Tab {
    short begin = 0, end = 0;
    int justification = 0, truncation = 0;
    bool separator = false, status = true;
    std::string header;
    Icon headerIcon;
    bool sizeable = true;
};

struct Cell {
    std::string text;
    Icon icon;
};

struct ItemState {
    short id = 0;
    YR::ControlKind kind = YR::ControlKind::Button;
    bool inResource = true;
    int x = 0, y = 0, width = 0, height = 0;
    bool enabled = true, visible = true;
    std::string text;
    Icon icon;
    // pop-up and split button
    std::vector<Entry> entries;
    short selected = -1;
    // tree view
    std::map<Int32, Node> nodes;
    std::vector<Int32> roots;
    Int32 nextNode = 1;
    Int32 treeSelected = -1;
    // list box
    std::vector<Tab> tabs;
    bool headerSync = false;
    int header = 0;
    std::vector<std::vector<Cell>> rows;
    std::vector<char> rowSelected;
    short anchor = -1;
    // splitter
    bool dragEnabled = true;
    // bound control objects; events come from each of them
    std::vector<Item*> objects;
};

struct PanelImpl {
    Panel* owner = nullptr;
    int window = 0;
    bool modal = false;
    short resourceId = 0;
    bool hasResource = false;
    GSResModule iconModule = InvalidResModule;
    std::string title;
    int width = 0, height = 0;
    int grow = 0;
    std::map<short, std::shared_ptr<ItemState>> items;
    std::vector<Item*> objects;
    std::vector<PanelObserver*> observers;
    bool opened = false, visible = false, processing = false;
    bool running = false, closeRequested = false;
    int response = ModalDialog::Cancel;
    int moveResizeDepth = 0;
    long long front = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Access to the private parts of the public classes.
struct Access {
    static std::vector<ItemObserver*>& Observers(Item& i) { return i.observers; }
    static std::vector<Item*>& Observed(ItemObserver& o) { return o.observed; }
    static std::vector<Panel*>& Observed(PanelObserver& o) { return o.observed; }
    static Panel*& PanelOf(Item& i) { return i.panel; }
    static YR::ControlKind KindOf(const Item& i) { return i.kind; }
};

std::vector<PanelImpl*>& Panels();
long long NextFront();
void Diagnostic(const std::string& text);
void Print(const std::string& text);

template <class T> bool Contains(const std::vector<T*>& v, const T* x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
template <class T> void Remove(std::vector<T*>& v, const T* x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

// Sends an event to the panel observers; stops when the panel goes away meanwhile.
template <class Fn> void NotifyPanel(PanelImpl& p, Fn fn) {
    auto alive = p.alive;
    std::vector<PanelObserver*> obs = p.observers;
    for (PanelObserver* o : obs) {
        if (!*alive)
            return;
        if (Contains(p.observers, o))
            fn(*o);
    }
}

// Sends an event from every control object bound to the item (whose own kind is one of `kinds`) to its
// observers; fn(observer, object). Objects and observers that go away meanwhile are skipped.
template <class Fn>
void NotifyItem(const std::shared_ptr<ItemState>& st, std::initializer_list<YR::ControlKind> kinds, Fn fn) {
    std::vector<Item*> objs = st->objects;
    for (Item* obj : objs) {
        if (!Contains(st->objects, obj))
            continue;
        if (std::find(kinds.begin(), kinds.end(), Access::KindOf(*obj)) == kinds.end())
            continue;
        std::vector<ItemObserver*> obs = Access::Observers(*obj);
        for (ItemObserver* o : obs) {
            if (!Contains(st->objects, obj))
                break;
            if (Contains(Access::Observers(*obj), o))
                fn(*o, obj);
        }
    }
}

Automation::WindowInfo InfoOf(const PanelImpl& p);
std::string Utf8(const KV::UniString& s);
KV::UniString Uni(const std::string& s);

} // namespace WN::detail

namespace WN::Automation {
std::string QuoteText(const std::string& s);
}
