// Every function of the table, in both builds: the counts of the interface, a sample of slots and codes
// checked against the interface's own lists, and each generated forwarding function called through its
// probe in a loaded test bundle, against an empty table and against a table of recording host functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Connected.hpp"
#include "QXAPISlots.hpp"

using namespace HostTable;
using QXAPISlots::Empty;
using QXAPISlots::Operation;
using QXAPISlots::Shape;

namespace QXRecorders27 {
void Install(Table& table);
extern const RecordedRow kRows[];
extern const int kRowCount;
} // namespace QXRecorders27
namespace QXRecorders29 {
void Install(Table& table);
extern const RecordedRow kRows[];
extern const int kRowCount;
} // namespace QXRecorders29

namespace {

using QXAPISlots::Operations;

// ---- Counts ---------------------------------------------------------------------------------------

struct EntryCount {
    int slot;
    int functions;
    int distinctCodes;
};

void ExpectEntryCounts(std::span<const Operation> ops, const std::vector<EntryCount>& entries) {
    for (const EntryCount& e : entries) {
        int functions = 0;
        std::set<std::uint32_t> codes;
        for (const Operation& op : ops) {
            if (op.shape == Shape::Selector && op.slot == e.slot) {
                ++functions;
                if (op.code != 0) {
                    codes.insert(op.code);
                }
            }
        }
        EXPECT_EQ(functions, e.functions) << "entry " << e.slot;
        EXPECT_EQ(static_cast<int>(codes.size()), e.distinctCodes) << "entry " << e.slot;
    }
}

std::map<Shape, int> ByShape(std::span<const Operation> ops) {
    std::map<Shape, int> counts;
    for (const Operation& op : ops) {
        ++counts[op.shape];
    }
    return counts;
}
std::map<Empty, std::vector<std::string>> ByEmptyAnswer(std::span<const Operation> ops) {
    std::map<Empty, std::vector<std::string>> groups;
    for (const Operation& op : ops) {
        groups[op.empty].push_back(op.id);
    }
    for (auto& [empty, ids] : groups) {
        std::sort(ids.begin(), ids.end());
    }
    return groups;
}

TEST(Table, Version27HasTheFunctionsShapesEntriesAndEmptySlotAnswersOfTheInterface) {
    const std::span<const Operation> ops = Operations(27);
    EXPECT_EQ(ops.size(), 858u);
    std::map<Shape, int> shapes = ByShape(ops);
    EXPECT_EQ(shapes[Shape::Selector], 376);
    EXPECT_EQ(shapes[Shape::Client], 420);
    EXPECT_EQ(shapes[Shape::Bare], 61);
    EXPECT_EQ(shapes[Shape::AddOn], 1);
    ExpectEntryCounts(
        ops, {{79, 109, 108}, {80, 102, 101}, {81, 46, 46}, {82, 77, 77}, {83, 21, 18}, {84, 21, 21}});
    namespace p27 = QXAPISlots::v27::EntryParams;
    namespace p29 = QXAPISlots::v29::EntryParams;
    EXPECT_EQ((std::vector<int>{p27::Database, p27::Environment, p27::Interface, p27::Utility,
                                p27::ProjectCommand, p27::Navigator}),
              (std::vector<int>{3, 3, 5, 4, 3, 4}));
    EXPECT_EQ((std::vector<int>{p29::Database, p29::Environment, p29::Interface, p29::Utility,
                                p29::ProjectCommand, p29::Navigator}),
              (std::vector<int>{3, 3, 5, 4, 3, 4}));
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const Operation& op) { return op.plain; }), 25);

    std::map<Empty, std::vector<std::string>> groups = ByEmptyAnswer(ops);
    EXPECT_EQ(groups[Empty::MissingFunction].size(), 811u);
    EXPECT_EQ(groups[Empty::Zero].size(), 36u);
    EXPECT_EQ(groups[Empty::Value],
              (std::vector<std::string>{"Attribute_GetFirstValidAttribute", "PStatus"}));
    EXPECT_EQ(groups[Empty::Nothing],
              (std::vector<std::string>{"GetReleaseNumber", "KeepInMemory", "UserInput_ClearElementHighlight",
                                        "UserInput_SetElementHighlight", "WriteReport"}));
    EXPECT_EQ(groups[Empty::Unfixed], std::vector<std::string>{"Navigator_ModelViewOptions_GetNum"});
    EXPECT_EQ(groups[Empty::EmptyArray], std::vector<std::string>{"Database_GetDatabasesForType"});
    EXPECT_EQ(groups[Empty::ZeroToken], std::vector<std::string>{"GetToken"});
    EXPECT_EQ(groups[Empty::CallSkipped], std::vector<std::string>{"FreeQVLModelViewOptionsPtr"});
    for (const char* id :
         {"GetProductRegistry", "Font_GetFontNum", "Attribute_GetCurrentAttributeSetReader", "Element_Filter",
          "Element_GetElementsWithClassification", "Crewlink_HasConnection", "Crewlink_GetLockableStatus",
          "Crewlink_FindLockableObjectSet", "Property_IsValidValue", "EDB_GetElemRegistry",
          "InputInterface_GetFeedBack", "OldListing_GetSetNum"}) {
        const auto& zero = groups[Empty::Zero];
        EXPECT_TRUE(std::binary_search(zero.begin(), zero.end(), std::string(id))) << id;
    }
}

