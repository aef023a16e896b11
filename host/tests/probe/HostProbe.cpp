// HostProbe: a small add-on that exercises the host through the bridge: menus, report lines, an undoable
// command, a modal dialog and a palette from its own resources, element queries and selection, and an
// exception that escapes into the host.
#include "Portway.hpp"
#include "QXAPI.hpp"
#include "WN.hpp"
#include "YR.hpp"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// Both ids are registered in RegisterInterface and get the same handler in Initialize. MenuHandler
// tests for kExtras and takes any other id as kMenu, so a third menu would need its own test
// there.
constexpr short kMenu = 32700;
constexpr short kExtras = 32710;

KV::UniString Text(const char* s) {
    return KV::UniString(s);
}

// The dialog observes its own panel and buttons, so all events end in this object. The numbers 2
// to 5 given to the items must match the item order in dialog resource 32750. Text leaves the
// dialog through result, which MenuHandler reads after Invoke has returned.
class ProbeDialog : public WN::ModalDialog, public WN::PanelObserver, public WN::ButtonItemObserver {
public:
    // The base class is built first because each item takes *this as its panel. The name field is
    // not attached here but in PanelOpened.
    ProbeDialog()
        : WN::ModalDialog(QXAPI_GetOwnResModule(), 32750, QXAPI_GetOwnResModule()), name(*this, 2),
          kind(*this, 3), ok(*this, 4), cancel(*this, 5) {
        Attach(*this);
        ok.Attach(*this);
        cancel.Attach(*this);
    }
    ~ProbeDialog() override {
        Detach(*this);
        ok.Detach(*this);
        cancel.Detach(*this);
    }
    // OK starts disabled, and TextEditChanged enables it once a change leaves text in the name
    // field. The field is attached last, so its change events reach the dialog only after the
    // popup is filled and OK is switched off.
    void PanelOpened(const WN::PanelOpenEvent&) override {
        for (const char* k : {"Wall", "Slab", "Door"})
            kind.SetItemText(kind.AppendItem(), Text(k));
        ok.Disable();
        name.Attach(*this);
    }
    // The state is worked out anew on each change, so deleting the text again also switches OK off
    // again.
    void TextEditChanged(const WN::TextEditChangeEvent&) override { ok.SetStatus(!name.GetText().IsEmpty()); }
    // Both buttons report here and are told apart by address. The text is taken before the close
    // is requested, while the items can still be read: a name of W1 with Slab chosen gives "W1 /
    // Slab". On Cancel, result stays empty.
    void ButtonClicked(const WN::ButtonClickEvent& ev) override {
        if (ev.GetSource() == &ok) {
            result = name.GetText() + " / " + kind.GetSelectedText();
            PostCloseRequest(Accept);
        } else {
            PostCloseRequest(Cancel);
        }
    }
    KV::UniString result;

private:
    WN::TextEdit name;
    WN::PopUp kind;
    WN::Button ok, cancel;
};

