// What the test add-on bundle offers its tests: the state of its four add-on functions and the bridge
// functions it was linked with, reached through its one extra export, QXTestAddOnGet.
#pragma once

#include <cstdint>
#include <functional>

#include "QXAPI.hpp"
#include "QXAPIDllMain.hpp"
#include "QXAPIProbe.hpp"

// Defines the contract between the test add-on and a test that loads it at run time: a record of
// counters and preset answers, and a table of typed function pointers that leads to it. A test
// looks up the export, casts it to QXTestAddOnGetProc, and from then on calls the bridge through
// the table without linking to it. Both sides must be compiled from the same declarations, because
// members are found by their offset: inserting or reordering one calls for rebuilding both.
// Several members exist for one version only, so version or a null check comes before calling
// them.
struct QXTestAddOnState {
    // The four counters only go up in the add-on's code and are not reset there. A test that runs
    // several rounds sets them to 0 itself or compares differences: from 2 to 3 means one more
    // call.
    int checkEnvironmentCalls = 0;
    int registerInterfaceCalls = 0;
    int initializeCalls = 0;
    int freeDataCalls = 0;
    // Starts at 1, while the three answers below start at 0. A test that restores the defaults has
    // to keep that difference.
    std::int32_t checkEnvironmentAnswer = 1;
    GSErrCode registerInterfaceAnswer = 0;
    GSErrCode initializeAnswer = 0;
    GSErrCode freeDataAnswer = 0;
    // Borrowed from the caller of CheckEnvironment, not a copy, so it may dangle once that caller
    // drops its record. Null has two meanings, told apart by checkEnvironmentCalls: with 0 there
    // was no call yet, with 1 or more the last call passed null.
    API_EnvirParams* lastEnvir = nullptr;
    // The resource module that the add-on's own module state saw when it was initialised.
    std::int64_t moduleAtOwnStart = 0;
    // Called from inside RegisterInterface when set.
    void (*duringRegisterInterface)() = nullptr;
};

// Bridge functions of the bundle; members of functions that the bundle's version lacks are null.
struct QXTestAddOn {
    // Version the bundle was built for, which tells a test which of the version-bound members are
    // set.
    int version;
    // Not a pointer to const, so a test can set answers and clear counters even though it receives
    // the table itself as const.
    QXTestAddOnState* state;

    // One probe of every generated forwarding function, and the memory their arguments point into.
    const QXProbe* probes;
    // Number of entries behind probes; the array carries no end mark that this header promises, so
    // loops should stop at this count.
    int probeCount;
    unsigned char* probeArena;

    // Image and resource module.
    std::int64_t (*GetOwnResModule)();
    GSErrCode (*GetOwnLocation)(VF::Location*);
    // Takes a plain function pointer, so a lambda fits only if it captures nothing; a hook that
    // has to record something needs static data.
    void (*SetDllTermHookProc)(void (*)());
    // Returns the specification by value, and OpenResModuleFromSpec takes a pointer to one. A test
    // can therefore inspect or alter the specification between the two steps, which OpenResModule
    // does not allow.
    DllMainImp_ResModuleSpec (*GetResModuleSpec)(const DllMainImp_InitContext*);
    std::int64_t (*OpenResModule)(const DllMainImp_InitContext*);
    std::int64_t (*OpenResModuleFromSpec)(const DllMainImp_ResModuleSpec*);
    const void* addressInsideImage;

    // Registration, installation and services.
    GSErrCode (*MenuItem_RegisterMenu)(std::int16_t, std::int16_t, APIMenuCodeID, std::uint32_t);
    GSErrCode (*MenuItem_InstallMenuHandler)(std::int16_t, APIMenuCommandProc*);
    GSErrCode (*RegisterFileType)(std::int32_t, std::uint32_t, std::uint32_t, const char*, std::int16_t,
                                  std::int16_t, std::int16_t, std::int16_t);
    GSErrCode (*RegisterESYM)(std::uint32_t, API_LibTypeID, std::int16_t);
    GSErrCode (*RegisterAttributeImportFormat)(const API_AttributeImportFormat&); // version 27
    // Variadic, so arguments after the bool undergo the default promotions: a float arrives as a
    // double and a short as an int. The member has to keep the ellipsis, since calling a variadic
    // function through another type is undefined.
    void (*WriteReport)(const KV::UniString&, bool, ...);
    // A lambda passed here becomes a temporary std::function that lives until the end of the
    // calling expression. Whatever it captures by reference must live at least as long as the
    // command can run.
    GSErrCode (*CallUndoableCommand)(const KV::UniString&, const std::function<GSErrCode()>&);
    void (*KeepInMemory)(bool);
    API_Guid (*GetToken)();
    void* (*GetProductRegistry)();
    std::int32_t (*PStatus)(std::int32_t, std::int32_t, std::int32_t, const char*, bool, bool);

