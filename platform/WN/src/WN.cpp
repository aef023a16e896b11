/*
 * Keeps dialogs, palettes and their controls as plain in-memory records instead of drawing them.
 * The Panel constructor fills one ItemState per item from a YR layout; Item objects then bind to
 * those records by item number, and control setters and getters read and write the shared record.
 * Observers and the panels or items they watch hold raw pointers to each other, so attach, detach
 * and the destructors must keep both sides in step. A modal dialog runs by handing control to an
 * Automation driver step by step until a close request arrives. Mismatches with the layout are
 * reported through Diagnostic and the code carries on.
 */
#include "WNInternal.hpp"

#include <climits>
#include <cstdio>

namespace WN {
namespace detail {

// Never destroyed: panels held by a bundle's module state go away at process exit.
std::vector<PanelImpl*>& Panels() {
    static std::vector<PanelImpl*>& panels = *new std::vector<PanelImpl*>;
    return panels;
}

// The stamp grows with each call, so the panel holding the largest value is the one most recently
// shown or brought to the front. Two panels cannot get equal stamps.
long long NextFront() {
    static long long counter = 0;
    return ++counter;
}

// Control texts are held as std::string in the state and converted only at the interface. Setters
// use this function and getters use Uni, so a text set through one object reads back through
// another object bound to the same item.
std::string Utf8(const KV::UniString& s) {
    return s.ToCStr(0).ToStdString();
}
KV::UniString Uni(const std::string& s) {
    return KV::UniString(s.c_str(), 0);
}

} // namespace detail

using namespace detail;

namespace {

// Saturates instead of wrapping: 40000 becomes 32767, whereas a plain cast would give -25536.
short Clamp16(long v) {
    return static_cast<short>(std::clamp<long>(v, SHRT_MIN, SHRT_MAX));
}

const char* KindName(YR::ControlKind k) {
    return YR::ControlKindName(k);
}

// Kinds that a control class may be bound to.
bool Compatible(YR::ControlKind resource, YR::ControlKind object) {
    // Only an exact match counts. A SingleSelListBox bound to an item laid out as a
    // MultiSelListBox is therefore a mismatch, which makes the Item constructor report it and
    // change the stored kind.
    return resource == object;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Icon

const char* Icon::GetName() const {
    const char* n = YR::GetIconName(module, number);
    // A missing name becomes an empty string, so callers can use the result as a C string without
    // a null test.
    return n != nullptr ? n : "";
}

// ---------------------------------------------------------------------------------------------------
// Observers

PanelObserver::~PanelObserver() {
    // Iterates over a copy because Detach removes the entry from observed, which would invalidate
    // the iterators of a loop over the list itself.
    for (Panel* p : std::vector<Panel*>(observed))
        p->Detach(*this);
}
// The handlers have empty bodies so that an observer overrides just the events it wants.
void PanelObserver::PanelOpened(const PanelOpenEvent&) {}
void PanelObserver::PanelCloseRequested(const PanelCloseRequestEvent&, bool*) {}
void PanelObserver::PanelClosed(const PanelCloseEvent&) {}
void PanelObserver::PanelResized(const PanelResizeEvent&) {}

ItemObserver::~ItemObserver() {
    for (Item* i : std::vector<Item*>(observed))
        i->Detach(*this);
}
void ItemObserver::ButtonClicked(const ButtonClickEvent&) {}
void ItemObserver::TextEditChanged(const TextEditChangeEvent&) {}
void ItemObserver::PopUpChanged(const PopUpChangeEvent&) {}
void ItemObserver::SplitButtonClicked(const SplitButtonClickEvent&) {}
void ItemObserver::SplitButtonPopupChanged(const SplitButtonChangeEvent&) {}
void ItemObserver::TreeViewSelectionChanged(const TreeViewSelectionEvent&) {}
void ItemObserver::ListBoxSelectionChanged(const ListBoxSelectionEvent&) {}
void ItemObserver::ListBoxClicked(const ListBoxClickEvent&) {}
void ItemObserver::ListBoxDoubleClicked(const ListBoxDoubleClickEvent&) {}

// Covers the control objects bound to the panel at this moment, not the items of its layout. An
// item without an object is skipped and an object constructed later is not attached, so call this
// after the controls have been constructed.
void CompoundItemObserver::AttachToAllItems(const Panel& panel) {
    for (Item* i : std::vector<Item*>(panel.Impl().objects))
        i->Attach(*this);
}

void CompoundItemObserver::DetachFromAllItems(const Panel& panel) {
    for (Item* i : std::vector<Item*>(panel.Impl().objects))
        i->Detach(*this);
}

// ---------------------------------------------------------------------------------------------------
// Panel

Panel::Panel(GSResModule dialResModule, short resId, GSResModule dialIconResModule, bool modal)
    : impl(std::make_unique<PanelImpl>()) {
    PanelImpl& p = *impl;
    // Window numbers start at 1 and are not reused within the process, so a number stays distinct
    // even after its panel is gone.
    static int windowCounter = 0;
    p.owner = this;
    p.window = ++windowCounter;
    p.modal = modal;
    p.resourceId = resId;
    p.iconModule = dialIconResModule;
    const YR::DialogLayout* layout = YR::FindDialog(dialResModule, resId);
    // A missing layout is reported but does not stop construction. The panel then starts with no
    // items and hasResource unset, and each control that binds creates its own record.
    if (layout == nullptr) {
        Diagnostic("WN: dialog resource " + std::to_string(resId) + " not found in resource module " +
                   std::to_string(dialResModule));
    } else {
        // The two flags have opposite meanings, so equal values are the mismatch: a palette layout
        // (true) used for a modal dialog (true), or a modal layout used for a palette. The layout
        // is still loaded after the message.
        if (layout->palette == modal)
            Diagnostic(std::string("WN: dialog resource ") + std::to_string(resId) + " is a " +
                       (layout->palette ? "palette" : "modal dialog") + " layout, used for a " +
                       (modal ? "modal dialog" : "palette"));
        p.hasResource = true;
        p.title = layout->title;
        p.width = layout->width;
        p.height = layout->height;
        p.grow = layout->grow;
        for (const YR::ItemLayout& is : layout->items) {
            auto st = std::make_shared<ItemState>();
            st->id = is.item;
            st->kind = is.kind;
            st->x = is.x;
            st->y = is.y;
            st->width = is.width;
            st->height = is.height;
            st->text = is.text;
            st->enabled = !is.disabled;
            st->visible = !is.hidden;
            st->header = is.header;
            // A negative icon number means the item has no icon, and the default Icon stays in
            // place.
            if (is.icon >= 0)
                st->icon = Icon(YRGetApplicationResModule(), is.icon);
            // Records are keyed by item number; if a layout repeats a number, the later entry
            // replaces the earlier one.
            p.items[is.item] = std::move(st);
        }
    }
    // The registry holds a raw pointer and does not own the panel; the destructor has to take it
    // out again before impl is freed.
    Panels().push_back(impl.get());
}

// Clears the shared alive flag first, which is how an Invoke still on the stack learns that the
// panel is gone. The rest removes every pointer to this panel held by items, observers and the
// registry.
Panel::~Panel() {
    *impl->alive = false;
    // Controls that are members of a derived dialog class are destroyed before this base
    // destructor runs and have already taken themselves off the list. The ones left outlive the
    // panel, so their back pointer is nulled and ~Item skips the panel.
    for (Item* i : impl->objects)
        Access::PanelOf(*i) = nullptr;
    for (PanelObserver* o : impl->observers)
        Remove(Access::Observed(*o), this);
    Remove(Panels(), impl.get());
}

void Panel::Attach(PanelObserver& observer) {
    // Attaching twice has no further effect, so an observer is listed once. Both lists are updated
    // together because each side's destructor relies on its own list to find the other.
    if (!Contains(impl->observers, &observer)) {
        impl->observers.push_back(&observer);
        Access::Observed(observer).push_back(this);
    }
}

void Panel::Detach(PanelObserver& observer) {
    Remove(impl->observers, &observer);
    Remove(Access::Observed(observer), this);
}

short Panel::GetResourceId() const {
    return impl->resourceId;
}
bool Panel::IsModal() const {
    return impl->modal;
}
bool Panel::HasResource() const {
    return impl->hasResource;
}
// Counts records, not layout entries: binding a control to a number the layout lacks adds a record
// and raises the count.
short Panel::GetItemCount() const {
    return static_cast<short>(impl->items.size());
}
KV::UniString Panel::GetTitle() const {
    return Uni(impl->title);
}
void Panel::SetTitle(const KV::UniString& title) {
    impl->title = Utf8(title);
}
short Panel::GetWidth() const {
    // The size is kept as an int and narrowed only here, so an oversized layout value reads as
    // 32767 and not as a negative number.
    return Clamp16(impl->width);
}
short Panel::GetHeight() const {
    return Clamp16(impl->height);
}
bool Panel::IsVisible() const {
    return impl->visible;
}

// ---------------------------------------------------------------------------------------------------
// Dialog

void Dialog::SetGrowType(GrowType type) {
    // Out-of-range values go to the nearest end, for example 7 is stored as 3, so GetGrowType
    // casts back a value from 0 to 3 after this call.
    Impl().grow = std::clamp(static_cast<int>(type), 0, 3);
}
Dialog::GrowType Dialog::GetGrowType() const {
    return static_cast<GrowType>(Impl().grow);
}

void Dialog::Resize(short dh, short dv, FixPoint, bool) {
    PanelImpl& p = Impl();
    int oldW = p.width, oldH = p.height;
    // The size saturates at 0 and SHRT_MAX, and the event carries the change that really took
    // place. With a width of 100 and dh of -150 the width becomes 0 and observers are told -100.
    p.width = std::clamp(p.width + dh, 0, SHRT_MAX);
    p.height = std::clamp(p.height + dv, 0, SHRT_MAX);
    short rh = static_cast<short>(p.width - oldW), rv = static_cast<short>(p.height - oldH);
    // Nothing changed after clamping, so observers are not called.
    if (rh == 0 && rv == 0)
        return;
    PanelResizeEvent ev(this, rh, rv, false);
    NotifyPanel(p, [&](PanelObserver& o) { o.PanelResized(ev); });
}

void Dialog::SetSize(short width, short height) {
    PanelImpl& p = Impl();
    // Turns the target size into a difference so that clamping and notification stay in Resize.
    // Going from width 200 to 300 passes 100; a negative target counts as 0.
    Resize(Clamp16(std::max<int>(width, 0) - p.width), Clamp16(std::max<int>(height, 0) - p.height));
}

void Dialog::BeginMoveResizeItems() {
    // Counts nesting only. Item moves and resizes between the two calls are applied to the records
    // at once, not collected until the end.
    ++Impl().moveResizeDepth;
}
void Dialog::EndMoveResizeItems() {
    // A surplus End call is ignored, which keeps the depth from going below zero.
    if (Impl().moveResizeDepth > 0)
        --Impl().moveResizeDepth;
}

// ---------------------------------------------------------------------------------------------------
// ModalDialog

ModalDialog::ModalDialog(GSResModule dialResModule, short resId, GSResModule dialIconResModule)
    : Dialog(dialResModule, resId, dialIconResModule, true) {}

// Runs the dialog to completion and returns true only for an accepted close. Observers and the
// driver may call back into this object, or even destroy it, while this function is on the stack.
bool ModalDialog::Invoke() {
    PanelImpl& p = Impl();
    // A nested run would overwrite the response and close flag of the outer one, so it is refused.
    // The false result looks the same to the caller as a cancelled dialog.
    if (p.running) {
        Diagnostic("WN: dialog " + std::to_string(p.resourceId) + " is already running");
        return false;
    }
    // A copy of the shared flag, held on the stack, can still be read after the panel and its impl
    // have been destroyed. Neither p nor this may be touched until it has been tested.
    auto alive = p.alive;
    p.running = true;
    p.visible = true;
    p.opened = true;
    // The state of an earlier run is reset before observers hear of the opening. A
    // PostCloseRequest made from PanelOpened is thus accepted and kept, and the loop below is then
    // never entered.
    p.closeRequested = false;
    p.response = Cancel;
    p.front = NextFront();
    PanelOpenEvent open(this);
    NotifyPanel(p, [&](PanelObserver& o) { o.PanelOpened(open); });
    constexpr int MaxSteps = 1000000;
    int steps = 0;
    while (*alive && !p.closeRequested) {
        // Fetched anew for each step, so a driver that is replaced or removed during the run takes
        // effect at the next step. Without one the dialog ends at once instead of waiting forever.
        Automation::Driver* driver = Automation::GetDriver();
        if (driver == nullptr) {
            Diagnostic("WN: no automation driver: dialog " + std::to_string(p.resourceId) +
                       " closed with Cancel");
            break;
        }
        bool more = driver->ModalStep(InfoOf(p));
        // The step may have destroyed the dialog or requested a close. Testing this first lets a
        // close request win even when the driver also reports that it has no more steps.
        if (!*alive || p.closeRequested)
            break;
        if (!more)
            break;
        // Limits a driver that keeps returning true without ever closing the dialog; after 1000000
        // steps the run ends as cancelled.
        if (++steps >= MaxSteps) {
            Diagnostic("WN: dialog " + std::to_string(p.resourceId) +
                       " got no close request; closed with Cancel");
            break;
        }
    }
    // The panel is gone, so there is no state to reset and no PanelClosed event to send.
    if (!*alive)
        return false;
    // Reached without a request when the driver was absent, ran out of steps or hit the limit; all
    // of these count as Cancel.
    if (!p.closeRequested)
        p.response = Cancel;
    // The run is marked as finished before observers are told, so a PanelClosed handler sees the
    // dialog as closed and may invoke it again.
    p.running = false;
    p.visible = false;
    p.closeRequested = false;
    // Taken into a local because a handler that invokes the dialog again would overwrite
    // p.response; this run still returns its own outcome.
    bool accepted = p.response == Accept;
    PanelCloseEvent closed(this, accepted);
    NotifyPanel(p, [&](PanelObserver& o) { o.PanelClosed(closed); });
    return accepted;
}

// Only records the request. Invoke acts on it once the current driver step or PanelOpened handler
// returns, so code after this call still runs with the dialog visible.
void ModalDialog::PostCloseRequest(ModalResponse response) {
    PanelImpl& p = Impl();
    if (!p.running) {
        Diagnostic("WN: close request for dialog " + std::to_string(p.resourceId) + ", which is not running");
        return;
    }
    if (p.closeRequested)
        return; // the first request decides
    p.closeRequested = true;
    // Any value other than Accept is stored as Cancel.
    p.response = response == Accept ? Accept : Cancel;
}

ModalDialog::ModalResponse ModalDialog::GetResponse() const {
    // Keeps the outcome of the last run until the next Invoke resets it to Cancel.
    return static_cast<ModalResponse>(Impl().response);
}

// ---------------------------------------------------------------------------------------------------
// ModelessBase, Palette

void ModelessBase::Show(short) {
    PanelImpl& p = Impl();
    p.visible = true;
    p.front = NextFront();
    // PanelOpened is sent on the first Show only, since Hide does not clear the flag. It is set
    // before notifying, so a handler that calls Show again does not trigger a second event.
    if (!p.opened) {
        p.opened = true;
        PanelOpenEvent open(this);
        NotifyPanel(p, [&](PanelObserver& o) { o.PanelOpened(open); });
    }
}

void ModelessBase::Hide() {
    Impl().visible = false;
}
void ModelessBase::BringToFront() {
    // A hidden panel keeps its old stamp; it gets a fresh one anyway when shown.
    if (Impl().visible)
        Impl().front = NextFront();
}
void ModelessBase::BeginEventProcessing() {
    Impl().processing = true;
}
void ModelessBase::EndEventProcessing() {
    Impl().processing = false;
}
bool ModelessBase::IsProcessingEvents() const {
    return Impl().processing;
}

Palette::Palette(GSResModule dialResModule, short resId, GSResModule dialIconResModule)
    : ModelessBase(dialResModule, resId, dialIconResModule, false) {}

// ---------------------------------------------------------------------------------------------------
// Item

Item::Item(const Panel& p, short item, YR::ControlKind k) : panel(const_cast<Panel*>(&p)), id(item), kind(k) {
    // Controls accept a const Panel, yet binding registers the object and may add or alter a
    // record, so the panel does change here.
    PanelImpl& pi = p.Impl();
    auto it = pi.items.find(item);
    if (it == pi.items.end()) {
        // Silent when the panel has no layout at all, because the Panel constructor has already
        // reported that and each control would repeat it.
        if (pi.hasResource)
            Diagnostic("WN: dialog " + std::to_string(pi.resourceId) + " has no item " +
                       std::to_string(item) + " (bound as " + KindName(k) + ")");
        auto st = std::make_shared<ItemState>();
        st->id = item;
        st->kind = k;
        // Marks a record that came from a binding and not from the layout. It is stored in the
        // panel, so later objects with the same number find it and cause no further message.
        st->inResource = false;
        it = pi.items.emplace(item, std::move(st)).first;
    } else if (!Compatible(it->second->kind, k)) {
        Diagnostic("WN: dialog " + std::to_string(pi.resourceId) + " item " + std::to_string(item) +
                   " is a " + KindName(it->second->kind) + ", bound as " + KindName(k));
        // The class bound last decides the kind. Code that branches on it, such as
        // EntryItem::InsertItem and ListBox::IsMultiSelection, then follows the bound class and
        // not the layout.
        it->second->kind = k;
    }
    // Objects bound to the same number share one record: a text set through one is seen through
    // the other. Shared ownership also keeps the record usable for an object that outlives its
    // panel.
    state = it->second;
    state->objects.push_back(this);
    pi.objects.push_back(this);
}

// Unregisters from all three sides: the observers, the shared record and the panel. The record
// itself stays in the panel, so an object bound later to this number finds the values as they were
// left.
Item::~Item() {
    for (ItemObserver* o : observers)
        Remove(Access::Observed(*o), this);
    Remove(state->objects, this);
    if (panel != nullptr)
        Remove(panel->Impl().objects, this);
}

void Item::Attach(ItemObserver& observer) {
    if (!Contains(observers, &observer)) {
        observers.push_back(&observer);
        Access::Observed(observer).push_back(this);
    }
}

void Item::Detach(ItemObserver& observer) {
    Remove(observers, &observer);
    Remove(Access::Observed(observer), this);
}

void Item::Enable() {
    state->enabled = true;
}
void Item::Disable() {
    state->enabled = false;
}
void Item::SetStatus(bool enable) {
    state->enabled = enable;
}
bool Item::IsEnabled() const {
    return state->enabled;
}
void Item::Show() {
    state->visible = true;
}
void Item::Hide() {
    state->visible = false;
}
void Item::SetVisibility(bool show) {
    state->visible = show;
}
bool Item::IsVisible() const {
    return state->visible;
}

// Saturates at the limits of short, so a move is not always reversible: 32000 moved by 1000 stops
// at 32767, and moving back by 1000 gives 31767.
void Item::Move(short dh, short dv) {
    state->x = std::clamp(state->x + dh, SHRT_MIN, SHRT_MAX);
    state->y = std::clamp(state->y + dv, SHRT_MIN, SHRT_MAX);
}
void Item::Resize(short dh, short dv) {
    // A size cannot go below zero: width 50 changed by -80 becomes 0, and adding 80 afterwards
    // gives 80, not 50.
    state->width = std::clamp(state->width + dh, 0, SHRT_MAX);
    state->height = std::clamp(state->height + dv, 0, SHRT_MAX);
}
void Item::MoveAndResize(short dh, short dv, short dWidth, short dHeight) {
    Move(dh, dv);
    Resize(dWidth, dHeight);
}
void Item::SetPosition(short x, short y) {
    state->x = x;
    state->y = y;
}
void Item::SetSize(short width, short height) {
    state->width = std::max<int>(width, 0);
    state->height = std::max<int>(height, 0);
}
short Item::GetX() const {
    return Clamp16(state->x);
}
short Item::GetY() const {
    return Clamp16(state->y);
}
short Item::GetWidth() const {
    return Clamp16(state->width);
}
short Item::GetHeight() const {
    return Clamp16(state->height);
}

// ---------------------------------------------------------------------------------------------------
// Simple controls

void ButtonItem::SetText(const KV::UniString& text) {
    State().text = Utf8(text);
}
KV::UniString ButtonItem::GetText() const {
    return Uni(State().text);
}
void ButtonItem::SetIcon(const Icon& icon) {
    State().icon = icon;
}
Icon ButtonItem::GetIcon() const {
    return State().icon;
}
Button::Button(const Panel& panel, short item) : ButtonItem(panel, item, YR::ControlKind::Button) {}

void StaticText::SetText(const KV::UniString& text) {
    State().text = Utf8(text);
}
KV::UniString StaticText::GetText() const {
    return Uni(State().text);
}
LeftText::LeftText(const Panel& panel, short item) : StaticText(panel, item, YR::ControlKind::LeftText) {}
CenterText::CenterText(const Panel& panel, short item)
    : StaticText(panel, item, YR::ControlKind::CenterText) {}
RightText::RightText(const Panel& panel, short item) : StaticText(panel, item, YR::ControlKind::RightText) {}

TextEdit::TextEdit(const Panel& panel, short item) : Item(panel, item, YR::ControlKind::TextEdit) {}
// Changes the record only; TextEditChanged is not raised from here, so a caller that depends on
// its handler has to do that work itself.
void TextEdit::SetText(const KV::UniString& text) {
    State().text = Utf8(text);
}
KV::UniString TextEdit::GetText() const {
    return Uni(State().text);
}

Splitter::Splitter(const Panel& panel, short item) : Item(panel, item, YR::ControlKind::Splitter) {}
void Splitter::EnableDrag() {
    State().dragEnabled = true;
}
void Splitter::DisableDrag() {
    State().dragEnabled = false;
}
bool Splitter::IsDragEnabled() const {
    return State().dragEnabled;
}

Separator::Separator(const Panel& panel, short item) : Item(panel, item, YR::ControlKind::Separator) {}

GroupBox::GroupBox(const Panel& panel, short item) : Item(panel, item, YR::ControlKind::GroupBox) {}
void GroupBox::SetText(const KV::UniString& text) {
    State().text = Utf8(text);
}
KV::UniString GroupBox::GetText() const {
    return Uni(State().text);
}

// ---------------------------------------------------------------------------------------------------
// Entries (pop-up, split button)

namespace {
// Entry positions are 1-based throughout; 0, negative values and positions past the end are
// rejected before the pos - 1 index is formed.
bool ValidEntry(const ItemState& s, short pos) {
    return pos >= 1 && pos <= static_cast<int>(s.entries.size());
}
} // namespace

// The new entry takes position pos and later ones move down. With three entries, pos 2 returns 2
// and the old second entry becomes the third; 0 inserts at the front; a negative value, or
// anything above 3, appends and returns 4.
short EntryItem::InsertItem(short pos) {
    ItemState& s = State();
    // Positions are returned as short, so the list stops growing at 32767 entries.
    if (s.entries.size() >= static_cast<std::size_t>(SHRT_MAX))
        return NoItem;
    std::size_t at = (pos < 0 || pos > static_cast<int>(s.entries.size())) ? s.entries.size()
                     : pos == 0                                            ? 0
                                : static_cast<std::size_t>(pos - 1);
    s.entries.insert(s.entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{});
    short number = static_cast<short>(at + 1);
    // A pop-up gets entry 1 selected as soon as it has one. Otherwise the selection stays on the
    // same entry: with 2 selected, inserting at 1 moves it to 3, while inserting at 3 leaves it
    // alone.
    if (s.kind == YR::ControlKind::PopUp) {
        if (s.selected < 0)
            s.selected = 1;
        else if (s.selected >= number)
            ++s.selected;
    } else if (s.selected >= number) {
        // Other kinds gain no selection by themselves; the unselected value -1 is below every
        // position and so stays put.
        ++s.selected;
    }
    return number;
}

short EntryItem::AppendItem() {
    return InsertItem(BottomItem);
}

void EntryItem::DeleteItem(short pos) {
    ItemState& s = State();
    if (pos == AllItems) {
        s.entries.clear();
        s.selected = -1;
        return;
    }
    if (!ValidEntry(s, pos))
        return;
    s.entries.erase(s.entries.begin() + (pos - 1));
    // Deleting the selected entry sends a pop-up back to entry 1 if any remain and leaves other
    // kinds unselected. Deleting one above it shifts the number: 3 becomes 2 when entry 1 goes.
    if (s.selected == pos)
        s.selected = (s.kind == YR::ControlKind::PopUp && !s.entries.empty()) ? 1 : -1;
    else if (s.selected > pos)
        --s.selected;
}

short EntryItem::GetItemCount() const {
    return static_cast<short>(State().entries.size());
}

void EntryItem::SetItemText(short pos, const KV::UniString& text) {
    // An invalid position is ignored without a message, here and in the other entry setters; the
    // matching getters return an empty text, a default icon or false.
    if (ValidEntry(State(), pos))
        State().entries[pos - 1].text = Utf8(text);
}
KV::UniString EntryItem::GetItemText(short pos) const {
    return ValidEntry(State(), pos) ? Uni(State().entries[pos - 1].text) : KV::UniString();
}
void EntryItem::SetItemIcon(short pos, const Icon& icon) {
    if (ValidEntry(State(), pos))
        State().entries[pos - 1].icon = icon;
}
Icon EntryItem::GetItemIcon(short pos) const {
    return ValidEntry(State(), pos) ? State().entries[pos - 1].icon : Icon();
}
void EntryItem::SetItemStatus(short pos, bool enable) {
    if (ValidEntry(State(), pos))
        State().entries[pos - 1].enabled = enable;
}
bool EntryItem::IsItemEnabled(short pos) const {
    return ValidEntry(State(), pos) && State().entries[pos - 1].enabled;
}

PopUp::PopUp(const Panel& panel, short item) : EntryItem(panel, item, YR::ControlKind::PopUp) {}
void PopUp::SelectItem(short pos) {
    // An invalid position leaves the earlier selection in place, so this cannot be used to clear
    // it. PopUpChanged is not raised from here.
    if (ValidEntry(State(), pos))
        State().selected = pos;
}
short PopUp::GetSelectedItem() const {
    return State().entries.empty() ? static_cast<short>(NoItem) : State().selected;
}
KV::UniString PopUp::GetSelectedText() const {
    // With no entries, every position fails the check in GetItemText, so the result is an empty
    // text.
    return GetItemText(GetSelectedItem());
}

SplitButton::SplitButton(const Panel& panel, short item)
    : EntryItem(panel, item, YR::ControlKind::SplitButton) {}
void SplitButton::SetText(const KV::UniString& text) {
    State().text = Utf8(text);
}
KV::UniString SplitButton::GetText() const {
    return Uni(State().text);
}
void SplitButton::SetIcon(const Icon& icon) {
    State().icon = icon;
}
Icon SplitButton::GetIcon() const {
    return State().icon;
}
short SplitButton::GetSelectedItem() const {
    return State().selected;
}

// ---------------------------------------------------------------------------------------------------
// Tree view

namespace {
constexpr Int32 MaxTreeItems = 1 << 20;

// Parent 0 stands for the invisible top level, which has a list but no node. An unknown parent
// gives null, which InsertItem turns into a refusal.
std::vector<Int32>* Siblings(ItemState& s, Int32 parent) {
    if (parent == 0)
        return &s.roots;
    auto it = s.nodes.find(parent);
    return it == s.nodes.end() ? nullptr : &it->second.children;
}

// Removes the item and everything below it, using a work list instead of recursion so that deep
// trees do not use up the stack. It does not touch the parent's child list; the caller has to
// unlink the item first.
void EraseSubtree(ItemState& s, Int32 item) {
    std::vector<Int32> todo{item};
    while (!todo.empty()) {
        Int32 n = todo.back();
        todo.pop_back();
        auto it = s.nodes.find(n);
        if (it == s.nodes.end())
            continue;
        // The children are copied out before the node is erased, because their list is destroyed
        // with it.
        todo.insert(todo.end(), it->second.children.begin(), it->second.children.end());
        if (s.treeSelected == n)
            s.treeSelected = -1;
        s.nodes.erase(it);
    }
}
} // namespace

Int32 TreeView::InsertItem(Int32 parent, Int32 pos) {
    ItemState& s = State();
    std::vector<Int32>* sib = Siblings(s, parent);
    if (sib == nullptr || s.nodes.size() >= static_cast<std::size_t>(MaxTreeItems) || s.nextNode >= INT32_MAX)
        return NoItem;
    Int32 n = s.nextNode++;
    Node node;
    node.parent = parent;
    s.nodes.emplace(n, std::move(node));
    // Looked up again after the emplace, so the pointer does not depend on the container leaving
    // its elements in place.
    sib = Siblings(s, parent);
    if (pos == 0 || pos == TopItem) {
        sib->insert(sib->begin(), n);
    } else {
        // Here pos is the number of a sibling to insert after, not an index. With children 4, 7, 9
        // and a new item 10, pos 7 gives 4, 7, 10, 9; a number that is not among the siblings
        // appends.
        auto after = std::find(sib->begin(), sib->end(), pos);
        if (pos == BottomItem || after == sib->end())
            sib->push_back(n);
        else
            sib->insert(after + 1, n);
    }
    return n;
}

Int32 TreeView::AppendItem(Int32 parent) {
    return InsertItem(parent, BottomItem);
}

void TreeView::DeleteItem(Int32 item) {
    ItemState& s = State();
    if (item == AllItems) {
        s.nodes.clear();
        s.roots.clear();
        // Numbering restarts only when the whole tree is cleared, so numbers kept from before may
        // then name new items. Deleting single items never frees their numbers.
        s.nextNode = 1;
        s.treeSelected = -1;
        return;
    }
    auto it = s.nodes.find(item);
    if (it == s.nodes.end())
        return;
    // Has to come before EraseSubtree, which erases the node that holds the parent number and
    // would leave it invalid.
    if (std::vector<Int32>* sib = Siblings(s, it->second.parent))
        sib->erase(std::remove(sib->begin(), sib->end(), item), sib->end());
    EraseSubtree(s, item);
}

Int32 TreeView::GetItemCount() const {
    return static_cast<Int32>(State().nodes.size());
}

void TreeView::SetItemText(Int32 item, const KV::UniString& text) {
    auto it = State().nodes.find(item);
    if (it != State().nodes.end())
        it->second.text = Utf8(text);
}
KV::UniString TreeView::GetItemText(Int32 item) const {
    auto it = State().nodes.find(item);
    return it != State().nodes.end() ? Uni(it->second.text) : KV::UniString();
}
void TreeView::SetItemNormalIcon(Int32 item, const Icon& icon) {
    auto it = State().nodes.find(item);
    if (it != State().nodes.end())
        it->second.icon = icon;
}
Icon TreeView::GetItemNormalIcon(Int32 item) const {
    auto it = State().nodes.find(item);
    return it != State().nodes.end() ? it->second.icon : Icon();
}
Int32 TreeView::GetParentItem(Int32 item) const {
    auto it = State().nodes.find(item);
    // A top-level item reports 0 as its parent, while an unknown item gives NoItem.
    return it != State().nodes.end() ? it->second.parent : NoItem;
}
Int32 TreeView::GetFirstChild(Int32 item) const {
    ItemState& s = State();
    // Passing 0 returns the first top-level item, which is where a walk through the tree starts.
    std::vector<Int32>* sib = Siblings(s, item);
    return sib != nullptr && !sib->empty() ? sib->front() : NoItem;
}
Int32 TreeView::GetNextSibling(Int32 item) const {
    ItemState& s = State();
    auto it = s.nodes.find(item);
    if (it == s.nodes.end())
        return NoItem;
    // Not tested for null: deletion takes whole subtrees, so a node that still exists has its
    // parent in place or belongs to the top level.
    std::vector<Int32>* sib = Siblings(s, it->second.parent);
    auto at = std::find(sib->begin(), sib->end(), item);
    return at != sib->end() && at + 1 != sib->end() ? *(at + 1) : NoItem;
}
void TreeView::ExpandItem(Int32 item) {
    auto it = State().nodes.find(item);
    if (it != State().nodes.end())
        it->second.expanded = true;
}
void TreeView::CollapseItem(Int32 item) {
    auto it = State().nodes.find(item);
    if (it != State().nodes.end())
        it->second.expanded = false;
}
bool TreeView::IsItemExpanded(Int32 item) const {
    auto it = State().nodes.find(item);
    return it != State().nodes.end() && it->second.expanded;
}
void TreeView::SelectItem(Int32 item) {
    // NoItem clears the selection; an unknown number is ignored and the old selection stays.
    if (item == NoItem || State().nodes.count(item) != 0)
        State().treeSelected = item;
}
Int32 TreeView::GetSelectedItem(Int32 from) const {
    Int32 sel = State().treeSelected;
    // A nonzero from asks for a selected item with a greater number. With 7 selected, from 5
    // returns 7 and from 7 returns NoItem, so a loop that feeds back the last result ends.
    if (sel == NoItem || (from != 0 && sel <= from))
        return NoItem;
    return sel;
}
Int32 TreeView::GetSelectedCount() const {
    return State().treeSelected == NoItem ? 0 : 1;
}

SingleSelTreeView::SingleSelTreeView(const Panel& panel, short item)
    : TreeView(panel, item, YR::ControlKind::SingleSelTreeView) {}

// ---------------------------------------------------------------------------------------------------
// List box

namespace {
constexpr std::size_t MaxTabs = 256;
bool ValidTab(const ItemState& s, short tab) {
    return tab >= 1 && tab <= static_cast<int>(s.tabs.size());
}
bool ValidRow(const ItemState& s, short row) {
    return row >= 1 && row <= static_cast<int>(s.rows.size());
}
// Returns the cell for writing and lengthens the row on demand: writing tab 5 of a row with two
// cells creates cells 3 to 5. The limit is MaxTabs, not the current field count, so cells may be
// filled before the fields are set up. Do not keep the pointer, since later changes to the list
// may move the cell.
Cell* CellAt(ItemState& s, short row, short tab) {
    if (!ValidRow(s, row) || tab < 1 || tab > static_cast<int>(MaxTabs))
        return nullptr;
    auto& r = s.rows[row - 1];
    if (r.size() < static_cast<std::size_t>(tab)) {
        // Room for every tab field at once, so that filling a row's fields moves none of them.
        r.reserve(std::max(static_cast<std::size_t>(tab), s.tabs.size()));
        r.resize(tab);
    }
    return &r[tab - 1];
}
} // namespace

void ListBox::SetTabFieldCount(short count) {
    // The count is held between 0 and 256. Shrinking discards the properties and headers of the
    // removed fields, but cells already stored in the rows stay.
    State().tabs.resize(static_cast<std::size_t>(std::clamp<int>(count, 0, MaxTabs)));
}
short ListBox::GetTabFieldCount() const {
    return static_cast<short>(State().tabs.size());
}

void ListBox::SetTabFieldProperties(short tab, short begin, short end, Justification just, Truncation trunc,
                                    bool hasSeparator, bool status) {
    if (!ValidTab(State(), tab))
        return;
    Tab& t = State().tabs[tab - 1];
    t.begin = begin;
    t.end = end;
    t.justification = just;
    t.truncation = trunc;
    t.separator = hasSeparator;
    t.status = status;
}
void ListBox::SetTabFieldBeginEndPosition(short tab, short begin, short end) {
    if (!ValidTab(State(), tab))
        return;
    State().tabs[tab - 1].begin = begin;
    State().tabs[tab - 1].end = end;
}
short ListBox::GetTabFieldBeginPosition(short tab) const {
    return ValidTab(State(), tab) ? State().tabs[tab - 1].begin : 0;
}
short ListBox::GetTabFieldEndPosition(short tab) const {
    return ValidTab(State(), tab) ? State().tabs[tab - 1].end : 0;
}
short ListBox::GetTabFieldWidth(short tab) const {
    // The difference is taken as int and then narrowed: -20000 to 20000 gives 32767 instead of
    // wrapping. An end before its begin yields a negative width, as the setters store both values
    // unchecked.
    return ValidTab(State(), tab) ? Clamp16(State().tabs[tab - 1].end - State().tabs[tab - 1].begin) : 0;
}

void ListBox::SetHeaderItemText(short tab, const KV::UniString& text) {
    if (ValidTab(State(), tab))
        State().tabs[tab - 1].header = Utf8(text);
}
KV::UniString ListBox::GetHeaderItemText(short tab) const {
    return ValidTab(State(), tab) ? Uni(State().tabs[tab - 1].header) : KV::UniString();
}
void ListBox::SetHeaderItemIcon(short tab, const Icon& icon) {
    if (ValidTab(State(), tab))
        State().tabs[tab - 1].headerIcon = icon;
}
Icon ListBox::GetHeaderItemIcon(short tab) const {
    return ValidTab(State(), tab) ? State().tabs[tab - 1].headerIcon : Icon();
}
void ListBox::SetHeaderItemSizeableFlag(short tab, bool sizeable) {
    if (ValidTab(State(), tab))
        State().tabs[tab - 1].sizeable = sizeable;
}
bool ListBox::IsHeaderItemSizeable(short tab) const {
    return ValidTab(State(), tab) && State().tabs[tab - 1].sizeable;
}
void ListBox::SetHeaderSynchronState(bool synchron) {
    State().headerSync = synchron;
}
bool ListBox::GetHeaderSynchronState() const {
    return State().headerSync;
}

short ListBox::InsertItem(short pos) {
    ItemState& s = State();
    if (s.rows.size() >= static_cast<std::size_t>(SHRT_MAX))
        return NoItem;
    std::size_t at = (pos < 0 || pos > static_cast<int>(s.rows.size())) ? s.rows.size()
                     : pos == 0                                         ? 0
                                                                        : static_cast<std::size_t>(pos - 1);
    s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(at), std::vector<Cell>{});
    // rows and rowSelected are parallel lists and must change together, or the selection flags
    // would belong to the wrong rows.
    s.rowSelected.insert(s.rowSelected.begin() + static_cast<std::ptrdiff_t>(at), 0);
    // Keeps the anchor on the same row: anchor 3 becomes 4 when a row is inserted at 3 or before.
    // The value -1 means no anchor and is never shifted.
    if (s.anchor >= static_cast<short>(at + 1))
        ++s.anchor;
    return static_cast<short>(at + 1);
}
short ListBox::AppendItem() {
    return InsertItem(BottomItem);
}

void ListBox::DeleteItem(short pos) {
    ItemState& s = State();
    if (pos == AllItems) {
        s.rows.clear();
        s.rowSelected.clear();
        s.anchor = -1;
        return;
    }
    if (!ValidRow(s, pos))
        return;
    s.rows.erase(s.rows.begin() + (pos - 1));
    s.rowSelected.erase(s.rowSelected.begin() + (pos - 1));
    // The anchor is dropped with its row and otherwise follows it up by one. Selection flags go
    // with their rows, and no other row is selected in place of a deleted one.
    if (s.anchor == pos)
        s.anchor = -1;
    else if (s.anchor > pos)
        --s.anchor;
}

short ListBox::GetItemCount() const {
    return static_cast<short>(State().rows.size());
}

void ListBox::SetTabItemText(short row, short tab, const KV::UniString& text) {
    if (Cell* c = CellAt(State(), row, tab))
        c->text = Utf8(text);
}
KV::UniString ListBox::GetTabItemText(short row, short tab) const {
    const ItemState& s = State();
    // Checks the row's own length instead of calling CellAt, so reading does not lengthen the row;
    // a cell never written reads as empty.
    if (!ValidRow(s, row) || tab < 1 || tab > static_cast<int>(s.rows[row - 1].size()))
        return {};
    return Uni(s.rows[row - 1][tab - 1].text);
}
void ListBox::SetTabItemIcon(short row, short tab, const Icon& icon) {
    if (Cell* c = CellAt(State(), row, tab))
        c->icon = icon;
}
Icon ListBox::GetTabItemIcon(short row, short tab) const {
    const ItemState& s = State();
    if (!ValidRow(s, row) || tab < 1 || tab > static_cast<int>(s.rows[row - 1].size()))
        return {};
    return s.rows[row - 1][tab - 1].icon;
}

void ListBox::SelectItem(short row) {
    ItemState& s = State();
    if (!ValidRow(s, row))
        return;
    // A single-selection list first clears the other rows, while a multi-selection list adds to
    // what is selected.
    if (!IsMultiSelection())
        std::fill(s.rowSelected.begin(), s.rowSelected.end(), 0);
    s.rowSelected[row - 1] = 1;
}
void ListBox::DeselectItem(short row) {
    ItemState& s = State();
    if (row == AllItems)
        std::fill(s.rowSelected.begin(), s.rowSelected.end(), 0);
    else if (ValidRow(s, row))
        s.rowSelected[row - 1] = 0;
}
short ListBox::GetSelectedItem() const {
    const auto& sel = State().rowSelected;
    // Gives the lowest selected row. The flags are only ever 0 or 1 here, which this search and
    // GetSelectedCount rely on.
    auto it = std::find(sel.begin(), sel.end(), 1);
    return it == sel.end() ? static_cast<short>(NoItem) : static_cast<short>(it - sel.begin() + 1);
}
short ListBox::GetSelectedCount() const {
    return static_cast<short>(std::count(State().rowSelected.begin(), State().rowSelected.end(), 1));
}
KV::Array<short> ListBox::GetSelectedItems() const {
    KV::Array<short> out;
    const auto& sel = State().rowSelected;
    // Row numbers come out 1-based and in ascending order, so flags 0, 1, 1 give 2 and 3.
    for (std::size_t i = 0; i < sel.size(); ++i)
        if (sel[i] != 0)
            out.Push(static_cast<short>(i + 1));
    return out;
}
bool ListBox::IsSelected(short row) const {
    return ValidRow(State(), row) && State().rowSelected[row - 1] != 0;
}
bool ListBox::IsMultiSelection() const {
    return State().kind == YR::ControlKind::MultiSelListBox;
}

SingleSelListBox::SingleSelListBox(const Panel& panel, short item)
    : ListBox(panel, item, YR::ControlKind::SingleSelListBox) {}
MultiSelListBox::MultiSelListBox(const Panel& panel, short item)
    : ListBox(panel, item, YR::ControlKind::MultiSelListBox) {}

} // namespace WN
