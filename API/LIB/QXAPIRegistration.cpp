// Registrations (no client handle; meant for RegisterInterface) that pack their arguments into a record,
// and installations with a record or with the hand-over of an owned object.

#include <cstring>
#include <iterator>
#include <utility>

#include "QXAPIBridge.hpp"

using namespace QXAPIBridge;

namespace {

// Calls the slot without a client handle. The slot must have been tested for null by the caller.
// The record is passed by address and belongs to the calling function, so the pointer is good just
// until the host function returns.
template <class Record> GSErrCode SendRecord(FuncPtr slot, const Record& record) {
    return reinterpret_cast<GSErrCode (*)(const Record*)>(slot)(&record);
}

// Clears by bytes instead of by fields, so reserved fields and those a registration does not set
// reach the host as zero. Callers rely on this and assign just what they know.
template <class Record> Record Zeroed() {
    Record record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    return record;
}

// The fields that the three subtype registrations share; the 16-bit arguments go in the record's own
// order, not in the order of the parameters (argument 5 after argument 9).
SubtypeRegistrationRecord SubtypeRecord(std::int32_t arg1, bool arg3, std::int16_t arg4, std::int16_t arg5,
                                        std::int16_t arg6, std::int16_t arg7, std::int32_t arg8,
                                        std::int16_t arg9) {
    // With arguments 4 to 9 holding the values 4 to 9, the result is at8 = 4, at10 = 6, at12 = 7,
    // at14 = 9, at16 = 5 and at20 = 8. Field at4 and those from at24 on stay zero for the caller
    // to fill.
    auto record = Zeroed<SubtypeRegistrationRecord>();
    record.at0 = arg1;
    record.at6 = arg3 ? 1 : 0;
    record.at8 = arg4;
    record.at10 = arg6;
    record.at12 = arg7;
    record.at14 = arg9;
    record.at16 = arg5;
    record.at20 = arg8;
    return record;
}

// The 16 bytes of an identifier; none when the caller passes no identifier.
void CopyIdentifier(std::uint8_t (&to)[16], const API_Guid* identifier) {
    // The records passed in were zeroed before, so a null identifier leaves 16 zero bytes in
    // place.
    if (identifier != nullptr) {
        std::memcpy(to, identifier, sizeof(to));
    }
}

} // namespace

// The slot is tested before anything is packed, so an empty slot answers the missing function
// whatever the arguments are. The ids keep their sign in the 16-bit fields, and the rest of the
// record stays zero.
GSErrCode QXAPI_MenuItem_RegisterMenu(std::int16_t menuStringId, std::int16_t promptStringId,
                                      APIMenuCodeID menuCode, std::uint32_t menuFlags) {
    const FuncPtr slot = gImpList[Slots::MenuItem_RegisterMenu];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    auto record = Zeroed<MenuRegistrationRecord>();
    record.menuStringId = menuStringId;
    record.promptStringId = promptStringId;
    record.menuCode = menuCode;
    record.menuFlags = menuFlags;
    return SendRecord(slot, record);
}

GSErrCode QXAPI_AddOnIntegration_RegisterFileType(std::int32_t refCon, std::uint32_t signature,
                                                  std::uint32_t creator, const char* extension,
                                                  std::int16_t iconResId, std::int16_t descriptionResId,
                                                  std::int16_t descriptionItemId, std::int16_t actionMask) {
    const FuncPtr slot = gImpList[Slots::AddOnIntegration_RegisterFileType];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // Tested after the slot, so an empty slot wins over a null extension. The test must come
    // before the string below is built from the pointer.
    if (extension == nullptr) {
        return APIErrNullArgument;
    }
    const KV::String extensionText(extension); // lives for the call only
    auto record = Zeroed<FileTypeRegistrationRecord>();
    record.refCon = refCon;
    record.signature = signature;
    record.creator = creator;
    // The record holds the address of the local string, which therefore has to outlive SendRecord.
    // A host that wants the text later has to copy it during the call.
    record.extension = &extensionText;
    record.iconResId = iconResId;
    record.descriptionResId = descriptionResId;
    record.descriptionItemId = descriptionItemId;
    record.actionMask = actionMask;
    return SendRecord(slot, record);
}

// Translates the library type into a four-character code by table lookup and refuses types without
// one, before the host hears of the registration.
GSErrCode QXAPI_LibraryPart_RegisterESYM(std::uint32_t signature, API_LibTypeID typeID,
                                         std::int16_t stringResId) {
    const FuncPtr slot = gImpList[Slots::LibraryPart_RegisterESYM];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // Indexed by type minus 2, with 0 marking a type that has no code. Types 2 to 5 use the first
    // four entries and type 13 uses entry 11, the last; the zeros between them keep that position
    // and must not be removed.
    static constexpr std::uint32_t kCodes[] = {QXAPISelectorCode("WSYM"),
                                               QXAPISelectorCode("DSYM"),
                                               QXAPISelectorCode("GSYM"),
                                               QXAPISelectorCode("LSYM"),
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               QXAPISelectorCode("SSYM")};
    // The subtraction wraps for small types: type 1 becomes 0xFFFFFFFF and type 0 becomes
    // 0xFFFFFFFE, both far past the table. Type 14 gives 12, the table's size, and fails the same
    // test, while type 6 gives 4 and finds a 0.
    const std::uint32_t at = static_cast<std::uint32_t>(typeID) - 2u; // negative types fail too
    if (at >= std::size(kCodes) || kCodes[at] == 0) {
        return APIErrBadValue;
    }
    auto record = Zeroed<SymbolRegistrationRecord>();
    record.signature = signature;
    record.symbolTypeCode = kCodes[at];
    record.stringResId = stringResId;
    return SendRecord(slot, record);
}

