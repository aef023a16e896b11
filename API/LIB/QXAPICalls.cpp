// Host calls with logic of their own: services with records, variable arguments and function objects,
// the selector functions that pick a code or call nothing, reads that clear their outputs first, changes
// that check their arguments, module data, bodies, and the answers that are not the missing-function
// code. Registration and installation are in QXAPIRegistration.cpp, the disposers and resource strings
// in QXAPIMemory.cpp.

#include <cstring>
#include <iterator>

#include "QXAPIBridge.hpp"

using namespace QXAPIBridge;

// ---- Add-on services --------------------------------------------------------------------------------

GSErrCode QXAPI_RegisterModelessWindow(std::int32_t referenceId, APIPaletteControlCallBackProc* callback,
                                       std::uint32_t flags, const API_Guid& guid) {
    const FuncPtr slot = gImpList[Slots::RegisterModelessWindow];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    ModelessWindowRecord record;
    // The cast to void* is there because API_Guid has default member initialisers, which make the
    // record non-trivial, and compilers may warn about a memset on such a type. The clearing also
    // zeroes the 44 reserved bytes.
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.referenceId = referenceId;
    record.callback = callback;
    record.flags = flags;
    record.guid = guid;
    return reinterpret_cast<GSErrCode (*)(void*, const ModelessWindowRecord*)>(slot)(gOwnClientPtr, &record);
}

namespace {
// Shared body of the two version-specific functions below, which differ only in name and table
// index. The caller reads the slot and hands it over untested; the null check is made here. The
// data pointer is passed on as it is, so the buffer must stay valid for the whole call.
GSErrCode SendOldVersionPreferences(FuncPtr slot, std::int32_t version, std::int32_t nByte, const void* data,
                                    std::uint16_t platform, API_FTypeID fileType) {
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    PreferencesRecord record;
    std::memset(&record, 0, sizeof(record));
    record.version = version;
    record.nByte = nByte;
    record.data = data;
    record.platform = platform;
    record.fileType = fileType;
    return reinterpret_cast<GSErrCode (*)(void*, PreferencesRecord*)>(slot)(gOwnClientPtr, &record);
}
} // namespace

#if QXAPI_VERSION == 27
// Interface 27 has this operation under this name and 29 under the one in the other branch. Just
// one of the two is compiled, so the matching slot name exists in the chosen table.
GSErrCode QXAPI_Preferences_OldVersion(std::int32_t version, std::int32_t nByte, const void* data,
                                       std::uint16_t platform, API_FTypeID oldPlanFileID) {
    return SendOldVersionPreferences(gImpList[Slots::Preferences_OldVersion], version, nByte, data, platform,
                                     oldPlanFileID);
}
#else
GSErrCode QXAPI_Preferences_SetOldVersion(std::int32_t version, std::int32_t nByte, const void* data,
                                          std::uint16_t platform, API_FTypeID oldPlanFileID) {
    return SendOldVersionPreferences(gImpList[Slots::Preferences_SetOldVersion], version, nByte, data,
                                     platform, oldPlanFileID);
}
#endif

// Asks the host to fill a record, then copies its fields out. The three output pointers may each
// be null when the caller does not want that value. What they point to beforehand is not read: the
// host sees zero for version, nByte and platform, and only the data pointer comes from the caller.
GSErrCode QXAPI_Preferences_Platform(std::int32_t* version, std::int32_t* nByte, void* data,
                                     std::uint16_t* platform) {
    const FuncPtr slot = gImpList[Slots::Preferences_Platform];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    PreferencesRecord record;
    std::memset(&record, 0, sizeof(record));
    record.data = data;
    const GSErrCode answer =
        reinterpret_cast<GSErrCode (*)(void*, PreferencesRecord*)>(slot)(gOwnClientPtr, &record);
    // On an error the caller's variables keep their old values, so they must not be taken as
    // results unless the answer is NoError.
    if (answer == NoError) {
        if (version != nullptr) {
            *version = record.version;
        }
        if (nByte != nullptr) {
            *nByte = record.nByte;
        }
        if (platform != nullptr) {
            *platform = record.platform;
        }
    }
    return answer;
}