    // Selector operations.
    GSErrCode (*View_ZoomToSelected)();
    GSErrCode (*View_GoToView)(const char*);
    // Two members for one bridge name, because the parameter lists differ between the versions. At
    // most one of them is set in a given bundle, and calling the null one is undefined behaviour.
    GSErrCode (*ProjectOperation_Close27)(std::int32_t); // version 27
    GSErrCode (*ProjectOperation_Close29)();             // version 29
    GSErrCode (*ProjectOperation_Save0)();
    GSErrCode (*ProjectOperation_Save3)(const API_FileSavePars*, const API_SavePars_Ifc*,
                                        API_IFCRelationshipData*);
    GSErrCode (*Drawing_ChangeDrawingScale)(std::int32_t, bool);
    GSErrCode (*Window_GetOwnWindows)(API_WindowTypeID, KV::Array<API_Guid>*);
    GSErrCode (*Renovation_GetRenovationStatusName)(API_RenovationStatusType, KV::UniString*);
    GSErrCode (*ProcessWindow_SetNextProcessPhase)(const KV::UniString*, std::uint32_t, bool);
    GSErrCode (*ProjectSettings_GetSpecFolder)(API_SpecFolderID*, VF::Location*);
    GSErrCode (*Property_CheckPropertyExpressionString)(KV::UniString*);
    GSErrCode (*Navigator_GetNavigatorSet)(API_NavigatorSet*, std::int32_t*);
    GSErrCode (*Navigator_GetNavigatorChildrenItems)(API_NavigatorItem*, KV::Array<API_NavigatorItem>*);
    GSErrCode (*Command_GetHttpConnectionPort)(std::uint16_t*); // selector in 27, direct in 29
    // Returns nothing, so a test sees the effect only in the record; filling the record with known
    // values beforehand shows whether it was written.
    void (*GetReleaseNumber)(API_ServerApplicationInfo*);
    // The array comes back by value and there is no error code, so an empty array is all that the
    // result itself can show for a failure.
    KV::Array<API_DatabaseUnId> (*GetDatabasesForType)(const API_WindowTypeID&);
    KV::Array<API_DatabaseUnId> (*GetDatabasesForTypes)(const KV::Array<API_WindowTypeID>&);

    // Direct operations.
    GSErrCode (*Element_GetHeader)(API_Elem_Head*, std::uint32_t);
    GSErrCode (*Element_GetElemList)(const API_ElemType&, KV::Array<API_Guid>*, std::uint32_t,
                                     const API_Guid&);
    GSErrCode (*Element_GetPropertyDefinitions)(const API_Guid&, API_PropertyDefinitionFilter,
                                                KV::Array<API_PropertyDefinition>&);
    GSErrCode (*Element_GetPropertyValue)(const API_Guid&, const API_Guid&, API_Property&);
    GSErrCode (*Element_SetProperty)(const API_Guid&, const API_Property&);
    // A bare bool leaves no room for an error code: a failed call and an element that does not
    // pass the filter cannot be told apart by the return value.
    bool (*Element_Filter)(const API_Guid&, std::uint32_t, API_ElemVariationID, const API_Guid&);
    GSErrCode (*Selection_Select)(const KV::Array<API_Neig>&, bool);
    GSErrCode (*Property_GetPropertyGroups)(KV::Array<API_PropertyGroup>&);
    GSErrCode (*Property_GetPropertyDefinitions)(const API_Guid&, KV::Array<API_PropertyDefinition>&);
    GSErrCode (*Property_GetPropertyGroup)(API_PropertyGroup&);
    GSErrCode (*Property_ChangePropertyDefinition)(const API_PropertyDefinition&);
    GSErrCode (*Property_DeletePropertyGroup)(const API_Guid&);
    GSErrCode (*Property_Import)(const KV::UniString&, API_PropertyDefinitionNameConflictResolutionPolicy);
    GSErrCode (*Property_GetPropertyValueString)(const API_Property&, KV::UniString*);
    GSErrCode (*Classification_Import)(const KV::UniString&,
                                       API_ClassificationSystemNameConflictResolutionPolicy,
                                       API_ClassificationItemNameConflictResolutionPolicy);
    GSErrCode (*IFC_IFCGuidToAPIGuid)(const KV::UniString&, API_Guid&); // version 27
    std::int32_t (*Font_GetFontNum)();
    bool (*Crewlink_HasConnection)();
    API_AttributeIndex (*Attribute_GetFirstValidAttribute)(API_AttrTypeID);
    // A write reaches the one variable that the whole image uses, so a test that changes it has to
    // put the old value back before other checks run.
    API_AttributeIndex* invalidAttributeIndex; // the bridge's copy of the constant, which add-ons can write
    void (*UserInput_ClearElementHighlight)();
    GSErrCode (*Navigator_ModelViewOptions_GetNum)(std::int32_t&);
    void (*FreeQVLModelViewOptionsPtr)(API_QVLModelViewOptions**);
    GSErrCode (*HierarchicalEditing_IsInEditMode)(bool&); // version 29

