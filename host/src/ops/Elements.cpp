// Elements and the selection.
#include "Ops.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace pelmora::ops {

namespace {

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

} // namespace

// Names must match exactly, including case. An unknown name such as "Chair" becomes 6, so a type
// filter for objects lists those elements too.
int TypeId(const std::string& name) {
    for (const auto& t : kTypes)
        if (name == t.name)
            return t.id;
    return 6; // everything else is an object
}

// The head is both input and output: its GUID picks the element, and the other fields are filled
// in. On an error it is left as the caller passed it.
GSErrCode GetHeader(void* client, API_Elem_Head* head, uint32_t mask) {
    if (!head)
        return APIErrNullArgument;
    const Element* e = std::as_const(H().project).FindElement(FromApi(head->elementGuid));
    if (!e)
        return APIErrBadValue;
    if (GSErrCode err = InjectedError("Element_GetHeader", {e->name, e->guid.ToText()}))
        return err;
    // Kept aside because the next statement clears the whole struct, including the GUID that the
    // caller passed in.
    API_Guid guid = head->elementGuid;
    *head = API_Elem_Head{};
    head->elementGuid = guid;
    head->type.typeID = static_cast<API_ElemTypeID>(TypeId(e->type));
    head->secondGuid = ToApi(e->secondGuid);
    return NoError;
}

// Appends to the array without emptying it first. Type 0 matches any type and a null parent
// matches any container; when both are given, an element must pass both tests.
GSErrCode GetElemList(void* client, const API_ElemType& type, KV::Array<API_Guid>* out, uint32_t filterFlags,
                      const API_Guid& parent) {
    if (!out)
        return APIErrNullArgument;
    if (GSErrCode err = InjectedError("Element_GetElemList", {}))
        return err;
    HostGuid parentGuid = FromApi(parent);
    for (const auto& e : H().project.elements) {
        if (type.typeID != 0 && TypeId(e.type) != type.typeID)
            continue;
        if (!parentGuid.IsNull() && e.container != parentGuid)
            continue;
        out->Push(ToApi(e.guid));
    }
    return NoError;
}

GSErrCode Select(void* client, const KV::Array<API_Neig>& neigs, bool add) {
    Project& p = H().project;
    GSErrCode answer = 0;
    // The set answers "already selected?" quickly, while the vector keeps the order: adding B and
    // C to A, B gives A, B, C.
    std::unordered_set<HostGuid, HostGuidHash> selected(p.selection.begin(), p.selection.end());
    std::unordered_set<HostGuid, HostGuidHash> removed;
    for (const auto& n : neigs) {
        HostGuid g = FromApi(n.elementGuid);
        if (!p.FindElement(g)) {
            // An unknown element does not end the call. The remaining ones are still handled, and
            // the error is returned at the end.
            answer = APIErrBadValue;
            continue;
        }
        if (add && selected.insert(g).second)
            p.selection.push_back(g);
        if (!add && selected.erase(g) != 0)
            removed.insert(g);
    }
    // Removals are gathered first so that the vector is rewritten once. An element named twice is
    // found in the set only the first time.
    if (!removed.empty())
        p.selection.erase(std::remove_if(p.selection.begin(), p.selection.end(),
                                         [&](const HostGuid& g) { return removed.count(g) != 0; }),
                          p.selection.end());
    return answer;
}

GSErrCode DeselectAll(void* client) {
    H().project.selection.clear();
    return NoError;
}

} // namespace pelmora::ops