// The palette keeps guids in step with the rows of the list: rows count from 1 and the array from
// 0, so row n shows guids[n - 1]. Code that adds, removes or sorts rows must do the same to guids,
// or the Select button picks the wrong elements.
class ProbePalette : public WN::Palette,
                     public WN::PanelObserver,
                     public WN::ButtonItemObserver,
                     public WN::ListBoxObserver {
public:
    ProbePalette()
        : WN::Palette(QXAPI_GetOwnResModule(), 32751, QXAPI_GetOwnResModule()), list(*this, 1),
          select(*this, 2), fail(*this, 3) {
        Attach(*this);
        select.Attach(*this);
        fail.Attach(*this);
        list.Attach(*this);
        // The count must cover the columns that Fill writes, 1 for the shortened GUID and 2 for
        // the whole one.
        list.SetTabFieldCount(2);
        list.SetHeaderItemText(1, "Name");
        list.SetHeaderItemText(2, "GUID");
    }
    ~ProbePalette() override {
        Detach(*this);
        select.Detach(*this);
        fail.Detach(*this);
        list.Detach(*this);
    }
    // Runs on each palette command, also for a palette that already exists. Rows and guids are
    // emptied together before the query, so a second call adds no duplicates and a failed query
    // leaves no row from an earlier fill.
    void Fill() {
        list.DeleteItem(0);
        guids.Clear();
        KV::Array<API_Guid> elements;
        if (QXAPI_Element_GetElemList(API_ElemType{}, &elements, 0, APINULLGuid) != NoError)
            return;
        for (const auto& g : elements) {
            short row = list.AppendItem();
            // The first eight characters are the first group of the GUID: one that begins
            // 20000000-0000 shows as 20000000.
            list.SetTabItemText(row, 1, APIGuid2GSGuid(g).ToUniString().GetSubstring(0, 8));
            list.SetTabItemText(row, 2, APIGuid2GSGuid(g).ToUniString());
            // Pushed in the same pass as the row, which keeps the row number one above the array
            // index.
            guids.Push(g);
        }
    }
    // The palette is hidden, not destroyed. The object stays in gPalette, and the next palette
    // command fills and shows it again.
    void PanelCloseRequested(const WN::PanelCloseRequestEvent&, bool* accepted) override {
        *accepted = true;
        Hide();
    }
    // The failing button throws before the selection is touched, and nothing here catches it, so
    // the exception travels out of the event callback. The other button replaces the selection:
    // everything is deselected first, so with no row marked the selection ends up empty.
    void ButtonClicked(const WN::ButtonClickEvent& ev) override {
        if (ev.GetSource() == &fail)
            throw std::runtime_error("the probe palette failed on purpose");
        QXAPI_Selection_DeselectAll();
        KV::Array<API_Neig> neigs;
        // Row 3 of the list stands for guids[2].
        for (short row : list.GetSelectedItems())
            neigs.Push(API_Neig(guids[row - 1]));
        if (neigs.GetSize() > 0)
            QXAPI_Selection_Select(neigs, true);
        QXAPI_View_ZoomToSelected();
    }
    void ListBoxDoubleClicked(const WN::ListBoxDoubleClickEvent&) override {
        QXAPI_WriteReport("Probe: double click", false);
    }

private:
    WN::MultiSelListBox list;
    WN::Button select, fail;
    KV::Array<API_Guid> guids;
};

// Created by the first palette command and released in FreeData. It lives outside MenuHandler
// because the palette stays open after the command returns.
std::unique_ptr<ProbePalette> gPalette;

// Changes the project, so MenuHandler runs it inside an undoable command. Each step needs the one
// before it, and the first error ends the function and becomes the command's answer. A project
// without elements answers APIErrGeneral, since there is nothing to attach.
GSErrCode AddMarkup() {
    KV::Array<API_Guid> elements;
    GSErrCode err = QXAPI_Element_GetElemList(API_ElemType{}, &elements, 0, APINULLGuid);
    if (err != NoError || elements.GetSize() == 0)
        return err != NoError ? err : APIErrGeneral;
    API_MarkUpType markup;
    markup.markupName = "Probe issue";
    markup.isVisible = true;
    // Create fills in markupGuid, which is set nowhere else and which the two calls below need to
    // find the markup.
    if ((err = QXAPI_Markup_Create(markup)) != NoError)
        return err;
    KV::Array<API_Guid> one;
    one.Push(elements[0]);
    if ((err = QXAPI_Markup_AttachElements(markup.markupGuid, one, API_MarkUpComponentHighlight, nullptr)) !=
        NoError)
        return err;
    API_MarkUpCommentType comment;
    comment.commentText = "Found by the probe";
    return QXAPI_Markup_AddComment(markup.markupGuid, comment);
}

