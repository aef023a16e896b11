/*
 * Shows the records of the validation result file in a palette where the user can filter them,
 * inspect findings, select elements, raise issues and hide rows. Beyond the row texts and
 * GlobalIds no record is kept: filters, the detail tree and issue comments read the file again,
 * and only the issue and hidden flags are written back, through rewriteFlags. rowGuids ties list
 * and file together: entry row - 1 holds the GlobalId of that list row, so both must change
 * together. Code that opens the file calls GetResultFileLocation first, because closing the
 * palette empties resPath.
 */
#include "ZORORResultPalette.hpp"

#include "AddOnMain.hpp"
#include "ResultFile.hpp"
#include "TextConversion.hpp"
#include "WorkFolder.hpp"
#include "YR.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr short ResultsPaletteId = 32601;
constexpr int IssueIcon = 24006;
constexpr int HideRowsIcon = 10819;
constexpr int SelectElementsIcon = 10006;
constexpr int DetailsClosedIcon = 12033;
constexpr int DetailsOpenIcon = 601;
constexpr int ChosenFilterIcon = 994;
constexpr short DetailsWidth = 250;

enum SplitButtonEntry : short { FilterEntry = 1, ResetEntry = 2 };

WN::Icon applicationIcon(int number) {
    return WN::Icon(YRGetApplicationResModule(), number);
}

// Item numbers and positions are passed to the dialog classes as short. A value out of range is
// held at the limit instead of wrapping: 40000 becomes 32767, not a negative number.
short toShort(int value) {
    return static_cast<short>(std::clamp(value, SHRT_MIN, SHRT_MAX));
}

KV::UniString text(std::string_view bytes) {
    return TextFromBytes(bytes);
}

KV::UniString text(const KV::String& bytes) {
    return TextFromBytes(bytes.ToStdString());
}

// A session-report line about one element: the literal pieces around the GlobalId, which is inserted
// as plain text, and the host error code for the one number directive of the second piece.
void reportElementFailure(const char* before, const KV::UniString& globalId, const char* after,
                          GSErrCode err) {
    KV::UniString format(before);
    format.Append(ReportText(globalId)).Append(after);
    QXAPI_WriteReport(format, false, err);
}

// The three finding fields with the headings of the detail tree and of the issue comments.
struct FindingKind {
    ResultField field;
    const char* treeNode;
    const char* commentHeading;
};
// The order here is the order in which the kinds appear in the detail tree, the issue comments and
// the property filter. The loops over this table pick up a new kind by themselves, but
// categoryText names the three fields one by one and has to be extended by hand.
constexpr FindingKind findingKinds[] = {
    {MissingPropertiesField, "Missing Properties", "Missing Properties:\n"},
    {MissingValuesField, "Missing Values", "Missing Values:\n"},
    {ValuesNotAcceptedField, "Values Not Accepted", "Values not Accepted:\n"},
};

bool hasFindings(const ResultLine& fields) {
    return std::any_of(std::begin(findingKinds), std::end(findingKinds),
                       [&](const FindingKind& kind) { return !fields.field(kind.field).empty(); });
}

} // namespace

// The palette lives in the counted reference held by instance, so the host is asked to keep the
// add-on loaded; unloading it between two commands would take the palette away.
void ZORORResultPalette::CreateInstance() {
    instance = KV::Ref<ZORORResultPalette, KV::Counter>(new ZORORResultPalette());
    QXAPI_KeepInMemory(true);
}

// The numbers 1 to 10 tie the members to the items of the palette's resource, so both must be
// renumbered together. Observers are attached before event processing begins, so that the first
// event already finds its handler; the destructor undoes these steps in reverse order.
ZORORResultPalette::ZORORResultPalette()
    : WN::Palette(QXAPI_GetOwnResModule(), ResultsPaletteId, QXAPI_GetOwnResModule()),
      createIssueButton(*this, 1), hideRowsButton(*this, 2), filterSplitButton(*this, 3),
      typeFilterPopUp(*this, 4), propertyFilterPopUp(*this, 5), selectElementsButton(*this, 6),
      resultList(*this, 7), listSplitter(*this, 8), detailsToggleButton(*this, 9), detailTree(*this, 10) {
    AttachToAllItems(*this);
    Attach(static_cast<WN::PanelObserver&>(*this));
    BeginEventProcessing();
}