// Shares the layout of the two longer subtype registrations below, but leaves the fields from at24
// on zero. The signature is cast to the signed type of the record's first field, which keeps its
// 32 bits.
GSErrCode QXAPI_LibraryPart_RegisterSubtype(std::uint32_t signature, std::int16_t templateResId,
                                            bool transparentNode, std::int16_t stringResId,
                                            std::int16_t smallIconResId, std::int16_t largeIconResId,
                                            std::int16_t toolNameResId, std::int32_t toolboxSection,
                                            std::int16_t toolboxIndex) {
    const FuncPtr slot = gImpList[Slots::LibraryPart_RegisterSubtype];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    auto record = SubtypeRecord(static_cast<std::int32_t>(signature), transparentNode, stringResId,
                                smallIconResId, largeIconResId, toolNameResId, toolboxSection, toolboxIndex);
    record.at4 = templateResId;
    return SendRecord(slot, record);
}

// Sends what the plain subtype registration sends plus three more values and an optional
// identifier. Fields at64 and at68 belong to the built-in variant and stay zero here.
extern "C" GSErrCode QXAPI_LibraryPart_RegisterSubtypeX(
    std::int32_t signature, std::int16_t templateResId, bool transparentNode, std::int16_t stringResId,
    std::int16_t smallIconResId, std::int16_t largeIconResId, std::int16_t toolNameResId,
    std::int32_t toolboxSection, std::int16_t toolboxIndex, std::int64_t value10, std::int32_t value11,
    std::int64_t value12, const API_Guid* identifier) {
    const FuncPtr slot = gImpList[Slots::LibraryPart_RegisterSubtypeX];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    auto record = SubtypeRecord(signature, transparentNode, stringResId, smallIconResId, largeIconResId,
                                toolNameResId, toolboxSection, toolboxIndex);
    record.at4 = templateResId;
    record.at24 = value10;
    record.at32 = value11;
    record.at40 = value12;
    CopyIdentifier(record.at48, identifier);
    return SendRecord(slot, record);
}

// Differs from the extended registration in where the second argument goes: it is 32 bits wide and
// is stored in at64, so at4 stays zero. The twelfth argument is a flag kept in at68, and at40
// stays zero too.
extern "C" GSErrCode QXAPI_Register_BuiltInSubtype(std::int32_t signature, std::int32_t value2,
                                                   bool transparentNode, std::int16_t stringResId,
                                                   std::int16_t smallIconResId, std::int16_t largeIconResId,
                                                   std::int16_t toolNameResId, std::int32_t toolboxSection,
                                                   std::int16_t toolboxIndex, std::int64_t value10,
                                                   std::int32_t value11, bool value12,
                                                   const API_Guid* identifier) {
    const FuncPtr slot = gImpList[Slots::Register_BuiltInSubtype];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    auto record = SubtypeRecord(signature, transparentNode, stringResId, smallIconResId, largeIconResId,
                                toolNameResId, toolboxSection, toolboxIndex);
    record.at24 = value10;
    record.at32 = value11;
    CopyIdentifier(record.at48, identifier);
    record.at64 = value2;
    record.at68 = value12 ? 1 : 0;
    return SendRecord(slot, record);
}

#if QXAPI_VERSION == 27
extern "C" GSErrCode QXAPI_Register_Tool(std::int32_t toolId) {
    const FuncPtr slot = gImpList[Slots::Register_Tool];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    auto record = Zeroed<ToolRegistrationRecord>();
    record.toolId = toolId;
    return SendRecord(slot, record);
}
#endif

GSErrCode QXAPI_Property_RegisterPropertyObjectHandler(std::int16_t stringResId) {
    const FuncPtr slot = gImpList[Slots::Property_RegisterPropertyObjectHandler];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    auto record = Zeroed<PropertyObjectRegistrationRecord>();
    record.stringResId = stringResId;
    return SendRecord(slot, record);
}

GSErrCode QXAPI_AddOnIntegration_RegisterBuiltInLibrary() {
    const FuncPtr slot = gImpList[Slots::AddOnIntegration_RegisterBuiltInLibrary];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // This host function takes a pointer, and the bridge passes null for it; no record is built
    // and no client handle goes along.
    return reinterpret_cast<GSErrCode (*)(const void*)>(slot)(nullptr);
}

