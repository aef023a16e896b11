/*
 * Fills the setup dialog when its panel opens, tests whether the choice is complete after a browse
 * or a tree selection, and copies the choice into the module state on OK. Item numbers double as
 * indexes: a selected tree or pop-up item n is read from navItems or translators at n-1, so items
 * and elements must be added in the same order. getChildrenItems builds the tree by recursion and
 * asks hasValidChildren which folders to show. Both keep their current path in openItems and must
 * leave it as they found it.
 */
#include "SentrelDialog.hpp"

#include "AddOnMain.hpp"
#include "Validator.hpp"
#include "WorkFolder.hpp"
#include "YR.hpp"

#include <cstring>
#include <string>

namespace {

constexpr short SetupDialogId = 32600;
constexpr API_NavigatorMapID ViewMap = static_cast<API_NavigatorMapID>(2);
constexpr int RootItemIcon = 12779;

// These kinds can complete the choice; a folder can be selected in the tree too, but
// choiceIsComplete turns it down.
bool isView(int kind) {
    return kind == 2 || kind == 5 || kind == 6;
}

bool isFolder(int kind) {
    return kind == 0 || kind == 24;
}

// The 8-bit id text of a navigator item (it need not be terminated within its field).
std::string idTextOf(const API_NavigatorItem& item) {
    return std::string(item.idText, strnlen(item.idText, sizeof item.idText));
}

KV::UniString displayNameOf(const API_NavigatorItem& item) {
    std::size_t length = 0;
    // The bound is tested before the unit is read, so a name that fills the whole field without a
    // zero ends at the field's edge.
    while (length < sizeof item.displayName / sizeof item.displayName[0] && item.displayName[length] != 0)
        ++length;
    return KV::UniString(item.displayName, static_cast<KV::USize>(length));
}

// A folder's text: the id text followed directly by the name.
KV::UniString folderText(const API_NavigatorItem& item) {
    return KV::UniString(idTextOf(item), KV::CC_Default) + displayNameOf(item);
}

// A view's text: the id text, one space and the name; the name alone when the id text is empty or
// begins with a space.
KV::UniString viewText(const API_NavigatorItem& item) {
    const std::string prefix = idTextOf(item) + " ";
    // One test covers both cases: an empty id text makes the prefix " ", which begins with a space
    // just as an id text with a leading space does. "A1" and "Plan" give "A1 Plan".
    if (prefix[0] == ' ')
        return displayNameOf(item);
    return KV::UniString(prefix, KV::CC_Default) + displayNameOf(item);
}

void reportError(GSErrCode err) {
    QXAPI_WriteReport("%d", true, err);
}

WN::Icon applicationIcon(int number) {
    return WN::Icon(YRGetApplicationResModule(), number);
}

} // namespace

// Each control is tied to its item number in the dialog resource, so renumbering items there has
// to be repeated here.
SentrelDialog::SentrelDialog()
    : WN::ModalDialog(QXAPI_GetOwnResModule(), SetupDialogId, QXAPI_GetOwnResModule()),
      mappingFileLabel(*this, 1), mappingFileEdit(*this, 2), browseButton(*this, 3), viewTreeLabel(*this, 4),
      viewTree(*this, 5), translatorLabel(*this, 6), translatorPopUp(*this, 7), disciplineLabel(*this, 8),
      disciplinePopUp(*this, 9), okButton(*this, 10), cancelButton(*this, 11), buttonSeparator(*this, 12) {
    AttachToAllItems(*this);
    Attach(static_cast<WN::PanelObserver&>(*this));
}

// The body runs before the member controls are destroyed, so they still exist while the observers
// are detached.
SentrelDialog::~SentrelDialog() {
    Detach(static_cast<WN::PanelObserver&>(*this));
    DetachFromAllItems(*this);
}

