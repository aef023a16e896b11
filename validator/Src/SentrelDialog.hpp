#ifndef SENTREL_SENTRELDIALOG_HPP
#define SENTREL_SENTRELDIALOG_HPP

#include "QXAPI.hpp"
#include "WN.hpp"

// The setup dialog of a validation (dialog resource 32600): the user picks a view from the tree of
// navigator map 2, an IFC export translator, a discipline and the mapping workbook. On OK the choice
// goes into the module state (exportView, exportTranslator, mappingPath, discipline); the dialog never
// fills its controls from that state, so it starts empty every time it opens.
class SentrelDialog : public WN::ModalDialog,
                      public WN::PanelObserver,
                      public WN::ButtonItemObserver,
                      public WN::CompoundItemObserver,
                      public WN::TreeViewObserver {
public:
    SentrelDialog();
    ~SentrelDialog() override;

    void PanelOpened(const WN::PanelOpenEvent& ev) override;
    // Puts the host application's icon for the navigator item kind on a tree item.
    virtual void setIcon(int treeItem, API_NavigatorItemTypeID kind);
    // Lists the views below the item, and the folders that lead to views, under the tree item.
    virtual void getChildrenItems(int parentTreeItem, API_NavigatorItem item);
    // True when a view lies somewhere below the folder-like item.
    virtual bool hasValidChildren(API_NavigatorItem item);
    void PanelResized(const WN::PanelResizeEvent& ev) override;
    void ButtonClicked(const WN::ButtonClickEvent& ev) override;
    void TreeViewSelectionChanged(const WN::TreeViewSelectionEvent& ev) override;

private:
    // The choice test: a view is selected in the tree, a translator in its pop-up, and the path text
    // ends with "xlsx".
    bool choiceIsComplete(const KV::UniString& path) const;
    // The navigator item of the selected tree item, null when no item (or no item of navItems) is
    // selected.
    const API_NavigatorItem* selectedNavItem() const;
    // The translator of the selected pop-up item, null when none is selected.
    const API_IFCTranslatorIdentifier* selectedTranslator() const;

    KV::Array<API_NavigatorItem> navItems;              // tree item n is element n-1
    KV::Array<API_IFCTranslatorIdentifier> translators; // pop-up item n is element n-1

    WN::LeftText mappingFileLabel;
    WN::TextEdit mappingFileEdit;
    WN::Button browseButton;
    WN::LeftText viewTreeLabel;
    WN::SingleSelTreeView viewTree;
    WN::LeftText translatorLabel;
    WN::PopUp translatorPopUp;
    WN::LeftText disciplineLabel;
    WN::PopUp disciplinePopUp;
    WN::Button okButton;
    WN::Button cancelButton;
    WN::Separator buttonSeparator;

    // The GUIDs of the navigator items whose children are being listed (the path from the root), so
    // that a navigator whose items lead back to one of their own ancestors cannot recurse for ever.
    KV::Array<API_Guid> openItems;
};

#endif
