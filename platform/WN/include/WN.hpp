// WN: the host dialog library (headless). Modal dialogs, palettes, controls bound to the items of a
// dialog resource (platform/YR/FORMAT.md), observers and events, icons, file dialogs and alerts.
//
// Every control keeps its whole state (texts, entries, rows, icons, selection, enabled, visible,
// position and size). The user is played through WNAutomation.hpp: events reach the observers when the
// automation acts as the user would (a click, a choice, typing); changing a control from the program
// sends no event, except that a panel resized by the program is told so (PanelResized).
//
// Numbering: the items of a dialog count from 1 (resource item numbers); so do the entries of pop-ups
// and split buttons, the rows of lists, tab fields, and tree items. A selection query answers -1 when
// nothing is selected, and 0 given to DeleteItem removes every entry, row or tree item.
#pragma once

#include "KVRoot.hpp"
#include "Portway.hpp"
#include "YR.hpp"

#include <memory>
#include <vector>

#define WN_API __attribute__((visibility("default")))

namespace WN {

using KV::Int32;

namespace detail {
struct PanelImpl;
struct ItemState;
struct Access;
} // namespace detail

class Panel;
class Item;
class ItemObserver;

// ---------------------------------------------------------------------------------------------------
// Icons: a resource module and an icon number (-1: no icon).

class WN_API Icon {
public:
    Icon() = default;
    Icon(GSResModule module, Int32 number) : module(module), number(number) {}
    GSResModule GetResourceModule() const { return module; }
    Int32 GetNumber() const { return number; }
    bool IsEmpty() const { return number < 0; }
    // The icon's name from its module ("" when the module does not name it).
    const char* GetName() const;
    bool operator==(const Icon& o) const { return module == o.module && number == o.number; }

private:
    GSResModule module = InvalidResModule;
    Int32 number = -1;
};

// ---------------------------------------------------------------------------------------------------
// Events

class WN_API PanelEvent {
public:
    explicit PanelEvent(Panel* source) : source(source) {}
    Panel* GetSource() const { return source; }

private:
    Panel* source;
};

class WN_API PanelOpenEvent : public PanelEvent {
public:
    using PanelEvent::PanelEvent;
};

class WN_API PanelCloseRequestEvent : public PanelEvent {
public:
    using PanelEvent::PanelEvent;
};

class WN_API PanelCloseEvent : public PanelEvent {
public:
    PanelCloseEvent(Panel* source, bool accepted) : PanelEvent(source), accepted(accepted) {}
    bool IsAccepted() const { return accepted; }
    bool IsCancelled() const { return !accepted; }

private:
    bool accepted;
};

class WN_API PanelResizeEvent : public PanelEvent {
public:
    PanelResizeEvent(Panel* source, short dh, short dv, bool byUser)
        : PanelEvent(source), dh(dh), dv(dv), byUser(byUser) {}
    short GetHorizontalChange() const { return dh; }
    short GetVerticalChange() const { return dv; }
    bool IsUserResize() const { return byUser; }

private:
    short dh, dv;
    bool byUser;
};

class ButtonItem;
class TextEdit;
class PopUp;
class SplitButton;
class TreeView;
class ListBox;

template <class Source> class ItemEventOf {
public:
    explicit ItemEventOf(Source* source) : source(source) {}
    Source* GetSource() const { return source; }

private:
    Source* source;
};

class WN_API ButtonClickEvent : public ItemEventOf<ButtonItem> {
public:
    using ItemEventOf::ItemEventOf;
};

class WN_API TextEditChangeEvent : public ItemEventOf<TextEdit> {
public:
    using ItemEventOf::ItemEventOf;
};

class WN_API PopUpChangeEvent : public ItemEventOf<PopUp> {
public:
    PopUpChangeEvent(PopUp* source, short previous) : ItemEventOf(source), previous(previous) {}
    short GetPreviousSelection() const { return previous; }

private:
    short previous;
};

class WN_API SplitButtonClickEvent : public ItemEventOf<SplitButton> {
public:
    using ItemEventOf::ItemEventOf;
};

class WN_API SplitButtonChangeEvent : public ItemEventOf<SplitButton> {
public:
    using ItemEventOf::ItemEventOf;
};

class WN_API TreeViewSelectionEvent : public ItemEventOf<TreeView> {
public:
    using ItemEventOf::ItemEventOf;
};

class WN_API ListBoxSelectionEvent : public ItemEventOf<ListBox> {
public:
    using ItemEventOf::ItemEventOf;
};

// The row (and tab field) an event of a list names.
class WN_API ListBoxEventProperty {
public:
    ListBoxEventProperty(short row, short tab) : row(row), tab(tab) {}
    short GetListItem() const { return row; }
    short GetListTabItem() const { return tab; }

private:
    short row, tab;
};

class WN_API ListBoxClickEvent : public ItemEventOf<ListBox>, public ListBoxEventProperty {
public:
    ListBoxClickEvent(ListBox* source, short row, short tab)
        : ItemEventOf(source), ListBoxEventProperty(row, tab) {}
};

class WN_API ListBoxDoubleClickEvent : public ItemEventOf<ListBox>, public ListBoxEventProperty {
public:
    ListBoxDoubleClickEvent(ListBox* source, short row, short tab)
        : ItemEventOf(source), ListBoxEventProperty(row, tab) {}
};

// ---------------------------------------------------------------------------------------------------
// Observers. Every item observer operation is declared once, in ItemObserver, so a class that derives
// from several observer bases (and from CompoundItemObserver) overrides each operation once. An
// observer detaches itself from everything when it is destroyed.

class WN_API PanelObserver {
public:
    virtual ~PanelObserver();
    virtual void PanelOpened(const PanelOpenEvent& ev);
    virtual void PanelCloseRequested(const PanelCloseRequestEvent& ev, bool* accepted);
    virtual void PanelClosed(const PanelCloseEvent& ev);
    virtual void PanelResized(const PanelResizeEvent& ev);

protected:
    PanelObserver() = default;
    PanelObserver(const PanelObserver&) = delete;
    PanelObserver& operator=(const PanelObserver&) = delete;

private:
    friend struct detail::Access;
    std::vector<Panel*> observed;
};

class WN_API ItemObserver {
public:
    virtual ~ItemObserver();
    virtual void ButtonClicked(const ButtonClickEvent& ev);
    virtual void TextEditChanged(const TextEditChangeEvent& ev);
    virtual void PopUpChanged(const PopUpChangeEvent& ev);
    virtual void SplitButtonClicked(const SplitButtonClickEvent& ev);
    virtual void SplitButtonPopupChanged(const SplitButtonChangeEvent& ev);
    virtual void TreeViewSelectionChanged(const TreeViewSelectionEvent& ev);
    virtual void ListBoxSelectionChanged(const ListBoxSelectionEvent& ev);
    virtual void ListBoxClicked(const ListBoxClickEvent& ev);
    virtual void ListBoxDoubleClicked(const ListBoxDoubleClickEvent& ev);

protected:
    ItemObserver() = default;
    ItemObserver(const ItemObserver&) = delete;
    ItemObserver& operator=(const ItemObserver&) = delete;

private:
    friend struct detail::Access;
    std::vector<Item*> observed;
};

class WN_API ButtonItemObserver : public virtual ItemObserver {};
class WN_API TextEditObserver : public virtual ItemObserver {};
class WN_API PopUpObserver : public virtual ItemObserver {};
class WN_API SplitButtonObserver : public virtual ItemObserver {};
class WN_API TreeViewObserver : public virtual ItemObserver {};
class WN_API ListBoxObserver : public virtual ItemObserver {};

class WN_API CompoundItemObserver : public virtual ItemObserver {
public:
    // Attaches to / detaches from every control object bound to the panel now.
    void AttachToAllItems(const Panel& panel);
    void DetachFromAllItems(const Panel& panel);
};

// ---------------------------------------------------------------------------------------------------
// Panels

class WN_API Panel {
public:
    virtual ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void Attach(PanelObserver& observer);
    void Detach(PanelObserver& observer);