    // Reads that clear their output records, changes that check their arguments.
    GSErrCode (*Element_GetMemo)(const API_Guid&, API_ElementMemo*, std::uint64_t);
    GSErrCode (*Element_GetDefaultsExt)(API_Element*, API_ElementMemo*, std::uint32_t, API_SubElement*);
    GSErrCode (*Element_GetMemo_ExternalHierarchical)(const API_Guid&, std::uint32_t, API_SubElement*,
                                                      std::uint64_t); // version 27
    // The changeable element comes first and the const one last. If both variables in a test are
    // non-const, swapping them still compiles.
    GSErrCode (*Element_ChangeDefaults)(API_Element*, API_ElementMemo*, const API_Element*);
    GSErrCode (*Element_ChangeDefaultsExt)(API_Element*, API_ElementMemo*, const API_Element*, std::uint32_t,
                                           API_SubElement*);
    // The second and fourth arguments have the same type, so the compiler does not notice when
    // they are exchanged.
    GSErrCode (*Element_ChangeParameters)(const KV::Array<API_Guid>&, const API_Element*,
                                          const API_ElementMemo*, const API_Element*);
    GSErrCode (*Attribute_GetDef)(API_AttrTypeID, API_AttributeIndex, API_AttributeDef*);
    GSErrCode (*Attribute_GetDefExt)(API_AttrTypeID, API_AttributeIndex, API_AttributeDefExt*);
    GSErrCode (*Element_GetDefaults)(API_Element*, API_ElementMemo*);

    // Services and registrations with records or argument orders of their own.
    GSErrCode (*SetUnloadable)(bool);
    GSErrCode (*RegisterBuiltInLibrary)();
    GSErrCode (*RegisterModelessWindow)(std::int32_t, APIPaletteControlCallBackProc*, std::uint32_t,
                                        const API_Guid&);
    // One member serves both versions because the two bridge functions share this signature though
    // their names differ, so it is set in either build.
    GSErrCode (*PreferencesOldVersion)(std::int32_t, std::int32_t, const void*, std::uint16_t,
                                       API_FTypeID); // OldVersion (27) or SetOldVersion (29)
    GSErrCode (*Preferences_Platform)(std::int32_t*, std::int32_t*, void*, std::uint16_t*);
    GSErrCode (*ModulData_Store)(const API_ModulData*, const KV::UniString&);
    GSErrCode (*ModulData_Delete)(const KV::UniString&);
    // ModulData_Get has the same type, so assigning one in place of the other in MakeApi would
    // compile. The same holds for CallCommand and CallUndoableCommand, and for Resource_GetLocStr
    // and Resource_GetFixStr; there only the matching names keep the table right.
    GSErrCode (*ModulData_GetInfo)(API_ModulData*, const KV::UniString&);
    GSErrCode (*ModulData_Get)(API_ModulData*, const KV::UniString&);
    GSErrCode (*CallCommand)(const KV::UniString&, const std::function<GSErrCode()>&);
    GSErrCode (*UserData_DeleteUserData)(API_Elem_Head*);
    API_Guid (*Crewlink_FindLockableObjectSet)(const KV::UniString&);