void ProjectInfo() {
    KV::Array<API_Guid> elements;
    GSErrCode err = QXAPI_Element_GetElemList(API_ElemType{}, &elements, 0, APINULLGuid);
    QXAPI_WriteReport("Probe: GetElemList answered %d", false, err);
    QXAPI_WriteReport(
        KV::UniString("Probe: ") + KV::UniString(std::to_string(elements.GetSize())) + " elements", false);
    API_NavigatorSet set{};
    set.mapKind = API_PublicViewMap;
    err = QXAPI_Navigator_GetNavigatorSet(&set, nullptr);
    QXAPI_WriteReport("Probe: GetNavigatorSet answered %d", false, err);
    API_NavigatorItem root{};
    // The set supplies only the root's GUID. Together with the map kind it is enough to ask for
    // the children, and the other fields stay zero.
    root.itemGuid = set.rootItemGuid;
    root.mapKind = API_PublicViewMap;
    KV::Array<API_NavigatorItem> children;
    err = QXAPI_Navigator_GetNavigatorChildrenItems(&root, &children);
    for (const auto& c : children)
        QXAPI_WriteReport(KV::UniString("Probe: view map child ") + KV::UniString(c.displayName), false);
    KV::Array<API_IFCTranslatorIdentifier> translators;
    err = QXAPI_IFC_GetIFCExportTranslatorsList(translators);
    for (const auto& t : translators)
        QXAPI_WriteReport(KV::UniString("Probe: translator ") + t.translatorName, false);
    // The single integer belongs to %d, so the line should come out with %s left as it stands and
    // 42 at the end. A host that took %s for a string would use 42 as a pointer.
    QXAPI_WriteReport("Probe: %s is not read as text, %d is", false, 42);
}

// Saves an IFC file into special folder 4 with the last translator whose name holds "IFC+SG", then
// turns every wall GlobalId of the file back into an element GUID.
void SaveIfc(const char* fileName) {
    KV::Array<API_IFCTranslatorIdentifier> translators;
    QXAPI_IFC_GetIFCExportTranslatorsList(translators);
    API_SavePars_Ifc ifc;
    // The loop has no break, so a later match overwrites an earlier one. Without a match the
    // translator keeps its default value.
    for (const auto& t : translators)
        if (t.translatorName.Contains("IFC+SG"))
            ifc.ifcTranslator = t;
    ifc.elementsToExport = 2;
    API_SpecFolderID folderId = API_UserDocumentsFolderID;
    VF::Location folder;
    QXAPI_ProjectSettings_GetSpecFolder(&folderId, &folder);
    VF::Location file(folder, VF::Name(fileName));
    API_FileSavePars save;
    save.fileKind = APIFType_IfcFile;
    save.fileLocation = &file;
    GSErrCode err = QXAPI_ProjectOperation_Save(&save, &ifc, nullptr);
    QXAPI_WriteReport(KV::UniString("Probe: saving ") + fileName + " answered %d", false, err);
    // If the file cannot be opened, s stays empty and no wall is reported. The file is read
    // whatever the save answered, so a file of the same name from an earlier run would be read
    // after a failed save.
    std::ifstream in(file.ToPosixPath().Get());
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
#if QXAPI_VERSION == 27
    // The search text is 9 characters long and a GlobalId has 22: a match at 100 gives the
    // characters 109 to 130. The bracket and quote in the pattern keep out longer entity names
    // such as IFCWALLTYPE.
    for (size_t at = s.find("IFCWALL('"); at != std::string::npos; at = s.find("IFCWALL('", at + 1)) {
        std::string globalId = s.substr(at + 9, 22);
        API_Guid guid{};
        err = QXAPI_IFC_IFCGuidToAPIGuid(KV::UniString(globalId.c_str()), guid);
        QXAPI_WriteReport(KV::UniString("Probe: wall ") + globalId.c_str() + " is element " +
                              APIGuid2GSGuid(guid).ToUniString() + " (%d)",
                          false, err);
    }
    // The counterpart to the loop: a text that cannot be converted, to show which error code comes
    // back.
    API_Guid none{};
    err = QXAPI_IFC_IFCGuidToAPIGuid("not a GlobalId", none);
    QXAPI_WriteReport("Probe: a text that is no GlobalId answers %d", false, err);
#endif
}