ZORORResultPalette::~ZORORResultPalette() {
    EndEventProcessing();
    Detach(static_cast<WN::PanelObserver&>(*this));
    DetachFromAllItems(*this);
}

void ZORORResultPalette::PanelOpened(const WN::PanelOpenEvent&) {
    createIssueButton.SetIcon(applicationIcon(IssueIcon));
    hideRowsButton.SetIcon(applicationIcon(HideRowsIcon));
    selectElementsButton.SetIcon(applicationIcon(SelectElementsIcon));
    detailsToggleButton.SetIcon(applicationIcon(DetailsClosedIcon));

    // Both filters start hidden: the type filter appears when Filter is chosen, the property
    // filter once a chosen type has findings to list.
    typeFilterPopUp.Hide();
    propertyFilterPopUp.Hide();

    filterSplitButton.InsertItem(1);
    filterSplitButton.SetItemText(1, "Filter");
    filterSplitButton.SetItemIcon(1, WN::Icon());
    filterSplitButton.InsertItem(2);
    filterSplitButton.SetItemText(2, "Reset");
    filterSplitButton.SetItemIcon(2, WN::Icon());
}

void ZORORResultPalette::PanelCloseRequested(const WN::PanelCloseRequestEvent&, bool*) {
    // The next reader of the result file derives its path afresh.
    resPath = KV::UniString();
    Hide();
}

// Keeps a path that is already set. Deriving one asks the host for translators and elements and
// may create folders, so it is done only when resPath is empty; whoever needs a fresh path must
// empty resPath first.
void ZORORResultPalette::GetResultFileLocation() {
    if (resPath.IsEmpty())
        resPath = DeriveResultFilePath();
}

KV::Array<KV::String> ZORORResultPalette::split(KV::String text, char delimiter) {
    return splitText(text.ToStdString(), delimiter);
}

void ZORORResultPalette::ButtonClicked(const WN::ButtonClickEvent& ev) {
    if (ev.GetSource() == &createIssueButton)
        createIssueCommand();
    else if (ev.GetSource() == &hideRowsButton)
        hideSelectedRows();
    else if (ev.GetSource() == &detailsToggleButton)
        toggleDetails();
    else if (ev.GetSource() == &selectElementsButton)
        selectElements();
}

void ZORORResultPalette::SplitButtonPopupChanged(const WN::SplitButtonChangeEvent&) {
    const short entry = filterSplitButton.GetSelectedItem();
    detailTree.DeleteItem(0);
    if (entry == ResetEntry) {
        typeFilterPopUp.Hide();
        propertyFilterPopUp.Hide();
        initialize_listItems();
        setRowActionsEnabled(false);
        filterSplitButton.SetItemIcon(ResetEntry, applicationIcon(ChosenFilterIcon));
        filterSplitButton.SetItemIcon(FilterEntry, WN::Icon());
    } else if (entry == FilterEntry) {
        typeFilterPopUp.Show();
        propertyFilterPopUp.Hide();
        typeFilterPopUp.DeleteItem(0);
        typeFilterPopUp.InsertItem(1);
        typeFilterPopUp.SetItemText(1, "All Types");
        for (KV::UIndex i = 0; i < ifcTypes.GetSize(); ++i) {
            // Entry 1 is "All Types", so ifcTypes[0] goes to entry 2, ifcTypes[1] to entry 3 and
            // so on. filter_listItems_byIfcType relies on this when it takes an entry below 2 as
            // no particular type.
            const short entryNumber = typeFilterPopUp.InsertItem(toShort(static_cast<int>(i) + 2));
            if (entryNumber == WN::EntryItem::NoItem)
                break; // the pop-up is full
            typeFilterPopUp.SetItemText(entryNumber, ifcTypes[i]);
        }
        // Has to follow the loop: for an entry below 2 this calls initialize_listItems, which
        // clears and refills the ifcTypes just read.
        filter_listItems_byIfcType(typeFilterPopUp.GetSelectedItem());
        filterSplitButton.SetItemIcon(FilterEntry, applicationIcon(ChosenFilterIcon));
        filterSplitButton.SetItemIcon(ResetEntry, WN::Icon());
        setRowActionsEnabled(false);
    }
}