TEST(Table, Version29HasTheTableSizeAndTheEntriesOfItsInterface) {
    EXPECT_EQ(QXAPISlots::v29::kTableSize, 644);
    EXPECT_EQ(QXAPISlots::v27::kTableSize, 648);
    const std::span<const Operation> ops = Operations(29);
    ExpectEntryCounts(
        ops, {{77, 110, 109}, {78, 102, 101}, {79, 40, 40}, {80, 76, 76}, {81, 21, 18}, {82, 21, 21}});
    std::map<Shape, int> shapes = ByShape(ops);
    EXPECT_EQ(shapes[Shape::Selector], 370);
    EXPECT_EQ(shapes[Shape::AddOn], 0) << "no version-29 function reads the registration object";
    // The direct calls of version 27, less the 27 functions that version 29 lacks, plus its 18 slots of
    // its own.
    EXPECT_EQ(shapes[Shape::Client] + shapes[Shape::Bare], 420 + 61 + 1 - 27 + 18);
    for (const Operation& op : ops) {
        EXPECT_LT(op.slot, 644) << op.id;
    }
}

// ---- A sample of the table against the interface's lists ------------------------------------------

struct SampleCase {
    int version;
    const char* id;
    Shape shape;
    int slot;
    const char* code; // nullptr for a direct call
};
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << "v" << c.version << " " << c.id;
}

class Sample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(Sample, HasTheSlotShapeAndCodeOfTheInterface) {
    const SampleCase& c = GetParam();
    const Operation* op = QXAPISlots::FindOperation(c.version, c.id);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->shape, c.shape);
    EXPECT_EQ(op->slot, c.slot);
    if (c.code != nullptr) {
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            code = (code << 8) | static_cast<unsigned char>(c.code[i]);
        }
        EXPECT_EQ(op->code, code);
    } else {
        EXPECT_EQ(op->code, 0u);
    }
}

constexpr Shape S = Shape::Selector, C = Shape::Client, B = Shape::Bare, A = Shape::AddOn;