// Makes the view of the given name current.
void GoToView(const char* name) {
    API_NavigatorSet set{};
    set.mapKind = API_PublicViewMap;
    QXAPI_Navigator_GetNavigatorSet(&set, nullptr);
    // Used as a stack, which makes this a depth-first search without recursion. The last item
    // pushed is taken first, so with children A and B, B and all below it are tried before A.
    // Among views of the same name the first one met wins.
    KV::Array<API_NavigatorItem> todo;
    API_NavigatorItem root{};
    root.itemGuid = set.rootItemGuid;
    root.mapKind = API_PublicViewMap;
    todo.Push(root);
    while (todo.GetSize() > 0) {
        // A copy, since the next line deletes the array entry it came from.
        API_NavigatorItem item = todo[todo.GetSize() - 1];
        todo.Delete(todo.GetSize() - 1);
        if (KV::UniString(item.displayName) == name) {
            // The text of a GUID has 36 characters, so 64 leaves room for it and the terminator.
            char text[64];
            APIGuid2GSGuid(item.itemGuid).ConvertToString(text);
            GSErrCode err = QXAPI_View_GoToView(text);
            QXAPI_WriteReport(KV::UniString("Probe: going to ") + name + " answered %d", false, err);
            // The search ends at the first match. If no item has the name, the loop runs dry,
            // nothing is reported and the current view stays.
            return;
        }
        KV::Array<API_NavigatorItem> children;
        QXAPI_Navigator_GetNavigatorChildrenItems(&item, &children);
        for (const auto& c : children)
            todo.Push(c);
    }
}

KV::UniString Num(long long v) {
    return KV::UniString(std::to_string(v));
}

// Lists the property groups, the definitions and the first element's values.
void ListProperties() {
    KV::Array<API_PropertyGroup> groups;
    QXAPI_Property_GetPropertyGroups(groups);
    for (const auto& g : groups) {
        KV::Array<API_PropertyDefinition> defs;
        QXAPI_Property_GetPropertyDefinitions(g.groupId, defs);
        KV::UniString line = "Probe: group " + g.groupName + " kind " + Num(g.groupKind) + ":";
        // Each definition adds its name and three kind numbers: a Width with collection 2, value 3
        // and measure 1 reads " Width (2/3/1)".
        for (const auto& d : defs)
            line += " " + d.definitionName + " (" + Num(d.collectionKind) + "/" + Num(d.valueKind) + "/" +
                    Num(d.measureKind) + ")";
        QXAPI_WriteReport(line, false);
    }
    KV::Array<API_Guid> elements;
    QXAPI_Element_GetElemList(API_ElemType{}, &elements, 0, APINULLGuid);
    if (elements.GetSize() == 0)
        return;
    API_Elem_Head head{};
    head.elementGuid = elements[0];
    GSErrCode err = QXAPI_Element_GetHeader(&head, 0);
    QXAPI_WriteReport("Probe: header of the first element: type " + Num(head.type.typeID) + ", answer %d",
                      false, err);
    KV::Array<API_PropertyDefinition> defs;
    QXAPI_Element_GetPropertyDefinitions(elements[0], API_PropertyDefinitionFilter_All, defs);
    for (const auto& d : defs) {
        API_Property property;
        // The call's answer and the value's own status are separate results, so the line below
        // prints both.
        err = QXAPI_Element_GetPropertyValue(elements[0], d.definitionId, property);
        KV::UniString text;
        QXAPI_Property_GetPropertyValueString(property, &text);
        QXAPI_WriteReport("Probe: " + d.definitionName + " = \"" + text + "\"" +
                              (property.fromDefault ? " (default)" : "") + " status " +
                              Num(property.propertyValue.entryStatus) + ", answer %d",
                          false, err);
    }
}