void ZORORResultPalette::PopUpChanged(const WN::PopUpChangeEvent& ev) {
    detailTree.DeleteItem(0);
    if (ev.GetSource() == &typeFilterPopUp)
        filter_listItems_byIfcType(typeFilterPopUp.GetSelectedItem());
    else if (ev.GetSource() == &propertyFilterPopUp)
        filter_listItems_byProperty(propertyFilterPopUp.GetSelectedItem());
}

void ZORORResultPalette::ListBoxSelectionChanged(const WN::ListBoxSelectionEvent& ev) {
    if (ev.GetSource() != &resultList)
        return;
    setRowActionsEnabled(resultList.GetSelectedCount() > 0);
}

// Finds the clicked row's record in the file and shows it as a tree. A missing value for
// FireRating in the set Pset_WallCommon becomes three levels: Missing Values, Pset_WallCommon,
// FireRating. A row number outside rowGuids leaves the tree empty.
void ZORORResultPalette::ListBoxClicked(const WN::ListBoxClickEvent& ev) {
    const short row = ev.GetListItem();
    GetResultFileLocation();
    const std::string globalId = TextToBytes(rowGuid(row));

    ResultLineReader in(TextToBytes(resPath));
    detailTree.DeleteItem(0);
    if (!in.isOpen() || row < 1 || row > static_cast<int>(rowGuids.GetSize()))
        return;

    std::string line;
    ResultLine fields;
    while (in.next(line)) {
        fields.read(line);
        if (fields.empty() || fields[GlobalIdField] != globalId)
            continue;
        if (!hasFindings(fields)) {
            detailTree.SetItemText(detailTree.AppendItem(0), "Missing Classification");
            return;
        }
        for (const FindingKind& kind : findingKinds) {
            const std::string_view field = fields.field(kind.field);
            if (field.empty())
                continue;
            const KV::Int32 top = detailTree.AppendItem(0);
            detailTree.SetItemText(top, kind.treeNode);
            for (const FindingGroup& group : findingGroups(field)) {
                const KV::Int32 setNode = detailTree.AppendItem(top);
                detailTree.SetItemText(setNode, text(group.setName));
                for (const KV::String& name : group.propertyNames)
                    detailTree.SetItemText(detailTree.AppendItem(setNode), text(name));
            }
        }
        return; // the first record of the GlobalId; the lines after it are not read
    }
}

// Rows count from 1 and rowGuids from 0, hence row - 1. The old selection is dropped before the
// conversion, so when the GlobalId leads to no element, nothing is selected and the view does not
// zoom.
void ZORORResultPalette::ListBoxDoubleClicked(const WN::ListBoxDoubleClickEvent& ev) {
    const short row = ev.GetListItem();
    if (row < 1 || row > resultList.GetItemCount() || row > static_cast<int>(rowGuids.GetSize()))
        return; // the double click names no row
    QXAPI_Selection_DeselectAll();
    API_Guid element;
    if (QXAPI_IFC_IFCGuidToAPIGuid(rowGuids[static_cast<KV::UIndex>(row - 1)], element) != NoError)
        return;
    KV::Array<API_Neig> neigs;
    neigs.PushNew(element);
    QXAPI_Selection_Select(neigs, true);
    QXAPI_View_ZoomToSelected();
}

// Unlike the double click, takes all selected rows and does not zoom. A GlobalId that cannot be
// converted is skipped and the others are still selected.
void ZORORResultPalette::selectElements() {
    const KV::Array<short> selection = resultList.GetSelectedItems();
    QXAPI_Selection_DeselectAll();
    KV::Array<API_Neig> neigs;
    for (const short row : selection) {
        API_Guid element;
        if (QXAPI_IFC_IFCGuidToAPIGuid(rowGuid(row), element) == NoError)
            neigs.PushNew(element);
    }
    if (!neigs.IsEmpty())
        QXAPI_Selection_Select(neigs, true);
}

