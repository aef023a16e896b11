#ifndef SENTREL_ZORORRESULTPALETTE_HPP
#define SENTREL_ZORORRESULTPALETTE_HPP

#include "KVRoot.hpp"
#include "WN.hpp"

// The results palette: the records of the result file of the last validation, one row per record
// that is not hidden. A single instance, created on the first show and kept until the add-on unloads.
class ZORORResultPalette : public WN::Palette,
                           public WN::PanelObserver,
                           public WN::CompoundItemObserver,
                           public WN::SplitButtonObserver,
                           public WN::PopUpObserver,
                           public WN::ListBoxObserver {
public:
    static KV::Ref<ZORORResultPalette, KV::Counter> instance;

    static void CreateInstance();
    // Stores the path of the result file in resPath when resPath is empty (the same work-folder rule as
    // the validation, with the last translator whose name contains "IFC+SG", else the first).
    static void GetResultFileLocation();
    // Splits text at the delimiter; empty text gives no piece and a delimiter at the very end gives no
    // empty last piece. Split at ",", a piece in double quotes is one piece without its quotes.
    static KV::Array<KV::String> split(KV::String text, char delimiter);

    ZORORResultPalette();
    ~ZORORResultPalette() override;

    void initialize_list();
    void initialize_listItems();

    KV::Array<KV::UniString> rowGuids;
    KV::Array<KV::UniString> ifcTypes;
    bool layoutReady = true;
    bool detailsShown = false;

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
};

#endif