namespace {
// A panel registration of the given kind with its five small fields; the element type and the attribute
// type stay zero unless the caller sets them.
PanelRegistrationRecord PanelRecord(std::int32_t kind, std::int32_t refCon, std::int16_t at36,
                                    std::int16_t at38, std::int16_t at40, bool at42, std::int16_t at44) {
    // The flag for at42 comes before the value for at44 in this parameter list, whereas the public
    // settings function takes growth before visibility. Its caller has to swap the two.
    auto record = Zeroed<PanelRegistrationRecord>();
    record.panelKind = kind;
    record.refCon = refCon;
    record.at36 = at36;
    record.at38 = at38;
    record.at40 = at40;
    record.at42 = at42 ? 1 : 0;
    record.at44 = at44;
    return record;
}
} // namespace

GSErrCode QXAPI_AddOnIntegration_RegisterSettingsPanel(std::int32_t refCon, const API_ElemType& elemType,
                                                       std::int16_t iconId, std::int16_t stringId,
                                                       std::int16_t pageId, std::int16_t growType,
                                                       bool visibleByDefault) {
    const FuncPtr slot = gImpList[Slots::AddOnIntegration_RegisterSettingsPanel];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // Kind 1 marks a settings panel. The last two arguments change places here to match
    // PanelRecord, so visibility lands in at42 and growth in at44.
    auto record = PanelRecord(1, refCon, iconId, stringId, pageId, visibleByDefault, growType);
    record.elemType = elemType;
    return SendRecord(slot, record);
}

GSErrCode QXAPI_AddOnIntegration_RegisterAttributePanel(std::int32_t refCon, API_AttrTypeID attrType,
                                                        std::int16_t iconId, std::int16_t stringId,
                                                        std::int16_t pageId, std::int16_t growType) {
    const FuncPtr slot = gImpList[Slots::AddOnIntegration_RegisterAttributePanel];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // Attribute panels are always flagged visible.
    auto record = PanelRecord(2, refCon, iconId, stringId, pageId, true, growType);
    // Kind 2 is the one that fills the attribute type; its element type stays zero.
    record.attrType = attrType;
    return SendRecord(slot, record);
}

GSErrCode QXAPI_AddOnIntegration_RegisterInfoBoxPanel(std::int32_t refCon, const API_ElemType& elemType,
                                                      std::int16_t stringId, std::int16_t pageId,
                                                      bool visibleByDefault) {
    const FuncPtr slot = gImpList[Slots::AddOnIntegration_RegisterInfoBoxPanel];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // An info-box panel has no icon and no growth: its two ids move up one field.
    auto record = PanelRecord(3, refCon, 0, stringId, pageId, visibleByDefault, 0);
    record.elemType = elemType;
    return SendRecord(slot, record);
}

GSErrCode QXAPI_AddOnIntegration_RegisterSettingsObserver(const API_ElemType& elemType) {
    const FuncPtr slot = gImpList[Slots::AddOnIntegration_RegisterSettingsObserver];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    // The host gets the address of this local copy, not of the caller's object, so the pointer
    // must not be kept after the call.
    const API_ElemType copy = elemType;
    return reinterpret_cast<GSErrCode (*)(const API_ElemType*)>(slot)(&copy);
}

// ---- Installations ----------------------------------------------------------------------------------

GSErrCode QXAPI_MenuItem_InstallMenuHandler(std::int16_t menuStringId, APIMenuCommandProc* handler) {
    // Unlike the registrations above, the installations pass the client handle stored by
    // Initialize, which is null before Initialize and after FreeData. The id is widened with its
    // sign, so -1 arrives as -1 and not as 65535.
    const FuncPtr slot = gImpList[Slots::MenuItem_InstallMenuHandler];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    return reinterpret_cast<GSErrCode (*)(void*, std::int32_t, APIMenuCommandProc*)>(slot)(
        gOwnClientPtr, static_cast<std::int32_t>(menuStringId), handler);
}

// The signature travels as an argument of its own, and just the two handler values go into the
// record. The record is on the stack, so the host has to take both values out of it before it
// returns.
extern "C" GSErrCode QXAPI_Install_SubtypeHandlers(std::int32_t signature, std::int64_t handler1,
                                                   std::int64_t handler2) {
    const FuncPtr slot = gImpList[Slots::Install_SubtypeHandlers];
    if (slot == nullptr) {
        return APIErrMissingFunction;
    }
    auto record = Zeroed<SubtypeHandlerRecord>();
    record.handler1 = handler1;
    record.handler2 = handler2;
    return reinterpret_cast<GSErrCode (*)(void*, std::int32_t, const SubtypeHandlerRecord*)>(slot)(
        gOwnClientPtr, signature, &record);
}

// The command is taken by value, so the caller has given it up whatever the outcome. The slot is
// passed on untested, and HandOver gets it together with the local owner; whatever that owner
// still holds on return ends with the parameter.
GSErrCode QXAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler(KV::Owner<API_AddOnCommand> command) {
    return HandOver(gImpList[Slots::AddOnAddOnCommunication_InstallAddOnCommandHandler], command);
}
