#ifndef SENTREL_SENTRELDIALOG_HPP
#define SENTREL_SENTRELDIALOG_HPP

#include "QXAPI.hpp"
#include "WN.hpp"

// The setup dialog of a validation: view, export translator, discipline and mapping workbook. On OK it
// stores the choice in the module state and closes with Accept.
class SentrelDialog : public WN::ModalDialog,
                      public WN::PanelObserver,
                      public WN::ButtonItemObserver,
                      public WN::CompoundItemObserver,
                      public WN::TreeViewObserver {
public:
    SentrelDialog();
    ~SentrelDialog() override;

    void PanelOpened(const WN::PanelOpenEvent& ev) override;
    virtual void setIcon(int treeItem, API_NavigatorItemTypeID kind);
    virtual void getChildrenItems(int parentTreeItem, API_NavigatorItem item);
    virtual bool hasValidChildren(API_NavigatorItem item);
    void PanelResized(const WN::PanelResizeEvent& ev) override;
    void ButtonClicked(const WN::ButtonClickEvent& ev) override;
    void TreeViewSelectionChanged(const WN::TreeViewSelectionEvent& ev) override;

private:
    bool isChoiceValid() const;

    KV::Array<API_NavigatorItem> navItems;
    KV::Array<API_IFCTranslatorIdentifier> translators;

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
};

#endif
