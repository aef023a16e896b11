// A minimal add-on on the bridge. Its four add-on functions count their calls and answer what the test
// asks; its one extra export hands the test the bridge functions it was linked with.

#include "TestAddOnApi.hpp"

// Keeps one table of addresses of the bridge functions linked into this image, next to the
// counters and preset answers of the four add-on functions. A test gets the table from
// QXTestAddOnGet, sets answers through its state pointer, has the add-on functions called and
// reads the counters through the same pointer. State, arena and table are static objects, so what
// one check leaves in the first two is still there for the next while the image stays loaded.
// Start-up order matters: the state is ready first, then the resource module is noted, then
// MakeApi builds the table.
extern const QXProbe kQXProbes[];
// The array above has no known bound here, so sizeof cannot give its length and the count has to
// travel with it. MakeApi reads this value during static initialisation, so its definition needs a
// constant initialiser; one computed at start-up in another source file might still read as 0.
extern const int kQXProbeCount;

namespace {

// Its member initialisers are all constants, so it is complete before any constructor in the image
// runs. That lets gOwnModuleState write into it at start-up without the value being overwritten
// later.
QXTestAddOnState gState;
// Shared by all the probes and not cleared here between uses, so bytes written through one probe's
// arguments stay until something overwrites them. It starts zeroed, as static storage does.
alignas(64) unsigned char gProbeArena[kQXProbeArenaSize];

// The add-on's own module state is initialised before the bridge's image start-up.
struct OwnModuleState {
    // Stores a snapshot, not a live value: a later call of GetOwnResModule through the table can
    // be compared with what the bridge answered this early. Moving the call into MakeApi or a
    // function called later would lose the early moment it records.
    OwnModuleState() { gState.moduleAtOwnStart = QXAPI_GetOwnResModule(); }
} gOwnModuleState;

// Selects one overload: with F given explicitly as a function type, the parameter has an exact
// pointer type, and the compiler takes the overload that matches it. Without the explicit F, the
// address of an overloaded name could not be deduced.
template <class F> F* Pick(F* f) {
    return f;
}

QXTestAddOn MakeApi() {
    // The empty braces set every member to null or zero first. The version branches at the end
    // rely on this: a member that they do not assign stays null, and a test can check for that.
    QXTestAddOn api{};
    api.version = QXAPI_VERSION;
    api.state = &gState;
    api.probes = kQXProbes;
    api.probeCount = kQXProbeCount;
    api.probeArena = gProbeArena;

    // Each assignment compiles only if the bridge function has exactly the signature declared in
    // the table, and taking the address makes the link need its definition. Building the bundle is
    // therefore already a check of the bridge's declarations.
    api.GetOwnResModule = &QXAPI_GetOwnResModule;
    api.GetOwnLocation = &QXAPI_GetOwnLocation;
    api.SetDllTermHookProc = &QXAPI_SetDllTermHookProc;
    api.GetResModuleSpec = &DllMainImp_GetResModuleSpec;
    api.OpenResModule = &DllMainImp_OpenResModule;
    api.OpenResModuleFromSpec = &DllMainImp_OpenResModuleFromSpec;
    // MakeApi has internal linkage, so its address is sure to lie in this image and cannot resolve
    // to a symbol of the same name in another one. It serves as an address to look up, not as a
    // function to call.
    api.addressInsideImage = reinterpret_cast<const void*>(&MakeApi);

    api.MenuItem_RegisterMenu = &QXAPI_MenuItem_RegisterMenu;
    api.MenuItem_InstallMenuHandler = &QXAPI_MenuItem_InstallMenuHandler;
    api.RegisterFileType = &QXAPI_AddOnIntegration_RegisterFileType;
    api.RegisterESYM = &QXAPI_LibraryPart_RegisterESYM;
    api.WriteReport = &QXAPI_WriteReport;
    api.CallUndoableCommand = &QXAPI_CallUndoableCommand;
    api.KeepInMemory = &QXAPI_KeepInMemory;
    api.GetToken = &QXAPI_GetToken;
    api.GetProductRegistry = &QXAPI_GetProductRegistry;
    api.PStatus = &QXAPI_PStatus;

    api.View_ZoomToSelected = &QXAPI_View_ZoomToSelected;
    api.View_GoToView = &QXAPI_View_GoToView;
    // Save has two overloads, one without arguments and one with three, so each gets a member of
    // its own and the wanted signature is spelled out in Pick.
    api.ProjectOperation_Save0 = Pick<GSErrCode()>(&QXAPI_ProjectOperation_Save);
    api.ProjectOperation_Save3 =
        Pick<GSErrCode(const API_FileSavePars*, const API_SavePars_Ifc*, API_IFCRelationshipData*)>(
            &QXAPI_ProjectOperation_Save);
    api.Drawing_ChangeDrawingScale = &QXAPI_Drawing_ChangeDrawingScale;
    api.Window_GetOwnWindows = &QXAPI_Window_GetOwnWindows;
    api.Renovation_GetRenovationStatusName = &QXAPI_Renovation_GetRenovationStatusName;
    api.ProcessWindow_SetNextProcessPhase = &QXAPI_ProcessWindow_SetNextProcessPhase;
    api.ProjectSettings_GetSpecFolder = &QXAPI_ProjectSettings_GetSpecFolder;
    api.Property_CheckPropertyExpressionString = &QXAPI_Property_CheckPropertyExpressionString;
    api.Navigator_GetNavigatorSet = &QXAPI_Navigator_GetNavigatorSet;
    api.Navigator_GetNavigatorChildrenItems = &QXAPI_Navigator_GetNavigatorChildrenItems;
    api.Command_GetHttpConnectionPort = &QXAPI_Command_GetHttpConnectionPort;
    api.GetReleaseNumber = &QXAPI_GetReleaseNumber;
    api.GetDatabasesForType = &QXAPI_Database_GetDatabasesForType;
    api.GetDatabasesForTypes = &QXAPI_Database_GetDatabasesForTypes;

    api.Element_GetHeader = &QXAPI_Element_GetHeader;
    api.Element_GetElemList = &QXAPI_Element_GetElemList;
    api.Element_GetPropertyDefinitions = &QXAPI_Element_GetPropertyDefinitions;
    api.Element_GetPropertyValue = &QXAPI_Element_GetPropertyValue;
    api.Element_SetProperty = &QXAPI_Element_SetProperty;
    api.Element_Filter = &QXAPI_Element_Filter;
    api.Selection_Select = &QXAPI_Selection_Select;
    api.Property_GetPropertyGroups = &QXAPI_Property_GetPropertyGroups;
    api.Property_GetPropertyDefinitions = &QXAPI_Property_GetPropertyDefinitions;
    api.Property_GetPropertyGroup = &QXAPI_Property_GetPropertyGroup;
    api.Property_ChangePropertyDefinition = &QXAPI_Property_ChangePropertyDefinition;
    api.Property_DeletePropertyGroup = &QXAPI_Property_DeletePropertyGroup;
    api.Property_Import = &QXAPI_Property_Import;
    api.Property_GetPropertyValueString = &QXAPI_Property_GetPropertyValueString;
    api.Classification_Import = &QXAPI_Classification_Import;
    api.Font_GetFontNum = &QXAPI_Font_GetFontNum;
    api.Crewlink_HasConnection = &QXAPI_Crewlink_HasConnection;
    api.Attribute_GetFirstValidAttribute = &QXAPI_Attribute_GetFirstValidAttribute;
    // Takes the address of a variable, not its value, so a test reads what the bridge holds at
    // that moment, even if it was changed after this table was built.
    api.invalidAttributeIndex = &APIInvalidAttributeIndex;
    api.UserInput_ClearElementHighlight = &QXAPI_UserInput_ClearElementHighlight;
    api.Navigator_ModelViewOptions_GetNum = &QXAPI_Navigator_ModelViewOptions_GetNum;
    api.FreeQVLModelViewOptionsPtr = &QXAPI_FreeQVLModelViewOptionsPtr;

    api.Element_GetMemo = &QXAPI_Element_GetMemo;
    api.Element_GetDefaultsExt = &QXAPI_Element_GetDefaultsExt;
    api.Element_ChangeDefaults = &QXAPI_Element_ChangeDefaults;
    api.Element_ChangeDefaultsExt = &QXAPI_Element_ChangeDefaultsExt;
    api.Element_ChangeParameters = &QXAPI_Element_ChangeParameters;
    api.Attribute_GetDef = &QXAPI_Attribute_GetDef;
    api.Attribute_GetDefExt = &QXAPI_Attribute_GetDefExt;
    api.Element_GetDefaults = &QXAPI_Element_GetDefaults;
    api.SetUnloadable = &QXAPI_SetUnloadable;
    api.RegisterBuiltInLibrary = &QXAPI_AddOnIntegration_RegisterBuiltInLibrary;
    api.RegisterModelessWindow = &QXAPI_RegisterModelessWindow;
    api.Preferences_Platform = &QXAPI_Preferences_Platform;
    api.ModulData_Store = &QXAPI_ModulData_Store;
    api.ModulData_GetInfo = &QXAPI_ModulData_GetInfo;
    api.ModulData_Get = &QXAPI_ModulData_Get;
    api.CallCommand = &QXAPI_CallCommand;
    api.ModulData_Delete = &QXAPI_ModulData_Delete;
    api.UserData_DeleteUserData = &QXAPI_UserData_DeleteUserData;
    api.Crewlink_FindLockableObjectSet = &QXAPI_Crewlink_FindLockableObjectSet;
    api.DisposeAttrDefsHdls = &QXAPI_DisposeAttrDefsHdls;
    api.DisposeAttrDefsHdlsExt = &QXAPI_DisposeAttrDefsHdlsExt;
    api.DisposeElemMemoHdls = &QXAPI_DisposeElemMemoHdls;
    api.DisposeParagraphsHdl = &QXAPI_DisposeParagraphsHdl;
    api.DisposeRoomRelationHdls = &QXAPI_DisposeRoomRelationHdls;
    api.FreeCWContourPtr = &QXAPI_FreeCWContourPtr;

    api.RegisterSubtype = &QXAPI_LibraryPart_RegisterSubtype;
    api.RegisterSubtypeX = &QXAPI_LibraryPart_RegisterSubtypeX;
    api.RegisterBuiltInSubtype = &QXAPI_Register_BuiltInSubtype;
    api.RegisterPropertyObjectHandler = &QXAPI_Property_RegisterPropertyObjectHandler;
    api.RegisterSettingsPanel = &QXAPI_AddOnIntegration_RegisterSettingsPanel;
    api.RegisterAttributePanel = &QXAPI_AddOnIntegration_RegisterAttributePanel;
    api.RegisterInfoBoxPanel = &QXAPI_AddOnIntegration_RegisterInfoBoxPanel;
    api.RegisterSettingsObserver = &QXAPI_AddOnIntegration_RegisterSettingsObserver;
    api.InstallSubtypeHandlers = &QXAPI_Install_SubtypeHandlers;
    api.InstallAddOnCommandHandler = &QXAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler;
    api.RegisterEventHandler = &QXAPI_Notification_RegisterEventHandler;
    api.Attribute_Delete = &QXAPI_Attribute_Delete;
    api.LibraryPart_GetParams = &QXAPI_LibraryPart_GetParams;
    api.LibraryPart_GetSection = &QXAPI_LibraryPart_GetSection;
    api.LibraryPart_GetSect_ParamDef = &QXAPI_LibraryPart_GetSect_ParamDef;
    api.ModelAccess_DecomposePgon = &QXAPI_ModelAccess_DecomposePgon;
    api.Body_AddEdge = &QXAPI_Body_AddEdge;
    api.Body_AddPolygon = &QXAPI_Body_AddPolygon;
    api.DisposeWallRelationHdls = &QXAPI_DisposeWallRelationHdls;
    api.DisposeBeamSegmentRelationHdls = &QXAPI_DisposeBeamSegmentRelationHdls;
    api.DisposeBeamRelationHdls = &QXAPI_DisposeBeamRelationHdls;
    api.Resource_GetLocStr = &QXAPI_Resource_GetLocStr;
    api.Resource_GetLocUStr = &QXAPI_Resource_GetLocUStr;
    api.Resource_GetFixStr = &QXAPI_Resource_GetFixStr;

#if QXAPI_VERSION == 27
    // Taken for version 27 alone. ProjectOperation_Close29, HierarchicalEditing_IsInEditMode and
    // Element_GetMemo_ExternalHierarchical29 then stay null.
    api.RegisterTool = &QXAPI_Register_Tool;
    api.PreferencesOldVersion = &QXAPI_Preferences_OldVersion;
    api.Element_GetMemo_ExternalHierarchical = &QXAPI_Element_GetMemo_ExternalHierarchical;
    api.RegisterAttributeImportFormat = &QXAPI_AddOnIntegration_RegisterAttributeImportFormat;
    api.ProjectOperation_Close27 = &QXAPI_ProjectOperation_Close;
    api.IFC_IFCGuidToAPIGuid = &QXAPI_IFC_IFCGuidToAPIGuid;
#else
    // Any version other than 27 comes here, so adding a further one means checking these
    // signatures again. RegisterTool, RegisterAttributeImportFormat, IFC_IFCGuidToAPIGuid,
    // ProjectOperation_Close27 and the version 27 form of Element_GetMemo_ExternalHierarchical
    // stay null.
    api.PreferencesOldVersion = &QXAPI_Preferences_SetOldVersion;
    api.ProjectOperation_Close29 = &QXAPI_ProjectOperation_Close;
    api.HierarchicalEditing_IsInEditMode = &QXAPI_HierarchicalEditing_IsInEditMode;
    api.Element_GetMemo_ExternalHierarchical29 = &QXAPI_Element_GetMemo_ExternalHierarchical;
#endif
    return api;
}

// Must stay below gOwnModuleState and gProbeArena, as objects in one source file are initialised
// in order of declaration. The const covers the table only; gState remains writable through the
// state pointer.
const QXTestAddOn gApi = MakeApi();

} // namespace