// Removes the selected rows and marks their records as hidden in the file. The list and rowGuids
// must shrink together so that row - 1 stays the right index; the file must follow because later
// fills pass over records whose hidden flag is "1" and would otherwise bring the rows back.
void ZORORResultPalette::hideSelectedRows() {
    const KV::Array<short> selection = resultList.GetSelectedItems();
    resultList.DeselectItem(0);

    // The identifier list, as 8-bit text, goes straight into the set that the rewrite looks lines up in.
    TextSet identifiers;
    identifiers.reserve(selection.GetSize());
    std::vector<bool> hidden(rowGuids.GetSize(), false);
    std::string identifier;
    for (const short row : selection) {
        if (row < 1 || row > static_cast<int>(rowGuids.GetSize()))
            continue;
        identifier.clear();
        AppendTextBytes(identifier, rowGuids[static_cast<KV::UIndex>(row - 1)]);
        identifiers.insert(identifier);
        hidden[static_cast<std::size_t>(row - 1)] = true;
    }
    // The rows go from the highest down, so that the numbers of those still to go stay as they were;
    // rowGuids keeps the entries of the rows that stay, in their order.
    for (std::size_t i = hidden.size(); i-- > 0;) {
        // With rows 2 and 4 of five hidden, row 4 goes first, then row 2. The other way round, old
        // row 5 would have become row 4 and would be deleted by mistake. rowGuids ends up with the
        // old entries of rows 1, 3 and 5.
        if (hidden[i])
            resultList.DeleteItem(static_cast<short>(i + 1));
    }
    KV::Array<KV::UniString> kept;
    kept.Reserve(rowGuids.GetSize());
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        if (!hidden[i])
            kept.Push(std::move(rowGuids[static_cast<KV::UIndex>(i)]));
    }
    rowGuids = std::move(kept);

    rewriteFlags(HiddenFlagField, identifiers);
    setRowActionsEnabled(false);
}

// Gathers the identifiers into the set that rewriteFlags needs. A column other than
// HiddenFlagField is taken as the issue flag, so no third field can be written through here.
void ZORORResultPalette::updateRecord(char column, KV::Array<KV::String> identifiers) {
    TextSet wanted;
    wanted.reserve(identifiers.GetSize());
    for (const KV::String& identifier : identifiers)
        wanted.insert(identifier.ToStdString());
    rewriteFlags(column == HiddenFlagField ? HiddenFlagField : IssueFlagField, wanted);
}

void ZORORResultPalette::rewriteFlags(ResultField flag, const TextSet& identifiers) {
    // The path is derived when it is empty, as for every other reader of the file: after a validation
    // the command has emptied it.
    GetResultFileLocation();
    rewriteResultFlags(TextToBytes(resPath), flag, identifiers);
}
void ZORORResultPalette::toggleDetails() {
    // PanelResized returns at once while this is false. Otherwise the 250 added or taken below
    // would be passed on to the list and the items beside it, as if the user had dragged the edge;
    // here only the panel's width is to change.
    layoutReady = false;
    if (detailsShown) {
        detailsShown = false;
        detailsToggleButton.SetIcon(applicationIcon(DetailsClosedIcon));
        SetGrowType(WN::Dialog::GrowType(3));
        Resize(-DetailsWidth, 0, WN::Dialog::FixPoint(1), false);
    } else {
        detailsShown = true;
        detailsToggleButton.SetIcon(applicationIcon(DetailsOpenIcon));
        Resize(DetailsWidth, 0, WN::Dialog::FixPoint(1), false);
        SetGrowType(WN::Dialog::GrowType(2));
    }
    layoutReady = true;
}

// Extra width goes to the list and the property filter, while the items beside the list move along
// and keep their width. With dh = 40 and dv = 10 the list is resized by both, and the detail tree
// moves 40 to the right and grows 10 taller.
void ZORORResultPalette::PanelResized(const WN::PanelResizeEvent& ev) {
    if (!layoutReady)
        return;
    const short dh = ev.GetHorizontalChange();
    const short dv = ev.GetVerticalChange();
    BeginMoveResizeItems();
    resultList.Resize(dh, dv);
    resultList.SetTabFieldBeginEndPosition(
        4, toShort(resultList.GetTabFieldWidth(2) + resultList.GetTabFieldWidth(3) + 23),
        toShort(dh + resultList.GetWidth() - 18));
    propertyFilterPopUp.Resize(dh, 0);
    selectElementsButton.Move(dh, 0);
    listSplitter.Move(dh, 0);
    listSplitter.Resize(0, dv);
    detailsToggleButton.Move(dh, 0);
    detailTree.Move(dh, 0);
    detailTree.Resize(0, dv);
    EndMoveResizeItems();
}