// First and last of each entry, the codes that repeat, and the operations the add-ons call.
INSTANTIATE_TEST_SUITE_P(
    SelectorEntries, Sample,
    ::testing::Values(SampleCase{27, "Window_GetCurrentWindow", S, 79, "GWIN"},
                      SampleCase{27, "Revision_GetRVMIssueDocumentRevisions", S, 79, "GIDR"},
                      SampleCase{27, "Database_JsonQuery", S, 79, "JSNQ"},
                      SampleCase{27, "GetReleaseNumber", S, 80, "APPL"},
                      SampleCase{27, "AddOnIdentification_Application", S, 80, "APPL"},
                      SampleCase{27, "LibraryManagement_ResetLibraries", S, 80, "RLIB"},
                      SampleCase{27, "ProjectSettings_GetSpecFolder", S, 80, "GSPF"},
                      SampleCase{27, "LibraryManagement_GetLibPartOrigLocation", S, 80, "GLOL"},
                      SampleCase{27, "MenuItem_GetMenuItemFlags", S, 81, "GMIF"},
                      SampleCase{27, "UserInput_GetPoly", S, 81, "IPOL"},
                      SampleCase{27, "UserInput_InitNeigFilter", S, 81, "INFI"},
                      SampleCase{27, "HierarchicalEditing_OkHierarchicalElem", S, 81, "OKHE"},
                      SampleCase{27, "LibraryManagement_UsableQVLString", S, 82, "UQVL"},
                      SampleCase{27, "Polygon_InsertSubPoly", S, 82, "IPOL"},
                      SampleCase{27, "Property_CheckPropertyExpressionString", S, 82, "CPES"},
                      SampleCase{27, "Dialog_ActivateSessionReport", S, 82, "ASRP"},
                      SampleCase{27, "ProjectOperation_NewProject", S, 83, "NEWP"},
                      SampleCase{27, "ProjectOperation_Save", S, 83, "SAVE"},
                      SampleCase{27, "ProjectOperation_Save@ifc", S, 83, "SAVE"},
                      SampleCase{27, "ProjectOperation_ReloadLibraries", S, 83, "RLIB"},
                      SampleCase{27, "LibraryManagement_OpenLibraryPart", S, 83, "OPLP"},
                      SampleCase{27, "Navigator_GetNavigatorSetNum", S, 84, "GNSN"},
                      SampleCase{27, "Navigator_GetNavigatorChildrenItems", S, 84, "GNCI"},
                      SampleCase{27, "Navigator_RegisterCallbackInterface", S, 84, "RCBI"},
                      SampleCase{29, "Hotlink_GetHotlinkStoryInfo", S, 77, "GHSI"},
                      SampleCase{29, "Database_JsonQuery", S, 77, "JSNQ"},
                      SampleCase{29, "ProjectSettings_GetSpecFolder", S, 78, "GSPF"},
                      SampleCase{29, "HierarchicalEditing_IsInColumnEditMode@29", S, 78, "ICOE"},
                      SampleCase{29, "Dialog_SettingsDialog@29", S, 79, "SETD"},
                      SampleCase{29, "Dialog_SettingsDialog@nset", S, 79, "NSET"},
                      SampleCase{29, "Property_CheckPropertyExpressionString", S, 80, "CPES"},
                      SampleCase{29, "ProjectOperation_Close@29", S, 81, "CLOS"},
                      SampleCase{29, "Navigator_RegisterCallbackInterface", S, 82, "RCBI"}));