// Changes a value, a definition and removes a group: first outside a command (refused), then inside.
GSErrCode ChangeProperties() {
    KV::Array<API_Guid> elements;
    QXAPI_Element_GetElemList(API_ElemType{}, &elements, 0, APINULLGuid);
    KV::Array<API_PropertyDefinition> defs;
    QXAPI_Property_GetPropertyDefinitions(APINULLGuid, defs);
    // The answers are joined with |, so a refused change does not stop the later ones. The result
    // is NoError only if all of them succeeded. Equal codes stay readable, but two different codes
    // mix their bits, so a caller should compare with NoError only.
    GSErrCode answer = NoError;
    for (const auto& d : defs) {
        if (d.definitionName == "FireRating" && elements.GetSize() > 0) {
            API_Property property;
            // The property is read first so that it arrives complete, and then only the text, the
            // status and the default flag are changed. Clearing fromDefault makes the text the
            // element's own value.
            QXAPI_Element_GetPropertyValue(elements[0], d.definitionId, property);
            property.propertyValue.singleEntry.textString = "3 HR";
            property.propertyValue.entryStatus = API_VariantStatusNormal;
            property.fromDefault = false;
            answer |= QXAPI_Element_SetProperty(elements[0], property);
        }
        if (d.definitionName == "Count") {
            // The loop variable is const, so the edit is made on a copy, which still carries the
            // definition's id.
            API_PropertyDefinition changed = d;
            changed.defaultSetting.baseValue.singleEntry.variantKind = API_PropertyIntegerValueType;
            changed.defaultSetting.baseValue.singleEntry.intNumber = 5;
            changed.defaultSetting.baseValue.entryStatus = API_VariantStatusNormal;
            answer |= QXAPI_Property_ChangePropertyDefinition(changed);
        }
    }
    // Groups are deleted last, so a definition inside Pset_Extra still exists when the loop above
    // changes it.
    KV::Array<API_PropertyGroup> groups;
    QXAPI_Property_GetPropertyGroups(groups);
    for (const auto& g : groups)
        if (g.groupName == "Pset_Extra")
            answer |= QXAPI_Property_DeletePropertyGroup(g.groupId);
    return answer;
}

// Runs the same changes twice so the report shows both answers side by side. The expression and
// import checks after them run outside a command.
void Properties() {
    GSErrCode err = ChangeProperties();
    QXAPI_WriteReport("Probe: changes outside a command answer %d", false, err);
    err = QXAPI_CallUndoableCommand("Change Properties", [] { return ChangeProperties(); });
    QXAPI_WriteReport("Probe: Change Properties answered %d", false, err);
    // The good text mixes a closed reference with plain characters and quotes, while the bad one
    // merely lacks the closing brace.
    KV::UniString good = "{SGPset_Wall:FireRating} & \"x\"";
    KV::UniString bad = "{SGPset_Wall:FireRating";
    QXAPI_WriteReport("Probe: expression check answers %d", false,
                      QXAPI_Property_CheckPropertyExpressionString(&good));
    QXAPI_WriteReport("Probe: unbalanced expression answers %d", false,
                      QXAPI_Property_CheckPropertyExpressionString(&bad));
    QXAPI_WriteReport("Probe: property import answers %d", false,
                      QXAPI_Property_Import("<xml/>", API_AppendConflictingProperties));
}

