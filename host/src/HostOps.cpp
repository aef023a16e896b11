// The host operations that the add-ons call, with real behaviour on the project. Every other slot of
// the table stays empty, so that the bridge's missing-function answers are what an add-on gets there.
#include "HostApp.hpp"
#include "HostFiles.hpp"
#include "HostIfc.hpp"

#include "QXAPI.hpp"
#include "QXAPISlots.hpp"
#include "YR.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace pelmora {

namespace {

// Dereferences without a check, so the operations may be called only while a Host exists.
Host& H() {
    return *Host::Current();
}

// The 16 bytes are copied in the order in which they are stored, without the text order that
// GlobalIds use. FromApi is the exact reverse, so a GUID survives the round trip.
API_Guid ToApi(const HostGuid& g) {
    API_Guid a;
    std::memcpy(&a, g.bytes.data(), 16);
    return a;
}

HostGuid FromApi(const API_Guid& a) {
    HostGuid g;
    std::memcpy(g.bytes.data(), &a, 16);
    return g;
}

// The characters are copied within the one expression, while the object that ToCStr returns is
// still alive.
std::string Utf8(const KV::UniString& s) {
    return std::string(s.ToCStr().Get());
}
KV::UniString Uni(const std::string& s) {
    return KV::UniString(s.c_str());
}

// Changes of the project are made inside an undoable command only.
bool NeedsCommand(const char* operation) {
    if (H().InCommand())
        return true;
    // The transcript gets the reason because the operations that call this answer the add-on with
    // a bare APIErrGeneral.
    H().Note(std::string("Pelmora: ") + operation +
             " refused: the project changes only inside an undoable command");
    return false;
}

// Element types as the interface numbers them.
struct TypeName {
    int id;
    const char* name;
};
constexpr TypeName kTypes[] = {
    {1, "Wall"},   {2, "Column"},    {3, "Beam"},      {4, "Window"}, {5, "Door"},     {6, "Object"},
    {7, "Lamp"},   {8, "Slab"},      {9, "Roof"},      {10, "Mesh"},  {11, "Zone"},    {12, "CurtainWall"},
    {13, "Shell"}, {14, "Skylight"}, {15, "Morph"},    {16, "Stair"}, {17, "Railing"}, {18, "Opening"},
    {19, "Pipe"},  {20, "Duct"},     {21, "Equipment"}};

// Because unknown names share the id of "Object", a GetElemList call for type 6 also lists
// elements whose type the table does not have.
int TypeId(const std::string& name) {
    for (const auto& t : kTypes)
        if (name == t.name)
            return t.id;
    return 6; // everything else is an object
}

// ---------------------------------------------------------------------------------------------------
// Report lines: printf-style, from the format and the add-on's argument list. Only number directives
// read an argument; a directive that would read a pointer (%s, %n, %p, ...) is written as it stands,
// so that a report line can never read memory it was not given.

std::string FormatReport(const std::string& format, va_list args) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // The position of the percent sign is kept, so that a directive that is not carried out
        // can be written from there on unchanged.
        size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            continue;
        }
        // The directive is rebuilt piece by piece, without its length letters, so that snprintf
        // gets only what was recognised here. "%-8.3f" gives the spec "%-8.3" and the conversion
        // f.
        std::string spec = "%";
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            spec += format[i++];
        // The width is limited to what fits into 12 characters of spec. A further digit is then
        // taken for the conversion, matches none, and the directive is written as text.
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && spec.size() < 12)
            spec += format[i++];
        if (i < format.size() && format[i] == '.') {
            spec += format[i++];
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) &&
                   spec.size() < 16)
                spec += format[i++];
        }
        // Both %ld and %lld are read as long long, which fits where long has 64 bits. An h is
        // dropped, because a short argument is promoted to int in a variable argument list anyway.
        int longs = 0;
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h') && longs < 2) {
            if (format[i] == 'l')
                ++longs;
            ++i;
        }
        // A format that ends in the middle of a directive, such as "50%", gives a zero here.
        char conv = i < format.size() ? format[i] : '\0';
        char buf[128];
        // The extra test for zero is needed because strchr also finds the terminator of its search
        // string, so a zero would pass for a number conversion and read an argument.
        if (std::strchr("diuxXoc", conv) && conv != '\0') {
            if (longs > 0) {
                long long v = va_arg(args, long long);
                // The length is put back as "ll" to match the type just read: "%5ld" is printed
                // with "%5lld". A result longer than the buffer is cut to 127 characters.
                std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), v);
            } else {
                int v = va_arg(args, int);
                std::snprintf(buf, sizeof buf, (spec + conv).c_str(), v);
            }
            out += buf;
        } else if (std::strchr("fFeEgG", conv) && conv != '\0') {
            double v = va_arg(args, double);
            std::snprintf(buf, sizeof buf, (spec + conv).c_str(), v);
            out += buf;
        } else {
            // Not read: written as it stands.
            out += format.substr(start, (conv == '\0' ? i : i + 1) - start);
            if (conv == '\0')
                break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Registration and services.

GSErrCode RegisterMenu(const API_MenuRegistration* rec) {
    Host& h = H();
    // No client handle comes with this call, so the add-on is known only from the host's
    // registering pointer. Outside RegisterInterface that is null and the call is refused.
    AddOn* a = h.registering;
    if (!a || !rec)
        return APIErrGeneral;
    AddOnMenu m;
    m.id = rec->menuStringId;
    // The bundle's menu resource is tried first, since it supplies a title as well as the items.
    if (const YR::MenuLayout* spec = YR::FindMenu(a->resModule, m.id)) {
        m.title = spec->title;
        m.items = spec->items;
    } else {
        // A menu given as a plain string list: its strings are the items.
        std::string text;
        // Strings are numbered from 1, so string n lands in items[n-1]. The first missing string
        // ends the list, and the counter stops it at 999 items.
        for (int i = 1; YR::GetString(a->resModule, m.id, i, 0, text) && i < 1000; ++i)
            m.items.push_back(text);
        if (m.items.empty())
            return APIErrBadValue;
    }
    // Ids stay unique within an add-on, because InstallMenuHandler takes the first menu whose id
    // matches. Another add-on may use the same id.
    for (const auto& other : a->menus)
        if (other.id == m.id)
            return APIErrBadValue;
    a->menus.push_back(std::move(m));
    return 0;
}

// The menu must have been registered by the same add-on before; otherwise the answer is
// APIErrBadValue. A second call for the same menu replaces its handler.
GSErrCode InstallMenuHandler(void* client, int32_t menuStringId, APIMenuCommandProc* handler) {
    AddOn* a = H().AddOnOfClient(client);
    if (!a)
        return APIErrGeneral;
    for (auto& m : a->menus)
        if (m.id == menuStringId) {
            m.handler = handler;
            return 0;
        }
    return APIErrBadValue;
}

// This only records the wish on the add-on. An unknown client changes nothing, and with no return
// value the caller does not learn of it.
void KeepInMemory(void* client, bool keep) {
    if (AddOn* a = H().AddOnOfClient(client))
        a->keepInMemory = keep;
}

GSErrCode WriteReport(void* client, const KV::UniString& format, int64_t showAlert, va_list* args) {
    if (!args)
        return APIErrNullArgument;
    // The arguments are read from a copy, so the caller's list is not advanced and can still be
    // used after this call.
    va_list copy;
    va_copy(copy, *args);
    std::string line = FormatReport(Utf8(format), copy);
    va_end(copy);
    // The line is in the session report before the alert comes up, so it is recorded whatever
    // becomes of the alert.
    H().report.Add(line);
    if (showAlert)
        ShowReportAlert(line);
    return 0;
}

GSErrCode CallUndoableCommand(void* client, const KV::UniString& name,
                              const std::function<GSErrCode()>& command) {
    // An empty command is answered with an error code, since calling an empty std::function would
    // throw. The operations below that check NeedsCommand are meant to be called from within such
    // a body.
    return H().RunUndoable(Utf8(name), [&] { return command ? command() : APIErrNullArgument; });
}

// ---------------------------------------------------------------------------------------------------
// Selector entries.

GSErrCode GetSpecFolder(const API_SpecFolderID* id, VF::Location* out) {
    if (!id || !out)
        return APIErrNullArgument;
    std::string path = H().SpecialFolder(*id);
    // SpecialFolder answers an unknown id with an empty text, which is turned into an error before
    // the add-on's location is touched.
    if (path.empty())
        return APIErrBadValue;
    SetLocation(out, path);
    return 0;
}

// One table slot serves a family of operations, told apart by code. The parameters arrive as
// 64-bit integers and are cast back to what the operation takes, so the casts must match the
// caller's types exactly; the compiler cannot check them.
GSErrCode EnvironmentEntry(void* client, uint32_t code, int64_t p1, int64_t p2, int64_t p3) {
    if (code == QXAPISlots::v27::ProjectSettings_GetSpecFolder.code)
        return GetSpecFolder(reinterpret_cast<const API_SpecFolderID*>(p1),
                             reinterpret_cast<VF::Location*>(p2));
    return APIErrMissingFunction;
}

// The host accepts an expression whose braces and parentheses pair up and that names something.
GSErrCode CheckExpression(const KV::UniString* expr) {
    if (!expr)
        return APIErrNullArgument;
    std::string s = Utf8(*expr);
    int braces = 0, parens = 0;
    bool inQuote = false, content = false;
    for (char c : s) {
        // Text between quotes is skipped, so "a(" in quotes leaves the parentheses balanced. The
        // closing quote itself is no longer inside and counts as content, so an expression that is
        // just an empty quoted text is accepted.
        if (c == '"')
            inQuote = !inQuote;
        if (inQuote)
            continue;
        braces += c == '{' ? 1 : c == '}' ? -1 : 0;
        parens += c == '(' ? 1 : c == ')' ? -1 : 0;
        // A count below zero means a closing sign before its opening one. ")(" fails here at its
        // first character, although its total would come to zero.
        if (braces < 0 || parens < 0)
            return APIErrBadValue;
        content = content || !std::isspace(static_cast<unsigned char>(c));
    }
    // An open quote, an unclosed brace or parenthesis, or nothing but blanks is refused. So is
    // "###" anywhere, even inside quotes.
    if (inQuote || braces != 0 || parens != 0 || !content || s.find("###") != std::string::npos)
        return APIErrBadValue;
    return 0;
}

// Only the first parameter is used: the pointer to the expression text.
GSErrCode UtilityEntry(void* client, uint32_t code, int64_t p1, int64_t, int64_t, int64_t) {
    if (code == QXAPISlots::v27::Property_CheckPropertyExpressionString.code)
        return CheckExpression(reinterpret_cast<const KV::UniString*>(p1));
    return APIErrMissingFunction;
}

GSErrCode GoToView(const char* idText) {
    if (!idText)
        return APIErrNullArgument;
    // Text that is not a GUID and a GUID without a navigator item end alike, in APIErrBadValue,
    // and the current view stays as it was.
    auto g = HostGuid::FromText(idText);
    const NavigatorItem* item = g ? H().project.FindNavigatorItem(*g) : nullptr;
    if (!item)
        return APIErrBadValue;
    // SaveIfc reads this: from now on an IFC save exports only the elements of this view, if it
    // lists some. The switch needs no undoable command.
    H().project.currentView = item->guid;
    H().Note("Pelmora: view \"" + item->name + "\" is current");
    return 0;
}

GSErrCode ZoomToSelected() {
    Project& p = H().project;
    // The selection is copied, so later changes to it leave the zoomed set alone.
    p.zoomedTo = p.selection;
    // Only elements that are still found give a name, while the count in the message covers the
    // whole selection.
    std::string names;
    for (const auto& g : p.selection)
        if (const Element* e = p.FindElement(g))
            names += (names.empty() ? "" : ", ") + e->name;
    H().Note("Pelmora: zoomed to " + std::to_string(p.selection.size()) + " selected element(s)" +
             (names.empty() ? "" : ": " + names));
    return 0;
}

GSErrCode Save(const API_FileSavePars* save, const API_SavePars_Ifc* ifc, API_IFCRelationshipData* rel) {
    if (!save)
        return APIErrNullArgument;
    // The kind is tested before the IFC parameters, so a request for another format gets
    // APIErrBadValue even when it brings none.
    if (save->fileKind != APIFType_IfcFile)
        return APIErrBadValue; // the host saves only IFC files for add-ons
    if (!ifc || !save->fileLocation)
        return APIErrNullArgument;
    std::string path;
    if (!PathOfLocation(save->fileLocation, path))
        return APIErrBadValue;
    // The handle is only read here. The pointer leads into the project's translator list and must
    // not be kept past a change to that list.
    const Translator* t = FindTranslator(H().project, ifc->ifcTranslator.translatorHandle);
    if (!t)
        return APIErrBadValue;
    std::string error = SaveIfc(H(), *t, path);
    // The reason goes to the transcript only; the add-on gets a general error.
    if (!error.empty()) {
        H().Note("Pelmora: IFC save failed: " + error);
        return APIErrGeneral;
    }
    H().Note("Pelmora: saved IFC file " + H().DisplayPath(path) + " with translator \"" + t->name + "\"");
    return 0;
}

// How many of the three parameters count depends on the code: Save takes all three, GoToView the
// first and ZoomToSelected none.
GSErrCode ProjectCommandEntry(void* client, uint32_t code, int64_t p1, int64_t p2, int64_t p3) {
    if (code == QXAPISlots::v27::ProjectOperation_Save.code)
        return Save(reinterpret_cast<const API_FileSavePars*>(p1),
                    reinterpret_cast<const API_SavePars_Ifc*>(p2),
                    reinterpret_cast<API_IFCRelationshipData*>(p3));
    if (code == QXAPISlots::v27::View_ZoomToSelected.code)
        return ZoomToSelected();
    if (code == QXAPISlots::v27::View_GoToView.code)
        return GoToView(reinterpret_cast<const char*>(p1));
    return APIErrMissingFunction;
}

API_NavigatorItem NavItem(const NavigatorItem& it, int mapKind) {
    // The structure starts zeroed, so a name shorter than its limit is followed by zeros. The
    // limits count UTF-16 units for the name and bytes for the id text.
    API_NavigatorItem out{};
    std::u16string name = Uni(it.name).ToU16String();
    size_t n = std::min<size_t>(name.size(), 255);
    std::memcpy(out.displayName, name.data(), n * sizeof(char16_t));
    size_t m = std::min<size_t>(it.idText.size(), 127);
    std::memcpy(out.idText, it.idText.data(), m);
    out.itemGuid = ToApi(it.guid);
    // The map kind is passed in by the caller, which knows the map that it is walking.
    out.mapKind = static_cast<API_NavigatorMapID>(mapKind);
    out.itemKind = static_cast<API_NavigatorItemTypeID>(it.kind);
    return out;
}

// With an index the set is picked by position and its mapKind is only an output; without one,
// mapKind is the search key. An index past the end gives APIErrBadValue, so an add-on can count up
// from 0 until that comes.
GSErrCode GetNavigatorSet(API_NavigatorSet* set, int* index) {
    if (!set)
        return APIErrNullArgument;
    const auto& maps = H().project.navigator;
    for (size_t i = 0; i < maps.size(); ++i) {
        bool byIndex = index != nullptr;
        if (byIndex ? static_cast<int>(i) != *index : maps[i].mapKind != set->mapKind)
            continue;
        std::u16string name = Uni(maps[i].root.name).ToU16String();
        // The structure belongs to the caller and may hold a longer name from an earlier call, so
        // the old name is cleared first.
        std::memset(set->name, 0, sizeof set->name);
        std::memcpy(set->name, name.data(), std::min<size_t>(name.size(), 127) * sizeof(char16_t));
        set->rootItemGuid = ToApi(maps[i].root.guid);
        set->mapKind = static_cast<API_NavigatorMapID>(maps[i].mapKind);
        return 0;
    }
    return APIErrBadValue;
}

GSErrCode GetNavigatorChildren(API_NavigatorItem* parent, KV::Array<API_NavigatorItem>* children) {
    if (!parent || !children)
        return APIErrNullArgument;
    for (const auto& m : H().project.navigator) {
        // A map kind of 0 in the parent searches all maps; any other value limits the search to
        // that kind.
        if (parent->mapKind != 0 && m.mapKind != parent->mapKind)
            continue;
        // The tree is searched depth first with a stack of pointers into the project, which works
        // because nothing changes the navigator meanwhile.
        std::vector<const NavigatorItem*> stack{&m.root};
        while (!stack.empty()) {
            const NavigatorItem* it = stack.back();
            stack.pop_back();
            if (it->guid == FromApi(parent->itemGuid)) {
                // Only direct children are handed out, and they are added to what the array
                // already holds. An item without children is a success that adds nothing.
                for (const auto& c : it->children)
                    children->Push(NavItem(c, m.mapKind));
                return 0;
            }
            for (const auto& c : it->children)
                stack.push_back(&c);
        }
    }
    return APIErrBadValue;
}

GSErrCode NavigatorEntry(void* client, uint32_t code, int64_t p1, int64_t p2, int64_t, int64_t) {
    if (code == QXAPISlots::v27::Navigator_GetNavigatorSet.code)
        return GetNavigatorSet(reinterpret_cast<API_NavigatorSet*>(p1), reinterpret_cast<int*>(p2));
    if (code == QXAPISlots::v27::Navigator_GetNavigatorChildrenItems.code)
        return GetNavigatorChildren(reinterpret_cast<API_NavigatorItem*>(p1),
                                    reinterpret_cast<KV::Array<API_NavigatorItem>*>(p2));
    return APIErrMissingFunction;
}

// ---------------------------------------------------------------------------------------------------
// Elements and selection.

GSErrCode GetHeader(void* client, API_Elem_Head* head, uint32_t mask) {
    if (!head)
        return APIErrNullArgument;
    const Element* e = H().project.FindElement(FromApi(head->elementGuid));
    if (!e)
        return APIErrBadValue;
    // The head is both input and output: its GUID must be saved before the structure is reset, or
    // the element asked for would be lost.
    API_Guid guid = head->elementGuid;
    *head = API_Elem_Head{};
    head->elementGuid = guid;
    head->type.typeID = static_cast<API_ElemTypeID>(TypeId(e->type));
    head->secondGuid = ToApi(e->secondGuid);
    return 0;
}

GSErrCode GetElemList(void* client, const API_ElemType& type, KV::Array<API_Guid>* out, uint32_t filterFlags,
                      const API_Guid& parent) {
    if (!out)
        return APIErrNullArgument;
    HostGuid parentGuid = FromApi(parent);
    for (const auto& e : H().project.elements) {
        // A type id of 0 lets every type pass, and a null parent every container. Type 1 with a
        // null parent lists all walls of the project.
        if (type.typeID != 0 && TypeId(e.type) != type.typeID)
            continue;
        // Only the element's immediate container is compared, so elements nested deeper under the
        // parent are not listed.
        if (!parentGuid.IsNull() && e.container != parentGuid)
            continue;
        out->Push(ToApi(e.guid));
    }
    return 0;
}

// Adds to or removes from the selection, as the flag says. Selecting a selected element or
// removing an unselected one changes nothing, so the selection holds no duplicates from here.
GSErrCode Select(void* client, const KV::Array<API_Neig>& neigs, bool add) {
    Project& p = H().project;
    GSErrCode answer = 0;
    for (const auto& n : neigs) {
        HostGuid g = FromApi(n.elementGuid);
        if (!p.FindElement(g)) {
            // An unknown element does not stop the loop: the others are still handled, and the
            // error is reported at the end. An error answer therefore does not mean that nothing
            // changed.
            answer = APIErrBadValue;
            continue;
        }
        auto it = std::find(p.selection.begin(), p.selection.end(), g);
        if (add && it == p.selection.end())
            p.selection.push_back(g);
        if (!add && it != p.selection.end())
            p.selection.erase(it);
    }
    return answer;
}

GSErrCode DeselectAll(void* client) {
    H().project.selection.clear();
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Properties.

API_Variant VariantOf(const Value& v, int valueKind, const PropertyDefinition* def) {
    API_Variant out;
    switch (v.kind) {
    case Value::Kind::Integer:
        out.variantKind = API_PropertyIntegerValueType;
        // The interface has 32 bits for an integer where the project has 64, so the value is
        // clamped: 3000000000 becomes 2147483647 instead of wrapping to a negative number.
        out.intNumber = static_cast<int32_t>(std::clamp<int64_t>(v.integer, INT32_MIN, INT32_MAX));
        break;
    case Value::Kind::Real:
        out.variantKind = API_PropertyRealValueType;
        out.realNumber = v.real;
        break;
    case Value::Kind::Boolean:
        out.variantKind = API_PropertyBooleanValueType;
        out.boolFlag = v.boolean;
        break;
    case Value::Kind::Text:
        // The project keeps a GUID value as text, and the definition's value kind alone tells it
        // from a string. If the text cannot be read as a GUID, the identifier keeps its initial
        // value.
        if (valueKind == ValueGuid) {
            out.variantKind = API_PropertyGuidValueType;
            if (auto g = HostGuid::FromText(v.text))
                out.identifier = ToApi(*g);
        } else {
            out.variantKind = API_PropertyStringValueType;
            out.textString = Uni(v.text);
        }
        break;
    case Value::Kind::Option:
        out.variantKind = API_PropertyGuidValueType;
        out.identifier = ToApi(v.option);
        break;
    default:
        // Other kinds have no single variant; just the type is passed on, without a value.
        out.variantKind = static_cast<API_VariantType>(valueKind);
        break;
    }
    return out;
}

API_PropertyValue PropertyValueOf(const PropertyDefinition& d, const Value& v, int status) {
    API_PropertyValue out;
    out.entryStatus = status;
    // A null or undefined entry still tells its type, so that the add-on knows what could be
    // entered. For a single choice that is a GUID, because options are addressed by key.
    if (status != EntryNormal) {
        out.singleEntry.variantKind =
            static_cast<API_VariantType>(d.collection == CollectionChoice ? ValueGuid : d.valueKind);
        return out;
    }
    if (v.kind == Value::Kind::List) {
        for (const auto& e : v.list)
            out.listEntries.Push(VariantOf(e, d.valueKind, &d));
    } else if (v.kind == Value::Kind::OptionList) {
        // Each key is wrapped in a temporary Value, so that VariantOf does the conversion for
        // lists and single choices alike.
        for (const auto& k : v.options) {
            Value o;
            o.kind = Value::Kind::Option;
            o.option = k;
            out.listEntries.Push(VariantOf(o, ValueGuid, &d));
        }
    } else {
        out.singleEntry = VariantOf(v, d.valueKind, &d);
    }
    return out;
}

// Reads an interface value back into a project value of the definition; false when it does not fit.
bool ValueFrom(const PropertyDefinition& d, const API_PropertyValue& in, Value& out, int& status) {
    status = in.entryStatus;
    // The output is cleared at once and may be half filled when the answer is false. Callers
    // therefore pass a temporary and store it only on success.
    out = Value{};
    // Null and undefined are accepted without a look at the entries; any other status that is not
    // normal is refused.
    if (status != EntryNormal)
        return status == EntryNull || status == EntryUndefined;
    // The variant must have exactly the type of the definition, with no conversion: the integer 3
    // does not fit a real property.
    auto scalar = [&](const API_Variant& v, Value& s) {
        switch (d.valueKind) {
        case ValueInteger:
            if (v.variantKind != API_PropertyIntegerValueType)
                return false;
            s.kind = Value::Kind::Integer;
            s.integer = v.intNumber;
            return true;
        case ValueReal:
            // Infinities and NaN are refused, so they do not get into the project by this way.
            if (v.variantKind != API_PropertyRealValueType || !std::isfinite(v.realNumber))
                return false;
            s.kind = Value::Kind::Real;
            s.real = v.realNumber;
            return true;
        case ValueBoolean:
            if (v.variantKind != API_PropertyBooleanValueType)
                return false;
            s.kind = Value::Kind::Boolean;
            s.boolean = v.boolFlag;
            return true;
        case ValueGuid:
            if (v.variantKind != API_PropertyGuidValueType)
                return false;
            // Stored as text, the form that VariantOf turns back into an identifier.
            s.kind = Value::Kind::Text;
            s.text = FromApi(v.identifier).ToText();
            return true;
        default:
            if (v.variantKind != API_PropertyStringValueType)
                return false;
            s.kind = Value::Kind::Text;
            s.text = Utf8(v.textString);
            return true;
        }
    };
    // A key fits only if the definition lists it among its options. The definition passed in
    // decides, so it must already hold its final options.
    auto option = [&](const API_Variant& v, HostGuid& key) {
        if (v.variantKind != API_PropertyGuidValueType)
            return false;
        key = FromApi(v.identifier);
        for (const auto& o : d.options)
            if (o.key == key)
                return true;
        return false;
    };
    // The collection decides which part of the interface value is read: lists and multiple choices
    // use listEntries, the others singleEntry. An empty list is accepted for both list forms.
    switch (d.collection) {
    case CollectionList:
        out.kind = Value::Kind::List;
        for (const auto& e : in.listEntries) {
            Value s;
            if (!scalar(e, s))
                return false;
            out.list.push_back(s);
        }
        return true;
    case CollectionChoice:
        out.kind = Value::Kind::Option;
        return option(in.singleEntry, out.option);
    case CollectionMultiChoice:
        out.kind = Value::Kind::OptionList;
        for (const auto& e : in.listEntries) {
            HostGuid k;
            if (!option(e, k))
                return false;
            out.options.push_back(k);
        }
        return true;
    default:
        return scalar(in.singleEntry, out);
    }
}

API_PropertyDefinition DefinitionOf(const PropertyGroup& g, const PropertyDefinition& d) {
    API_PropertyDefinition out;
    out.definitionId = ToApi(d.guid);
    out.ownerGroupId = ToApi(g.guid);
    out.definitionKind = d.kind;
    out.definitionName = Uni(d.name);
    out.description = Uni(d.description);
    out.collectionKind = d.collection;
    out.valueKind = d.valueKind;
    out.measureKind = d.measure;
    // The default goes through the same conversion as an element's own value, status included.
    out.defaultSetting.baseValue = PropertyValueOf(d, d.defaultValue, d.defaultStatus);
    for (const auto& e : d.expressions)
        out.defaultSetting.expressionTexts.Push(Uni(e));
    // The flag is not stored in the project; it follows from whether there are expressions.
    out.defaultSetting.usesExpressions = !d.expressions.empty();
    // An option is sent as a pair, a GUID key and a string label. Values refer to the key, so a
    // label can change without touching them.
    for (const auto& o : d.options) {
        API_SingleEnumerationVariant v;
        v.optionKey.variantKind = API_PropertyGuidValueType;
        v.optionKey.identifier = ToApi(o.key);
        v.optionLabel.variantKind = API_PropertyStringValueType;
        v.optionLabel.textString = Uni(o.label);
        out.optionList.Push(v);
    }
    out.canValueBeEditable = d.editable;
    for (const auto& a : d.availability)
        out.availability.Push(ToApi(a));
    return out;
}

API_PropertyGroup GroupOf(const PropertyGroup& g) {
    API_PropertyGroup out;
    out.groupKind = g.kind;
    out.groupId = ToApi(g.guid);
    out.groupName = Uni(g.name);
    out.groupDescription = Uni(g.description);
    return out;
}

// A definition without an availability list applies to every element; otherwise one shared
// classification item is enough. Only the element's own items are compared, not the items above
// them.
bool Available(const PropertyDefinition& d, const Element& e) {
    if (d.availability.empty())
        return true;
    for (const auto& c : e.classifications)
        if (std::find(d.availability.begin(), d.availability.end(), c) != d.availability.end())
            return true;
    return false;
}

// Whatever is not custom counts as built-in, and a filter other than these two lets everything
// pass.
bool FilterMatches(const PropertyDefinition& d, int filter) {
    if (filter == API_PropertyDefinitionFilter_UserDefined)
        return d.kind == API_PropertyCustomDefinitionType;
    if (filter == API_PropertyDefinitionFilter_BuiltIn)
        return d.kind != API_PropertyCustomDefinitionType;
    return true;
}

GSErrCode ElementGetPropertyDefinitions(void* client, const API_Guid& element,
                                        API_PropertyDefinitionFilter filter,
                                        KV::Array<API_PropertyDefinition>& out) {
    const Element* e = H().project.FindElement(FromApi(element));
    if (!e)
        return APIErrBadValue;
    // Definitions come in project order, group by group, and are added to what the array already
    // holds.
    for (const auto& g : H().project.propertyGroups)
        for (const auto& d : g.definitions)
            if (FilterMatches(d, filter) && Available(d, *e))
                out.Push(DefinitionOf(g, d));
    return 0;
}

GSErrCode ElementGetPropertyValue(void* client, const API_Guid& element, const API_Guid& definition,
                                  API_Property& out) {
    Project& p = H().project;
    const Element* e = p.FindElement(FromApi(element));
    const PropertyGroup* g = nullptr;
    const PropertyDefinition* d = p.FindDefinition(FromApi(definition), &g);
    if (!e || !d || !Available(*d, *e))
        return APIErrBadValue;
    out.propertyDefinition = DefinitionOf(*g, *d);
    out.isEvaluated = true;
    // An entry on the element itself wins, even one with a null or undefined status. Only without
    // an entry does the definition's default apply, and fromDefault tells the add-on which case it
    // got.
    for (const auto& v : e->values)
        if (v.definition == d->guid) {
            out.propertyValue = PropertyValueOf(*d, v.value, v.status);
            out.fromDefault = false;
            out.propertyStatus = API_Property_HasValue;
            return 0;
        }
    out.propertyValue = PropertyValueOf(*d, d->defaultValue, d->defaultStatus);
    out.fromDefault = true;
    out.propertyStatus = API_Property_HasValue;
    return 0;
}

GSErrCode ElementSetProperty(void* client, const API_Guid& element, const API_Property& property) {
    if (!NeedsCommand("Element SetProperty"))
        return APIErrGeneral;
    Project& p = H().project;
    Element* e = p.FindElement(FromApi(element));
    const PropertyDefinition* d = p.FindDefinition(FromApi(property.propertyDefinition.definitionId));
    // The same availability rule as for reading applies, and a definition that is not editable is
    // refused for every element.
    if (!e || !d || !Available(*d, *e) || !d->editable)
        return APIErrBadValue;
    PropertyValue pv;
    pv.definition = d->guid;
    // The value is checked before fromDefault is looked at, so a request to return to the default
    // must carry a fitting value too. Up to here the element is unchanged.
    if (!ValueFrom(*d, property.propertyValue, pv.value, pv.status))
        return APIErrBadValue;
    auto it = std::find_if(e->values.begin(), e->values.end(),
                           [&](const PropertyValue& v) { return v.definition == d->guid; });
    // Returning to the default means removing the element's entry: after setting 5 and then
    // fromDefault, ElementGetPropertyValue finds no entry and answers with the default. Without an
    // entry there is nothing to do, and that is a success.
    if (property.fromDefault) {
        if (it != e->values.end())
            e->values.erase(it);
    } else if (it != e->values.end()) {
        *it = pv;
    } else {
        e->values.push_back(pv);
    }
    return 0;
}

GSErrCode GetPropertyGroups(void* client, KV::Array<API_PropertyGroup>& out) {
    for (const auto& g : H().project.propertyGroups)
        out.Push(GroupOf(g));
    return 0;
}

GSErrCode GetPropertyDefinitions(void* client, const API_Guid& group,
                                 KV::Array<API_PropertyDefinition>& out) {
    HostGuid gg = FromApi(group);
    // A null GUID asks for all groups and counts as found from the start, so a project without
    // groups gives an empty success. A group that exists but has no definitions is a success as
    // well.
    bool found = gg.IsNull();
    for (const auto& g : H().project.propertyGroups) {
        if (!gg.IsNull() && g.guid != gg)
            continue;
        found = true;
        for (const auto& d : g.definitions)
            out.Push(DefinitionOf(g, d));
    }
    return found ? 0 : APIErrBadValue;
}

GSErrCode GetPropertyGroup(void* client, API_PropertyGroup& group) {
    for (const auto& g : H().project.propertyGroups)
        if (g.guid == FromApi(group.groupId)) {
            // The group is both the question and the answer: its id is read for the comparison,
            // then the whole structure is replaced. Without a match it stays as it was.
            group = GroupOf(g);
            return 0;
        }
    return APIErrBadValue;
}

GSErrCode ChangePropertyDefinition(void* client, const API_PropertyDefinition& in) {
    if (!NeedsCommand("ChangePropertyDefinition"))
        return APIErrGeneral;
    PropertyGroup* g = nullptr;
    PropertyDefinition* d = H().project.FindDefinition(FromApi(in.definitionId), &g);
    if (!d)
        return APIErrBadValue;
    // All changes go into a copy that replaces the definition in one step at the end, so a refusal
    // on the way leaves the project as it was. The GUID and the definition kind are kept from the
    // old one.
    PropertyDefinition n = *d;
    n.name = Utf8(in.definitionName);
    n.description = Utf8(in.description);
    // The name may not be empty, the collection must lie in 1 to 4, and the value and measure
    // kinds in 1 to 5. This holds the numbers to a fixed range before they are stored.
    if (n.name.empty() || in.collectionKind < 1 || in.collectionKind > 4 || in.valueKind < 1 ||
        in.valueKind > 5 || in.measureKind < 1 || in.measureKind > 5)
        return APIErrBadValue;
    // Names must be unique within their group only; comparing GUIDs keeps the definition from
    // clashing with itself when its name is unchanged.
    for (const auto& other : g->definitions)
        if (other.guid != n.guid && other.name == n.name)
            return APIErrBadValue;
    n.collection = in.collectionKind;
    n.valueKind = in.valueKind;
    n.measure = in.measureKind;
    n.editable = in.canValueBeEditable;
    n.options.clear();
    for (const auto& o : in.optionList) {
        PropertyOption opt;
        opt.key = FromApi(o.optionKey.identifier);
        opt.label = Utf8(o.optionLabel.textString);
        n.options.push_back(opt);
    }
    // A choice without options could take no value, so it is refused.
    if ((n.collection == CollectionChoice || n.collection == CollectionMultiChoice) && n.options.empty())
        return APIErrBadValue;
    // Expressions are kept only when the add-on says that they are used; otherwise the old ones
    // are dropped, and DefinitionOf reports usesExpressions as false from then on.
    n.expressions.clear();
    if (in.defaultSetting.usesExpressions) {
        for (const auto& e : in.defaultSetting.expressionTexts) {
            KV::UniString copy = e;
            // One bad expression refuses the whole change.
            if (CheckExpression(&copy) != 0)
                return APIErrBadValue;
            n.expressions.push_back(Utf8(e));
        }
    }
    // This must come after the collection, value kind and options are set, because ValueFrom
    // checks the default against n. A default that names an option just removed is refused here.
    if (!ValueFrom(n, in.defaultSetting.baseValue, n.defaultValue, n.defaultStatus))
        return APIErrBadValue;
    n.availability.clear();
    for (const auto& a : in.availability)
        n.availability.push_back(FromApi(a));
    *d = std::move(n);
    return 0;
}

GSErrCode DeletePropertyGroup(void* client, const API_Guid& group) {
    if (!NeedsCommand("DeletePropertyGroup"))
        return APIErrGeneral;
    Project& p = H().project;
    HostGuid gg = FromApi(group);
    auto it = std::find_if(p.propertyGroups.begin(), p.propertyGroups.end(),
                           [&](const PropertyGroup& g) { return g.guid == gg; });
    if (it == p.propertyGroups.end())
        return APIErrBadValue;
    // The definitions' GUIDs are collected before the erase, which destroys the group and leaves
    // the iterator invalid.
    std::vector<HostGuid> gone;
    for (const auto& d : it->definitions)
        gone.push_back(d.guid);
    p.propertyGroups.erase(it);
    // Elements and systems would otherwise hold on to values whose definition no longer exists.
    auto drop = [&](std::vector<PropertyValue>& values) {
        std::erase_if(values, [&](const PropertyValue& v) {
            return std::find(gone.begin(), gone.end(), v.definition) != gone.end();
        });
    };
    for (auto& e : p.elements)
        drop(e.values);
    for (auto& s : p.systems)
        drop(s.values);
    return 0;
}

GSErrCode PropertyImport(void* client, const KV::UniString& xml,
                         API_PropertyDefinitionNameConflictResolutionPolicy) {
    return APIErrGeneral; // the XML import of property definitions is not offered by this host yet
}

GSErrCode ClassificationImport(void* client, const KV::UniString& xml,
                               API_ClassificationSystemNameConflictResolutionPolicy,
                               API_ClassificationItemNameConflictResolutionPolicy) {
    return APIErrGeneral; // the XML import of classifications is not offered by this host yet
}

// Fifteen significant digits hide the rounding of binary fractions: 0.1 + 0.2 prints as 0.3.
// Trailing zeros are dropped, so 2.50 prints as 2.5.
std::string NumberText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string VariantText(const API_Variant& v, const PropertyDefinition* d) {
    switch (v.variantKind) {
    case API_PropertyIntegerValueType:
        return std::to_string(v.intNumber);
    case API_PropertyRealValueType:
        return NumberText(v.realNumber);
    case API_PropertyBooleanValueType:
        return v.boolFlag ? "true" : "false";
    case API_PropertyStringValueType:
        return Utf8(v.textString);
    case API_PropertyGuidValueType:
        // A GUID may be an option key, so its label is tried first. Without a definition or a
        // matching option the GUID itself is written.
        if (d)
            for (const auto& o : d->options)
                if (o.key == FromApi(v.identifier))
                    return o.label;
        return FromApi(v.identifier).ToText();
    default:
        return {};
    }
}

GSErrCode GetPropertyValueString(void* client, const API_Property& property, KV::UniString* out) {
    if (!out)
        return APIErrNullArgument;
    // This may be null for a definition that the project does not have; the text is still made,
    // only without option labels.
    const PropertyDefinition* d =
        H().project.FindDefinition(FromApi(property.propertyDefinition.definitionId));
    const API_PropertyValue& v = property.propertyValue;
    std::string text;
    // A null or undefined value gives an empty text and still a success.
    if (v.entryStatus == EntryNormal) {
        // The list is used if it has entries, else the single entry. Two chosen options with the
        // labels Oak and Pine give "Oak; Pine".
        if (v.listEntries.GetSize() > 0) {
            for (const auto& e : v.listEntries)
                text += (text.empty() ? "" : "; ") + VariantText(e, d);
        } else {
            text = VariantText(v.singleEntry, d);
        }
    }
    *out = Uni(text);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Markups.

GSErrCode MarkupCreate(void* client, API_MarkUpType& markup) {
    if (!NeedsCommand("Markup Create"))
        return APIErrGeneral;
    Markup m;
    m.guid = NewGuid();
    m.name = Utf8(markup.markupName);
    H().project.markups.push_back(m);
    // The new GUID goes back to the add-on, which needs it to attach elements and add comments.
    markup.markupGuid = ToApi(m.guid);
    return 0;
}

// The pointer leads into the project's list and is valid only until that list changes, for example
// through MarkupCreate.
Markup* FindMarkup(const API_Guid& g) {
    for (auto& m : H().project.markups)
        if (m.guid == FromApi(g))
            return &m;
    return nullptr;
}

GSErrCode MarkupAttachElements(void* client, const API_Guid& markup, const KV::Array<API_Guid>& elements,
                               API_MarkUpComponentTypeID kind, KV::HashTable<API_Guid, API_Guid>* map) {
    if (!NeedsCommand("Markup AttachElements"))
        return APIErrGeneral;
    Markup* m = FindMarkup(markup);
    if (!m)
        return APIErrBadValue;
    // All elements are checked before the first is attached, so one unknown GUID leaves the markup
    // unchanged.
    for (const auto& g : elements)
        if (!H().project.FindElement(FromApi(g)))
            return APIErrBadValue;
    // Elements that are already attached are passed over, so repeating a call adds nothing.
    for (const auto& g : elements)
        if (std::find(m->elements.begin(), m->elements.end(), FromApi(g)) == m->elements.end())
            m->elements.push_back(FromApi(g));
    return 0;
}

GSErrCode MarkupAddComment(void* client, const API_Guid& markup, API_MarkUpCommentType& comment) {
    if (!NeedsCommand("Markup AddComment"))
        return APIErrGeneral;
    Markup* m = FindMarkup(markup);
    if (!m)
        return APIErrBadValue;
    MarkupComment c;
    c.guid = NewGuid();
    c.author = Utf8(comment.author);
    c.text = Utf8(comment.commentText);
    c.status = comment.commentStatus;
    m->comments.push_back(c);
    // As with a new markup, the GUID made here is returned in the caller's structure.
    comment.commentId = ToApi(c.guid);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// IFC.

GSErrCode IFCGuidToAPIGuid(const KV::UniString& ifcGuid, API_Guid& out) {
    std::optional<HostGuid> g = DecodeGlobalId(Utf8(ifcGuid));
    if (!g)
        return APIErrBadValue;
    // A well-formed GlobalId is not enough: it must name an element of the project. On failure the
    // output is left alone.
    if (!H().project.FindElement(*g))
        return APIErrBadValue;
    out = ToApi(*g);
    return 0;
}

GSErrCode GetIFCRelationshipData(void* client, const API_IFCTranslatorIdentifier& translator,
                                 API_IFCRelationshipData& out) {
    const Translator* t = FindTranslator(H().project, translator.translatorHandle);
    if (!t)
        return APIErrBadValue;
    // The same parent table gives SaveIfc its storeys, so an add-on sees the containers that an
    // export with this translator works from.
    for (const auto& [child, parent] : H().project.ParentTable(*t))
        out.parentTable.Add(ToApi(child), ToApi(parent));
    return 0;
}

GSErrCode GetIFCExportTranslatorsList(void* client, KV::Array<API_IFCTranslatorIdentifier>& out) {
    for (const auto& t : H().project.translators) {
        API_IFCTranslatorIdentifier id;
        // The handle is newly allocated for each entry and goes to the add-on with it.
        // FindTranslator accepts it back in Save and GetIFCRelationshipData.
        id.translatorHandle = TranslatorHandle(t);
        id.translatorName = Uni(t.name);
        out.Push(std::move(id));
    }
    return 0;
}

// The function's type is lost in this cast. An operation's signature must therefore match what the
// caller of its slot expects, because a mismatch compiles without a warning and goes wrong only at
// the call.
template <class F> void* Fn(F* f) {
    return reinterpret_cast<void*>(f);
}

} // namespace

// Slot numbers and entries come from the table that the bridge is generated from.
#define PELMORA_FILL_TABLE(NS)                                                                               \
    table.assign(NS::kTableSize, nullptr);                                                                   \
    table[NS::MenuItem_RegisterMenu] = Fn(&RegisterMenu);                                                    \
    table[NS::MenuItem_InstallMenuHandler] = Fn(&InstallMenuHandler);                                        \
    table[NS::KeepInMemory] = Fn(&KeepInMemory);                                                             \
    table[NS::WriteReport] = Fn(&WriteReport);                                                               \
    table[NS::CallUndoableCommand] = Fn(&CallUndoableCommand);                                               \
    table[NS::Entry::Environment] = Fn(&EnvironmentEntry);                                                   \
    table[NS::Entry::Utility] = Fn(&UtilityEntry);                                                           \
    table[NS::Entry::ProjectCommand] = Fn(&ProjectCommandEntry);                                             \
    table[NS::Entry::Navigator] = Fn(&NavigatorEntry);                                                       \
    table[NS::Element_GetHeader] = Fn(&GetHeader);                                                           \
    table[NS::Element_GetElemList] = Fn(&GetElemList);                                                       \
    table[NS::Element_GetPropertyDefinitions] = Fn(&ElementGetPropertyDefinitions);                          \
    table[NS::Element_GetPropertyValue] = Fn(&ElementGetPropertyValue);                                      \
    table[NS::Element_SetProperty] = Fn(&ElementSetProperty);                                                \
    table[NS::Selection_Select] = Fn(&Select);                                                               \
    table[NS::Selection_DeselectAll] = Fn(&DeselectAll);                                                     \
    table[NS::Markup_Create] = Fn(&MarkupCreate);                                                            \
    table[NS::Markup_AttachElements] = Fn(&MarkupAttachElements);                                            \
    table[NS::Markup_AddComment] = Fn(&MarkupAddComment);                                                    \
    table[NS::Property_GetPropertyGroups] = Fn(&GetPropertyGroups);                                          \
    table[NS::Property_GetPropertyDefinitions] = Fn(&GetPropertyDefinitions);                                \
    table[NS::Property_GetPropertyGroup] = Fn(&GetPropertyGroup);                                            \
    table[NS::Property_ChangePropertyDefinition] = Fn(&ChangePropertyDefinition);                            \
    table[NS::Property_DeletePropertyGroup] = Fn(&DeletePropertyGroup);                                      \
    table[NS::Property_Import] = Fn(&PropertyImport);                                                        \
    table[NS::Property_GetPropertyValueString] = Fn(&GetPropertyValueString);                                \
    table[NS::Classification_Import] = Fn(&ClassificationImport);                                            \
    table[NS::IFC_GetIFCRelationshipData] = Fn(&GetIFCRelationshipData);                                     \
    table[NS::IFC_GetIFCExportTranslatorsList] = Fn(&GetIFCExportTranslatorsList)

bool BuildHostTable(int version, std::vector<void*>& table) {
    if (version == 27) {
        // The macro starts by replacing the whole table with empty slots, so anything set before
        // it would be lost; slots of one version only are filled after it.
        PELMORA_FILL_TABLE(QXAPISlots::v27);
        // Filled for version 27 only; a version 29 table is built without this operation.
        table[QXAPISlots::v27::IFC_IFCGuidToAPIGuid] = Fn(&IFCGuidToAPIGuid);
    } else if (version == 29) {
        PELMORA_FILL_TABLE(QXAPISlots::v29);
    } else {
        // A refused version leaves an empty table, so no entries from an earlier call remain in
        // it.
        table.clear();
        return false;
    }
    // Empty slots beyond the end, so that a bundle that copies more than its version's table reads zeros.
    table.resize(table.size() + 64, nullptr);
    return true;
}

} // namespace pelmora