// Each group of the version-27 layout, first and last of a run, and the shapes that leave the rule.
INSTANTIATE_TEST_SUITE_P(
    Version27Layout, Sample,
    ::testing::Values(
        SampleCase{27, "AddOnAddOnCommunication_RegisterSupportedService", B, 0, nullptr},
        SampleCase{27, "AddOnIntegration_RegisterRequiredService", B, 1, nullptr},
        SampleCase{27, "MenuItem_RegisterMenu", B, 5, nullptr},
        SampleCase{27, "LibraryPart_RegisterSubtypeX", B, 8, nullptr},
        SampleCase{27, "Register_BuiltInSubtype", B, 9, nullptr},
        SampleCase{27, "AddOnIntegration_RegisterInfoBoxPanel", B, 13, nullptr},
        SampleCase{27, "Register_IESUtil", B, 20, nullptr},
        SampleCase{27, "AddOnIntegration_RegisterSettingsObserver", B, 21, nullptr},
        SampleCase{27, "AddOnIntegration_InstallModulCommandHandler", C, 25, nullptr},
        SampleCase{27, "AddOnAddOnCommunication_InstallAddOnCommandHandler", C, 34, nullptr},
        SampleCase{27, "AddOnIntegration_InstallPublisherDefaultTranslatorGetter", C, 49, nullptr},
        SampleCase{27, "GetUtilityFunctionSet", B, 50, nullptr},
        SampleCase{27, "GetProductRegistry", B, 54, nullptr},
        SampleCase{27, "AddOnIntegration_InstallElemSetSaveOldFormatHandler", C, 55, nullptr},
        SampleCase{27, "ProjectOperation_AdditionalFileWasCreated", C, 56, nullptr},
        SampleCase{27, "AddOnIntegration_InstallPublisherFormatInfoGetter", C, 57, nullptr},
        SampleCase{27, "KeepInMemory", C, 59, nullptr},
        SampleCase{27, "Preferences_OldVersion", C, 66, nullptr}, SampleCase{27, "GetToken", C, 73, nullptr},
        SampleCase{27, "Internal", C, 85, nullptr}, SampleCase{27, "Attribute_GetPenNum", C, 97, nullptr},
        SampleCase{27, "GraphicalOverride_GetOverrideCombinationList", C, 103, nullptr},
        SampleCase{27, "GraphicalOverride_SetOverrideRuleOrder", C, 121, nullptr},
        SampleCase{27, "Attribute_GetNum", C, 124, nullptr},
        SampleCase{27, "Attribute_GetDef", B, 128, nullptr},
        SampleCase{27, "Attribute_Delete", C, 131, nullptr},
        SampleCase{27, "UserData_SetUserData", C, 134, nullptr},
        SampleCase{27, "Attribute_GetAttributesFromProject", B, 157, nullptr},
        SampleCase{27, "Attribute_GetCurrentAttributeSetReader", B, 162, nullptr},
        SampleCase{27, "Attribute_RenameFolder", C, 164, nullptr},
        SampleCase{27, "AddOnIntegration_RegisterAttributeImportFormat", A, 165, nullptr},
        SampleCase{27, "AddOnIntegration_InstallAttrManagerImportMethod", C, 166, nullptr},
        SampleCase{27, "Attribute_GetFirstValidAttribute", B, 169, nullptr},
        SampleCase{27, "LibraryPart_GetNum", C, 175, nullptr},
        SampleCase{27, "LibraryPart_WriteSection", B, 188, nullptr},
        SampleCase{27, "DisposeAddParHdl", B, 198, nullptr},
        SampleCase{27, "Element_Filter", C, 200, nullptr}, SampleCase{27, "Favorite_Read", C, 246, nullptr},
        SampleCase{27, "Element_ChangeBeamSegment_ExtrusionMaterial", C, 261, nullptr},
        SampleCase{27, "Element_GetElemList", C, 273, nullptr},
        SampleCase{27, "Element_GetPropertyDefinitions", C, 285, nullptr},
        SampleCase{27, "Category_SetCategoryValueDefault", C, 309, nullptr},
        SampleCase{27, "FreeCWContourPtr", B, 313, nullptr},
        SampleCase{27, "OldListing_GetLocal", C, 336, nullptr},
        SampleCase{27, "Notification_CatchAttributeReplacement", C, 355, nullptr},
        SampleCase{27, "ModulData_Delete", C, 371, nullptr},
        SampleCase{27, "EDB_GetElemDatabase", B, 383, nullptr}, SampleCase{27, "PStatus", B, 386, nullptr},
        SampleCase{27, "InputInterface_GetFeedBack", B, 402, nullptr},
        SampleCase{27, "Element_SolidOperation_Create", C, 413, nullptr},
        SampleCase{27, "Crewlink_HasConnection", C, 416, nullptr},
        SampleCase{27, "Crewlink_GetCrewlinkProjectDetails", C, 443, nullptr},
        SampleCase{27, "Element_Merge_Remove", C, 456, nullptr},
        SampleCase{27, "Element_GetIFCProperties", C, 460, nullptr},
        SampleCase{27, "Element_GetIFCType", C, 471, nullptr}, SampleCase{27, "Body_Create", B, 476, nullptr},
        SampleCase{27, "Body_AddPolygon", B, 482, nullptr},
        SampleCase{27, "Property_SetPropertyValueFromString", C, 509, nullptr},
        SampleCase{27, "Classification_Import", C, 527, nullptr},
        SampleCase{27, "AddOnObject_SetUIProperties", C, 552, nullptr},
        SampleCase{27, "Markup_ImportFromBCF", C, 572, nullptr},
        SampleCase{27, "Element_GetPropertyDefinitions@component", C, 583, nullptr},
        SampleCase{27, "Element_GetPropertyValuesByGuid@component", C, 586, nullptr},
        SampleCase{27, "Notification_RegisterEventHandler", C, 591, nullptr},
        SampleCase{27, "IFC_IFCGuidToAPIGuid", B, 593, nullptr},
        SampleCase{27, "IFC_InvokeIFCDifferenceExportSettingsDlg", B, 600, nullptr},
        SampleCase{27, "UserInput_ClearElementHighlight", C, 606, nullptr},
        SampleCase{27, "Navigator_ModelViewOptions_GetNum", B, 625, nullptr},
        SampleCase{27, "Navigator_ModelViewOptions_Get", C, 627, nullptr}));