// Serves both menus, so the resource id is checked before the item index. Failures of the calls
// are written to the report, not returned: apart from the item that throws, each path answers
// NoError.
GSErrCode MenuHandler(const API_MenuParams* params) {
    if (params->menuResourceId == kExtras && params->menuItemIndex == 2) {
        // The view is changed before the save, so the export runs with that view current.
        GoToView("MEP Model");
        SaveIfc("mep.ifc");
        return NoError;
    }
    // Any other item of this menu selects the first element alone, or clears the selection if the
    // project has none.
    if (params->menuResourceId == kExtras) {
        KV::Array<API_Guid> elements;
        QXAPI_Element_GetElemList(API_ElemType{}, &elements, 0, APINULLGuid);
        QXAPI_Selection_DeselectAll();
        if (elements.GetSize() > 0) {
            KV::Array<API_Neig> neigs;
            neigs.Push(API_Neig(elements[0]));
            QXAPI_Selection_Select(neigs, true);
        }
        return NoError;
    }
    switch (params->menuItemIndex) {
    case 1:
        QXAPI_WriteReport("Probe: report line with code %d", false, static_cast<int>(APIErrGeneral));
        QXAPI_WriteReport("Probe: interface version %d", false, QXAPI_VERSION);
        QXAPI_WriteReport("Probe: a line also shown as an alert, code %d", true, 7);
        break;
    case 2: {
        GSErrCode err = QXAPI_CallUndoableCommand("Add Probe Markup", [] { return AddMarkup(); });
        QXAPI_WriteReport("Probe: Add Probe Markup answered %d", false, err);
        break;
    }
    case 3: {
        // The dialog lives until the end of this case, so result can still be read after Invoke
        // has closed the panel.
        ProbeDialog dialog;
        bool accepted = dialog.Invoke();
        if (accepted)
            QXAPI_WriteReport(KV::UniString("Probe: dialog accepted: ") + dialog.result, false);
        else
            QXAPI_WriteReport("Probe: dialog cancelled", false);
        break;
    }
    case 4:
        // The palette is built once and reused. The add-on must stay loaded while it exists,
        // because its events call code of this add-on after the command has returned.
        if (!gPalette) {
            gPalette = std::make_unique<ProbePalette>();
            QXAPI_KeepInMemory(true);
        }
        gPalette->Fill();
        gPalette->Show();
        gPalette->BeginEventProcessing();
        gPalette->BringToFront();
        break;
    // Nothing in the add-on catches this, so it leaves MenuHandler and reaches the caller.
    case 5:
        throw std::runtime_error("the probe menu failed on purpose");
    case 6:
        ProjectInfo();
        break;
    case 7:
        SaveIfc("probe.ifc");
        break;
    case 8:
        Properties();
        break;
    case 9:
        ListProperties();
        break;
    default:
        break;
    }
    return NoError;
}

} // namespace

// Takes the name and description from strings 1 and 2 of resource 32000 in the add-on's own
// module.
extern "C" std::int32_t CheckEnvironment(API_EnvirParams* envir) {
    YRGetIndString_ParamAdapter(__FILE__, __LINE__, envir->addOnName, 32000, 1, QXAPI_GetOwnResModule(), 0);
    YRGetIndString_ParamAdapter(__FILE__, __LINE__, envir->addOnDescription, 32000, 2,
                                QXAPI_GetOwnResModule(), 0);
    envir->envSetting = 1;
    return 1;
}

// The | does not short-circuit, so the second menu is registered even if the first fails, and the
// answer is NoError only if both succeed. Initialize joins its calls the same way.
extern "C" GSErrCode RegisterInterface() {
    return QXAPI_MenuItem_RegisterMenu(kMenu, 0, MenuCode_UserDef, 0) |
           QXAPI_MenuItem_RegisterMenu(kExtras, 0, MenuCode_UserDef, 0);
}

extern "C" GSErrCode Initialize() {
    return QXAPI_MenuItem_InstallMenuHandler(kMenu, MenuHandler) |
           QXAPI_MenuItem_InstallMenuHandler(kExtras, MenuHandler);
}

// Destroys the palette while the add-on's code is still there to run its destructor. Resetting an
// empty pointer does nothing, so this also holds if the palette was never opened.
extern "C" GSErrCode FreeData() {
    gPalette.reset();
    return NoError;
}