    short GetResourceId() const;
    bool IsModal() const;
    // False when the dialog resource was not found (the panel then has no items of its own).
    bool HasResource() const;
    short GetItemCount() const;
    KV::UniString GetTitle() const;
    void SetTitle(const KV::UniString& title);
    short GetWidth() const;
    short GetHeight() const;
    bool IsVisible() const;

    detail::PanelImpl& Impl() const { return *impl; }

protected:
    Panel(GSResModule dialResModule, short resId, GSResModule dialIconResModule, bool modal);

private:
    friend struct detail::Access;
    std::unique_ptr<detail::PanelImpl> impl;
};

class WN_API Dialog : public Panel {
public:
    enum GrowType { NoGrow = 0, HGrow = 1, VGrow = 2, HVGrow = 3 };
    enum FixPoint {
        TopLeft = 1,
        TopCenter = 2,
        TopRight = 3,
        CenterLeft = 4,
        Center = 5,
        CenterRight = 6,
        BottomLeft = 7,
        BottomCenter = 8,
        BottomRight = 9
    };

    void SetGrowType(GrowType type);
    GrowType GetGrowType() const;
    // Changes the size by (dh, dv) (never below 0), keeping the fix point in place, and tells the panel
    // observers (PanelResized) before it returns. `animate` has no effect here.
    void Resize(short dh, short dv, FixPoint fixPoint = TopLeft, bool animate = false);
    void SetSize(short width, short height);
    void BeginMoveResizeItems();
    void EndMoveResizeItems();

protected:
    using Panel::Panel;
};

class WN_API ModalDialog : public Dialog {
public:
    enum ModalResponse { Accept = 1, Cancel = 2 };
    ModalDialog(GSResModule dialResModule, short resId, GSResModule dialIconResModule);
    // Opens the dialog (PanelOpened), runs the modal loop until a close is requested and answers true
    // when it was closed with Accept. The automation driver plays the user; without one the dialog is
    // closed with Cancel at once.
    bool Invoke();
    // Asks the running loop to close the dialog with the response (after the current event).
    void PostCloseRequest(ModalResponse response);
    ModalResponse GetResponse() const;
};

class WN_API ModelessBase : public Dialog {
public:
    // Shows the window (the first show opens it: PanelOpened). The argument names a window to show it
    // behind; -32768 shows it in front of the others.
    void Show(short refId = -32768);
    void Hide();
    void BringToFront();
    // Events reach a modeless window's observers only between these two calls.
    void BeginEventProcessing();
    void EndEventProcessing();
    bool IsProcessingEvents() const;

protected:
    using Dialog::Dialog;
};

class WN_API Palette : public ModelessBase {
public:
    Palette(GSResModule dialResModule, short resId, GSResModule dialIconResModule);
};

// ---------------------------------------------------------------------------------------------------
// Controls: objects bound to an item of a panel's resource. Binding an item that the resource does not
// have, or of another kind, writes a diagnostic and gives a working control of the object's kind.

class WN_API Item {
public:
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    short GetId() const { return id; }
    Panel* GetPanel() const { return panel; }