// The version-29 layout at the ends of its ranges, the functions whose slot or form differs, and the
// slots that only version 29 reads.
INSTANTIATE_TEST_SUITE_P(
    Version29Layout, Sample,
    ::testing::Values(
        SampleCase{29, "Register_BuiltInSubtype", B, 9, nullptr},
        SampleCase{29, "Property_RegisterPropertyObjectHandler", B, 10, nullptr},
        SampleCase{29, "MenuItem_InstallMenuHandler", C, 25, nullptr},
        SampleCase{29, "LibraryPart_InstallESYMHandler", C, 29, nullptr},
        SampleCase{29, "Property_InstallPropertyObjectHandler", C, 30, nullptr},
        SampleCase{29, "GetIESLinkManager", B, 51, nullptr}, SampleCase{29, "GetToken", C, 52, nullptr},
        SampleCase{29, "GetProductRegistry", B, 53, nullptr},
        SampleCase{29, "AddOnIntegration_InstallElemSetSaveOldFormatHandler@29", C, 54, nullptr},
        SampleCase{29, "KeepInMemory", C, 58, nullptr},
        SampleCase{29, "Preferences_SetOldVersion", C, 65, nullptr},
        SampleCase{29, "WriteReport", C, 68, nullptr}, SampleCase{29, "CallUndoableCommand", C, 70, nullptr},
        SampleCase{29, "CallCommand", C, 71, nullptr}, SampleCase{29, "Attribute_GetPenNum", C, 95, nullptr},
        SampleCase{29, "HierarchicalEditing_IsInEditMode", C, 96, nullptr},
        SampleCase{29, "View_ModelToScreen", C, 97, nullptr},
        SampleCase{29, "Attribute_IsPropertyDefinitionVisible", C, 146, nullptr},
        SampleCase{29, "Attribute_ModifyPropertyValue", C, 147, nullptr},
        SampleCase{29, "Attribute_GetClassificationItems", C, 148, nullptr},
        SampleCase{29, "Attribute_RenameFolder", C, 162, nullptr},
        SampleCase{29, "Dialog_CreateAttributePicker", B, 163, nullptr},
        SampleCase{29, "DisposeAddParHdl", B, 194, nullptr},
        SampleCase{29, "Element_ChangeMorphEdgeType", C, 196, nullptr},
        SampleCase{29, "Element_Filter", C, 197, nullptr},
        SampleCase{29, "ModelAccess_Get3DInfo", C, 225, nullptr},
        SampleCase{29, "ModelAccess_GetBuildingMaterial", C, 226, nullptr},
        SampleCase{29, "ModelAccess_GetConnectionTable", C, 227, nullptr},
        SampleCase{29, "Element_GetQuantities", C, 228, nullptr},
        SampleCase{29, "Drawing_Update_Drawings", C, 259, nullptr},
        SampleCase{29, "Element_GetHeader", C, 266, nullptr},
        SampleCase{29, "Element_GetMemo_ExternalHierarchical@29", C, 271, nullptr},
        SampleCase{29, "Element_GetElemList", C, 272, nullptr},
        SampleCase{29, "Element_GetPropertyDefinitions", C, 284, nullptr},
        SampleCase{29, "Element_GetPropertyValue", C, 285, nullptr},
        SampleCase{29, "Element_SetProperty", C, 288, nullptr},
        SampleCase{29, "Element_IsPropertyDefinitionVisibleDefault", C, 301, nullptr},
        SampleCase{29, "Property_ModifyPropertyValue", C, 302, nullptr},
        SampleCase{29, "Category_GetCategoryValue", C, 303, nullptr},
        SampleCase{29, "Sight_GetCurrentWindowSight", C, 324, nullptr},
        SampleCase{29, "Sight_GetSelectedSightModel", C, 325, nullptr},
        SampleCase{29, "CuttingPlane_GetCutPolygonInfo", C, 326, nullptr},
        SampleCase{29, "CuttingPlane_GetCutPolygonInfo_New", C, 327, nullptr},
        SampleCase{29, "ModelAccess_GenerateModelWithSeparateComponents", C, 328, nullptr},
        SampleCase{29, "OldListing_GetSetNum", C, 331, nullptr},
        SampleCase{29, "Crewlink_GetCrewlinkProjectDetails", C, 443, nullptr},
        SampleCase{29, "Crewlink_UploadLibraries", C, 444, nullptr},
        SampleCase{29, "Crewlink_RemoveLibraries", C, 445, nullptr},
        SampleCase{29, "Element_Trim_Elements", C, 450, nullptr},
        SampleCase{29, "Element_Merge_Remove", C, 458, nullptr},
        SampleCase{29, "Body_Create", B, 462, nullptr},
        SampleCase{29, "Property_GetPropertyGroups", C, 482, nullptr},
        SampleCase{29, "Classification_Import", C, 513, nullptr},
        SampleCase{29, "Markup_ImportFromBCF@29", C, 558, nullptr},
        SampleCase{29, "Markup_ImportFromPDF", C, 559, nullptr},
        SampleCase{29, "Markup_PDFImportOptions", C, 560, nullptr},
        SampleCase{29, "DifferenceGenerator_GetState", C, 566, nullptr},
        SampleCase{29, "Notification_UnregisterEventHandler", C, 580, nullptr},
        SampleCase{29, "IFC_GetIFCRelationshipData", C, 581, nullptr},
        SampleCase{29, "IFC_GetIFCExportTranslatorsList", C, 582, nullptr},
        SampleCase{29, "IFC_InvokeIFCExportSettingsDlg", B, 583, nullptr},
        SampleCase{29, "UserInput_SetElementHighlight", C, 588, nullptr},
        SampleCase{29, "UserInput_ClearElementHighlight", C, 589, nullptr},
        SampleCase{29, "UserInput_InitNeigFilter@29", C, 591, nullptr},
        SampleCase{29, "UserInput_ClearNeigFilter@29", C, 593, nullptr},
        SampleCase{29, "Navigator_DimStand_Search", C, 608, nullptr},
        SampleCase{29, "Navigator_ModelViewOptions_Get", C, 613, nullptr},
        SampleCase{29, "Command_GetHttpConnectionPort@29", B, 614, nullptr},
        SampleCase{29, "Command_ExecuteJSONRequest", C, 615, nullptr}));

