#include "SentrelDialog.hpp"

#include "AddOnMain.hpp"
#include "Validator.hpp"

#include <cstdio>

namespace {

bool isFolderKind(API_NavigatorItemTypeID kind) { return kind == 0 || kind == API_FolderNavItem; }

bool isViewKind(API_NavigatorItemTypeID kind) {
    return kind == API_StoryNavItem || kind == API_PerspectiveNavItem || kind == API_AxonometryNavItem;
}

WN::Icon applicationIcon(KV::Int32 number) { return WN::Icon(YRGetApplicationResModule(), number); }

void reportError(GSErrCode err) { QXAPI_WriteReport("%d", true, err); }

} // namespace

SentrelDialog::SentrelDialog()
    : WN::ModalDialog(QXAPI_GetOwnResModule(), 32600, QXAPI_GetOwnResModule()),
      mappingFileLabel(*this, 1),
      mappingFileEdit(*this, 2),
      browseButton(*this, 3),
      viewTreeLabel(*this, 4),
      viewTree(*this, 5),
      translatorLabel(*this, 6),
      translatorPopUp(*this, 7),
      disciplineLabel(*this, 8),
      disciplinePopUp(*this, 9),
      okButton(*this, 10),
      cancelButton(*this, 11),
      buttonSeparator(*this, 12) {
    AttachToAllItems(*this);
    Attach(static_cast<WN::PanelObserver&>(*this));
}

SentrelDialog::~SentrelDialog() {
    Detach(static_cast<WN::PanelObserver&>(*this));
    DetachFromAllItems(*this);
}

void SentrelDialog::PanelOpened(const WN::PanelOpenEvent&) {
    API_NavigatorSet set{};
    set.mapKind = API_PublicViewMap;
    GSErrCode err = QXAPI_Navigator_GetNavigatorSet(&set, nullptr);
    if (err != NoError) {
        reportError(err);
    } else {
        API_NavigatorItem root{};
        root.itemGuid = set.rootItemGuid;
        root.mapKind = API_PublicViewMap;
        KV::Array<API_NavigatorItem> children;
        err = QXAPI_Navigator_GetNavigatorChildrenItems(&root, &children);
        if (err != NoError) {
            reportError(err);
        } else if (!children.IsEmpty()) {
            const API_NavigatorItem& first = children[0];
            const KV::Int32 rootTreeItem = viewTree.InsertItem(0, 0);
            viewTree.SetItemText(rootTreeItem, KV::UniString(first.displayName));
            viewTree.SetItemNormalIcon(rootTreeItem, applicationIcon(12779));
            navItems.Push(first);
            getChildrenItems(rootTreeItem, first);
        }
    }

    if (QXAPI_IFC_GetIFCExportTranslatorsList(translators) == NoError) {
        short i = 1;
        for (const API_IFCTranslatorIdentifier& translator : translators) {
            const short item = translatorPopUp.InsertItem(-1);
            translatorPopUp.SetItemText(item, translator.translatorName);
            if (translator.translatorName.Contains("IFC+SG"))
                translatorPopUp.SelectItem(i);
            ++i;
        }
    }

    const char* const disciplines[] = {"All", "ARC", "External Works", "MEP", "STR"};
    for (short i = 1; i <= 5; ++i) {
        disciplinePopUp.InsertItem(i);
        disciplinePopUp.SetItemText(i, disciplines[i - 1]);
    }
    okButton.Disable();
}

void SentrelDialog::setIcon(int treeItem, API_NavigatorItemTypeID kind) {
    KV::Int32 icon = -1;
    switch (kind) {
    case 0:
        icon = 9906;
        break;
    case API_StoryNavItem:
        icon = 9951;
        break;
    case API_PerspectiveNavItem:
        icon = 9947;
        break;
    case API_AxonometryNavItem:
        icon = 9948;
        break;
    case API_FolderNavItem:
        icon = 12587;
        break;
    default:
        break;
    }
    viewTree.SetItemNormalIcon(treeItem, applicationIcon(icon));
}

void SentrelDialog::getChildrenItems(int parentTreeItem, API_NavigatorItem item) {
    KV::Array<API_NavigatorItem> children;
    const GSErrCode err = QXAPI_Navigator_GetNavigatorChildrenItems(&item, &children);
    if (err != NoError) {
        reportError(err);
        return;
    }
    for (const API_NavigatorItem& child : children) {
        KV::UniString text;
        if (isFolderKind(child.itemKind)) {
            if (!hasValidChildren(child))
                continue;
            text = KV::UniString(child.idText) + KV::UniString(child.displayName);
        } else if (isViewKind(child.itemKind)) {
            char idText[sizeof child.idText + 2];
            std::snprintf(idText, sizeof idText, "%s ", child.idText);
            text = idText[0] == ' ' ? KV::UniString(child.displayName)
                                    : KV::UniString(idText) + KV::UniString(child.displayName);
        } else {
            continue;
        }
        const KV::Int32 treeItem = viewTree.InsertItem(parentTreeItem, WN::TreeView::BottomItem);
        viewTree.SetItemText(treeItem, text);
        setIcon(treeItem, child.itemKind);
        navItems.Push(child);
        getChildrenItems(treeItem, child);
    }
}

bool SentrelDialog::hasValidChildren(API_NavigatorItem item) {
    KV::Array<API_NavigatorItem> children;
    if (QXAPI_Navigator_GetNavigatorChildrenItems(&item, &children) != NoError)
        return false;
    for (const API_NavigatorItem& child : children) {
        if (isViewKind(child.itemKind))
            return true;
        if (isFolderKind(child.itemKind) && hasValidChildren(child))
            return true;
    }
    return false;
}

bool SentrelDialog::isChoiceValid() const {
    const KV::Int32 treeItem = viewTree.GetSelectedItem(0);
    const short translator = translatorPopUp.GetSelectedItem();
    if (treeItem < 1 || treeItem > static_cast<KV::Int32>(navItems.GetSize()))
        return false;
    if (translator < 1 || translator > static_cast<short>(translators.GetSize()))
        return false;
    if (!mappingFileEdit.GetText().EndsWith("xlsx"))
        return false;
    return isViewKind(navItems[static_cast<KV::UIndex>(treeItem - 1)].itemKind);
}

void SentrelDialog::PanelResized(const WN::PanelResizeEvent& ev) {
    const short dh = ev.GetHorizontalChange();
    const short dv = ev.GetVerticalChange();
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
    buttonSeparator.Resize(dh, 0);
    buttonSeparator.Move(0, dv);
    EndMoveResizeItems();
}

void SentrelDialog::ButtonClicked(const WN::ButtonClickEvent& ev) {
    if (ev.GetSource() == &browseButton) {
        mappingFileEdit.SetText(Validator().selectMappingFile());
        okButton.SetStatus(isChoiceValid());
    } else if (ev.GetSource() == &okButton) {
        mappingPath = mappingFileEdit.GetText();
        if (isChoiceValid() && disciplinePopUp.GetSelectedItem() != -1) {
            exportView = navItems[static_cast<KV::UIndex>(viewTree.GetSelectedItem(0) - 1)];
            exportTranslator = translators[static_cast<KV::UIndex>(translatorPopUp.GetSelectedItem() - 1)];
            discipline = disciplinePopUp.GetSelectedText();
        }
        PostCloseRequest(Accept);
    } else if (ev.GetSource() == &cancelButton) {
        PostCloseRequest(Cancel);
    }
}

void SentrelDialog::TreeViewSelectionChanged(const WN::TreeViewSelectionEvent&) {
    okButton.SetStatus(isChoiceValid());
}