void SentrelDialog::PanelOpened(const WN::PanelOpenEvent&) {
    API_NavigatorSet set{};
    set.mapKind = ViewMap;
    // A navigator error is reported and leaves the tree empty, but the pop-ups below are still
    // filled.
    GSErrCode err = QXAPI_Navigator_GetNavigatorSet(&set, nullptr);
    if (err != NoError) {
        reportError(err);
    } else {
        API_NavigatorItem root{};
        root.itemGuid = set.rootItemGuid;
        root.mapKind = ViewMap;
        KV::Array<API_NavigatorItem> children;
        err = QXAPI_Navigator_GetNavigatorChildrenItems(&root, &children);
        if (err != NoError) {
            reportError(err);
        } else if (!children.IsEmpty()) {
            // Only the first top-level child is shown; it stands for the whole map.
            const API_NavigatorItem first = children[0];
            const int rootTreeItem = viewTree.InsertItem(WN::TreeView::RootItem, 0);
            viewTree.SetItemText(rootTreeItem, displayNameOf(first));
            viewTree.SetItemNormalIcon(rootTreeItem, applicationIcon(RootItemIcon));
            // The root takes element 0, matching tree item 1, so it has to be pushed before the
            // recursion adds its descendants.
            navItems.Push(first);
            getChildrenItems(rootTreeItem, first);
        }
    }

    if (QXAPI_IFC_GetIFCExportTranslatorsList(translators) == NoError) {
        short number = 1;
        for (const API_IFCTranslatorIdentifier& translator : translators) {
            const short entry = translatorPopUp.InsertItem(WN::EntryItem::BottomItem);
            if (entry == WN::EntryItem::NoItem)
                break; // the pop-up is full
            translatorPopUp.SetItemText(entry, translator.translatorName);
            // The number counts along with the entries, from 1. The loop goes on after a match, so
            // with several matching translators the last one ends up selected.
            if (IsIfcSgTranslator(translator))
                translatorPopUp.SelectItem(number);
            ++number;
        }
    }

    static const char* const disciplines[] = {"All", "ARC", "External Works", "MEP", "STR"};
    // The bound has to follow the number of texts in the array. OK stores the selected text
    // itself, not its position, so changing a text changes the value passed on.
    for (short i = 1; i <= 5; ++i) {
        disciplinePopUp.InsertItem(i);
        disciplinePopUp.SetItemText(i, disciplines[i - 1]);
    }

    okButton.Disable();
}

// getChildrenItems calls this only for kinds that isFolder or isView accepts, and each of these
// has a case; a kind added to those tests needs an icon here as well.
void SentrelDialog::setIcon(int treeItem, API_NavigatorItemTypeID kind) {
    int icon = -1;
    switch (static_cast<int>(kind)) {
    case 0:
        icon = 9906;
        break;
    case 2:
        icon = 9951;
        break;
    case 5:
        icon = 9947;
        break;
    case 6:
        icon = 9948;
        break;
    case 24:
        icon = 12587;
        break;
    default:
        break;
    }
    viewTree.SetItemNormalIcon(treeItem, applicationIcon(icon));
}

// Goes depth first: a child is inserted, pushed to navItems and descended into before its next
// sibling, which keeps tree numbers and elements in step. Views are descended into as well; a
// child of another kind is dropped with everything below it.
void SentrelDialog::getChildrenItems(int parentTreeItem, API_NavigatorItem item) {
    if (openItems.Contains(item.itemGuid))
        return; // the item is its own ancestor: its children are listed already
    KV::Array<API_NavigatorItem> children;
    const GSErrCode err = QXAPI_Navigator_GetNavigatorChildrenItems(&item, &children);
    if (err != NoError) {
        reportError(err);
        return;
    }

    // From here on the loop only continues and never returns, so the DeleteLast after it always
    // takes off this very GUID.
    openItems.Push(item.itemGuid);
    for (const API_NavigatorItem& child : children) {
        const int kind = static_cast<int>(child.itemKind);
        KV::UniString text;
        if (isFolder(kind)) {
            if (!hasValidChildren(child))
                continue;
            text = folderText(child);
        } else if (isView(kind)) {
            text = viewText(child);
        } else {
            continue;
        }
        const int treeItem = viewTree.InsertItem(parentTreeItem, WN::TreeView::BottomItem);
        // Skipping before the push matters: an element without a tree item would shift every later
        // selection by one.
        if (treeItem == WN::TreeView::NoItem)
            continue;
        viewTree.SetItemText(treeItem, text);
        setIcon(treeItem, child.itemKind);
        navItems.Push(child);
        getChildrenItems(treeItem, child);
    }
    openItems.DeleteLast();
}

// Searches depth first and stops at the first view. A folder holding only empty folders gives
// false, and so does one whose children cannot be read, without a report.
bool SentrelDialog::hasValidChildren(API_NavigatorItem item) {
    if (openItems.Contains(item.itemGuid))
        return false; // an ancestor of itself leads to nothing new
    KV::Array<API_NavigatorItem> children;
    if (QXAPI_Navigator_GetNavigatorChildrenItems(&item, &children) != NoError)
        return false;

    openItems.Push(item.itemGuid);
    bool found = false;
    for (const API_NavigatorItem& child : children) {
        const int kind = static_cast<int>(child.itemKind);
        if (isView(kind) || (isFolder(kind) && hasValidChildren(child))) {
            found = true;
            // Leaves the loop rather than the method, so that the GUID pushed above is still
            // removed.
            break;
        }
    }
    openItems.DeleteLast();
    return found;
}

