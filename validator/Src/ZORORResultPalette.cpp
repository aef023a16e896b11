#include "ZORORResultPalette.hpp"

#include "AddOnMain.hpp"
#include "QXAPI.hpp"
#include "ResultFile.hpp"
#include "WorkFolder.hpp"
#include "YR.hpp"

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>

namespace {

constexpr short ResultsPaletteId = 32601;
constexpr int IssueIcon = 24006;
constexpr int HideRowsIcon = 10819;
constexpr int SelectElementsIcon = 10006;
constexpr int DetailsClosedIcon = 12033;
constexpr int DetailsOpenIcon = 601;
constexpr short DetailsWidth = 250;

WN::Icon applicationIcon(int number) {
    return WN::Icon(YRGetApplicationResModule(), number);
}

short toShort(int value) {
    return static_cast<short>(std::clamp(value, SHRT_MIN, SHRT_MAX));
}

} // namespace

void ZORORResultPalette::GetResultFileLocation() {
    if (resPath.IsEmpty())
        resPath = DeriveResultFilePath();
}

KV::Array<KV::String> ZORORResultPalette::split(KV::String text, char delimiter) {
    return splitText(text.ToStdString(), delimiter);
}

void ZORORResultPalette::CreateInstance() {
    instance = KV::Ref<ZORORResultPalette, KV::Counter>(new ZORORResultPalette());
    QXAPI_KeepInMemory(true);
}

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

void ZORORResultPalette::ButtonClicked(const WN::ButtonClickEvent& ev) {
    if (ev.GetSource() == &detailsToggleButton)
        toggleDetails();
}

void ZORORResultPalette::SplitButtonPopupChanged(const WN::SplitButtonChangeEvent&) {}

void ZORORResultPalette::ListBoxSelectionChanged(const WN::ListBoxSelectionEvent& ev) {
    if (ev.GetSource() != &resultList)
        return;
    setRowActionsEnabled(resultList.GetSelectedCount() > 0);
}

void ZORORResultPalette::ListBoxClicked(const WN::ListBoxClickEvent&) {}

void ZORORResultPalette::ListBoxDoubleClicked(const WN::ListBoxDoubleClickEvent&) {}

void ZORORResultPalette::PopUpChanged(const WN::PopUpChangeEvent&) {}

void ZORORResultPalette::toggleDetails() {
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
    resultList.SetTabFieldBeginEndPosition(
        4, toShort(resultList.GetTabFieldWidth(2) + resultList.GetTabFieldWidth(3) + 23),
        toShort(resultList.GetWidth() - 18));

    resultList.SetHeaderItemIcon(1, applicationIcon(IssueIcon));
    resultList.SetHeaderItemText(2, "Element ID");
    resultList.SetHeaderItemText(3, "IFC Type");
    resultList.SetHeaderItemText(4, "Description");
    resultList.SetHeaderSynchronState(true);
}

void ZORORResultPalette::initialize_listItems() {
    resultList.DeleteItem(0);
    GetResultFileLocation();

    ResultLineReader in(resPath.ToCStr(KV::CC_Default).ToStdString());
    if (!in.isOpen())
        return;

    ifcTypes.Clear();
    rowGuids.Clear();
    std::string line;
    while (in.next(line)) {
        const KV::Array<KV::String> fields = splitText(line, ',');
        if (recordField(fields, HiddenFlagField) == "1")
            continue;
        if (!showRecord(fields))
            break; // the list is full
    }
}

bool ZORORResultPalette::showRecord(const KV::Array<KV::String>& fields) {
    if (resultList.AppendItem() == WN::ListBox::NoItem)
        return false;
    const short row = resultList.GetItemCount();

    const KV::UniString ifcType(recordField(fields, IfcTypeField).Get(), KV::CC_Default);
    resultList.SetTabItemText(row, 2,
                              KV::UniString(recordField(fields, ElementIdField).Get(), KV::CC_Default));
    resultList.SetTabItemText(row, 3, ifcType);
    resultList.SetTabItemText(row, 4, categoryText(fields));
    if (recordField(fields, IssueFlagField) == "1")
        resultList.SetTabItemIcon(row, 1, applicationIcon(IssueIcon));

    rowGuids.Push(KV::UniString(recordField(fields, GlobalIdField).Get(), KV::CC_Default));
    if (!ifcTypes.Contains(ifcType))
        ifcTypes.Push(ifcType);
    return true;
}

void ZORORResultPalette::setRowActionsEnabled(bool enable) {
    createIssueButton.SetStatus(enable);
    hideRowsButton.SetStatus(enable);
    selectElementsButton.SetStatus(enable);
    detailsToggleButton.SetStatus(enable);
}

KV::UniString ZORORResultPalette::categoryText(const KV::Array<KV::String>& fields) {
    const bool p = !recordField(fields, MissingPropertiesField).IsEmpty();
    const bool v = !recordField(fields, MissingValuesField).IsEmpty();
    const bool n = !recordField(fields, ValuesNotAcceptedField).IsEmpty();
    if (p && v && n)
        return "Missing Properties, Missing Values & Values not accepted";
    if (p && v)
        return "Missing Properties & Missing Values";
    if (p && n)
        return "Missing Properties & Values not accepted";
    if (v && n)
        return "Missing Values & Values not accepted";
    if (p)
        return "Missing Properties";
    if (v)
        return "Missing Values";
    if (n)
        return "Values not accepted";
    if (recordField(fields, IfcTypeField) == "IfcBuildingElementProxy")
        return "Missing Classification";
    return KV::UniString();
}