// The host's own answer is dropped: NoError from here means that the slot was filled and the call
// was made, not that the host accepted the setting.
extern "C" GSErrCode QXAPI_SetUnloadable(bool unloadOnCommandExit) {
    const FuncPtr slot = gImpList[Slots::SetUnloadable];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    reinterpret_cast<GSErrCode (*)(void*, bool)>(slot)(gOwnClientPtr, unloadOnCommandExit);
    return NoError;
}

#if defined(__clang__)
#pragma clang diagnostic push
// showAlert is a bool: va_start does not read it on this platform's calling convention.
#pragma clang diagnostic ignored "-Wvarargs"
#endif
// Forwards a printf-like call. The variable arguments travel as a pointer to a va_list, since a
// C++ function cannot pass its own "..." on. Without a slot the report is silently lost, as there
// is no return value to tell the caller.
void QXAPI_WriteReport(const KV::UniString& format, bool showAlert, ...) {
    const FuncPtr slot = gImpList[Slots::WriteReport];
    if (slot == nullptr) {
        return;
    }
    std::va_list args;
    va_start(args, showAlert);
    // va_end has to run in this function on each way out, so an exception from the host call is
    // caught, the list is closed, and the exception goes on unchanged.
    try {
        // The flag is sent as a 64-bit 0 or 1 to match the parameter type in the cast; the
        // function type must agree with the host's, because the compiler cannot check a call
        // through a cast pointer.
        reinterpret_cast<GSErrCode (*)(void*, const KV::UniString&, std::int64_t, std::va_list*)>(slot)(
            gOwnClientPtr, format, showAlert ? 1 : 0, &args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace {
using CommandRunner = GSErrCode (*)(void*, const KV::UniString&, const std::function<GSErrCode()>&);
}

// Hands the command to the host by reference, with the undo text, and returns what the host
// answers. This function does not run the command itself: with an empty slot it is not executed at
// all, and the caller gets APIErrMissingFunction.
GSErrCode QXAPI_CallUndoableCommand(const KV::UniString& undoString,
                                    const std::function<GSErrCode()>& command) {
    const FuncPtr slot = gImpList[Slots::CallUndoableCommand];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return reinterpret_cast<CommandRunner>(slot)(gOwnClientPtr, undoString, command);
}

// Same calling pattern as QXAPI_CallUndoableCommand, through a different slot and with a command
// name in place of the undo text.
GSErrCode QXAPI_CallCommand(const KV::UniString& commandName, const std::function<GSErrCode()>& command) {
    const FuncPtr slot = gImpList[Slots::CallCommand];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return reinterpret_cast<CommandRunner>(slot)(gOwnClientPtr, commandName, command);
}

API_Guid QXAPI_GetToken() {
    const FuncPtr slot = gImpList[Slots::GetToken];
    if (slot == nullptr) {
        return API_Guid{};
    }
#if QXAPI_VERSION == 27
    // The host answers the token itself.
    return reinterpret_cast<API_Guid (*)(void*)>(slot)(gOwnClientPtr);
#else
    // The host answers the address of its token: the registration object goes first, then the client.
    const API_Guid* token =
        reinterpret_cast<const API_Guid* (*)(Linkbase::AddOn*, void*)>(slot)(gCurrentAddOn, gOwnClientPtr);
    API_Guid copy{};
    if (token != nullptr) {
        std::memcpy(&copy, token, sizeof(copy));
    }
    return copy;
#endif
}

// ---- Selector operations with logic of their own ----------------------------------------------------

void QXAPI_GetReleaseNumber(API_ServerApplicationInfo* serverApplicationInfo) {
    // With a null record or an empty slot the function simply returns and leaves the record as it
    // was. Nothing signals this, so callers should start from a value-initialised record.
    if (serverApplicationInfo == nullptr) {
        return;
    }
    const FuncPtr slot = gImpList[Slots::Entry::Environment];
    if (slot == nullptr) {
        return;
    }
    // The entry is shared by several operations, and the code picks one: "APPL" is 0x4150504C,
    // first letter in the top byte. Unused parameters are sent as 0.
    reinterpret_cast<SelectorEntry3>(slot)(gOwnClientPtr, QXAPISelectorCode("APPL"),
                                           SelectorArg(serverApplicationInfo), 0, 0);
}

// Maps the window type to a selector code and lets the host fill an array through its address. The
// host's error code is not looked at, so an empty result can mean no databases, an unsupported
// type, an empty slot or a failed call.
KV::Array<API_DatabaseUnId> QXAPI_Database_GetDatabasesForType(const API_WindowTypeID& windowType) {
    KV::Array<API_DatabaseUnId> databases;
    std::uint32_t code = 0;
    // Each listed type has its own operation behind the one database entry; for example section,
    // type 2, becomes "GSDI", 0x47534449. The codes follow no rule that could compute them, as
    // "GIED" and "GD3D" show, so they are spelled out.
    switch (static_cast<std::int32_t>(windowType)) {
    case APIWind_SectionID:
        code = QXAPISelectorCode("GSDI");
        break;
    case APIWind_DetailID:
        code = QXAPISelectorCode("GDDI");
        break;
    case APIWind_LayoutID:
        code = QXAPISelectorCode("GLDI");
        break;
    case APIWind_MasterLayoutID:
        code = QXAPISelectorCode("GMDI");
        break;
    case APIWind_ElevationID:
        code = QXAPISelectorCode("GEDI");
        break;
    case APIWind_InteriorElevationID:
        code = QXAPISelectorCode("GIED");
        break;
    case APIWind_WorksheetID:
        code = QXAPISelectorCode("GWDI");
        break;
    case APIWind_DocumentFrom3DID:
        code = QXAPISelectorCode("GD3D");
        break;
    // Other types, such as the floor plan (1) or the 3D model (4), have no code here and give an
    // empty array without a host call.
    default:
        return databases;
    }
    const FuncPtr slot = gImpList[Slots::Entry::Database];
    if (slot == nullptr) {
        return databases;
    }
    // The array's address is the second of the three parameters, with 0 on both sides. A changed
    // order would still compile, since they are all 64-bit integers.
    reinterpret_cast<SelectorEntry3>(slot)(gOwnClientPtr, code, 0, SelectorArg(&databases), 0);
    return databases;
}

// Joins the per-type lists in the order of the input. Nothing is filtered: a type given twice has
// its databases listed twice, and an unsupported type adds nothing.
KV::Array<API_DatabaseUnId>
QXAPI_Database_GetDatabasesForTypes(const KV::Array<API_WindowTypeID>& windowTypes) {
    KV::Array<API_DatabaseUnId> databases;
    for (const API_WindowTypeID& windowType : windowTypes) {
        for (API_DatabaseUnId& id : QXAPI_Database_GetDatabasesForType(windowType)) {
            databases.Push(std::move(id));
        }
    }
    return databases;
}

// ---- Direct operations with logic of their own ------------------------------------------------------

bool QXAPI_Element_Filter(const API_Guid& element, std::uint32_t filterBits, API_ElemVariationID variation,
                          const API_Guid& second) {
    // False is the answer for an empty slot as well as for an element that does not pass the
    // filter.
    const FuncPtr slot = gImpList[Slots::Element_Filter];
    if (slot == nullptr) {
        return false;
    }
    // The host function takes an element header, not bare GUIDs, so a zeroed one is built here and
    // only the three fields below are set.
    API_Elem_Head head{}; // no padding: every byte is zero
    head.type.variationID = variation;
    head.elementGuid = element;
    head.secondGuid = second;
    return reinterpret_cast<bool (*)(void*, const API_Elem_Head*, std::uint32_t)>(slot)(gOwnClientPtr, &head,
                                                                                        filterBits);
}

// ---- Element and attribute reads that clear their output records first ------------------------------

namespace {

// Overwrites the memo with zeros without releasing anything it refers to, so a memo that still
// owns data must be disposed of before it is passed to one of the reading functions.
void ClearMemo(API_ElementMemo* memo) {
    if (memo != nullptr) {
        std::memset(static_cast<void*>(memo), 0, API_ElementMemoSize);
    }
}

// The memo inside each of count sub-element records.
void ClearSubElementMemos(API_SubElement* subElems, std::uint32_t count) {
    // The records are an incomplete type here, so they are walked by bytes. For i = 1 the memo
    // starts at 11808 + 10544 = 22352; its 1240 bytes end 24 bytes before the record does. The
    // other fields of each record are left alone, and a count of 0 touches nothing.
    auto* bytes = reinterpret_cast<unsigned char*>(subElems);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memset(bytes + static_cast<std::size_t>(i) * API_SubElementSize + API_SubElementMemoOffset, 0,
                    API_ElementMemoSize);
    }
}

// Builds the host function's type from the argument types and puts the client handle in front. The
// deduced types must therefore match the host's parameters exactly. A reference parameter has to
// be named explicitly, as in CallWithClient<const API_Guid&>, or it would be deduced as a by-value
// argument. The slot must already be tested for null.
template <class... A> GSErrCode CallWithClient(FuncPtr slot, A... args) {
    return reinterpret_cast<GSErrCode (*)(void*, A...)>(slot)(gOwnClientPtr, args...);
}

} // namespace

GSErrCode QXAPI_Element_GetDefaults(API_Element* element, API_ElementMemo* memo) {
    // Clearing comes before the slot test, so the caller finds a zeroed memo even when the answer
    // is APIErrMissingFunction.
    ClearMemo(memo);
    const FuncPtr slot = gImpList[Slots::Element_GetDefaults];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient(slot, element, memo);
}

// Like QXAPI_Element_GetDefaults, but also clears the memo in each of the subCount records. A
// non-zero subCount requires an array of at least that many records.
GSErrCode QXAPI_Element_GetDefaultsExt(API_Element* element, API_ElementMemo* memo, std::uint32_t subCount,
                                       API_SubElement* subElems) {
    ClearMemo(memo);
    ClearSubElementMemos(subElems, subCount);
    const FuncPtr slot = gImpList[Slots::Element_GetDefaultsExt];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient(slot, element, memo, subCount, subElems);
}

GSErrCode QXAPI_Element_GetMemo(const API_Guid& elemGuid, API_ElementMemo* memo, std::uint64_t mask) {
    ClearMemo(memo);
    const FuncPtr slot = gImpList[Slots::Element_GetMemo];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient<const API_Guid&>(slot, elemGuid, memo, mask);
}

#if QXAPI_VERSION == 27
GSErrCode QXAPI_Element_GetMemo_ExternalHierarchical(const API_Guid& elemGuid, std::uint32_t subCount,
                                                     API_SubElement* subElems, std::uint64_t mask) {
    if (subCount == 0) {
        return APIErrNullArgument;
    }
    ClearSubElementMemos(subElems, subCount);
    const FuncPtr slot = gImpList[Slots::Element_GetMemo_ExternalHierarchical];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient<const API_Guid&>(slot, elemGuid, subCount, subElems, mask);
}
#else
GSErrCode QXAPI_Element_GetMemo_ExternalHierarchical(const API_Guid& elemGuid,
                                                     std::vector<API_SubElement>& subElems,
                                                     std::uint64_t mask) {
    ClearSubElementMemos(subElems.data(), static_cast<std::uint32_t>(subElems.size()));
    const FuncPtr slot = gImpList[Slots::Element_GetMemo_ExternalHierarchical];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient<const API_Guid&, std::vector<API_SubElement>&>(slot, elemGuid, subElems, mask);
}
#endif

GSErrCode QXAPI_Element_ChangeDefaults(API_Element* element, API_ElementMemo* memo, const API_Element* mask) {
    const FuncPtr slot = gImpList[Slots::Element_ChangeDefaults];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // One of memo and mask is enough; only a call with neither is refused.
    if (memo == nullptr && mask == nullptr) {
        return APIErrNullArgument;
    }
    return CallWithClient(slot, element, memo, mask);
}

GSErrCode QXAPI_Element_ChangeDefaultsExt(API_Element* element, API_ElementMemo* memo,
                                          const API_Element* mask, std::uint32_t subCount,
                                          API_SubElement* subElems) {
    const FuncPtr slot = gImpList[Slots::Element_ChangeDefaultsExt];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // Two cases are refused: nothing to change (no mask and no sub-elements) and a count without
    // an array. A null mask with subCount 2 and a valid array passes. A memo alone does not,
    // unlike in QXAPI_Element_ChangeDefaults.
    if ((mask == nullptr && subCount == 0) || (subCount != 0 && subElems == nullptr)) {
        return APIErrNullArgument;
    }
    return CallWithClient(slot, element, memo, mask, subCount, subElems);
}

GSErrCode QXAPI_Element_ChangeParameters(const KV::Array<API_Guid>& elemGuids, const API_Element* defaults,
                                         const API_ElementMemo* defaultMemo, const API_Element* mask) {
    const FuncPtr slot = gImpList[Slots::Element_ChangeParameters];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // Only the mask is required here; null defaults or a null defaultMemo are passed on to the
    // host.
    if (mask == nullptr) {
        return APIErrNullArgument;
    }
    return CallWithClient<const KV::Array<API_Guid>&>(slot, elemGuids, defaults, defaultMemo, mask);
}

GSErrCode QXAPI_Attribute_GetDef(API_AttrTypeID typeID, API_AttributeIndex index,
                                 API_AttributeDef* definition) {
    if (definition != nullptr) {
        std::memset(static_cast<void*>(definition), 0, API_AttributeDefSize);
    }
    const FuncPtr slot = gImpList[Slots::Attribute_GetDef];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // This host function takes no client handle, so CallWithClient, which always adds one, cannot
    // be used as it is in QXAPI_Attribute_GetDefExt.
    return reinterpret_cast<GSErrCode (*)(API_AttrTypeID, API_AttributeIndex, API_AttributeDef*)>(slot)(
        typeID, index, definition);
}

GSErrCode QXAPI_Attribute_GetDefExt(API_AttrTypeID typeID, API_AttributeIndex index,
                                    API_AttributeDefExt* definition) {
    // The extended record has its own size, 224 bytes against 112 for the plain one, so the two
    // clearing steps must not be swapped.
    if (definition != nullptr) {
        std::memset(static_cast<void*>(definition), 0, API_AttributeDefExtSize);
    }
    const FuncPtr slot = gImpList[Slots::Attribute_GetDefExt];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient(slot, typeID, index, definition);
}

GSErrCode QXAPI_Attribute_Delete(const API_Attr_Head& head) {
    const FuncPtr slot = gImpList[Slots::Attribute_Delete];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    KV::Array<API_AttributeIndex> indices; // as QXAPI_Attribute_DeleteMore with one index
    indices.Push(head.index);
    return CallWithClient<API_AttrTypeID, const KV::Array<API_AttributeIndex>&>(slot, head.typeID, indices);
}

namespace {
// Output handles and pointers that the host fills: null before the call, also when the slot is empty.
template <class T> void ClearOutput(T** output) {
    if (output != nullptr) {
        *output = nullptr;
    }
}
} // namespace

GSErrCode QXAPI_LibraryPart_GetParams(std::int32_t libIndex, double* a, double* b, std::int32_t* addParCount,
                                      API_AddParType*** addPars) {
    ClearOutput(addPars);
    const FuncPtr slot = gImpList[Slots::LibraryPart_GetParams];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient(slot, libIndex, a, b, addParCount, addPars);
}

GSErrCode QXAPI_LibraryPart_GetSection(std::int32_t libIndex, API_LibPartSection* section,
                                       char*** sectionHandle, KV::UniString* sectionText,
                                       KV::UniString* sectionPath) {
    ClearOutput(sectionHandle);
    const FuncPtr slot = gImpList[Slots::LibraryPart_GetSection];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient(slot, libIndex, section, sectionHandle, sectionText, sectionPath);
}

GSErrCode QXAPI_LibraryPart_GetSect_ParamDef(const API_LibPart* libPart, API_AddParType** addPars, double* a,
                                             double* b, char** masterSection, char*** paramDef,
                                             KV::UniString* paramDefPath) {
    ClearOutput(paramDef);
    const FuncPtr slot = gImpList[Slots::LibraryPart_GetSect_ParamDef];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient(slot, libPart, addPars, a, b, masterSection, paramDef, paramDefPath);
}

GSErrCode QXAPI_ModelAccess_DecomposePgon(std::int32_t polygonIndex, std::int32_t*** convexPolygons) {
    ClearOutput(convexPolygons);
    const FuncPtr slot = gImpList[Slots::ModelAccess_DecomposePgon];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return CallWithClient(slot, polygonIndex, convexPolygons);
}

GSErrCode QXAPI_UserData_DeleteUserData(API_Elem_Head* elemHead) {
    const FuncPtr slot = gImpList[Slots::UserData_DeleteUserData];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // Deletion is requested by sending a user data record of 24 zero bytes. The type is incomplete
    // here, so a byte buffer stands in for it, aligned to 8 because a plain char array guarantees
    // no such alignment.
    alignas(8) unsigned char noUserData[API_UserDataSize] = {};
    return CallWithClient(slot, elemHead, reinterpret_cast<const API_UserData*>(noUserData));
}

// ---- Module data: the host receives the name first -----------------------------------------------------

namespace {
// Swaps the argument order: the public functions take data then name, the host takes client
// handle, name, data. D is the data pointer's type, const or not, and becomes part of the function
// type used for the call.
template <class D> GSErrCode CallModulData(FuncPtr slot, const KV::UniString& name, D data) {
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return reinterpret_cast<GSErrCode (*)(void*, const KV::UniString&, D)>(slot)(gOwnClientPtr, name, data);
}
} // namespace

GSErrCode QXAPI_ModulData_Store(const API_ModulData* modulData, const KV::UniString& modulName) {
    return CallModulData(gImpList[Slots::ModulData_Store], modulName, modulData);
}

GSErrCode QXAPI_ModulData_GetInfo(API_ModulData* modulData, const KV::UniString& modulName) {
    return CallModulData(gImpList[Slots::ModulData_GetInfo], modulName, modulData);
}

GSErrCode QXAPI_ModulData_Get(API_ModulData* modulData, const KV::UniString& modulName) {
    return CallModulData(gImpList[Slots::ModulData_Get], modulName, modulData);
}

// The host function has the same three parameters as the others, so the data pointer is sent as
// null. The cast gives D a real pointer type; a bare nullptr would make it std::nullptr_t.
GSErrCode QXAPI_ModulData_Delete(const KV::UniString& modulName) {
    return CallModulData(gImpList[Slots::ModulData_Delete], modulName,
                         static_cast<const API_ModulData*>(nullptr));
}

// ---- Bodies: arguments that the host takes in another form ------------------------------------------

GSErrCode QXAPI_Body_AddEdge(void* body, std::uint32_t vertex1, std::uint32_t vertex2,
                             std::int32_t& edgeIndex) {
    const FuncPtr slot = gImpList[Slots::Body_AddEdge];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // The host takes the two vertex numbers by address.
    return reinterpret_cast<GSErrCode (*)(void*, const std::uint32_t*, const std::uint32_t*, std::int32_t&)>(
        slot)(body, &vertex1, &vertex2, edgeIndex);
}

GSErrCode QXAPI_Body_AddPolygon(void* body, const KV::Array<std::int32_t>& edges, std::int32_t normalIndex,
                                const APIOptional<API_AttributeIndex>& material,
                                std::uint32_t& polygonIndex) {
    const FuncPtr slot = gImpList[Slots::Body_AddPolygon];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // The host takes the material by value.
    return reinterpret_cast<GSErrCode (*)(void*, const KV::Array<std::int32_t>&, std::int32_t,
                                          APIOptional<API_AttributeIndex>, std::uint32_t&)>(slot)(
        body, edges, normalIndex, material, polygonIndex);
}

// ---- Event handlers: an owned object handed over ----------------------------------------------------

GSErrCode QXAPI_Notification_RegisterEventHandler(KV::Owner<API_IEventHandler> handler,
                                                  API_Guid& eventHandlerId) {
    return HandOver(gImpList[Slots::Notification_RegisterEventHandler], handler, eventHandlerId);
}
