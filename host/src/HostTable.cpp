// The table of host operations that a bundle receives: which operation serves each slot, and which
// serves each code of a selector entry. Slot numbers and codes come from the table the bridge is
// generated from.
#include "ops/Ops.hpp"

#include "QXAPISlots.hpp"

#include <vector>

namespace pelmora {

namespace {

using namespace ops;

GSErrCode EnvironmentEntry(void* client, uint32_t code, int64_t p1, int64_t p2, int64_t p3) {
    if (code == QXAPISlots::v27::ProjectSettings_GetSpecFolder.code)
        return GetSpecFolder(reinterpret_cast<const API_SpecFolderID*>(p1),
                             reinterpret_cast<VF::Location*>(p2));
    return APIErrMissingFunction;
}

GSErrCode UtilityEntry(void* client, uint32_t code, int64_t p1, int64_t, int64_t, int64_t) {
    if (code == QXAPISlots::v27::Property_CheckPropertyExpressionString.code)
        return CheckExpression(reinterpret_cast<const KV::UniString*>(p1));
    return APIErrMissingFunction;
}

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

GSErrCode NavigatorEntry(void* client, uint32_t code, int64_t p1, int64_t p2, int64_t, int64_t) {
    if (code == QXAPISlots::v27::Navigator_GetNavigatorSet.code)
        return GetNavigatorSet(reinterpret_cast<API_NavigatorSet*>(p1), reinterpret_cast<int*>(p2));
    if (code == QXAPISlots::v27::Navigator_GetNavigatorChildrenItems.code)
        return GetNavigatorChildren(reinterpret_cast<API_NavigatorItem*>(p1),
                                    reinterpret_cast<KV::Array<API_NavigatorItem>*>(p2));
    return APIErrMissingFunction;
}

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
        PELMORA_FILL_TABLE(QXAPISlots::v27);
        table[QXAPISlots::v27::IFC_IFCGuidToAPIGuid] = Fn(&IFCGuidToAPIGuid);
    } else if (version == 29) {
        PELMORA_FILL_TABLE(QXAPISlots::v29);
    } else {
        table.clear();
        return false;
    }
    // Empty slots beyond the end, so that a bundle that copies more than its version's table reads zeros.
    table.resize(table.size() + 64, nullptr);
    return true;
}

} // namespace pelmora