// Sets up four columns: issue icon, element ID, IFC type and description. The first is 23 wide and
// the others divide the rest: at a list width of 400, column 2 runs from 23 to 100, column 3 to
// 200 and column 4 to 400.
void ZORORResultPalette::initialize_list() {
    resultList.SetTabFieldCount(4);
    const short w = resultList.GetWidth();

    resultList.SetHeaderItemSizeableFlag(1, false);
    resultList.SetHeaderItemSizeableFlag(2, true);
    resultList.SetHeaderItemSizeableFlag(3, true);
    resultList.SetHeaderItemSizeableFlag(4, true);

    const auto just = WN::ListBox::Justification(0);
    const auto trunc = WN::ListBox::Truncation(0);
    resultList.SetTabFieldProperties(1, 0, 23, just, trunc, true, true);
    resultList.SetTabFieldProperties(2, 23, toShort(w / 4), just, trunc, true, true);
    resultList.SetTabFieldProperties(3, toShort(w / 4), toShort(w / 2), just, trunc, true, true);
    resultList.SetTabFieldProperties(4, toShort(w / 2), w, just, trunc, true, true);
    // Places column 4 again by the widths the list reports and ends it 18 before the right edge,
    // at 382 for a width of 400. PanelResized uses the same 23 and 18, so the figures must change
    // in both places.
    resultList.SetTabFieldBeginEndPosition(
        4, toShort(resultList.GetTabFieldWidth(2) + resultList.GetTabFieldWidth(3) + 23),
        toShort(resultList.GetWidth() - 18));

    resultList.SetHeaderItemIcon(1, applicationIcon(IssueIcon));
    resultList.SetHeaderItemText(2, "Element ID");
    resultList.SetHeaderItemText(3, "IFC Type");
    resultList.SetHeaderItemText(4, "Description");
    resultList.SetHeaderSynchronState(true);
}

// Runs createIssue inside one undoable command, so that the markups of all selected rows form a
// single undo step. createIssue returns NoError and tells the user its outcome itself, so the
// alert here is for an error of the command as a whole.
void ZORORResultPalette::createIssueCommand() {
    const KV::Array<short> selection = resultList.GetSelectedItems();
    const GSErrCode err = QXAPI_CallUndoableCommand("Create Issue", [this, selection]() -> GSErrCode {
        KV::Array<short> rows = selection;
        return createIssue(std::move(rows));
    });
    if (err != NoError) {
        char message[64];
        std::snprintf(message, sizeof message, "Create issue: %d", static_cast<int>(err));
        WN::ErrorAlert("Error!", message, "OK", "", "");
    }
}

// Creates a markup for each row, named after the element ID in column 2, attaches the element, and
// at the end adds all comments in one pass through the file. A row whose markup cannot be created
// is left out. After a failed GUID conversion or attachment the markup stays and still takes part
// in the comments and flags.
GSErrCode ZORORResultPalette::createIssue(KV::Array<short> rows) {
    KV::Array<API_Guid> markups;
    KV::Array<KV::UniString> issuedIdentifiers;
    bool errorsSeen = false;
    KV::UInt32 created = 0;
    for (const short row : rows) {
        const KV::UniString globalId = rowGuid(row);
        API_MarkUpType markup;
        markup.markupName = resultList.GetTabItemText(row, 2);
        markup.isVisible = true;
        GSErrCode err = QXAPI_Markup_Create(markup);
        if (err != NoError) {
            reportElementFailure("Creating Issue for element (IFC ID = ", globalId,
                                 ") failed with error code %d", err);
            continue;
        }
        ++created;
        API_Guid element;
        err = QXAPI_IFC_IFCGuidToAPIGuid(globalId, element);
        if (err != NoError) {
            reportElementFailure("Getting API Guid of element (IFC ID = ", globalId,
                                 ") failed with error code %d", err);
            errorsSeen = true;
        } else {
            KV::Array<API_Guid> elements;
            elements.Push(element);
            err = QXAPI_Markup_AttachElements(markup.markupGuid, elements, API_MarkUpComponentHighlight,
                                              nullptr);
            if (err != NoError) {
                reportElementFailure("Attaching element (IFC ID = ", globalId,
                                     ") to issue failed with error code %d", err);
                errorsSeen = true;
            }
        }
        // Both arrays grow for the same row, so entry k of one belongs to entry k of the other;
        // addComments pairs them by that index.
        markups.Push(markup.markupGuid);
        issuedIdentifiers.Push(globalId);
        resultList.SetTabItemIcon(row, 1, applicationIcon(IssueIcon));
    }

    const bool commented = addComments(markups, issuedIdentifiers);
    KV::UniString suffix = "!";
    if (!commented || errorsSeen)
        suffix.Append("\nOne or more errors encountered while creating issue(s). Please check the session "
                      "report for details.");
    const KV::UInt32 selected = rows.GetSize();
    if (selected == 1 && created == 1)
        WNAlert(-2, "Success", "", KV::UniString("Issue created successfully") + suffix, "OK", "", "");
    else if (selected >= 2 && created >= 1)
        WNAlert(1, "Success", "", KV::UniString("Issues are created successfully") + suffix, "OK", "", "");
    else
        WNAlert(-1, "Failed", "", "Issue creation failed. Please check the session report for details.", "OK",
                "", "");
    return NoError;
}