TEST(Table, FunctionsOfOneVersionAreAbsentFromTheOther) {
    for (const char* id : {"Register_Tool",
                           "Install_ToolHandler",
                           "AddOnIntegration_RegisterAttributeImportFormat",
                           "AddOnIntegration_InstallAttrManagerImportMethod",
                           "Attribute_AddProperty",
                           "Attribute_DeleteProperty",
                           "Property_AddProperty",
                           "Property_DeleteProperty",
                           "Element_ChangeBeamSegment_ExtrusionMaterial",
                           "Element_GetIFCIdentifier",
                           "Element_GetIFCPropertyValuePrimitiveType",
                           "IFC_IFCGuidToAPIGuid",
                           "IFC_APIGuidToIFCGuid",
                           "IFC_InvokeIFCDifferenceExportSettingsDlg",
                           "CuttingPlane_Is3DCutawayEnabled",
                           "CuttingPlane_SetCuttingPlanesVisibility",
                           "Preferences_OldVersion",
                           "UserInput_InitNeigFilter",
                           "Command_GetHttpConnectionPort",
                           "Dialog_SettingsDialog",
                           "ProjectOperation_Close",
                           "Element_GetMemo_ExternalHierarchical",
                           "Markup_ImportFromBCF"}) {
        EXPECT_NE(QXAPISlots::FindOperation(27, id), nullptr) << id;
        EXPECT_EQ(QXAPISlots::FindOperation(29, id), nullptr) << id;
    }
    for (const char* id :
         {"Hotlink_GetHotlinkStoryInfo", "Dialog_SettingsDialog@nset", "Preferences_SetOldVersion",
          "HierarchicalEditing_IsInEditMode", "Command_ExecuteJSONRequest",
          "Element_GetMemo_ExternalHierarchical@29", "UserInput_SetNeigFilter@29"}) {
        EXPECT_EQ(QXAPISlots::FindOperation(27, id), nullptr) << id;
        EXPECT_NE(QXAPISlots::FindOperation(29, id), nullptr) << id;
    }
}