std::int32_t CheckEnvironment(API_EnvirParams* envir) {
    ++gState.checkEnvironmentCalls;
    // Stored before the null check, so a call with null is recorded as well and replaces the
    // pointer of an earlier call.
    gState.lastEnvir = envir;
    if (envir != nullptr) {
        envir->addOnName = "Test add-on";
        envir->addOnDescription = "Drives the bridge for its tests.";
        envir->envSetting = 1;
    }
    // The answer does not depend on whether the record was filled: a null record still gets the
    // preset value.
    return gState.checkEnvironmentAnswer;
}

GSErrCode RegisterInterface() {
    // Counted before the callback runs, so on the first call the callback already sees 1.
    ++gState.registerInterfaceCalls;
    if (gState.duringRegisterInterface != nullptr) {
        gState.duringRegisterInterface();
    }
    // Read after the callback, which can thus decide the result of the very call it runs in: if it
    // sets the answer to 5, this call returns 5. The callback stays set and runs again on the next
    // call unless a test clears it.
    return gState.registerInterfaceAnswer;
}

GSErrCode Initialize() {
    ++gState.initializeCalls;
    return gState.initializeAnswer;
}

GSErrCode FreeData() {
    // The counter lives in this image, so a test has to read it before the bundle is unmapped.
    ++gState.freeDataCalls;
    return gState.freeDataAnswer;
}

// C linkage keeps the exported name unmangled, so it can be looked up by its plain text, and
// default visibility exports it even when the rest is built hidden. The returned table belongs to
// the image: the caller must not free it or use it after unloading.
extern "C" __attribute__((visibility("default"))) const QXTestAddOn* QXTestAddOnGet() {
    return &gApi;
}
