// The navigator's maps and items, and the views: going to a view, zooming to the selection.
#include "Ops.hpp"

#include <algorithm>
#include <vector>

namespace pelmora::ops {

namespace {

// Answers the add-ons' questions about the navigator trees of the current project and carries out
// two view commands. GetNavigatorSet hands out the GUID of a map's root, which
// GetNavigatorChildren takes to list the items one level below; repeating that with the returned
// items walks down the tree. NavItem copies one project item into the interface record, cutting
// long texts to its limits. GoToView and ZoomToSelected change only the project's view state and
// leave a note.
API_NavigatorItem NavItem(const NavigatorItem& it, int mapKind) {
    API_NavigatorItem out{};
    std::u16string name = Uni(it.name).ToU16String();
    size_t n = std::min<size_t>(name.size(), 255);
    std::memcpy(out.displayName, name.data(), n * sizeof(char16_t));
    size_t m = std::min<size_t>(it.idText.size(), 127);
    std::memcpy(out.idText, it.idText.data(), m);
    out.itemGuid = ToApi(it.guid);
    out.mapKind = static_cast<API_NavigatorMapID>(mapKind);
    out.itemKind = static_cast<API_NavigatorItemTypeID>(it.kind);
    return out;
}

} // namespace

GSErrCode GetNavigatorSet(API_NavigatorSet* set, int* index) {
    if (!set)
        return APIErrNullArgument;
    const auto& maps = H().project.navigator;
    for (size_t i = 0; i < maps.size(); ++i) {
        // Without an index, set->mapKind is the search key and the first map of that kind wins.
        // With one, the position decides and mapKind is filled in below. A negative index or one
        // past the end matches nothing and ends in APIErrBadValue.
        bool byIndex = index != nullptr;
        if (byIndex ? static_cast<int>(i) != *index : maps[i].mapKind != set->mapKind)
            continue;
        std::u16string name = Uni(maps[i].root.name).ToU16String();
        std::memset(set->name, 0, sizeof set->name);
        std::memcpy(set->name, name.data(), std::min<size_t>(name.size(), 127) * sizeof(char16_t));
        set->rootItemGuid = ToApi(maps[i].root.guid);
        set->mapKind = static_cast<API_NavigatorMapID>(maps[i].mapKind);
        return NoError;
    }
    return APIErrBadValue;
}

GSErrCode GetNavigatorChildren(API_NavigatorItem* parent, KV::Array<API_NavigatorItem>* children) {
    if (!parent || !children)
        return APIErrNullArgument;
    for (const auto& m : H().project.navigator) {
        // A mapKind of 0 searches the maps of all kinds in turn.
        if (parent->mapKind != 0 && m.mapKind != parent->mapKind)
            continue;
        std::vector<const NavigatorItem*> stack{&m.root};
        while (!stack.empty()) {
            const NavigatorItem* it = stack.back();
            stack.pop_back();
            if (it->guid == FromApi(parent->itemGuid)) {
                // A parent without children still gives NoError and adds nothing.
                for (const auto& c : it->children)
                    children->Push(NavItem(c, m.mapKind));
                return NoError;
            }
            for (const auto& c : it->children)
                stack.push_back(&c);
        }
    }
    return APIErrBadValue;
}

GSErrCode GoToView(const char* idText) {
    if (!idText)
        return APIErrNullArgument;
    // Text that is no GUID and a GUID without an item end in the same error, with currentView
    // unchanged.
    auto g = HostGuid::FromText(idText);
    const NavigatorItem* item = g ? H().project.FindNavigatorItem(*g) : nullptr;
    if (!item)
        return APIErrBadValue;
    H().project.currentView = item->guid;
    H().Note("Pelmora: view \"" + item->name + "\" is current");
    return NoError;
}

GSErrCode ZoomToSelected() {
    Project& p = H().project;
    p.zoomedTo = p.selection;
    std::string names;
    for (const auto& g : p.selection)
        if (const Element* e = p.FindElement(g))
            names += (names.empty() ? "" : ", ") + e->name;
    H().Note("Pelmora: zoomed to " + std::to_string(p.selection.size()) + " selected element(s)" +
             (names.empty() ? "" : ": " + names));
    return NoError;
}

} // namespace pelmora::ops