void SentrelDialog::PanelResized(const WN::PanelResizeEvent& ev) {
    const short dh = ev.GetHorizontalChange();
    const short dv = ev.GetVerticalChange();
    // The tree takes the whole height change, so what lies below it moves down by dv. With dh 30
    // and dv 10 the tree grows by both, while the translator pop-up widens by 30 and moves down by
    // 10.
    BeginMoveResizeItems();
    mappingFileEdit.Resize(dh, 0);
    browseButton.Move(dh, 0);
    viewTree.Resize(dh, dv);
    translatorLabel.Move(0, dv);
    translatorPopUp.Resize(dh, 0);
    translatorPopUp.Move(0, dv);
    disciplineLabel.Move(0, dv);
    disciplinePopUp.Resize(dh, 0);
    disciplinePopUp.Move(0, dv);
    okButton.Move(dh, dv);
    cancelButton.Move(dh, dv);
    buttonSeparator.MoveAndResize(0, dv, dh, 0);
    EndMoveResizeItems();
}

void SentrelDialog::ButtonClicked(const WN::ButtonClickEvent& ev) {
    const WN::ButtonItem* source = ev.GetSource();
    if (source == &browseButton) {
        // The path is empty when no file was picked, and that empty text replaces the one shown
        // before.
        const KV::UniString path = Validator().selectMappingFile();
        mappingFileEdit.SetText(path);
        // Enabled when the choice is now complete; otherwise OK keeps the state it had.
        if (choiceIsComplete(path))
            okButton.Enable();
    } else if (source == &okButton) {
        const KV::UniString path = mappingFileEdit.GetText();
        mappingPath = path;
        const short disciplineItem = disciplinePopUp.GetSelectedItem();
        const bool disciplineChosen = disciplineItem >= 1 && disciplineItem <= disciplinePopUp.GetItemCount();
        // Tested again because OK may still be enabled from an earlier state while the path has
        // changed since. The test also guarantees that the two pointers dereferenced below are not
        // null.
        if (choiceIsComplete(path) && disciplineChosen) {
            exportView = *selectedNavItem();
            // The assignment duplicates the handle and frees the one held before.
            exportTranslator = *selectedTranslator();
            discipline = disciplinePopUp.GetItemText(disciplineItem);
        }
        PostCloseRequest(WN::ModalDialog::Accept);
    } else if (source == &cancelButton) {
        PostCloseRequest(WN::ModalDialog::Cancel);
    }
}

void SentrelDialog::TreeViewSelectionChanged(const WN::TreeViewSelectionEvent&) {
    // Unlike a browse, a selection can also turn OK off, for instance when the user goes from a
    // view to a folder.
    okButton.SetStatus(choiceIsComplete(mappingFileEdit.GetText()));
}

// The pointer leads into navItems and holds only until that array changes, so callers use it at
// once and keep a copy if they need the item longer.
const API_NavigatorItem* SentrelDialog::selectedNavItem() const {
    const KV::Int32 treeItem = viewTree.GetSelectedItem(0);
    if (treeItem < 1 || static_cast<KV::USize>(treeItem) > navItems.GetSize())
        return nullptr;
    return &navItems[static_cast<KV::UIndex>(treeItem - 1)];
}

const API_IFCTranslatorIdentifier* SentrelDialog::selectedTranslator() const {
    const short entry = translatorPopUp.GetSelectedItem();
    // Entry 3 reads translators[2]. The array may hold more elements than a full pop-up has items;
    // the shared positions still agree.
    if (entry < 1 || static_cast<KV::USize>(entry) > translators.GetSize())
        return nullptr;
    return &translators[static_cast<KV::UIndex>(entry - 1)];
}

// Looks at the path's text only, not at whether the file exists or opens. The discipline is not
// part of the test; the OK branch checks it separately.
bool SentrelDialog::choiceIsComplete(const KV::UniString& path) const {
    const API_NavigatorItem* view = selectedNavItem();
    return view != nullptr && selectedTranslator() != nullptr && path.EndsWith("xlsx") &&
           isView(static_cast<int>(view->itemKind));
}