// ---- Every generated function through its probe ---------------------------------------------------

struct Generated {
    const RecordedRow* rows;
    int rowCount;
    void (*install)(Table&);
};
Generated GeneratedOf(int version) {
    return version == 27 ? Generated{QXRecorders27::kRows, QXRecorders27::kRowCount, &QXRecorders27::Install}
                         : Generated{QXRecorders29::kRows, QXRecorders29::kRowCount, &QXRecorders29::Install};
}

// The number of 64-bit parameters of the entry at slot.
int EntryParams(int version, int slot) {
    namespace v27 = QXAPISlots::v27;
    namespace v29 = QXAPISlots::v29;
    const std::map<int, int> params =
        version == 27 ? std::map<int, int>{{v27::Entry::Database, v27::EntryParams::Database},
                                           {v27::Entry::Environment, v27::EntryParams::Environment},
                                           {v27::Entry::Interface, v27::EntryParams::Interface},
                                           {v27::Entry::Utility, v27::EntryParams::Utility},
                                           {v27::Entry::ProjectCommand, v27::EntryParams::ProjectCommand},
                                           {v27::Entry::Navigator, v27::EntryParams::Navigator}}
                      : std::map<int, int>{{v29::Entry::Database, v29::EntryParams::Database},
                                           {v29::Entry::Environment, v29::EntryParams::Environment},
                                           {v29::Entry::Interface, v29::EntryParams::Interface},
                                           {v29::Entry::Utility, v29::EntryParams::Utility},
                                           {v29::Entry::ProjectCommand, v29::EntryParams::ProjectCommand},
                                           {v29::Entry::Navigator, v29::EntryParams::Navigator}};
    return params.at(slot);
}

class EveryFunction : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Bridge, EveryFunction, ::testing::Values(27, 29),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// Every operation written by the generator has a probe and a recorder, and nothing else has.
TEST_P(EveryFunction, ProbesRecordersAndTableCoverTheSameFunctions) {
    const int version = GetParam();
    Bundle bundle(BundleFile(version));
    std::set<std::string> generated, probes, recorded;
    for (const Operation& op : Operations(version)) {
        if (!op.hand) {
            generated.insert(op.id);
        }
    }
    for (int i = 0; i < bundle.api->probeCount; ++i) {
        probes.insert(bundle.api->probes[i].id);
    }
    const Generated g = GeneratedOf(version);
    for (int i = 0; i < g.rowCount; ++i) {
        recorded.insert(g.rows[i].id);
    }
    EXPECT_EQ(probes, generated);
    EXPECT_EQ(recorded, generated);
    EXPECT_GT(generated.size(), 750u);
}

bool ArenaIs(const unsigned char* arena, unsigned char value) {
    return std::all_of(arena, arena + kQXProbeArenaSize, [value](unsigned char b) { return b == value; });
}

