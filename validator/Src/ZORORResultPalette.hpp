#ifndef SENTREL_ZORORRESULTPALETTE_HPP
#define SENTREL_ZORORRESULTPALETTE_HPP

#include "KVRoot.hpp"
#include "QXAPI.hpp"
#include "WN.hpp"

#include "ResultFile.hpp"

#include <unordered_set>

// The results palette (palette resource 32601): the records of the result file of the last validation,
// one row per record that is not hidden, with the element's ID, its IFC type and a one-line description
// of its findings. A single instance, created on the first show and kept until the add-on unloads. The
// palette re-reads the result file whenever it needs it and keeps no copy of it.
//
// From the list the user filters the records by IFC type and then by one property, sees the findings
// of a clicked row as a tree, selects and zooms to the rows' elements, hides rows (marked in the result
// file) and turns rows into markup issues with comments (one undoable "Create Issue" command).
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
    // Shows the records of the type of entry `entry` of the type filter (any field equal to the type
    // text) and fills the property filter with their findings ("set:property", each once); entries
    // below 2 show every record.
    void filter_listItems_byIfcType(short entry);
    // Shows the records of the chosen type whose line contains the type text, the set name and the
    // property name of entry `entry` of the property filter; entry 1 runs the type filter again.
    void filter_listItems_byProperty(short entry);

    // Rewrites the result file so that the records of the given elements (GlobalIds, 8-bit) carry "1"
    // in field `column`: 6 (HiddenFlag) or 7 (IssueFlag).
    void updateRecord(char column, KV::Array<KV::String> identifiers);
    // Makes a markup issue for each of the rows, with the row's element attached; then comments and
    // flags the records and shows the closing alert. Answers 0.
    GSErrCode createIssue(KV::Array<short> rows);
    // Adds to markup entry k one comment for each record of identifier k, then sets the records'
    // IssueFlag. False when the host refused a comment.
    bool addComments(KV::Array<API_Guid> markups, KV::Array<KV::UniString> identifiers);

    // The description of a record: which kinds of findings it has ("Missing Properties & Missing
    // Values", ...), "Missing Classification" for a proxy without findings, else empty text.
    static const KV::UniString& categoryText(const ResultLine& fields);
    // The comment of a record's markup issue: a heading for each kind of finding, then each property
    // set and its property names on lines of their own ("Missing Classification:\n" without findings).
    static KV::UniString commentText(const ResultLine& fields);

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
    // rowGuids and its type in ifcTypes. False (and nothing changed, the record counted as left out)
    // when the list can take no more rows.
    bool showRecord(const ResultLine& fields);
    // Starts and ends one filling of the list; the end writes a report line when records were left out.
    void beginRows();
    void endRows();
    // Enables or disables the four row actions (items 1, 2, 6 and 9).
    void setRowActionsEnabled(bool enable);
    // The width toggle of item 9: widens the palette by 250 for the details, or narrows it back.
    void toggleDetails();
    // The button actions.
    void createIssueCommand();
    void hideSelectedRows();
    void selectElements();
    // updateRecord with the identifiers in a set.
    void rewriteFlags(ResultField flag, const TextSet& identifiers);
    // The GlobalId of a list row, empty text for a number that names no row.
    KV::UniString rowGuid(short row) const;

private:
    KV::UInt32 leftOutRows = 0; // records that the list could not take in the current filling
    // The texts of ifcTypes, so that a row finds whether its type is there at once, however many
    // types the rows have.
    std::unordered_set<KV::UniString> knownIfcTypes;
};

#endif