    void Attach(ItemObserver& observer);
    void Detach(ItemObserver& observer);

    void Enable();
    void Disable();
    void SetStatus(bool enable);
    bool IsEnabled() const;
    void Show();
    void Hide();
    void SetVisibility(bool show);
    bool IsVisible() const;

    void Move(short dh, short dv);
    void Resize(short dh, short dv);
    void MoveAndResize(short dh, short dv, short dWidth, short dHeight);
    void SetPosition(short x, short y);
    void SetSize(short width, short height);
    short GetX() const;
    short GetY() const;
    short GetWidth() const;
    short GetHeight() const;

    detail::ItemState& State() const { return *state; }

protected:
    Item(const Panel& panel, short item, YR::ControlKind kind);

private:
    friend struct detail::Access;
    Panel* panel;
    short id;
    YR::ControlKind kind;
    std::shared_ptr<detail::ItemState> state;
    std::vector<ItemObserver*> observers;
};

class WN_API ButtonItem : public Item {
public:
    void SetText(const KV::UniString& text);
    KV::UniString GetText() const;
    void SetIcon(const Icon& icon);
    Icon GetIcon() const;

protected:
    using Item::Item;
};

class WN_API Button : public ButtonItem {
public:
    Button(const Panel& panel, short item);
};

class WN_API StaticText : public Item {
public:
    void SetText(const KV::UniString& text);
    KV::UniString GetText() const;

protected:
    using Item::Item;
};

class WN_API LeftText : public StaticText {
public:
    LeftText(const Panel& panel, short item);
};
class WN_API CenterText : public StaticText {
public:
    CenterText(const Panel& panel, short item);
};
class WN_API RightText : public StaticText {
public:
    RightText(const Panel& panel, short item);
};

class WN_API TextEdit : public Item {
public:
    TextEdit(const Panel& panel, short item);
    void SetText(const KV::UniString& text);
    KV::UniString GetText() const;
};

// Entries of a pop-up or split button.
class WN_API EntryItem : public Item {
public:
    enum { TopItem = 0, BottomItem = -1, AllItems = 0, NoItem = -1 };
    // Inserts an entry before entry `pos` (1..count; 0 puts it first; -1 or above the count appends)
    // and answers its number.
    short InsertItem(short pos);
    short AppendItem();
    // Removes entry `pos`; 0 removes every entry.
    void DeleteItem(short pos);
    short GetItemCount() const;
    void SetItemText(short pos, const KV::UniString& text);
    KV::UniString GetItemText(short pos) const;
    void SetItemIcon(short pos, const Icon& icon);
    Icon GetItemIcon(short pos) const;
    void SetItemStatus(short pos, bool enable);
    bool IsItemEnabled(short pos) const;

protected:
    using Item::Item;
};

// A pop-up always shows one of its entries: inserting into an empty pop-up selects entry 1, removing
// the selected entry selects entry 1 of what is left; only an empty pop-up answers -1.
class WN_API PopUp : public EntryItem {
public:
    PopUp(const Panel& panel, short item);
    void SelectItem(short pos);
    short GetSelectedItem() const;
    KV::UniString GetSelectedText() const;
};

// A button with a menu of entries. GetSelectedItem answers the entry the user chose last (-1 before any).
class WN_API SplitButton : public EntryItem {
public:
    SplitButton(const Panel& panel, short item);
    void SetText(const KV::UniString& text);
    KV::UniString GetText() const;
    void SetIcon(const Icon& icon);
    Icon GetIcon() const;
    short GetSelectedItem() const;
};

class WN_API TreeView : public Item {
public:
    enum : Int32 { RootItem = 0, AllItems = 0, NoItem = -1, TopItem = -65535, BottomItem = -65534 };
    // Inserts a tree item under `parent` (0: the top level) and answers its number. Items are numbered
    // 1, 2, 3, ... in insertion order (the numbering starts again after DeleteItem(0)). `pos` is
    // TopItem (or 0) for the first place, BottomItem for the last, or a child of `parent` to insert
    // after. An unknown parent answers NoItem and inserts nothing.
    Int32 InsertItem(Int32 parent, Int32 pos);
    Int32 AppendItem(Int32 parent);
    // Removes a tree item with everything below it; 0 removes every item.
    void DeleteItem(Int32 item);
    Int32 GetItemCount() const;
    void SetItemText(Int32 item, const KV::UniString& text);
    KV::UniString GetItemText(Int32 item) const;
    void SetItemNormalIcon(Int32 item, const Icon& icon);
    Icon GetItemNormalIcon(Int32 item) const;
    Int32 GetParentItem(Int32 item) const;
    // The first child of `item` (0: the first top-level item), the next sibling; NoItem when none.
    Int32 GetFirstChild(Int32 item) const;
    Int32 GetNextSibling(Int32 item) const;
    void ExpandItem(Int32 item);
    void CollapseItem(Int32 item);
    bool IsItemExpanded(Int32 item) const;
    void SelectItem(Int32 item);
    // The selected item after `from` (0: from the start) or NoItem.
    Int32 GetSelectedItem(Int32 from = 0) const;
    Int32 GetSelectedCount() const;

protected:
    using Item::Item;
};

class WN_API SingleSelTreeView : public TreeView {
public:
    SingleSelTreeView(const Panel& panel, short item);
};

class WN_API ListBox : public Item {
public:
    enum { TopItem = 0, BottomItem = -1, AllItems = 0, NoItem = -1 };
    enum Justification { DefaultJust = 0, Left = 1, Center = 2, Right = 3 };
    enum Truncation { NoTruncate = 0, EndTruncate = 1, MiddleTruncate = 2 };