TEST_P(EveryFunction, AgainstAnEmptyTableGivesItsEmptySlotAnswerAndTouchesNothing) {
    const int version = GetParam();
    Connected c(version, Table(TableSize(version)));
    unsigned char* arena = c.api().probeArena;
    for (int i = 0; i < c.api().probeCount; ++i) {
        const QXProbe& probe = c.api().probes[i];
        const Operation* op = QXAPISlots::FindOperation(version, probe.id);
        ASSERT_NE(op, nullptr) << probe.id;
        std::fill(arena, arena + kQXProbeArenaSize, 0xA5);
        QXProbeCall call;
        call.arena = arena;
        probe.call(call);
        EXPECT_TRUE(ArenaIs(arena, 0xA5)) << probe.id << " wrote into its arguments";
        unsigned char zero[16] = {};
        switch (op->empty) {
        case Empty::MissingFunction:
        case Empty::Unfixed: {
            GSErrCode answer = 0;
            ASSERT_EQ(call.answerSize, 4) << probe.id;
            std::memcpy(&answer, call.answer, 4);
            EXPECT_EQ(answer, APIErrMissingFunction) << probe.id;
            break;
        }
        case Empty::Zero:
            EXPECT_GT(call.answerSize, 0) << probe.id;
            EXPECT_EQ(std::memcmp(call.answer, zero, sizeof(zero)), 0) << probe.id;
            break;
        case Empty::Nothing:
            EXPECT_EQ(call.answerSize, 0) << probe.id;
            break;
        default: // answers of their own, checked one by one where they are built
            EXPECT_GT(call.answerSize, 0) << probe.id;
            break;
        }
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_P(EveryFunction, ReachesExactlyItsSlotWithItsArgumentsAndHandsBackTheAnswerBitForBit) {
    const int version = GetParam();
    const Generated g = GeneratedOf(version);
    Table table(TableSize(version));
    InstallSelectors(table, version);
    g.install(table);
    Connected c(version, table);
    std::map<std::string, const RecordedRow*> rows;
    for (int i = 0; i < g.rowCount; ++i) {
        rows[g.rows[i].id] = &g.rows[i];
    }
    unsigned char* arena = c.api().probeArena;
    for (int i = 0; i < c.api().probeCount; ++i) {
        const QXProbe& probe = c.api().probes[i];
        const Operation* op = QXAPISlots::FindOperation(version, probe.id);
        ASSERT_NE(op, nullptr) << probe.id;
        Reset();
        const std::int64_t answer = static_cast<std::int32_t>(0x81067000u) - op->slot - 8 * i;
        Answers()[op->slot] = answer;
        std::fill(arena, arena + kQXProbeArenaSize, 0xA5);
        QXProbeCall call;
        call.arena = arena;
        probe.call(call);

        ASSERT_EQ(Calls().size(), 1u) << probe.id;
        const Call& got = Calls()[0];
        EXPECT_EQ(got.slot, op->slot) << probe.id;
        std::vector<std::int64_t> want;
        switch (op->shape) {
        case Shape::Selector: {
            want = {Address(kClient), static_cast<std::int64_t>(op->code)};
            want.insert(want.end(), call.selector, call.selector + call.argCount);
            want.resize(2 + static_cast<std::size_t>(EntryParams(version, op->slot)), 0);
            break;
        }
        case Shape::Client:
            want = {Address(kClient)};
            want.insert(want.end(), call.direct, call.direct + call.argCount);
            break;
        case Shape::AddOn:
            want = {0}; // the registration object, which exists only while RegisterInterface runs
            want.insert(want.end(), call.direct, call.direct + call.argCount);
            break;
        case Shape::Bare:
            want.assign(call.direct, call.direct + call.argCount);
            break;
        }
        EXPECT_EQ(got.args, want) << probe.id;

        unsigned char expected[16];
        const int size = rows.at(probe.id)->answerBytes(answer, expected);
        EXPECT_EQ(call.answerSize, size) << probe.id;
        EXPECT_EQ(std::memcmp(call.answer, expected, sizeof(expected)), 0) << probe.id;
        EXPECT_TRUE(ArenaIs(arena, 0xA5)) << probe.id << " wrote into its arguments";
    }
}

} // namespace
