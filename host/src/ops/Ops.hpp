// The host operations that the add-ons call, one source file per area of the interface. HostTable.cpp
// puts them into the table the bundles receive; every other slot stays empty, so that the bridge's
// missing-function answers are what an add-on gets there.
#pragma once

#include "HostApp.hpp"
#include "Text.hpp"

#include "QXAPI.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <functional>

namespace pelmora::ops {

inline Host& H() {
    return *Host::Current();
}

inline API_Guid ToApi(const HostGuid& g) {
    API_Guid a;
    std::memcpy(&a, g.bytes.data(), 16);
    return a;
}

inline HostGuid FromApi(const API_Guid& a) {
    HostGuid g;
    std::memcpy(g.bytes.data(), &a, 16);
    return g;
}

// Changes of the project are made inside an undoable command only; false (with a note) outside one.
bool NeedsCommand(const char* operation);

// A failure that a test setting of the project asks of this operation for an item known by any of the
// given names (name, GUID text, ...): its error code, with a note in the transcript; NoError when none.
GSErrCode InjectedError(const char* operation, std::initializer_list<std::string> targets);

// Menus and the session report (Reports.cpp).
GSErrCode RegisterMenu(const API_MenuRegistration* rec);
GSErrCode InstallMenuHandler(void* client, int32_t menuStringId, APIMenuCommandProc* handler);
void KeepInMemory(void* client, bool keep);
GSErrCode WriteReport(void* client, const KV::UniString& format, int64_t showAlert, va_list* args);

// Undo (Undo.cpp).
GSErrCode CallUndoableCommand(void* client, const KV::UniString& name,
                              const std::function<GSErrCode()>& command);

// Project files and folders (ProjectFiles.cpp).
GSErrCode GetSpecFolder(const API_SpecFolderID* id, VF::Location* out);
GSErrCode Save(const API_FileSavePars* save, const API_SavePars_Ifc* ifc, API_IFCRelationshipData* rel);

// Navigator and views (Navigator.cpp).
GSErrCode GetNavigatorSet(API_NavigatorSet* set, int* index);
GSErrCode GetNavigatorChildren(API_NavigatorItem* parent, KV::Array<API_NavigatorItem>* children);
GSErrCode GoToView(const char* idText);
GSErrCode ZoomToSelected();

// Elements and selection (Elements.cpp).
int TypeId(const std::string& name);
GSErrCode GetHeader(void* client, API_Elem_Head* head, uint32_t mask);
GSErrCode GetElemList(void* client, const API_ElemType& type, KV::Array<API_Guid>* out, uint32_t filterFlags,
                      const API_Guid& parent);
GSErrCode Select(void* client, const KV::Array<API_Neig>& neigs, bool add);
GSErrCode DeselectAll(void* client);

// Properties (Properties.cpp).
GSErrCode CheckExpression(const KV::UniString* expr);
GSErrCode ElementGetPropertyDefinitions(void* client, const API_Guid& element,
                                        API_PropertyDefinitionFilter filter,
                                        KV::Array<API_PropertyDefinition>& out);
GSErrCode ElementGetPropertyValue(void* client, const API_Guid& element, const API_Guid& definition,
                                  API_Property& out);
GSErrCode ElementSetProperty(void* client, const API_Guid& element, const API_Property& property);
GSErrCode GetPropertyGroups(void* client, KV::Array<API_PropertyGroup>& out);
GSErrCode GetPropertyDefinitions(void* client, const API_Guid& group, KV::Array<API_PropertyDefinition>& out);
GSErrCode GetPropertyGroup(void* client, API_PropertyGroup& group);
GSErrCode ChangePropertyDefinition(void* client, const API_PropertyDefinition& in);
GSErrCode DeletePropertyGroup(void* client, const API_Guid& group);
GSErrCode PropertyImport(void* client, const KV::UniString& xml,
                         API_PropertyDefinitionNameConflictResolutionPolicy);
GSErrCode GetPropertyValueString(void* client, const API_Property& property, KV::UniString* out);

// Classifications (Classifications.cpp).
GSErrCode ClassificationImport(void* client, const KV::UniString& xml,
                               API_ClassificationSystemNameConflictResolutionPolicy,
                               API_ClassificationItemNameConflictResolutionPolicy);

// Markups (Markups.cpp).
GSErrCode MarkupCreate(void* client, API_MarkUpType& markup);
GSErrCode MarkupAttachElements(void* client, const API_Guid& markup, const KV::Array<API_Guid>& elements,
                               API_MarkUpComponentTypeID kind, KV::HashTable<API_Guid, API_Guid>* map);
GSErrCode MarkupAddComment(void* client, const API_Guid& markup, API_MarkUpCommentType& comment);

// IFC (Ifc.cpp).
GSErrCode IFCGuidToAPIGuid(const KV::UniString& ifcGuid, API_Guid& out);
GSErrCode GetIFCRelationshipData(void* client, const API_IFCTranslatorIdentifier& translator,
                                 API_IFCRelationshipData& out);
GSErrCode GetIFCExportTranslatorsList(void* client, KV::Array<API_IFCTranslatorIdentifier>& out);

} // namespace pelmora::ops