    // Tab fields (columns), numbered from 1.
    void SetTabFieldCount(short count);
    short GetTabFieldCount() const;
    void SetTabFieldProperties(short tab, short begin, short end, Justification just, Truncation trunc,
                               bool hasSeparator = false, bool status = true);
    void SetTabFieldBeginEndPosition(short tab, short begin, short end);
    short GetTabFieldBeginPosition(short tab) const;
    short GetTabFieldEndPosition(short tab) const;
    short GetTabFieldWidth(short tab) const;

    // Header (shown when the resource gives the list a header).
    void SetHeaderItemText(short tab, const KV::UniString& text);
    KV::UniString GetHeaderItemText(short tab) const;
    void SetHeaderItemIcon(short tab, const Icon& icon);
    Icon GetHeaderItemIcon(short tab) const;
    void SetHeaderItemSizeableFlag(short tab, bool sizeable);
    bool IsHeaderItemSizeable(short tab) const;
    void SetHeaderSynchronState(bool synchron);
    bool GetHeaderSynchronState() const;

    // Rows, numbered from 1.
    short InsertItem(short pos); // before row pos; 0 first; -1 or above the count appends
    short AppendItem();
    void DeleteItem(short pos); // 0: every row
    short GetItemCount() const;
    void SetTabItemText(short row, short tab, const KV::UniString& text);
    KV::UniString GetTabItemText(short row, short tab) const;
    void SetTabItemIcon(short row, short tab, const Icon& icon);
    Icon GetTabItemIcon(short row, short tab) const;

