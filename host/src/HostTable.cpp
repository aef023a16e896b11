// The table of host operations that a bundle receives. ServedOperations lists every operation the host
// serves, one line each; the slots and selector codes come from the bridge's table, so the list names
// each operation only by its row.
#include "HostTable.hpp"

#include "ops/Ops.hpp"

#include "QXAPISlots.hpp"

#include <map>
#include <vector>

namespace pelmora {

namespace {

using namespace ops;

// Erases the function's type and leaves selector null; whoever calls the pointer must use the
// signature that its slot stands for.
template <class F> ServedOperation Direct(const char* id, F* function) {
    return {id, reinterpret_cast<void*>(function), nullptr};
}
// The counterpart of Direct: direct stays null, which is how EntriesOf and Fill tell the two kinds
// of row apart.
ServedOperation Selector(const char* id, SelectorOperation function) {
    return {id, nullptr, function};
}
// A selector call carries its arguments as 64-bit integers, and pointers are recovered from them
// here. Nothing checks T, so it has to match what the caller passes in that position.
template <class T> T* At(std::int64_t param) {
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(param));
}

// Selector operations: the entry's parameters as the operation's arguments.
GSErrCode SpecFolder(void*, const std::int64_t* p) {
    // The adapters in this group read nothing past p[2], so even the shortest entry, with three
    // parameters, gives each of them enough.
    return GetSpecFolder(At<const API_SpecFolderID>(p[0]), At<VF::Location>(p[1]));
}
GSErrCode Expression(void*, const std::int64_t* p) {
    return CheckExpression(At<const KV::UniString>(p[0]));
}
GSErrCode SaveProject(void*, const std::int64_t* p) {
    return Save(At<const API_FileSavePars>(p[0]), At<const API_SavePars_Ifc>(p[1]),
                At<API_IFCRelationshipData>(p[2]));
}
GSErrCode ZoomSelection(void*, const std::int64_t*) {
    return ZoomToSelected();
}
GSErrCode GoTo(void*, const std::int64_t* p) {
    return GoToView(At<const char>(p[0]));
}
GSErrCode NavigatorSet(void*, const std::int64_t* p) {
    return GetNavigatorSet(At<API_NavigatorSet>(p[0]), At<int>(p[1]));
}
GSErrCode NavigatorChildren(void*, const std::int64_t* p) {
    return GetNavigatorChildren(At<API_NavigatorItem>(p[0]), At<KV::Array<API_NavigatorItem>>(p[1]));
}

// Every operation the host serves. A row whose id the bundle's version lacks is left out of its table.
const ServedOperation kServed[] = {
    Direct("MenuItem_RegisterMenu", &RegisterMenu),
    Direct("MenuItem_InstallMenuHandler", &InstallMenuHandler),
    Direct("KeepInMemory", &KeepInMemory),
    Direct("WriteReport", &WriteReport),
    Direct("CallUndoableCommand", &CallUndoableCommand),
    Selector("ProjectSettings_GetSpecFolder", &SpecFolder),
    Selector("Property_CheckPropertyExpressionString", &Expression),
    Selector("ProjectOperation_Save@ifc", &SaveProject), // "SAVE": every form of the save
    Selector("View_ZoomToSelected", &ZoomSelection),
    Selector("View_GoToView", &GoTo),
    Selector("Navigator_GetNavigatorSet", &NavigatorSet),
    Selector("Navigator_GetNavigatorChildrenItems", &NavigatorChildren),
    Direct("Element_GetHeader", &GetHeader),
    Direct("Element_GetElemList", &GetElemList),
    Direct("Element_GetPropertyDefinitions", &ElementGetPropertyDefinitions),
    Direct("Element_GetPropertyValue", &ElementGetPropertyValue),
    Direct("Element_SetProperty", &ElementSetProperty),
    Direct("Selection_Select", &Select),
    Direct("Selection_DeselectAll", &DeselectAll),
    Direct("Markup_Create", &MarkupCreate),
    Direct("Markup_AttachElements", &MarkupAttachElements),
    Direct("Markup_AddComment", &MarkupAddComment),
    Direct("Property_GetPropertyGroups", &GetPropertyGroups),
    Direct("Property_GetPropertyDefinitions", &GetPropertyDefinitions),
    Direct("Property_GetPropertyGroup", &GetPropertyGroup),
    Direct("Property_ChangePropertyDefinition", &ChangePropertyDefinition),
    Direct("Property_DeletePropertyGroup", &DeletePropertyGroup),
    Direct("Property_Import", &PropertyImport),
    Direct("Property_GetPropertyValueString", &GetPropertyValueString),
    Direct("Classification_Import", &ClassificationImport),
    Direct("IFC_IFCGuidToAPIGuid", &IFCGuidToAPIGuid),
    Direct("IFC_GetIFCRelationshipData", &GetIFCRelationshipData),
    Direct("IFC_GetIFCExportTranslatorsList", &GetIFCExportTranslatorsList),
};

// ---- Selector entries ---------------------------------------------------------------------------------

// The selector operations served at each entry of each version, by code.
using EntryCodes = std::map<std::uint32_t, SelectorOperation>;
// Keys the rows by entry slot and then by code, for one version. A row is passed over when the
// version lacks its id, when it is a direct row, or when the bridge gives the operation another
// shape. An entry with no served operation therefore has no key at all.
std::map<int, EntryCodes> EntriesOf(int version) {
    std::map<int, EntryCodes> entries;
    for (const ServedOperation& served : kServed) {
        const QXAPISlots::Operation* op = QXAPISlots::FindOperation(version, served.id);
        if (op != nullptr && served.selector != nullptr && op->shape == QXAPISlots::Shape::Selector) {
            entries[op->slot][op->code] = served.selector;
        }
    }
    return entries;
}
// Both maps are built once, on the first call, and only read afterwards, so the references handed
// out stay valid. Any version other than 27 gets the map of 29, so callers must pass one of these
// two.
const std::map<int, EntryCodes>& Entries(int version) {
    static const std::map<int, EntryCodes> v27 = EntriesOf(27);
    static const std::map<int, EntryCodes> v29 = EntriesOf(29);
    return version == 27 ? v27 : v29;
}

GSErrCode Dispatch(int version, int entrySlot, void* client, std::uint32_t code, const std::int64_t* params) {
    // at finds the slot because Fill installs an entry function only for slots that are keys of
    // this same map.
    const EntryCodes& codes = Entries(version).at(entrySlot);
    const auto found = codes.find(code);
    // A code without a served operation yields APIErrMissingFunction; otherwise the operation's
    // own result is passed on unchanged.
    return found == codes.end() ? APIErrMissingFunction : found->second(client, params);
}
// The table holds bare function pointers, which carry no state, so version and slot are fixed as
// template arguments and each pair gets its own function. The parameters sit in a local array that
// lasts only for the call, so an operation must not keep its address.
template <int Version, int Slot>
GSErrCode Entry3(void* client, std::uint32_t code, std::int64_t p1, std::int64_t p2, std::int64_t p3) {
    const std::int64_t params[] = {p1, p2, p3};
    return Dispatch(Version, Slot, client, code, params);
}
template <int Version, int Slot>
GSErrCode Entry4(void* client, std::uint32_t code, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                 std::int64_t p4) {
    const std::int64_t params[] = {p1, p2, p3, p4};
    return Dispatch(Version, Slot, client, code, params);
}
template <int Version, int Slot>
GSErrCode Entry5(void* client, std::uint32_t code, std::int64_t p1, std::int64_t p2, std::int64_t p3,
                 std::int64_t p4, std::int64_t p5) {
    const std::int64_t params[] = {p1, p2, p3, p4, p5};
    return Dispatch(Version, Slot, client, code, params);
}

// Picks the wrapper by parameter count at compile time; a count other than 3, 4 or 5 stops the
// build.
template <int Version, int Slot, int Params> void* EntryFunction() {
    if constexpr (Params == 3) {
        return reinterpret_cast<void*>(&Entry3<Version, Slot>);
    } else if constexpr (Params == 4) {
        return reinterpret_cast<void*>(&Entry4<Version, Slot>);
    } else {
        static_assert(Params == 5);
        return reinterpret_cast<void*>(&Entry5<Version, Slot>);
    }
}

// The six entry functions of each version, by slot.
std::map<int, void*> EntryFunctions27() {
    namespace e = QXAPISlots::v27::Entry;
    namespace p = QXAPISlots::v27::EntryParams;
    // Slot and parameter count come from constants of the same name, so a pair such as e::Database
    // and p::Database must stay together. A mix-up could give that slot a function with the wrong
    // signature.
    return {{e::Database, EntryFunction<27, e::Database, p::Database>()},
            {e::Environment, EntryFunction<27, e::Environment, p::Environment>()},
            {e::Interface, EntryFunction<27, e::Interface, p::Interface>()},
            {e::Utility, EntryFunction<27, e::Utility, p::Utility>()},
            {e::ProjectCommand, EntryFunction<27, e::ProjectCommand, p::ProjectCommand>()},
            {e::Navigator, EntryFunction<27, e::Navigator, p::Navigator>()}};
}
std::map<int, void*> EntryFunctions29() {
    namespace e = QXAPISlots::v29::Entry;
    namespace p = QXAPISlots::v29::EntryParams;
    return {{e::Database, EntryFunction<29, e::Database, p::Database>()},
            {e::Environment, EntryFunction<29, e::Environment, p::Environment>()},
            {e::Interface, EntryFunction<29, e::Interface, p::Interface>()},
            {e::Utility, EntryFunction<29, e::Utility, p::Utility>()},
            {e::ProjectCommand, EntryFunction<29, e::ProjectCommand, p::ProjectCommand>()},
            {e::Navigator, EntryFunction<29, e::Navigator, p::Navigator>()}};
}

void Fill(std::vector<void*>& table, int size, const std::map<int, void*>& entryFunctions, int version) {
    // Clears whatever the caller's vector held; a slot that no row claims stays null.
    table.assign(static_cast<std::size_t>(size), nullptr);
    for (const ServedOperation& served : kServed) {
        const QXAPISlots::Operation* op = QXAPISlots::FindOperation(version, served.id);
        // Selector rows are skipped here, as several of them can share one slot; the loop below
        // covers that slot once, with its entry function. Both loops index directly, so each slot
        // has to be below size.
        if (op != nullptr && served.direct != nullptr && op->shape != QXAPISlots::Shape::Selector) {
            table[static_cast<std::size_t>(op->slot)] = served.direct;
        }
    }
    for (const auto& [slot, codes] : Entries(version)) {
        // at throws when a selector row lies at a slot outside the six entries, so a further entry
        // has to be added to the version's EntryFunctions map as well.
        table[static_cast<std::size_t>(slot)] = entryFunctions.at(slot);
    }
}

} // namespace

std::span<const ServedOperation> ServedOperations() {
    return kServed;
}

bool BuildHostTable(int version, std::vector<void*>& table) {
    if (version == 27) {
        Fill(table, QXAPISlots::v27::kTableSize, EntryFunctions27(), 27);
    } else if (version == 29) {
        Fill(table, QXAPISlots::v29::kTableSize, EntryFunctions29(), 29);
    } else {
        // An unknown version leaves the caller with an empty table, not with the slots of an
        // earlier call.
        table.clear();
        return false;
    }
    // Empty slots beyond the end, so that a bundle that copies more than its version's table reads zeros.
    table.resize(table.size() + 64, nullptr);
    return true;
}

} // namespace pelmora