// Reads the file once for all new markups instead of once for each. A record whose GlobalId is
// among the identifiers puts a comment on that identifier's markup, so an identifier with two
// records gets two comments. The answer is false when at least one comment failed.
bool ZORORResultPalette::addComments(KV::Array<API_Guid> markups, KV::Array<KV::UniString> identifiers) {
    GetResultFileLocation();
    ResultLineReader in(TextToBytes(resPath));
    if (!in.isOpen())
        return true; // no comments, and no flags to write

    // The first markup entry of each identifier.
    std::unordered_map<KV::UniString, KV::UIndex> entryOf;
    entryOf.reserve(identifiers.GetSize());
    for (KV::UIndex k = 0; k < identifiers.GetSize() && k < markups.GetSize(); ++k)
        entryOf.emplace(identifiers[k], k);

    bool result = true;
    KV::Array<KV::String> commented;
    std::string line;
    ResultLine fields;
    while (in.next(line)) {
        fields.read(line);
        if (fields.empty())
            continue;
        const KV::UniString globalId = text(fields[GlobalIdField]);
        const auto entry = entryOf.find(globalId);
        if (entry == entryOf.end())
            continue;
        API_MarkUpCommentType comment;
        comment.commentText = commentText(fields);
        comment.commentStatus = 0;
        const GSErrCode err = QXAPI_Markup_AddComment(markups[entry->second], comment);
        if (err != NoError) {
            reportElementFailure("Markup creation for element (IFC ID = ", globalId,
                                 ") failed with error code % d", err);
            result = false;
        }
        // Entered even when the comment failed: the markup exists by now, so the record is still
        // given its issue flag, which brings the icon back at the next fill.
        commented.Push(KV::String(std::string(fields[GlobalIdField])));
    }
    updateRecord(IssueFlagField, std::move(commented));
    return result;
}

// Fills the list without a filter and rebuilds ifcTypes on the way. The filtered fills do not
// clear ifcTypes, so the types found here remain known while the list shows only one of them.
void ZORORResultPalette::initialize_listItems() {
    resultList.DeleteItem(0);
    GetResultFileLocation();

    ResultLineReader in(TextToBytes(resPath));
    if (!in.isOpen())
        return;

    ifcTypes.Clear();
    knownIfcTypes.clear();
    rowGuids.Clear();
    beginRows();
    std::string line;
    ResultLine fields;
    while (in.next(line)) {
        fields.read(line);
        if (fields.field(HiddenFlagField) == "1")
            continue;
        showRecord(fields);
    }
    endRows();
}

