// QXAPI: the add-on side of the host programming interface.
//
// Records exchanged with the host (API_...), the host's error codes, and the QXAPI_ functions through
// which an add-on reaches the host. The functions themselves are declared in QXAPIFunctions.hpp, which
// is generated from the table of forwarding functions (API/LIB/forwarders.tbl) into API/generated; an
// add-on sees the set of its interface version (QXAPI_VERSION, 27 or 29, set by the QXAPlib27 /
// QXAPlib29 library it links).
//
// Records are little-endian with 64-bit pointers. Records that hold only plain data are trivially
// copyable: a value-initialised one ({}) is the all-zero record the host expects.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "KVRoot.hpp"

namespace VF {
class Location;
}
namespace Linkbase {
class AddOn;
}

// ---------------------------------------------------------------------------------------------------
// Host error codes. 0 (NoError, from KVRoot) is success; the host's own errors have the form 0x8106xxxx.

using GSErrCode = std::int32_t;

inline constexpr GSErrCode APIErrGeneral = static_cast<GSErrCode>(0x81060001u);         // -2130313215
inline constexpr GSErrCode APIErrBadValue = static_cast<GSErrCode>(0x81060065u);        // -2130313115
inline constexpr GSErrCode APIErrNullArgument = static_cast<GSErrCode>(0x81060068u);    // -2130313112
inline constexpr GSErrCode APIErrNoOwnLocation = static_cast<GSErrCode>(0x81060385u);   // -2130312315
inline constexpr GSErrCode APIErrMissingFunction = static_cast<GSErrCode>(0x81060387u); // -2130312313

