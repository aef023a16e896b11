#ifndef SENTREL_ZORORRESULTPALETTE_HPP
#define SENTREL_ZORORRESULTPALETTE_HPP

#include "KVRoot.hpp"
#include "WN.hpp"

// The results palette (palette resource 32601): the records of the result file of the last validation,
// one row per record that is not hidden, with the element's ID, its IFC type and a one-line description
// of its findings. A single instance, created on the first show and kept until the add-on unloads. The
// palette re-reads the result file whenever it needs it and keeps no copy of it.
class ZORORResultPalette : public WN::Palette,
                           public WN::PanelObserver,
                           public WN::CompoundItemObserver,
                           public WN::SplitButtonObserver,
                           public WN::PopUpObserver,
                           public WN::ListBoxObserver {
public:
    static KV::Ref<ZORORResultPalette, KV::Counter> instance;

    // Creates the palette, lets `instance` hold it and asks the host to keep the add-on loaded.
    static void CreateInstance();
    // Stores the path of the result file in resPath when resPath is empty (the same work-folder rule as
    // the validation, with the last translator whose name contains "IFC+SG", else the first).
    static void GetResultFileLocation();
    // Splits text at the delimiter as the result file's readers do (see splitText).
    static KV::Array<KV::String> split(KV::String text, char delimiter);

    ZORORResultPalette();
    ~ZORORResultPalette() override;

    void PanelOpened(const WN::PanelOpenEvent& ev) override;
    void PanelCloseRequested(const WN::PanelCloseRequestEvent& ev, bool* accepted) override;
    void ButtonClicked(const WN::ButtonClickEvent& ev) override;
    void SplitButtonPopupChanged(const WN::SplitButtonChangeEvent& ev) override;
    void ListBoxSelectionChanged(const WN::ListBoxSelectionEvent& ev) override;
    void ListBoxClicked(const WN::ListBoxClickEvent& ev) override;
    void ListBoxDoubleClicked(const WN::ListBoxDoubleClickEvent& ev) override;
    void PopUpChanged(const WN::PopUpChangeEvent& ev) override;
    void PanelResized(const WN::PanelResizeEvent& ev) override;

    // The four columns of the result list: issue icon, "Element ID", "IFC Type", "Description".
    void initialize_list();
    // Reloads the list from the result file: one row for every record that is not hidden.
    void initialize_listItems();

    // The description of a record: which kinds of findings it has ("Missing Properties & Missing
    // Values", ...), "Missing Classification" for a proxy without findings, else empty text.
    static KV::UniString categoryText(const KV::Array<KV::String>& fields);

    KV::Array<KV::UniString> rowGuids; // the globalIdText of each row; row n is index n-1
    KV::Array<KV::UniString> ifcTypes; // distinct IFC types of the rows shown, in order of appearance
    bool layoutReady = true;           // PanelResized moves controls only while true
    bool detailsShown = false;         // true while the width toggle has widened the palette

    WN::Button createIssueButton;
    WN::Button hideRowsButton;
    WN::SplitButton filterSplitButton;
    WN::PopUp typeFilterPopUp;
    WN::PopUp propertyFilterPopUp;
    WN::Button selectElementsButton;
    WN::MultiSelListBox resultList;
    WN::Splitter listSplitter;
    WN::Button detailsToggleButton;
    WN::SingleSelTreeView detailTree;

protected:
    // Shows one record (its split fields) as a new last row of the list, and notes its GlobalId in
    // rowGuids and its type in ifcTypes. False (and nothing changed) when the list can take no more rows.
    bool showRecord(const KV::Array<KV::String>& fields);
    // Enables or disables the four row actions (items 1, 2, 6 and 9).
    void setRowActionsEnabled(bool enable);
    // The width toggle of item 9: widens the palette by 250 for the details, or narrows it back.
    void toggleDetails();
};

#endif