namespace {

// The property filter entries of a record's findings, "set:property", appended unless already there.
class PropertyEntries {
public:
    // Set A and property B give the entry "A:B", which filter_listItems_byProperty later takes
    // apart at the colon. Repeats are caught on the bytes first, so that only a new byte form is
    // converted to a host string. Entries keep the order in which they were first met.
    void collect(const ResultLine& fields) {
        for (const FindingKind& kind : findingKinds) {
            forEachFinding(fields.field(kind.field), [&](std::string_view setName, std::string_view name) {
                entry.assign(setName);
                entry += ':';
                entry += name;
                if (!seenBytes.insert(entry))
                    return;
                // Texts that differ as bytes can be equal as host strings (bytes that are no UTF-8).
                KV::UniString entryText = TextFromBytes(entry);
                if (seenTexts.insert(entryText).second)
                    entries.Push(std::move(entryText));
            });
        }
    }
    const KV::Array<KV::UniString>& list() const { return entries; }

private:
    KV::Array<KV::UniString> entries;
    TextSet seenBytes;
    std::unordered_set<KV::UniString> seenTexts;
    std::string entry;
};

bool contains(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

} // namespace

// An entry below 2 means all types: the property filter goes away and the list is filled
// unfiltered. Otherwise the records of the type are shown, and the findings of those that got a
// row become the entries of the property filter.
void ZORORResultPalette::filter_listItems_byIfcType(short entry) {
    setRowActionsEnabled(false);
    rowGuids.Clear();
    if (entry < 2) {
        propertyFilterPopUp.Hide();
        propertyFilterPopUp.DeleteItem(0);
        initialize_listItems();
        return;
    }
    const std::string typeText = TextToBytes(typeFilterPopUp.GetItemText(entry));

    resultList.DeleteItem(0);
    GetResultFileLocation();
    ResultLineReader in(TextToBytes(resPath));
    if (!in.isOpen())
        return;

    PropertyEntries entries;
    beginRows();
    std::string line;
    ResultLine fields;
    while (in.next(line)) {
        fields.read(line);
        if (!fields.hasField(typeText) || fields.field(HiddenFlagField) == "1")
            continue;
        if (showRecord(fields))
            entries.collect(fields);
    }
    endRows();

    if (entries.list().IsEmpty())
        return; // the property filter stays as it was
    propertyFilterPopUp.Show();
    propertyFilterPopUp.DeleteItem(0);
    propertyFilterPopUp.InsertItem(1);
    propertyFilterPopUp.SetItemText(1, "All Properties");
    for (KV::UIndex i = 0; i < entries.list().GetSize(); ++i) {
        const short entryNumber = propertyFilterPopUp.InsertItem(toShort(static_cast<int>(i) + 2));
        if (entryNumber == WN::EntryItem::NoItem)
            break; // the pop-up is full
        propertyFilterPopUp.SetItemText(entryNumber, entries.list()[i]);
    }
}

// Entry 1 is "All Properties" and hands over to the type filter. Another entry, say
// "Pset_WallCommon:FireRating", is split into set and property name, and a line is kept when it
// contains the type, the set and the property. Only such lines are then split into fields for the
// hidden flag.
void ZORORResultPalette::filter_listItems_byProperty(short entry) {
    setRowActionsEnabled(false);
    rowGuids.Clear();
    if (entry == 1) {
        filter_listItems_byIfcType(typeFilterPopUp.GetSelectedItem());
        return;
    }
    const std::string typeText = TextToBytes(typeFilterPopUp.GetItemText(typeFilterPopUp.GetSelectedItem()));
    const KV::Array<KV::String> parts = splitText(TextToBytes(propertyFilterPopUp.GetItemText(entry)), ':');
    const std::string setName = parts.GetSize() > 0 ? parts[0].ToStdString() : std::string();
    const std::string propertyName = parts.GetSize() > 1 ? parts[1].ToStdString() : std::string();

    resultList.DeleteItem(0);
    GetResultFileLocation();
    ResultLineReader in(TextToBytes(resPath));
    if (!in.isOpen())
        return;

    beginRows();
    std::string line;
    ResultLine fields;
    while (in.next(line)) {
        // Runs of bytes anywhere in the line as read, not tests of single fields.
        if (!contains(line, typeText) || !contains(line, setName) || !contains(line, propertyName))
            continue;
        fields.read(line);
        if (fields.field(HiddenFlagField) == "1")
            continue;
        showRecord(fields);
    }
    endRows();
}

// Starts the count of records that found no place in the list. A fill calls this before its loop
// and endRows after it, so that the report speaks of that fill alone.
void ZORORResultPalette::beginRows() {
    leftOutRows = 0;
}

void ZORORResultPalette::endRows() {
    if (leftOutRows == 0)
        return;
    // The limit is written into the text here, while %d is left for the report call. With 5
    // records left out, the line ends in "32767 rows; 5 more records are not shown".
    const std::string format = "Results palette: the list holds at most " +
                               std::to_string(static_cast<int>(SHRT_MAX)) +
                               " rows; %d more records are not shown";
    QXAPI_WriteReport(format.c_str(), false, static_cast<int>(std::min<KV::UInt32>(leftOutRows, INT_MAX)));
}

// Appends one row and pushes one GlobalId, which keeps rowGuids in step with the list. When the
// list takes no more rows, the record is only counted and the answer is false; its type is not
// noted either, so a type met only in such records is not offered as a filter.
bool ZORORResultPalette::showRecord(const ResultLine& fields) {
    if (resultList.AppendItem() == WN::ListBox::NoItem) {
        ++leftOutRows;
        return false;
    }
    const short row = resultList.GetItemCount();

    KV::UniString ifcType = text(fields.field(IfcTypeField));
    resultList.SetTabItemText(row, 2, text(fields.field(ElementIdField)));
    resultList.SetTabItemText(row, 3, ifcType);
    resultList.SetTabItemText(row, 4, categoryText(fields));
    if (fields.field(IssueFlagField) == "1")
        resultList.SetTabItemIcon(row, 1, applicationIcon(IssueIcon));

    rowGuids.Push(text(fields.field(GlobalIdField)));
    // The set tells whether the type is new, and the array keeps the order of first appearance for
    // the type filter. Moving ifcType is the last step because the row and the set needed it
    // before.
    if (knownIfcTypes.insert(ifcType).second)
        ifcTypes.Push(std::move(ifcType));
    return true;
}

void ZORORResultPalette::setRowActionsEnabled(bool enable) {
    createIssueButton.SetStatus(enable);
    hideRowsButton.SetStatus(enable);
    selectElementsButton.SetStatus(enable);
    detailsToggleButton.SetStatus(enable);
}

// The range-checked way from a row to its GlobalId: row 3 gives rowGuids[2], while row 0 or a row
// past the end gives empty text.
KV::UniString ZORORResultPalette::rowGuid(short row) const {
    if (row < 1 || row > static_cast<int>(rowGuids.GetSize()))
        return KV::UniString();
    return rowGuids[static_cast<KV::UIndex>(row - 1)];
}

const KV::UniString& ZORORResultPalette::categoryText(const ResultLine& fields) {
    // By which of the three finding fields are non-empty: properties 4, values 2, values not accepted 1.
    static const KV::UniString texts[] = {
        "",
        "Values not accepted",
        "Missing Values",
        "Missing Values & Values not accepted",
        "Missing Properties",
        "Missing Properties & Values not accepted",
        "Missing Properties & Missing Values",
        "Missing Properties, Missing Values & Values not accepted",
    };
    static const KV::UniString classification = "Missing Classification";
    // The sum is the index into texts: missing properties together with values not accepted give 4
    // + 0 + 1 = 5, "Missing Properties & Values not accepted". The order of texts and these
    // weights must therefore change together.
    const int kinds = (fields.field(MissingPropertiesField).empty() ? 0 : 4) +
                      (fields.field(MissingValuesField).empty() ? 0 : 2) +
                      (fields.field(ValuesNotAcceptedField).empty() ? 0 : 1);
    // Without findings, the IFC type decides: IfcBuildingElementProxy is described as a missing
    // classification, another type gets texts[0].
    if (kinds == 0 && fields.field(IfcTypeField) == "IfcBuildingElementProxy")
        return classification;
    return texts[kinds];
}

// Lays the findings out as indented text with the same levels as the detail tree. A missing
// FireRating in Pset_WallCommon gives the heading line, then the set after four spaces, then the
// property after eight.
KV::UniString ZORORResultPalette::commentText(const ResultLine& fields) {
    if (!hasFindings(fields))
        return "Missing Classification:\n";
    KV::UniString comment;
    for (const FindingKind& kind : findingKinds) {
        const std::string_view field = fields.field(kind.field);
        if (field.empty())
            continue;
        comment.Append(kind.commentHeading);
        for (const FindingGroup& group : findingGroups(field)) {
            comment.Append("    ").Append(text(group.setName)).Append(":\n");
            for (const KV::String& name : group.propertyNames)
                comment.Append("        ").Append(text(name)).Append("\n");
        }
    }
    return comment;
}