    // Registrations with records, installations with records or owned objects.
    GSErrCode (*RegisterSubtype)(std::uint32_t, std::int16_t, bool, std::int16_t, std::int16_t, std::int16_t,
                                 std::int16_t, std::int32_t, std::int16_t);
    GSErrCode (*RegisterSubtypeX)(std::int32_t, std::int16_t, bool, std::int16_t, std::int16_t, std::int16_t,
                                  std::int16_t, std::int32_t, std::int16_t, std::int64_t, std::int32_t,
                                  std::int64_t, const API_Guid*);
    // Close to RegisterSubtypeX, also with 13 arguments, but the second is 32 bits wide here and
    // the twelfth is a bool instead of a 64-bit number. Arguments copied from a call of the other
    // still compile: a twelfth argument of 40 silently becomes true.
    GSErrCode (*RegisterBuiltInSubtype)(std::int32_t, std::int32_t, bool, std::int16_t, std::int16_t,
                                        std::int16_t, std::int16_t, std::int32_t, std::int16_t, std::int64_t,
                                        std::int32_t, bool, const API_Guid*);
    GSErrCode (*RegisterTool)(std::int32_t); // version 27
    GSErrCode (*RegisterPropertyObjectHandler)(std::int16_t);
    GSErrCode (*RegisterSettingsPanel)(std::int32_t, const API_ElemType&, std::int16_t, std::int16_t,
                                       std::int16_t, std::int16_t, bool);
    GSErrCode (*RegisterAttributePanel)(std::int32_t, API_AttrTypeID, std::int16_t, std::int16_t,
                                        std::int16_t, std::int16_t);
    GSErrCode (*RegisterInfoBoxPanel)(std::int32_t, const API_ElemType&, std::int16_t, std::int16_t, bool);
    GSErrCode (*RegisterSettingsObserver)(const API_ElemType&);
    // The last two arguments are plain 64-bit integers, so the compiler cannot check what a test
    // passes for them.
    GSErrCode (*InstallSubtypeHandlers)(std::int32_t, std::int64_t, std::int64_t);
    // The owner is passed by value, so the object goes along with the call. A test that wants to
    // follow what happens to it needs a counter or flag outside the object.
    GSErrCode (*InstallAddOnCommandHandler)(KV::Owner<API_AddOnCommand>);
    GSErrCode (*RegisterEventHandler)(KV::Owner<API_IEventHandler>, API_Guid&);

    // Reads that clear their output pointers, operations that send their arguments in another form.
    GSErrCode (*Attribute_Delete)(const API_Attr_Head&);
    // Takes the address of the caller's handle, one level of indirection more than
    // LibraryPart_GetSect_ParamDef, so the call can set the handle itself. Starting from a
    // non-null value lets a test see that it was cleared.
    GSErrCode (*LibraryPart_GetParams)(std::int32_t, double*, double*, std::int32_t*, API_AddParType***);
    GSErrCode (*LibraryPart_GetSection)(std::int32_t, API_LibPartSection*, char***, KV::UniString*,
                                        KV::UniString*);
    GSErrCode (*LibraryPart_GetSect_ParamDef)(const API_LibPart*, API_AddParType**, double*, double*, char**,
                                              char***, KV::UniString*);
    GSErrCode (*ModelAccess_DecomposePgon)(std::int32_t, std::int32_t***);
    // Reports through a signed 32-bit reference, the element type of the array that
    // Body_AddPolygon takes, whereas that function reports through an unsigned one.
    GSErrCode (*Body_AddEdge)(void*, std::uint32_t, std::uint32_t, std::int32_t&);
    GSErrCode (*Body_AddPolygon)(void*, const KV::Array<std::int32_t>&, std::int32_t,
                                 const APIOptional<API_AttributeIndex>&, std::uint32_t&);
    // Fills a vector, where the version 27 member takes a 32-bit number and a plain pointer. The
    // types cannot be converted into each other, hence the separate member.
    GSErrCode (*Element_GetMemo_ExternalHierarchical29)(const API_Guid&, std::vector<API_SubElement>&,
                                                        std::uint64_t); // version 29

    // Disposers without the host, resource strings.
    void (*DisposeWallRelationHdls)(API_WallRelation*);
    void (*DisposeBeamSegmentRelationHdls)(API_BeamSegmentRelation*);
    void (*DisposeBeamRelationHdls)(API_BeamRelation*);
    bool (*Resource_GetLocStr)(char*, std::int16_t, std::int16_t, std::int64_t);
    // Works in 16-bit units, not in char as its two neighbours do, so a buffer of 256 units takes
    // 512 bytes.
    bool (*Resource_GetLocUStr)(std::uint16_t*, std::int16_t, std::int16_t, std::int64_t);
    bool (*Resource_GetFixStr)(char*, std::int16_t, std::int16_t, std::int64_t);

    // Handle disposers (no client handle).
    GSErrCode (*DisposeAttrDefsHdls)(API_AttributeDef*);
    GSErrCode (*DisposeAttrDefsHdlsExt)(API_AttributeDefExt*);
    GSErrCode (*DisposeElemMemoHdls)(API_ElementMemo*);
    // Receives the address of the handle, so the caller's variable can be reset by the call; the
    // disposers above it receive a record that contains the handles.
    GSErrCode (*DisposeParagraphsHdl)(API_ParagraphType***);
    GSErrCode (*DisposeRoomRelationHdls)(API_RoomRelation*);
    GSErrCode (*FreeCWContourPtr)(API_CWContourData**);
};

extern "C" {
using QXTestAddOnGetProc = const QXTestAddOn*();
}