    // Selection (changes by the program send no event).
    void SelectItem(short row);
    void DeselectItem(short row);  // 0: every row
    short GetSelectedItem() const; // the first selected row, -1 when none
    short GetSelectedCount() const;
    KV::Array<short> GetSelectedItems() const; // ascending
    bool IsSelected(short row) const;
    bool IsMultiSelection() const;

protected:
    using Item::Item;
};

class WN_API SingleSelListBox : public ListBox {
public:
    SingleSelListBox(const Panel& panel, short item);
};

class WN_API MultiSelListBox : public ListBox {
public:
    MultiSelListBox(const Panel& panel, short item);
};

class WN_API Splitter : public Item {
public:
    Splitter(const Panel& panel, short item);
    void EnableDrag();
    void DisableDrag();
    bool IsDragEnabled() const;
};

class WN_API Separator : public Item {
public:
    Separator(const Panel& panel, short item);
};

class WN_API GroupBox : public Item {
public:
    GroupBox(const Panel& panel, short item);
    void SetText(const KV::UniString& text);
    KV::UniString GetText() const;
};

// ---------------------------------------------------------------------------------------------------
// System dialogs: the file dialog. Invoke asks the automation driver for the answer (cancel without
// one); the dialog and its answer are printed.

class WN_API SystemDialog {
public:
    virtual ~SystemDialog();
    void SetTitle(const KV::UniString& title);
    KV::UniString GetTitle() const;
    virtual bool Invoke() = 0;

protected:
    SystemDialog() = default;
    std::string title;
};

class WN_API FileDialog : public SystemDialog {
public:
    enum Type { OpenFile = 0, OpenMultiFile = 1, Save = 2, OpenFolder = 3 };
    explicit FileDialog(Type type);
    Type GetType() const { return type; }
    // Adds a filter for a registered file type (FTM::FileTypeManager::AddType); an unknown type is left
    // out with a diagnostic.
    void AddFilter(FTM::TypeID typeId, int extensionOption = 0);
    // True when the user chose a location. A relative answer is taken relative to the working folder.
    bool Invoke() override;
    // The chosen location; invalid before a successful Invoke.
    const VF::Location& GetSelectedLocation() const { return selected; }

private:
    Type type;
    std::vector<FTM::TypeID> filters;
    VF::Location selected;
};

// ---------------------------------------------------------------------------------------------------
// Alerts. The answer is the number of the button pressed (1 to 3). The alert is printed (type, title,
// texts, buttons) and answered by the automation driver (button 1 without one).

WN_API short ErrorAlert(const KV::UniString& title, const KV::UniString& message,
                        const KV::UniString& button1, const KV::UniString& button2,
                        const KV::UniString& button3);

} // namespace WN

WN_API short WNAlert(short type, const KV::UniString& title, const KV::UniString& largeText,
                     const KV::UniString& smallText, const KV::UniString& button1,
                     const KV::UniString& button2, const KV::UniString& button3);