// Selector code: four printable characters, the first in the most significant byte.
constexpr std::uint32_t QXAPISelectorCode(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// ---------------------------------------------------------------------------------------------------
// Identifiers and small value types.

// The host's 128-bit identifier of elements, definitions, groups and views (16 bytes, no padding).
struct API_Guid {
    std::uint32_t time_low = 0;
    std::uint16_t time_mid = 0;
    std::uint16_t time_hi_and_version = 0;
    std::uint8_t clock_seq_hi_and_reserved = 0;
    std::uint8_t clock_seq_low = 0;
    std::uint8_t node[6] = {};

    bool operator==(const API_Guid& other) const noexcept { return std::memcmp(this, &other, 16) == 0; }
    bool operator!=(const API_Guid& other) const noexcept { return !(*this == other); }
};
static_assert(sizeof(API_Guid) == 16);

inline constexpr API_Guid APINULLGuid{};

inline API_Guid GSGuid2APIGuid(const KV::Guid& guid) {
    return guid.ToBytes<API_Guid>();
}
inline KV::Guid APIGuid2GSGuid(const API_Guid& guid) {
    return KV::Guid::FromBytes(guid);
}

template <> struct std::hash<API_Guid> {
    std::size_t operator()(const API_Guid& g) const noexcept {
        unsigned char bytes[16];
        std::memcpy(bytes, &g, 16);
        std::uint64_t h = 14695981039346656037ull; // FNV-1a
        for (unsigned char b : bytes) {
            h = (h ^ b) * 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};

using API_AttributeIndex = std::int32_t; // 32-bit attribute index
using API_DatabaseUnId = std::int64_t;   // identifier of a database (view of the project)

enum API_AttrTypeID : std::int32_t {
    API_ZombieAttrID = 0,
    API_PenID = 1,
    API_LayerID = 2,
    API_LinetypeID = 3
};

enum API_ElemTypeID : std::int32_t { API_ZombieElemID = 0, API_WallID = 1, API_ColumnID = 2, API_BeamID = 3 };
enum API_ElemVariationID : std::uint32_t { APIVarId_Generic = 0 };

enum API_FTypeID : std::int32_t { APIFType_None = 0, APIFType_IfcFile = 35 };

enum API_WindowTypeID : std::int32_t {
    APIWind_FloorPlanID = 1,
    APIWind_SectionID = 2,
    APIWind_DetailID = 3,
    APIWind_3DModelID = 4,
    APIWind_LayoutID = 5,
    APIWind_DrawingID = 6,
    APIWind_MyTextID = 7,
    APIWind_MyDrawID = 8,
    APIWind_MasterLayoutID = 9,
    APIWind_ElevationID = 10,
    APIWind_InteriorElevationID = 11,
    APIWind_WorksheetID = 12,
    APIWind_ReportID = 13,
    APIWind_DocumentFrom3DID = 14,
};

// The one enumeration that a selector call widens with its sign.
enum API_RenovationStatusType : std::int32_t {
    API_UndefinedStatus = 0,
    API_ExistingStatus = 1,
    API_NewStatus = 2,
    API_DemolishedStatus = 3,
};

enum APIMenuCodeID : std::int32_t { MenuCode_UserDef = 0 };

enum API_SpecFolderID : std::int32_t {
    API_ApplicationFolderID = 1,
    API_DefaultsFolderID = 2,
    API_TemporaryFolderID = 3,
    API_UserDocumentsFolderID = 4, // special folder 4: where the add-ons keep their files
    API_UserPreferencesFolderID = 5,
};

enum API_NavigatorMapID : std::int32_t {
    API_UndefinedMap = 0,
    API_ProjectMap = 1,
    API_PublicViewMap = 2, // map 2: the views of the project
    API_MyViewMap = 3,
    API_LayoutMap = 4,
    API_PublisherSets = 5,
};

// Kinds of navigator items (the itemKind field). 0 and 24 are folder-like, 2, 5 and 6 are views.
enum API_NavigatorItemTypeID : std::int32_t {
    API_UndefinedNavItem = 0,
    API_ProjectNavItem = 1,
    API_StoryNavItem = 2,
    API_SectionNavItem = 3,
    API_DetailDrawingNavItem = 4,
    API_PerspectiveNavItem = 5,
    API_AxonometryNavItem = 6,
    API_ListNavItem = 7,
    API_ScheduleNavItem = 8,
    API_TocNavItem = 9,
    API_CameraNavItem = 10,
    API_CameraSetNavItem = 11,
    API_InfoNavItem = 12,
    API_HelpNavItem = 13,
    API_LayoutNavItem = 14,
    API_MasterLayoutNavItem = 15,
    API_BookNavItem = 16,
    API_MasterFolderNavItem = 17,
    API_SubSetNavItem = 18,
    API_DrawingNavItem = 19,
    API_TextListNavItem = 20,
    API_ElevationNavItem = 21,
    API_InteriorElevationNavItem = 22,
    API_WorksheetDrawingNavItem = 23,
    API_FolderNavItem = 24,
    API_DocumentFrom3DNavItem = 25,
};

enum API_NeigID : std::int32_t { APINeig_None = 0 };

enum API_MarkUpComponentTypeID : std::int32_t {
    API_MarkUpComponentNone = 0,
    API_MarkUpComponentHighlight = 1,
    API_MarkUpComponentCreation = 2,
    API_MarkUpComponentDeletion = 3,
    API_MarkUpComponentModification = 4,
};

enum API_PropertyDefinitionFilter : std::int32_t {
    API_PropertyDefinitionFilter_All = 0,
    API_PropertyDefinitionFilter_UserDefined = 1,
    API_PropertyDefinitionFilter_BuiltIn = 2,
};

enum API_PropertyDefinitionNameConflictResolutionPolicy : std::int32_t {
    API_AppendConflictingProperties = 0,
    API_ReplaceConflictingProperties = 1,
};
enum API_ClassificationSystemNameConflictResolutionPolicy : std::int32_t {
    API_AppendConflictingSystems = 0,
    API_MergeConflictingSystems = 1,
    API_ReplaceConflictingSystems = 2,
};
enum API_ClassificationItemNameConflictResolutionPolicy : std::int32_t {
    API_SkipConflictingItems = 0,
    API_ReplaceConflictingItems = 1,
};

// ---------------------------------------------------------------------------------------------------
// Life-cycle and menu records.

// Filled by the add-on's CheckEnvironment.
struct API_EnvirParams {
    KV::UniString addOnName;
    KV::UniString addOnDescription;
    std::int32_t envSetting = 0;
};

// What the host passes to a menu handler.
struct API_MenuParams {
    std::int16_t menuResourceId = 0;
    std::int32_t menuItemIndex = 0;
    std::uint32_t modifierFlags = 0;
};

using APIMenuCommandProc = GSErrCode(const API_MenuParams* params);

// The registration record that QXAPI_MenuItem_RegisterMenu hands to the host (32 bytes).
struct MenuRegistrationRecord {
    std::int16_t menuStringId;
    std::int16_t promptStringId;
    std::int32_t menuCode;
    std::uint32_t menuFlags;
    std::uint8_t reserved[20];
};
static_assert(sizeof(MenuRegistrationRecord) == 32);
static_assert(offsetof(MenuRegistrationRecord, menuCode) == 4 &&
              offsetof(MenuRegistrationRecord, menuFlags) == 8);
using API_MenuRegistration = MenuRegistrationRecord;

enum API_LibTypeID : std::int32_t {
    API_ZombieLibID = 0,
    API_SpecLibID = 1,
    API_WindowLibID = 2,
    API_DoorLibID = 3,
    API_ObjectLibID = 4,
    API_LampLibID = 5,
    API_LabelLibID = 13,
};

// The registration record of QXAPI_LibraryPart_RegisterESYM (28 bytes).
struct SymbolRegistrationRecord {
    std::uint32_t signature;
    std::uint32_t symbolTypeCode; // "WSYM", "DSYM", "GSYM", "LSYM" or "SSYM"
    std::int16_t stringResId;
    std::uint8_t reserved[18];
};
static_assert(sizeof(SymbolRegistrationRecord) == 28);

// The registration record of QXAPI_AddOnIntegration_RegisterFileType (56 bytes). extension points to a
// string that lives only for the call.
struct FileTypeRegistrationRecord {
    std::int32_t refCon;
    std::uint32_t signature;
    std::uint32_t creator;
    std::uint32_t reserved0;
    const KV::String* extension;
    std::int16_t iconResId;
    std::int16_t descriptionResId;
    std::int16_t descriptionItemId;
    std::int16_t reserved1;
    std::int16_t actionMask;
    std::uint8_t reserved[22];
};
static_assert(sizeof(FileTypeRegistrationRecord) == 56 &&
              offsetof(FileTypeRegistrationRecord, extension) == 16 &&
              offsetof(FileTypeRegistrationRecord, actionMask) == 32);

// The record of the preference calls for other versions and platforms (72 bytes).
struct PreferencesRecord {
    std::int32_t version;
    std::int32_t nByte;
    const void* data;
    std::uint32_t reserved0;
    std::uint16_t platform;
    std::uint16_t reserved1;
    std::int32_t fileType; // API_FTypeID
    std::uint8_t reserved[44];
};
static_assert(sizeof(PreferencesRecord) == 72 && offsetof(PreferencesRecord, platform) == 20 &&
              offsetof(PreferencesRecord, fileType) == 24);

enum API_PaletteMessageID : std::int32_t { APIPalMsg_ClosePalette = 1 };
using APIPaletteControlCallBackProc = GSErrCode(std::int32_t referenceId, API_PaletteMessageID messageId,
                                                std::int64_t param);

// The record of QXAPI_RegisterModelessWindow (80 bytes).
struct ModelessWindowRecord {
    std::int32_t referenceId;
    std::uint32_t reserved0;
    APIPaletteControlCallBackProc* callback;
    std::uint32_t flags;
    API_Guid guid;
    std::uint8_t reserved[44];
};
static_assert(sizeof(ModelessWindowRecord) == 80 && offsetof(ModelessWindowRecord, guid) == 20);

struct API_ServerApplicationInfo {
    std::int32_t serverApplication = 0;
    std::int32_t mainVersion = 0;
    std::int32_t releaseVersion = 0;
    std::int32_t buildNum = 0;
    std::uint8_t reserved[32] = {};
};

// ---------------------------------------------------------------------------------------------------
// Elements.

// Element type (24 bytes).
struct API_ElemType {
    API_ElemTypeID typeID = API_ZombieElemID;
    API_ElemVariationID variationID = APIVarId_Generic;
    API_Guid classID{};
};
static_assert(sizeof(API_ElemType) == 24);

// Element header (128 bytes). elementGuid at 32, secondGuid at 112.
struct API_Elem_Head {
    API_ElemType type{};
    std::int16_t drwIndex = 0;
    std::int16_t reserved0 = 0;
    API_AttributeIndex layer = 0;
    API_Guid elementGuid{};
    std::uint64_t modiStamp = 0;
    std::int16_t userId = 0;
    std::int16_t lockId = 0;
    std::int32_t reserved1 = 0;
    API_Guid groupGuid{};
    API_Guid hotlinkGuid{};
    API_Guid renovationGuid{};
    API_Guid secondGuid{};
};
static_assert(sizeof(API_Elem_Head) == 128 && std::has_unique_object_representations_v<API_Elem_Head>);
static_assert(offsetof(API_Elem_Head, elementGuid) == 32 && offsetof(API_Elem_Head, secondGuid) == 112);
static_assert(offsetof(API_Elem_Head, type) + offsetof(API_ElemType, variationID) == 4);

// One element to select (48 bytes): neigKind 0, elementGuid at 8, zero to the end.
struct API_Neig {
    API_NeigID neigKind = APINeig_None;
    std::int32_t reserved0 = 0;
    API_Guid elementGuid{};
    std::uint8_t reserved[24] = {};

    API_Neig() = default;
    explicit API_Neig(const API_Guid& guid) : elementGuid(guid) {}
};
static_assert(sizeof(API_Neig) == 48 && offsetof(API_Neig, elementGuid) == 8);

// ---------------------------------------------------------------------------------------------------
// Navigator. Both records are plain data: a value-initialised one is all zero.

struct API_NavigatorSet {
    char16_t name[128];
    API_Guid rootItemGuid;
    API_NavigatorMapID mapKind;
    std::int32_t reserved0;
    std::uint8_t reserved[16];
};

// A view or folder of the navigator, passed by value. displayName is NUL-terminated UTF-16, idText
// NUL-terminated 8-bit text.
struct API_NavigatorItem {
    char16_t displayName[256];
    char idText[128];
    API_Guid itemGuid;
    API_Guid sourceGuid;
    API_NavigatorMapID mapKind;
    API_NavigatorItemTypeID itemKind;
    API_DatabaseUnId databaseId;
    std::int32_t floorNum;
    std::int32_t reserved0;
    std::uint8_t reserved[32];
};
static_assert(std::is_trivially_copyable_v<API_NavigatorItem> &&
              std::is_trivially_destructible_v<API_NavigatorItem>);

// ---------------------------------------------------------------------------------------------------
// IFC.

// One IFC export translator: a host memory handle and a name. The record owns its handle: a copy holds
// its own duplicate (BMHandleToHandle), and the handle is freed (BMKillHandle) when the record is
// destroyed or assigned over, before its name goes.
struct API_IFCTranslatorIdentifier {
    GSHandle translatorHandle = nullptr;
    KV::UniString translatorName;

    API_IFCTranslatorIdentifier() = default;
    API_IFCTranslatorIdentifier(const API_IFCTranslatorIdentifier& other)
        : translatorHandle(Duplicate(other.translatorHandle)), translatorName(other.translatorName) {}
    API_IFCTranslatorIdentifier(API_IFCTranslatorIdentifier&& other) noexcept
        : translatorHandle(std::exchange(other.translatorHandle, nullptr)),
          translatorName(std::move(other.translatorName)) {}
    API_IFCTranslatorIdentifier& operator=(const API_IFCTranslatorIdentifier& other) {
        if (this != &other) {
            GSHandle copy = Duplicate(other.translatorHandle);
            BMKillHandle(&translatorHandle);
            translatorHandle = copy;
            translatorName = other.translatorName;
        }
        return *this;
    }
    API_IFCTranslatorIdentifier& operator=(API_IFCTranslatorIdentifier&& other) noexcept {
        if (this != &other) {
            BMKillHandle(&translatorHandle);
            translatorHandle = std::exchange(other.translatorHandle, nullptr);
            translatorName = std::move(other.translatorName);
        }
        return *this;
    }
    ~API_IFCTranslatorIdentifier() { BMKillHandle(&translatorHandle); }

private:
    static GSHandle Duplicate(GSHandle handle) {
        GSHandle copy = nullptr;
        BMHandleToHandle(handle, &copy);
        return copy;
    }
};

// IFC save parameters.
struct API_SavePars_Ifc {
    std::int32_t subType = 0;
    API_IFCTranslatorIdentifier ifcTranslator;
    std::int32_t elementsToExport = 0; // the validation passes 2
    std::int64_t elementSet = 0;
    std::uint8_t includeBoundingBoxGeometry = 0;
    std::uint8_t reserved[16] = {};
};

// The host's IFC relationship data of a translator: five tables, empty in a fresh record.
// parentTable maps an element's GUID to the GUID of what contains it.
struct API_IFCRelationshipData {
    KV::HashTable<API_Guid, API_Guid> parentTable;
    KV::HashTable<API_Guid, KV::Array<API_Guid>> containmentTable;
    KV::HashTable<API_Guid, KV::Array<API_Guid>> aggregationTable;
    KV::HashTable<API_Guid, KV::Array<API_Guid>> nestTable;
    KV::HashTable<API_Guid, API_Guid> typeObjectTable;
};

// ---------------------------------------------------------------------------------------------------
// Files.

struct API_FileSavePars {
    API_FTypeID fileKind = APIFType_None; // 35: IFC file
    std::int32_t reserved0 = 0;
    VF::Location* fileLocation = nullptr;
    std::uint8_t reserved[24] = {};
};

// ---------------------------------------------------------------------------------------------------
// Properties.

enum API_VariantType : std::int32_t {
    API_PropertyUndefinedValueType = 0,
    API_PropertyIntegerValueType = 1,
    API_PropertyRealValueType = 2,
    API_PropertyStringValueType = 3,
    API_PropertyBooleanValueType = 4,
    API_PropertyGuidValueType = 5,
};

enum API_VariantStatus : std::int32_t {
    API_VariantStatusUndefined = 0,
    API_VariantStatusNull = 1,
    API_VariantStatusNormal = 2,
};

enum API_PropertyCollectionType : std::int32_t {
    API_PropertyUndefinedCollectionType = 0,
    API_PropertySingleCollectionType = 1,
    API_PropertyListCollectionType = 2,
    API_PropertySingleChoiceEnumerationCollectionType = 3,
    API_PropertyMultipleChoiceEnumerationCollectionType = 4,
};

enum API_PropertyMeasureType : std::int32_t {
    API_PropertyUndefinedMeasureType = 0,
    API_PropertyDefaultMeasureType = 1,
    API_PropertyLengthMeasureType = 2,
    API_PropertyAreaMeasureType = 3,
    API_PropertyVolumeMeasureType = 4,
    API_PropertyAngleMeasureType = 5,
};

enum API_PropertyDefinitionType : std::int32_t {
    API_PropertyUndefinedDefinitionType = 0,
    API_PropertyStaticBuiltInDefinitionType = 1,
    API_PropertyCustomDefinitionType = 2,
    API_PropertyDynamicBuiltInDefinitionType = 3,
};

enum API_PropertyGroupType : std::int32_t {
    API_PropertyUndefinedGroupType = 0,
    API_PropertyStaticBuiltInGroupType = 1,
    API_PropertyCustomGroupType = 2,
    API_PropertyDynamicBuiltInGroupType = 3,
};

enum API_PropertyValueStatus : std::int32_t {
    API_Property_NotAvailable = 0,
    API_Property_NotEvaluated = 1,
    API_Property_HasValue = 2,
};

// One value of a property: its kind says which field holds it.
struct API_Variant {
    API_VariantType variantKind = API_PropertyUndefinedValueType;
    std::int32_t intNumber = 0;
    double realNumber = 0.0;
    bool boolFlag = false;
    KV::UniString textString;
    API_Guid identifier{};
};

// One option of an option set: its key and its display label.
struct API_SingleEnumerationVariant {
    API_Variant optionKey;
    API_Variant optionLabel;
};

struct API_PropertyValue {
    std::int32_t entryStatus = API_VariantStatusNormal;
    API_Variant singleEntry;
    KV::Array<API_Variant> listEntries;
};

struct API_PropertyDefaultValue {
    API_PropertyValue baseValue;
    KV::Array<KV::UniString> expressionTexts;
    bool usesExpressions = false;
};

struct API_PropertyGroup {
    std::int32_t groupKind = API_PropertyUndefinedGroupType;
    API_Guid groupId{};
    KV::UniString groupName;
    KV::UniString groupDescription;
};

struct API_PropertyDefinition {
    API_Guid definitionId{};
    API_Guid ownerGroupId{};
    std::int32_t definitionKind = API_PropertyUndefinedDefinitionType;
    KV::UniString definitionName;
    KV::UniString description;
    std::int32_t collectionKind = API_PropertyUndefinedCollectionType;
    std::int32_t valueKind = API_PropertyUndefinedValueType;
    std::int32_t measureKind = API_PropertyUndefinedMeasureType;
    API_PropertyDefaultValue defaultSetting;
    KV::Array<API_SingleEnumerationVariant> optionList;
    bool canValueBeEditable = true;
    KV::Array<API_Guid> availability;
};

// An element's property: a fresh one has the default definition, propertyStatus 0, an empty value with
// entryStatus 2 and fromDefault true.
struct API_Property {
    API_PropertyDefinition propertyDefinition;
    std::int32_t propertyStatus = API_Property_NotAvailable;
    API_PropertyValue propertyValue;
    bool fromDefault = true;
    bool isEvaluated = false;
};

// ---------------------------------------------------------------------------------------------------
// Markups.

struct API_MarkUpType {
    API_Guid markupGuid{}; // written by QXAPI_Markup_Create
    KV::UniString markupName;
    API_Guid parentGuid{};
    API_Guid tagGuid{};
    KV::UniString tagText;
    API_Guid creatorGuid{};
    bool isVisible = false; // the validator's issues set it to true
};

struct API_MarkUpCommentType {
    API_Guid commentId{};
    KV::UniString author;
    KV::UniString commentText;
    std::int32_t commentStatus = 0;
    std::int32_t colorIndex = 0;
    std::int64_t creationTime = 0;
};

// ---------------------------------------------------------------------------------------------------
// Records of other operations. The bridge passes them through without looking inside, so they are
// opaque here, except the few whose bytes the bridge clears, walks or reads.

struct API_AttributeImportFormat;
struct API_HotlinkNode;
struct API_SavePars_PlanDump;
struct API_QVLModelViewOptions; // 632 bytes per record of a pointer block; handle at byte 528
struct API_AddParType;

struct API_Element;
struct API_ParagraphType;
struct API_RoomRelation;
struct API_CWContourData;
struct API_ModulID;
struct API_ModulData;
struct API_PublishFormatData;
struct API_UserData;        // 24 bytes
struct API_ElementMemo;     // 1240 bytes
struct API_AttributeDef;    // 112 bytes
struct API_AttributeDefExt; // 224 bytes

// Sizes and offsets of records that the bridge clears or walks (the host defines their fields).
inline constexpr std::size_t API_QVLModelViewOptionsSize = 632;
inline constexpr std::size_t API_QVLModelViewOptionsAddParsOffset = 528;
inline constexpr std::size_t API_ElementMemoSize = 1240;
inline constexpr std::size_t API_SubElementSize = 11808;
inline constexpr std::size_t API_SubElementMemoOffset = 10544;
inline constexpr std::size_t API_AttributeDefSize = 112;
inline constexpr std::size_t API_AttributeDefExtSize = 224;
inline constexpr std::size_t API_UserDataSize = 24;

// One sub-element of an element read or written with its sub-elements (11808 bytes; its own
// API_ElementMemo lies at byte 10544). Only its size and the place of its memo matter here.
struct API_SubElement {
    alignas(8) std::uint8_t bytes[API_SubElementSize];
};
static_assert(sizeof(API_SubElement) == API_SubElementSize);

// The head of an attribute: its type and index come first.
struct API_Attr_Head {
    API_AttrTypeID typeID = API_ZombieAttrID;
    API_AttributeIndex index = 0;
    std::uint32_t flags = 0;
    std::uint32_t reserved0 = 0;
    API_Guid guid{};
};
static_assert(sizeof(API_Attr_Head) == 32 && offsetof(API_Attr_Head, index) == 4);

// An attribute as the add-ons see it: its head (the host keeps the rest). Complete, because lists of
// attributes with their definitions are handed to import methods.
struct API_Attribute {
    API_Attr_Head header;
};

// Points of the plan and of the model.
struct API_Coord {
    double x = 0.0;
    double y = 0.0;
};
struct API_Coord3D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// An optional value passed by value (8 bytes for a 32-bit value).
template <class T> struct APIOptional {
    bool hasValue = false;
    T value{};
};
static_assert(sizeof(APIOptional<API_AttributeIndex>) == 8 &&
              std::is_trivially_copyable_v<APIOptional<API_AttributeIndex>>);

// The selection filter of the user-input functions: 16 bytes of flags, one per kind of item.
using API_NeigFilter = char[16];

// Objects of the host that records own; the owner deletes them through their virtual destructor.
class API_OwnedObject {
public:
    virtual ~API_OwnedObject() = default;
};

// Relation records of walls and beams, as the host fills them: memory handles and owned objects that
// the caller frees with the record's disposer.
struct API_WallRelation {
    GSHandle handles[3];     // bytes 0, 8, 16
    std::uint8_t data[32];   // bytes 24-55
    GSHandle moreHandles[5]; // bytes 56-95
    std::uint8_t rest[64];   // bytes 96-159
};
struct API_BeamSegmentRelation {
    GSHandle handles[3];
    std::uint8_t data[32];
    API_OwnedObject* objects[5];
    std::uint8_t rest[64];
};
struct API_BeamRelation {
    GSHandle handles[3];
    std::uint8_t data[32];
    API_OwnedObject* objects[5];
    KV::Array<API_BeamSegmentRelation>* segments; // owned; byte 96
    std::uint8_t rest[40];
};
static_assert(sizeof(API_WallRelation) == 160 && offsetof(API_WallRelation, moreHandles) == 56);
static_assert(sizeof(API_BeamSegmentRelation) == 160 && offsetof(API_BeamSegmentRelation, objects) == 56 &&
              std::is_trivially_destructible_v<API_BeamSegmentRelation>);
static_assert(sizeof(API_BeamRelation) == 144 && offsetof(API_BeamRelation, segments) == 96);

// Host interface classes handed over with their ownership (QXAPI_..._InstallAddOnCommandHandler,
// QXAPI_Notification_RegisterEventHandler). The bridge only ever deletes them.
class API_AddOnCommand {
public:
    virtual ~API_AddOnCommand() = default;
};
class API_IEventHandler {
public:
    virtual ~API_IEventHandler() = default;
};

// Enumerations passed by value or through pointers; the host defines their values.
enum API_3DSightID : std::int32_t;
enum API_3DTypeID : std::int32_t;
enum API_AutotextType : std::int32_t;
enum API_CLAccessRights : std::int32_t;
enum API_ClassificationVisibilityMode : std::int32_t;
enum API_DifferenceGeneratorStateID : std::int32_t;
enum API_DrawingStatus : std::int32_t;
enum API_FavoriteNameConflictResolutionPolicy : std::int32_t;
enum API_HotlinkSourceStatus : std::int32_t;
enum API_HotlinkTypeID : std::int32_t;
enum API_IFCPropertyValuePrimitiveType : std::int32_t;
enum API_ImageViewID : std::int32_t;
enum API_InitNeigFilterID : std::int32_t;
enum API_ListingID : std::int32_t;
enum API_LockableStatus : std::int32_t;
enum API_MDSetCmd : std::int32_t;
enum API_MorphEdgeTypeID : std::int32_t;
enum API_PrefsTypeID : std::int32_t;
enum API_ProcessControlTypeID : std::int32_t;
enum API_PropertyVisibilityMode : std::int32_t;
enum API_ReservationInterfaceStatus : std::int32_t;
enum API_SaveMethod : std::int32_t;
enum API_SelRelativePosID : std::int32_t;
enum API_SolidOperationID : std::int32_t;
enum API_StairSolutionID : std::int32_t;
enum API_SurfaceTypeID : std::int32_t;
enum API_ToolCmdID : std::int32_t;
enum API_TrimTypeID : std::int32_t;

struct API_3DCutPlanesInfo;
struct API_3DImageInfo;
struct API_3DProjectionInfo;
struct API_3DStyle;
struct API_3DWindowInfo;
struct API_ActTranPars;
struct API_AddonObject;
struct API_AttributeFolder;
struct API_AttributeFolderContent;
struct API_AttributeFolderPicker;
struct API_AttributeFolderPickerParams;
struct API_AttributePicker;
struct API_AttributePickerParams;
struct API_AttributeSetReader;
struct API_AttributeUserData;
struct API_Box;
struct API_Box3D;
struct API_ChangeParamType;
struct API_ClassificationItem;
struct API_ClassificationSystem;
struct API_CollisionDetectionSettings;
struct API_CollisionElem;
struct API_Component3D;
struct API_ComponentRefType;
struct API_ConstraintPars;
struct API_ContentPars;
struct API_CrewlinkProjectDetails;
struct API_DatabaseInfo;
struct API_DescriptorRefType;
struct API_DifferenceGeneratorInterface;
struct API_DimStandard;
struct API_DocumentFrom3DDefaults;
struct API_DocumentFrom3DType;
struct API_DrawingLinkInfo;
struct API_EditPars;
struct API_ElemCategory;
struct API_ElemCategoryValue;
struct API_ElemComponentID;
struct API_ElemInfo3D;
struct API_ElemSearchPars;
struct API_ElemURLRef;
struct API_ElematSurfaceQuantity;
struct API_ElementDecomposerInterface;
struct API_ESYMParams;
struct API_Favorite;
struct API_FileOpenPars;
struct API_FontType;
struct API_GeoLocation;
struct API_GetArcType;
struct API_GetLineType;
struct API_GetParamsType;
struct API_GetPointType;
struct API_GetPolyType;
struct API_GhostRecord;
struct API_GhostStoryType;
struct API_GridType;
struct API_HierarchicalElemType;
struct API_HierarchicalOwnerType;
struct API_HotlinkCacheGenerator;
struct API_IFCAttribute;
struct API_IFCClassificationReference;
struct API_IFCDifference;
struct API_IFCDifferenceState;
struct API_IFCProperty;
struct API_Interpret3DPars;
struct API_IOParams;
struct API_LayoutBook;
struct API_LayoutInfo;
struct API_LibPart;
struct API_LibPartDetails;
struct API_LibPartSection;
struct API_LibraryInfo;
struct API_ListingData;
struct API_ListingSet;
struct API_MagicWandInfo;
struct API_MDCLParameter;
struct API_MenuItemRef;
struct API_MimePicture;
struct API_MiscAppInfo;
struct API_MiscPlotterInfo;
struct API_MiscPrinterInfo;
struct API_ModelViewOptionsType;
struct API_ModuleSavePars;
struct API_NativeImage;
struct API_NavigatorAddOnViewPoint;
struct API_NavigatorAddOnViewPointData;
struct API_NavigatorCallbackInterface;
struct API_NavigatorView;
struct API_NewProjectPars;
struct API_NewWindowPars;
struct API_NotifyElementType;
struct API_NotifyEventID;
struct API_NotifyViewEventType;
struct API_ObjectSettingsPars;
struct API_OpenLibPartInfo;
struct API_OverrideCombination;
struct API_OverrideRule;
struct API_OverrideRuleGroup;
struct API_OverrideStyle;
struct API_ParamOwnerType;
struct API_Pen;
struct API_PetPaletteType;
struct API_PhotoRenderPars;
struct API_PictureHandle;
struct API_PlaceInfo;
struct API_Plane3D;
struct API_Point;
struct API_Polygon;
struct API_Polygon2D;
struct API_PolygonExt;
struct API_PrimElement;
struct API_PrimHotspot;
struct API_PrinterPars;
struct API_PrintPars;
struct API_ProjectInfo;
struct API_ProjectNoteInfo;
struct API_PropertyObjectParams;
struct API_PropertyObjectRefType;
struct API_PublishPars;
struct API_Quantities;
struct API_QuantitiesMask;
struct API_QuantityPar;
struct API_RegularizedPoly;
struct API_RendEffects;
struct API_RoomImage;
struct API_RoomReductionPolyType;
struct API_RubberArcType;
struct API_RubberLineInfo;
struct API_RubberLineType;
struct API_RubberPolyCallbacks;
struct API_RVMChange;
struct API_RVMDocumentRevision;
struct API_RVMIssue;
struct API_SelectionInfo;
struct API_ShapePrimsParams;
struct API_SharingInfo;
struct API_StairType;
struct API_StoryCmdType;
struct API_StoryInfo;
struct API_SubSet;
struct API_SunInfo;
struct API_SunParams;
struct API_SyTran;
struct API_TexCoordPars;
struct API_TextLinePars;
struct API_ToolBoxInfo;
struct API_ToolBoxItem;
struct API_TranslatorNameConfig;
struct API_Tranmat;
struct API_UCCallbackType;
struct API_UIStructureDisplay;
struct API_UVCoord;
struct API_Vector3D;
struct API_ViewOptions;
struct API_VisualOverriddenImage;
struct API_WindowInfo;
struct API_WindowValidator;

// Objects of the host's other libraries that some operations take.
namespace KV {
class ObjectState;
template <class T> class SharedPtr;
} // namespace KV
namespace ModelerAPI {
class Model;
}
namespace Modeler {
class Sight;
}
namespace Geometry {
struct PolyId;
template <class VertexData, class EdgeData, class ContourData, class PolygonData> class CustomMultiPolygon2D;
} // namespace Geometry

// ---------------------------------------------------------------------------------------------------
// Callbacks that operations hand to the host (the add-on's functions, called by the host later).

using APICustomWindowHandlerProc = GSErrCode(const API_Guid& windowGuid, std::int32_t message);
using APIShapePrimsProc = GSErrCode(const API_PrimElement* primitive, const void* par1, const void* par2,
                                    const void* par3);
using APIRoomReductionPolyProc = void(const API_RoomReductionPolyType* reduction);
using APINumberingGridLineProc = void(const void* gridLine);
using APIRubberLineInfoProc = void(const API_RubberLineInfo* info);
using APIPetPaletteCallBackProc = GSErrCode(std::int16_t actualValue, const void* userData);
using APIProjectEventHandlerProc = GSErrCode(std::uint64_t notifyEvent, std::int32_t param);
using APIToolChangeHandlerProc = GSErrCode(const API_ToolBoxItem* newToolMode);
using APISelectionChangeHandlerProc = GSErrCode(const API_Neig* selElemNeig);
using APIDefaultsChangeHandlerProc = GSErrCode(const API_ToolBoxItem* defElemType);
using APIElementEventHandlerProc = GSErrCode(const API_NotifyElementType* elemType);
using APIViewEventHandlerProc = GSErrCode(const API_NotifyViewEventType* viewEvent);
using APIReservationChangeHandlerProc = GSErrCode(const KV::HashTable<API_Guid, std::int16_t>& reserved,
                                                  const KV::HashSet<API_Guid>& released,
                                                  const KV::HashSet<API_Guid>& deleted);
using APILockChangeHandlerProc = GSErrCode(const API_Guid& objectId, std::int16_t ownerId);
using APIAttributeReplacementHandlerProc =
    GSErrCode(const KV::HashTable<API_AttributeIndex, API_AttributeIndex>& table);
using APIExternalCallBackProc = GSErrCode(GSHandle parameters, GSPtr resultData, GSErrCode result);
using APICommandCallBackProc = GSErrCode(GSHandle parameters, GSErrCode result);
using APIReservationInterfaceProc = GSErrCode(std::int16_t interfaceId,
                                              API_ReservationInterfaceStatus status);
using APIBCFRelationshipDataByGuidProc = GSErrCode(KV::HashTable<API_Guid, API_IFCRelationshipData>* table,
                                                   void* userData);
using APIBCFRelationshipDataByIdProc = GSErrCode(KV::HashTable<KV::UniString, API_IFCRelationshipData>* table,
                                                 void* userData);

// Handlers installed after registration.
using APIModulCommandProc = GSErrCode(GSHandle parameters, GSPtr resultData, bool silentMode);
using APIIOCommandProc = GSErrCode(const API_IOParams* ioParams);
using APIIO3DCommandProc = GSErrCode(const API_IOParams* ioParams, KV::SharedPtr<Modeler::Sight> sight);
using APIESYMCommandProc = GSErrCode(const API_ESYMParams* esymParams);
using APIPropertyObjectCommandProc = GSErrCode(API_PropertyObjectParams* propertyParams);
using APIPanelCreateProc = GSErrCode(std::int32_t refCon, const void* tabControl, void* data, void** tabPage);
using APIPanelDestroyProc = GSErrCode(std::int32_t refCon, void* tabPage);
using APIModulDataMergeHandlerProc = GSErrCode(API_MDSetCmd mode, const KV::UniString& modulName,
                                               const API_ModulData* original, const API_ModulData* toMerge,
                                               API_ModulData* destination);
using APIModulDataSaveOldFormatHandlerProc =
    GSErrCode(API_FTypeID planFileType, KV::HashTable<KV::UniString, API_ModulData*>& modulData);
using APIAddonObjectMergeHandlerProc = GSErrCode(const KV::Array<API_AddonObject>& objects);
using APIAddonObjectSaveOldFormatHandlerProc = GSErrCode(API_FTypeID planFileType,
                                                         const KV::Array<API_AddonObject>& current,
                                                         KV::Array<API_AddonObject>& converted);
using APIAddonObjectConvertNewFormatHandlerProc = APIAddonObjectSaveOldFormatHandlerProc;
using APINavigatorAddOnViewPointDataMergeHandlerProc =
    GSErrCode(const KV::Array<API_NavigatorAddOnViewPointData>& viewPointData);
using APINavigatorAddOnViewPointDataSaveOldFormatHandlerProc =
    GSErrCode(API_FTypeID planFileType, const KV::Array<API_NavigatorAddOnViewPointData>& current,
              KV::Array<API_NavigatorAddOnViewPointData>& converted);
using APINavigatorAddOnViewPointDataConvertNewFormatHandlerProc =
    APINavigatorAddOnViewPointDataSaveOldFormatHandlerProc;
using APISettingsCreateProc = GSErrCode(void* settings);
using APISettingsDestroyProc = GSErrCode(void* settings);
using APIClassificationVisibilityHandlerProc = bool(API_ClassificationVisibilityMode mode,
                                                    const KV::Array<API_Guid>& classificationGuids,
                                                    const API_Guid& itemGuid);
using APIPropertyVisibilityHandlerProc = bool(API_PropertyVisibilityMode mode,
                                              const KV::Array<API_Guid>& definitionGuids,
                                              const API_Guid& definitionGuid);
using APIPublisherSaveMethodProc = GSErrCode(API_SaveMethod method, const char* mimeType,
                                             API_UserData* userData, KV::UniString* fileName);
using APIPublisherSaveOptionProc = GSErrCode(API_SaveMethod method, API_UserData* userData);
using APIPublisherTranslatorGetterProc = GSErrCode(KV::Array<API_TranslatorNameConfig>& translators);
using APIPublisherDefaultTranslatorGetterProc = GSErrCode(API_TranslatorNameConfig& translator);
using APIElemSetSaveOldFormatHandlerProc = GSErrCode(API_FTypeID planFileType, char* data, char** converted);
using APIElemSetSaveOldFormatHandlerConstProc = GSErrCode(API_FTypeID planFileType, const char* data,
                                                          char** converted);
using APIPublisherFormatInfoGetterProc = GSErrCode(const API_UserData* userData, KV::UniString& formatInfo,
                                                   bool forSaving);
using APIAttributeImportMethodProc = GSErrCode(
    const VF::Location& location, KV::Array<KV::Pair<API_Attribute, API_AttributeDefExt*>>& attributes);

// ---------------------------------------------------------------------------------------------------
// Registration records that the bridge packs for the host.

// Subtype registration (88 bytes; QXAPI_LibraryPart_RegisterSubtype, ..._RegisterSubtypeX and
// QXAPI_Register_BuiltInSubtype). Fields are named by their byte offset.
struct SubtypeRegistrationRecord {
    std::int32_t at0;
    std::int16_t at4;
    std::uint8_t at6;
    std::uint8_t reserved7;
    std::int16_t at8;
    std::int16_t at10;
    std::int16_t at12;
    std::int16_t at14;
    std::int16_t at16;
    std::int16_t reserved18;
    std::int32_t at20;
    std::int64_t at24;
    std::int32_t at32;
    std::int32_t reserved36;
    std::int64_t at40;
    std::uint8_t at48[16];
    std::int32_t at64;
    std::uint8_t at68;
    std::uint8_t reserved69[19];
};
static_assert(sizeof(SubtypeRegistrationRecord) == 88 && offsetof(SubtypeRegistrationRecord, at24) == 24 &&
              offsetof(SubtypeRegistrationRecord, at48) == 48 &&
              offsetof(SubtypeRegistrationRecord, at68) == 68);

// Settings, attribute and info-box panel registration (60 bytes).
struct PanelRegistrationRecord {
    std::int32_t panelKind; // 1 settings, 2 attribute, 3 info box
    API_ElemType elemType;
    std::int32_t attrType;
    std::int32_t refCon;
    std::int16_t at36;
    std::int16_t at38;
    std::int16_t at40;
    std::uint8_t at42;
    std::uint8_t reserved43;
    std::int16_t at44;
    std::uint8_t reserved[14];
};
static_assert(sizeof(PanelRegistrationRecord) == 60 && offsetof(PanelRegistrationRecord, attrType) == 28 &&
              offsetof(PanelRegistrationRecord, at44) == 44);

// Tool registration (20 bytes) and property object handler registration (16 bytes).
struct ToolRegistrationRecord {
    std::int32_t toolId;
    std::uint8_t reserved[16];
};
struct PropertyObjectRegistrationRecord {
    std::int16_t stringResId;
    std::uint8_t reserved[14];
};
static_assert(sizeof(ToolRegistrationRecord) == 20 && sizeof(PropertyObjectRegistrationRecord) == 16);

// The two handlers of a library-part subtype (32 bytes; QXAPI_Install_SubtypeHandlers).
struct SubtypeHandlerRecord {
    std::int64_t handler1;
    std::int64_t handler2;
    std::uint8_t reserved[16];
};
static_assert(sizeof(SubtypeHandlerRecord) == 32);

// ---------------------------------------------------------------------------------------------------
// The exchange with the host.

using APICheckEnvironmentProc = std::int32_t(API_EnvirParams* envir);
using APIRegisterInterfaceProc = GSErrCode(Linkbase::AddOn* addOn);
using APIInitializeProc = GSErrCode(void* clientHandle);
using APIFreeDataProc = GSErrCode();

// The record that the host passes to the bundle's GetExportedFuncAddrs (120 bytes).
struct ExportedFuncAddrsRecord {
    std::uint32_t versionWord; // interface version in the high 16 bits, 1 in the low 16 bits
    std::uint32_t reserved0;
    APICheckEnvironmentProc* checkEnvironmentProc;
    APIRegisterInterfaceProc* registerInterfaceProc;
    APIInitializeProc* initializeProc;
    APIFreeDataProc* freeDataProc;
    std::int32_t versionStamp; // 27000 or 29000
    std::uint8_t reserved[76];
};
static_assert(sizeof(ExportedFuncAddrsRecord) == 120);
static_assert(offsetof(ExportedFuncAddrsRecord, checkEnvironmentProc) == 8 &&
              offsetof(ExportedFuncAddrsRecord, freeDataProc) == 32 &&
              offsetof(ExportedFuncAddrsRecord, versionStamp) == 40);

// The two functions every bundle exports under these plain names.
using GetExportedFuncAddrsProc = void(ExportedFuncAddrsRecord* record);
using SetImportedFuncAddrsProc = std::int32_t(const void* table);

// The bridge's copies of the interface's attribute-index constants (0, 1 and 1).
extern API_AttributeIndex APIInvalidAttributeIndex;
extern API_AttributeIndex APIApplicationLayerAttributeIndex;
extern API_AttributeIndex APISolidLineAttributeIndex;

// ---------------------------------------------------------------------------------------------------
// Add-on functions that the bridge calls: plain, unmangled names, supplied by the add-on and not
// exported from its bundle.

extern "C" {
std::int32_t CheckEnvironment(API_EnvirParams* envir);
GSErrCode RegisterInterface();
GSErrCode Initialize();
GSErrCode FreeData();
}

#include "QXAPIFunctions.hpp"
