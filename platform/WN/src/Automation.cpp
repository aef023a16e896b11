/*
 * Carries out a user's actions on headless windows and answers alerts. An action first resolves
 * its window, then if need be its control and entry or row, and returns a failed Result before
 * touching state if a step refuses. Otherwise it updates the PanelImpl or ItemState, where the
 * action has state to change, and then notifies the observers, so handlers run inside the call and
 * may alter or destroy what was resolved. Rendering reads the same structures as text. Alerts are
 * printed first and then answered by the installed driver, or with button 1 when there is none.
 * The driver and the two sinks are file-wide pointers shared by all of this.
 */
#include "WNInternal.hpp"

#include <charconv>
#include <cstdio>

namespace WN {
namespace detail {
namespace {
// Not owned here: the host must keep an installed driver alive until it has been replaced.
Automation::Driver* gDriver = nullptr;
Automation::Sink gPrint = nullptr;
Automation::Sink gDiagnostic = nullptr;
} // namespace

// Adds the line break itself, so callers pass the bare message; Print below adds none and expects
// it in the text.
void Diagnostic(const std::string& text) {
    std::string line = text + "\n";
    if (gDiagnostic != nullptr)
        gDiagnostic(line.c_str());
    else
        std::fputs(line.c_str(), stderr);
}

void Print(const std::string& text) {
    if (gPrint != nullptr) {
        gPrint(text.c_str());
    } else {
        std::fputs(text.c_str(), stdout);
        // Flushed at once so that redirected, buffered output still shows the text before whatever
        // the driver does next.
        std::fflush(stdout);
    }
}

Automation::WindowInfo InfoOf(const PanelImpl& p) {
    Automation::WindowInfo w;
    w.window = p.window;
    w.modal = p.modal;
    w.resourceId = p.resourceId;
    w.title = p.title;
    w.visible = p.visible;
    // The two kinds of window keep this in different fields: a modal dialog handles events while
    // its loop runs, a palette while its own processing flag is set.
    w.processingEvents = p.modal ? p.running : p.processing;
    return w;
}

} // namespace detail

using namespace detail;

namespace Automation {

Driver::~Driver() = default;
// Defaults for a driver that overrides only ModalStep: alerts get button 1, the same answer as
// with no driver installed.
int Driver::AnswerAlert(const AlertInfo&) {
    return 1;
}
bool Driver::AnswerFileDialog(const FileDialogInfo&, std::string&) {
    return false;
}

// The returned pointer lets a host install a driver for a limited stretch and put the earlier one
// back afterwards.
Driver* SetDriver(Driver* driver) {
    return std::exchange(gDriver, driver);
}
Driver* GetDriver() {
    return gDriver;
}
Sink SetPrintSink(Sink sink) {
    return std::exchange(gPrint, sink);
}
Sink SetDiagnosticSink(Sink sink) {
    return std::exchange(gDiagnostic, sink);
}

std::vector<WindowInfo> ListWindows() {
    std::vector<WindowInfo> out;
    // No filter on visibility or running state, so hidden palettes and dialogs that are not open
    // are listed too.
    for (const PanelImpl* p : Panels())
        out.push_back(InfoOf(*p));
    return out;
}

namespace {

// Escapes line breaks and tabs so that a quoted text stays on one line of the rendering. Other
// bytes pass unchanged, which leaves UTF-8 sequences intact.
std::string Quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        switch (c) {
        case '"':
            q += "\\\"";
            break;
        case '\\':
            q += "\\\\";
            break;
        case '\n':
            q += "\\n";
            break;
        case '\t':
            q += "\\t";
            break;
        default:
            q += c;
        }
    }
    return q + "\"";
}

// A decimal number (no sign, no spaces), or -1.
long Number(const std::string& s) {
    // Nine digits at most, so the value is at most 999999999 and fits a 32-bit long as well as the
    // Int32 of tree nodes. A longer run of digits counts as text and is compared with titles or
    // captions.
    if (s.empty() || s.size() > 9)
        return -1;
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must have been consumed: "12a" parses as 12 but stops before the end, so it
    // gives -1 and is treated as text.
    return (ec == std::errc() && p == s.data() + s.size() && v >= 0) ? v : -1;
}

std::string WindowName(const PanelImpl& p) {
    return std::string(p.modal ? "dialog " : "palette ") + std::to_string(p.resourceId) + " " +
           Quote(p.title);
}

// Modal loops can nest, so several dialogs may be running; the one with the highest front value is
// the one that takes input. Null when none runs.
PanelImpl* InnermostModal() {
    PanelImpl* best = nullptr;
    for (PanelImpl* p : Panels())
        if (p->modal && p->running && (best == nullptr || p->front > best->front))
            best = p;
    return best;
}

// The window a user can act on, or a failure saying why not.
Result Resolve(const std::string& ref, PanelImpl*& out) {
    // On failure out may still point to the window that matched but cannot be used. FindWindow and
    // Render rely on this to describe such a window; action functions must test the Result
    // instead.
    out = nullptr;
    PanelImpl* modal = InnermostModal();
    if (ref.empty()) {
        if (modal != nullptr) {
            out = modal;
        } else {
            // With no modal dialog running, the visible palette with the highest front value is
            // active. Hidden palettes are passed over here, but one that does not process events
            // can still be picked and is then refused below.
            for (PanelImpl* p : Panels())
                if (!p->modal && p->visible && (out == nullptr || p->front > out->front))
                    out = p;
        }
        if (out == nullptr)
            return Result::Fail("no window is open");
    } else {
        long n = Number(ref);
        // Prefer a running or visible window when several share the id or title.
        for (PanelImpl* p : Panels()) {
            // A numeric reference is compared with resource ids only, so a window whose title is
            // "12" cannot be reached by that title.
            bool match = n >= 0 ? p->resourceId == n : p->title == ref;
            if (!match)
                continue;
            bool open = p->modal ? p->running : p->visible;
            // The first match is kept until an open one replaces it, and among open ones the
            // frontmost wins. With a hidden and a visible palette both titled "Layers", the
            // visible one is chosen in either order. If none is open, the first match stays, so
            // that the checks below can say why it cannot be used.
            if (out == nullptr || (open && !(out->modal ? out->running : out->visible)) ||
                (open && p->front > out->front))
                out = p;
        }
        if (out == nullptr)
            return Result::Fail("no window " + Quote(ref));
    }
    if (out->modal && !out->running)
        return Result::Fail(WindowName(*out) + " is not open");
    if (!out->modal && !out->visible)
        return Result::Fail(WindowName(*out) + " is hidden");
    if (!out->modal && !out->processing)
        return Result::Fail(WindowName(*out) + " does not process events");
    // While a modal dialog runs, palettes are blocked, and so are outer dialogs whose loops are
    // still running beneath it.
    if (modal != nullptr && out != modal)
        return Result::Fail(WindowName(*out) + " is blocked by the modal " + WindowName(*modal));
    return Result::Ok();
}

// Kinds whose text is a caption and can therefore name the control. A TextEdit is left out because
// its text is content, so it has to be addressed by item number.
bool IsTextual(YR::ControlKind k) {
    return k == YR::ControlKind::Button || k == YR::ControlKind::LeftText ||
           k == YR::ControlKind::CenterText || k == YR::ControlKind::RightText ||
           k == YR::ControlKind::GroupBox || k == YR::ControlKind::SplitButton;
}

// The caller passes out as null: the search by text takes a pointer that is still null as "not
// found".
Result ResolveControl(PanelImpl& p, const std::string& ref, std::shared_ptr<ItemState>& out) {
    long n = Number(ref);
    if (n >= 0) {
        auto it = p.items.find(static_cast<short>(n));
        // The cast in the lookup can wrap: 65537 becomes 1 and might find item 1. The test on n
        // rejects such numbers whatever the lookup found.
        if (n > SHRT_MAX || it == p.items.end())
            return Result::Fail(WindowName(p) + " has no item " + ref);
        out = it->second;
    } else {
        for (auto& [id, st] : p.items)
            if (IsTextual(st->kind) && st->text == ref) {
                out = st;
                break;
            }
        if (out == nullptr)
            return Result::Fail(WindowName(p) + " has no control " + Quote(ref));
    }
    return Result::Ok();
}

std::string ItemName(const PanelImpl& p, const ItemState& s) {
    std::string n = std::string(YR::ControlKindName(s.kind)) + " " + std::to_string(s.id);
    if (!s.text.empty() && IsTextual(s.kind))
        n += " " + Quote(s.text);
    return n + " of " + WindowName(p);
}

// Window, control of one of the kinds, usable (enabled, visible).
Result Target(const std::string& window, const std::string& control,
              std::initializer_list<YR::ControlKind> kinds, const char* what, PanelImpl*& p,
              std::shared_ptr<ItemState>& st) {
    // The order of the checks decides which message the host sees: window first, then control,
    // then its kind, and only then hidden or disabled. After success st has one of the requested
    // kinds, which the casts in the callers' handlers depend on.
    Result r = Resolve(window, p);
    if (!r)
        return r;
    r = ResolveControl(*p, control, st);
    if (!r)
        return r;
    if (std::find(kinds.begin(), kinds.end(), st->kind) == kinds.end())
        return Result::Fail(ItemName(*p, *st) + " is not " + what);
    if (!st->visible)
        return Result::Fail(ItemName(*p, *st) + " is hidden");
    if (!st->enabled)
        return Result::Fail(ItemName(*p, *st) + " is disabled");
    return Result::Ok();
}

// Gives pos as a 1-based position, the form in which selected is stored. It is meaningful only on
// success; a disabled entry fails even though it was found.
Result ResolveEntry(const PanelImpl& p, const ItemState& s, const std::string& ref, short& pos) {
    long n = Number(ref);
    if (n >= 0) {
        if (n < 1 || n > static_cast<long>(s.entries.size()))
            return Result::Fail(ItemName(p, s) + " has no entry " + ref + " (it has " +
                                std::to_string(s.entries.size()) + ")");
        pos = static_cast<short>(n);
    } else {
        pos = -1;
        // The first entry with the text decides. If it is disabled, the call fails without trying
        // a later entry of the same text; that one can be chosen by number.
        for (std::size_t i = 0; i < s.entries.size(); ++i)
            if (s.entries[i].text == ref) {
                pos = static_cast<short>(i + 1);
                break;
            }
        if (pos < 0)
            return Result::Fail(ItemName(p, s) + " has no entry " + Quote(ref));
    }
    if (!s.entries[pos - 1].enabled)
        return Result::Fail("entry " + std::to_string(pos) + " of " + ItemName(p, s) + " is disabled");
    return Result::Ok();
}

// Appends each node before its children, with its depth. Roots 1 and 4, where 1 has the child 2,
// give (1,0), (2,1), (4,0). Numbers without a node are skipped together with what would lie below
// them.
void PreOrder(const ItemState& s, const std::vector<Int32>& level, int depth,
              std::vector<std::pair<Int32, int>>& out) {
    for (Int32 n : level) {
        auto it = s.nodes.find(n);
        if (it == s.nodes.end())
            continue;
        out.emplace_back(n, depth);
        PreOrder(s, it->second.children, depth + 1, out);
    }
}

std::vector<std::pair<Int32, int>> TreeOrder(const ItemState& s) {
    std::vector<std::pair<Int32, int>> out;
    PreOrder(s, s.roots, 0, out);
    return out;
}

} // namespace

// Fills info whenever a window matched, even if the Result is a failure such as "is hidden"; info
// is left untouched when nothing matched.
Result FindWindow(const std::string& window, WindowInfo& info) {
    PanelImpl* p = nullptr;
    Result r = Resolve(window, p);
    if (p != nullptr)
        info = InfoOf(*p);
    return r;
}

Result ClickButton(const std::string& window, const std::string& control) {
    PanelImpl* p = nullptr;
    std::shared_ptr<ItemState> st;
    Result r =
        Target(window, control, {YR::ControlKind::Button, YR::ControlKind::SplitButton}, "a button", p, st);
    if (!r)
        return r;
    // A split button gets its own event for a click on its main part; picking from its menu goes
    // through ChooseSplitButtonItem. The local shared_ptr keeps the item's state alive while
    // handlers run, even if they destroy the window.
    if (st->kind == YR::ControlKind::SplitButton) {
        NotifyItem(st, {YR::ControlKind::SplitButton}, [](ItemObserver& o, Item* obj) {
            o.SplitButtonClicked(SplitButtonClickEvent(static_cast<SplitButton*>(obj)));
        });
    } else {
        NotifyItem(st, {YR::ControlKind::Button}, [](ItemObserver& o, Item* obj) {
            o.ButtonClicked(ButtonClickEvent(static_cast<ButtonItem*>(obj)));
        });
    }
    return Result::Ok();
}

Result TypeText(const std::string& window, const std::string& control, const std::string& text) {
    PanelImpl* p = nullptr;
    std::shared_ptr<ItemState> st;
    Result r = Target(window, control, {YR::ControlKind::TextEdit}, "a text field", p, st);
    if (!r)
        return r;
    // The text replaces the whole content and sends one change event, not one per character.
    // Typing what is already there sends none.
    if (st->text == text)
        return Result::Ok();
    st->text = text;
    NotifyItem(st, {YR::ControlKind::TextEdit}, [](ItemObserver& o, Item* obj) {
        o.TextEditChanged(TextEditChangeEvent(static_cast<TextEdit*>(obj)));
    });
    return Result::Ok();
}

Result ChoosePopUpItem(const std::string& window, const std::string& control, const std::string& entry) {
    PanelImpl* p = nullptr;
    std::shared_ptr<ItemState> st;
    Result r = Target(window, control, {YR::ControlKind::PopUp}, "a pop-up", p, st);
    if (!r)
        return r;
    short pos = 0;
    r = ResolveEntry(*p, *st, entry, pos);
    if (!r)
        return r;
    // Saved before the overwrite because the event reports the old position: going from entry 2 to
    // entry 3 stores 3 and passes 2 to the handlers.
    short previous = st->selected;
    if (previous == pos)
        return Result::Ok(); // choosing the shown entry changes nothing
    st->selected = pos;
    NotifyItem(st, {YR::ControlKind::PopUp}, [previous](ItemObserver& o, Item* obj) {
        o.PopUpChanged(PopUpChangeEvent(static_cast<PopUp*>(obj), previous));
    });
    return Result::Ok();
}

Result ChooseSplitButtonItem(const std::string& window, const std::string& control,
                             const std::string& entry) {
    PanelImpl* p = nullptr;
    std::shared_ptr<ItemState> st;
    Result r = Target(window, control, {YR::ControlKind::SplitButton}, "a split button", p, st);
    if (!r)
        return r;
    short pos = 0;
    r = ResolveEntry(*p, *st, entry, pos);
    if (!r)
        return r;
    // There is no test for an unchanged entry, unlike in the pop-up: the menu of a split button
    // acts as a command, so choosing the same entry again sends the event again.
    st->selected = pos;
    NotifyItem(st, {YR::ControlKind::SplitButton}, [](ItemObserver& o, Item* obj) {
        o.SplitButtonPopupChanged(SplitButtonChangeEvent(static_cast<SplitButton*>(obj)));
    });
    return Result::Ok();
}

Result SelectTreeItem(const std::string& window, const std::string& control, const std::string& item) {
    PanelImpl* p = nullptr;
    std::shared_ptr<ItemState> st;
    Result r = Target(window, control, {YR::ControlKind::SingleSelTreeView}, "a tree view", p, st);
    if (!r)
        return r;
    Int32 target = -1;
    long n = Number(item);
    if (n >= 0) {
        if (st->nodes.count(static_cast<Int32>(n)) == 0)
            return Result::Fail(ItemName(*p, *st) + " has no tree item " + item);
        target = static_cast<Int32>(n);
    } else {
        // Searched in display order because texts may repeat: the topmost item with the text wins.
        // Collapsing is not considered, so the search covers items at every depth.
        for (auto [node, depth] : TreeOrder(*st))
            if (st->nodes.at(node).text == item) {
                target = node;
                break;
            }
        if (target < 0)
            return Result::Fail(ItemName(*p, *st) + " has no tree item " + Quote(item));
    }
    // Selecting the current item again sends no event, so a host waiting for a handler has to pick
    // a different item.
    if (st->treeSelected == target)
        return Result::Ok();
    st->treeSelected = target;
    NotifyItem(st, {YR::ControlKind::SingleSelTreeView}, [](ItemObserver& o, Item* obj) {
        o.TreeViewSelectionChanged(TreeViewSelectionEvent(static_cast<TreeView*>(obj)));
    });
    return Result::Ok();
}

namespace {

Result ListTarget(const std::string& window, const std::string& control, int row, PanelImpl*& p,
                  std::shared_ptr<ItemState>& st) {
    Result r = Target(window, control, {YR::ControlKind::SingleSelListBox, YR::ControlKind::MultiSelListBox},
                      "a list", p, st);
    if (!r)
        return r;
    // Rows are counted from 1. This check is what allows Click to index with row - 1.
    if (row < 1 || row > static_cast<int>(st->rows.size()))
        return Result::Fail(ItemName(*p, *st) + " has no row " + std::to_string(row) + " (it has " +
                            std::to_string(st->rows.size()) + ")");
    return Result::Ok();
}

void Click(const std::shared_ptr<ItemState>& st, short row, ClickMode mode) {
    // The copy is compared with the result further down, so that a selection event is sent only
    // when the selection really differs.
    std::vector<char> before = st->rowSelected;
    auto& sel = st->rowSelected;
    bool multi = st->kind == YR::ControlKind::MultiSelListBox;
    // A single-selection list ignores the mode and treats Toggle and Range as Plain, which keeps
    // at most one row selected.
    if (!multi || mode == ClickMode::Plain) {
        std::fill(sel.begin(), sel.end(), 0);
        sel[row - 1] = 1;
        st->anchor = row;
    } else if (mode == ClickMode::Toggle) {
        // Toggle moves the anchor as well, even when it deselects the row, so a following Range
        // starts from here.
        sel[row - 1] = sel[row - 1] != 0 ? 0 : 1;
        st->anchor = row;
    } else {
        // The anchor may be unset, or lie past the end after rows were removed; the range then
        // shrinks to the clicked row. Range leaves the anchor in place: with anchor 3, a click on
        // 6 selects 3 to 6, and a further one on 2 selects 2 to 3.
        short from = st->anchor >= 1 && st->anchor <= static_cast<short>(sel.size()) ? st->anchor : row;
        std::fill(sel.begin(), sel.end(), 0);
        for (int i = std::min(from, row); i <= std::max(from, row); ++i)
            sel[i - 1] = 1;
    }
    // The selection event goes out before the click event, so click handlers already find the new
    // selection. Clicking a row that is already the only one selected sends just the click event.
    if (sel != before)
        NotifyItem(st, {YR::ControlKind::SingleSelListBox, YR::ControlKind::MultiSelListBox},
                   [](ItemObserver& o, Item* obj) {
                       o.ListBoxSelectionChanged(ListBoxSelectionEvent(static_cast<ListBox*>(obj)));
                   });
    NotifyItem(st, {YR::ControlKind::SingleSelListBox, YR::ControlKind::MultiSelListBox},
               [row](ItemObserver& o, Item* obj) {
                   o.ListBoxClicked(ListBoxClickEvent(static_cast<ListBox*>(obj), row, 0));
               });
}

} // namespace

Result ClickListRow(const std::string& window, const std::string& control, int row, ClickMode mode) {
    PanelImpl* p = nullptr;
    std::shared_ptr<ItemState> st;
    Result r = ListTarget(window, control, row, p, st);
    if (!r)
        return r;
    Click(st, static_cast<short>(row), mode);
    return Result::Ok();
}

Result DoubleClickListRow(const std::string& window, const std::string& control, int row) {
    PanelImpl* p = nullptr;
    std::shared_ptr<ItemState> st;
    Result r = ListTarget(window, control, row, p, st);
    if (!r)
        return r;
    // A double click begins with a complete plain click, events included, so in a multi-selection
    // list the other rows lose their selection first.
    Click(st, static_cast<short>(row), ClickMode::Plain);
    if (row > static_cast<int>(st->rows.size()))
        return Result::Ok(); // the click's handlers removed the row: no second click lands on it
    NotifyItem(st, {YR::ControlKind::SingleSelListBox, YR::ControlKind::MultiSelListBox},
               [row](ItemObserver& o, Item* obj) {
                   o.ListBoxDoubleClicked(
                       ListBoxDoubleClickEvent(static_cast<ListBox*>(obj), static_cast<short>(row), 0));
               });
    return Result::Ok();
}

Result ResizeWindow(const std::string& window, int dh, int dv) {
    PanelImpl* p = nullptr;
    Result r = Resolve(window, p);
    if (!r)
        return r;
    bool h = p->grow == Dialog::HGrow || p->grow == Dialog::HVGrow;
    bool v = p->grow == Dialog::VGrow || p->grow == Dialog::HVGrow;
    // The whole resize is refused if either direction is not allowed: 10, 5 on a window that grows
    // only horizontally changes nothing, not even the width.
    if ((dh != 0 && !h) || (dv != 0 && !v))
        return Result::Fail(WindowName(*p) + " cannot be resized " +
                            (dh != 0 && !h ? "horizontally" : "vertically") + " (grow type " +
                            std::to_string(p->grow) + ")");
    // Limits the deltas to the range of short before they are added, which also keeps the sums
    // below from overflowing int.
    if (dh < SHRT_MIN || dh > SHRT_MAX || dv < SHRT_MIN || dv > SHRT_MAX)
        return Result::Fail("resize by " + std::to_string(dh) + ", " + std::to_string(dv) + " is too large");
    int oldW = p->width, oldH = p->height;
    p->width = std::clamp(p->width + dh, 0, static_cast<int>(SHRT_MAX));
    p->height = std::clamp(p->height + dv, 0, static_cast<int>(SHRT_MAX));
    // The event carries the change that took place, not the one asked for: width 100 with dh -150
    // is clamped to 0 and reported as -100.
    short rh = static_cast<short>(p->width - oldW), rv = static_cast<short>(p->height - oldH);
    if (rh == 0 && rv == 0)
        return Result::Ok();
    PanelResizeEvent ev(p->owner, rh, rv, true);
    NotifyPanel(*p, [&](PanelObserver& o) { o.PanelResized(ev); });
    return Result::Ok();
}

Result CloseWindow(const std::string& window) {
    PanelImpl* p = nullptr;
    Result r = Resolve(window, p);
    if (!r)
        return r;
    // Copied before the notification because a handler may destroy the panel, after which p must
    // not be read. The copy still tells whether the panel exists, which is why it is tested first.
    auto alive = p->alive;
    // Starts as true, so a window whose observers do not object is closed.
    bool accepted = true;
    PanelCloseRequestEvent ev(p->owner);
    NotifyPanel(*p, [&](PanelObserver& o) { o.PanelCloseRequested(ev, &accepted); });
    // A refused close is still Ok: the user action was carried out and the window decided to stay.
    // A host that needs to know looks at the window afterwards.
    if (!*alive || !accepted)
        return Result::Ok();
    if (p->modal) {
        // The dialog is only marked here, not torn down. If a handler has already requested the
        // close, its response is kept instead of being replaced by Cancel.
        if (!p->closeRequested) {
            p->closeRequested = true;
            p->response = ModalDialog::Cancel;
        }
    } else {
        p->visible = false;
    }
    return Result::Ok();
}

// ---------------------------------------------------------------------------------------------------
// Rendering

namespace {

std::string IconText(const Icon& icon) {
    if (icon.IsEmpty())
        return "";
    std::string name = icon.GetName();
    return "[icon " + std::to_string(icon.GetNumber()) + (name.empty() ? "" : " " + name) + "]";
}

std::string CellText(const std::string& text, const Icon& icon) {
    std::string i = IconText(icon);
    // An empty cell shows as "" so that its column stays visible; with an icon and no text, the
    // icon stands alone.
    if (text.empty())
        return i.empty() ? "\"\"" : i;
    return i.empty() ? Quote(text) : i + " " + Quote(text);
}

void RenderItem(const ItemState& s, std::string& out) {
    out += "  " + std::to_string(s.id) + " " + YR::ControlKindName(s.kind);
    // These kinds show their content as entries, nodes or rows below, or have none to show, so no
    // text is printed for them. The others print it even when empty.
    bool hasText = s.kind != YR::ControlKind::Separator && s.kind != YR::ControlKind::Splitter &&
                   s.kind != YR::ControlKind::PopUp && s.kind != YR::ControlKind::SingleSelTreeView &&
                   s.kind != YR::ControlKind::SingleSelListBox && s.kind != YR::ControlKind::MultiSelListBox;
    if (hasText)
        out += " " + Quote(s.text);
    if (!s.icon.IsEmpty())
        out += " " + IconText(s.icon);
    out += " @" + std::to_string(s.x) + "," + std::to_string(s.y) + " " + std::to_string(s.width) + "x" +
           std::to_string(s.height);
    if (!s.enabled)
        out += " disabled";
    if (!s.visible)
        out += " hidden";
    if (!s.inResource)
        out += " (not in the resource)";
    if (s.kind == YR::ControlKind::Splitter && !s.dragEnabled)
        out += " no-drag";
    switch (s.kind) {
    case YR::ControlKind::PopUp:
    case YR::ControlKind::SplitButton:
        out += "\n";
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            const Entry& e = s.entries[i];
            // The marker "    > " and the blank prefix have the same width, so lines stay aligned.
            // Since selected counts from 1, it is compared with i + 1.
            out += std::string(static_cast<int>(i + 1) == s.selected ? "    > " : "      ") +
                   std::to_string(i + 1) + " " + CellText(e.text, e.icon) + (e.enabled ? "" : " disabled") +
                   "\n";
        }
        return;
    case YR::ControlKind::SingleSelTreeView:
        out += "\n";
        for (auto [node, depth] : TreeOrder(s)) {
            const Node& n = s.nodes.at(node);
            // Each level indents by two spaces after the marker, and the number shown is the node
            // number that SelectTreeItem accepts.
            out += std::string(node == s.treeSelected ? "    > " : "      ") + std::string(depth * 2, ' ') +
                   std::to_string(node) + " " + CellText(n.text, n.icon) + "\n";
        }
        return;
    case YR::ControlKind::SingleSelListBox:
    case YR::ControlKind::MultiSelListBox: {
        out += " tabs " + std::to_string(s.tabs.size()) + ", rows " + std::to_string(s.rows.size());
        if (s.headerSync)
            out += ", header synchron";
        out += "\n";
        if (!s.tabs.empty()) {
            out += "      tabs:";
            for (std::size_t t = 0; t < s.tabs.size(); ++t)
                out += std::string(t == 0 ? " " : " | ") + std::to_string(s.tabs[t].begin) + ".." +
                       std::to_string(s.tabs[t].end);
            out += "\n      header:";
            for (std::size_t t = 0; t < s.tabs.size(); ++t)
                out += std::string(t == 0 ? " " : " | ") + CellText(s.tabs[t].header, s.tabs[t].headerIcon);
            out += "\n";
        }
        // A list without tabs still shows its first cell. With tabs, their number sets the
        // columns: with three tabs, a row of one cell is filled up with two "" fields.
        std::size_t columns = std::max<std::size_t>(s.tabs.size(), 1);
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            // Indexed in step with rows, so rowSelected must hold one element for each row.
            out += std::string(s.rowSelected[r] != 0 ? "    > " : "      ") + std::to_string(r + 1) + ":";
            for (std::size_t t = 0; t < columns; ++t) {
                const Cell* c = t < s.rows[r].size() ? &s.rows[r][t] : nullptr;
                out +=
                    std::string(t == 0 ? " " : " | ") + (c != nullptr ? CellText(c->text, c->icon) : "\"\"");
            }
            out += "\n";
        }
        return;
    }
    default:
        out += "\n";
        return;
    }
}

} // namespace

Result Render(const std::string& window, std::string& text) {
    text.clear();
    PanelImpl* p = nullptr;
    Result r = Resolve(window, p);
    // With an empty reference a failure is returned even if a window was found, for instance an
    // active palette that does not process events.
    if (p == nullptr || (!r && window.empty()))
        return r; // a named window renders also when it is hidden or blocked
    text = std::string(p->modal ? "Dialog " : "Palette ") + std::to_string(p->resourceId) + " " +
           Quote(p->title) + " " + std::to_string(p->width) + "x" + std::to_string(p->height) + " grow " +
           std::to_string(p->grow);
    if (p->modal ? !p->running : !p->visible)
        text += p->modal ? " (not open)" : " (hidden)";
    if (!p->hasResource)
        text += " (no resource)";
    text += "\n";
    // Hidden and disabled items are rendered too, with a mark, so the host can see why an action
    // on them fails.
    for (const auto& [id, st] : p->items)
        RenderItem(*st, text);
    return Result::Ok();
}

// Lets ShowAlert, which lies outside this namespace, quote the pressed button just as the rendered
// alert does.
std::string QuoteText(const std::string& s) {
    return Quote(s);
}

std::string RenderAlert(const AlertInfo& a) {
    // An error alert has one message, held in largeText, and is printed without its type or a
    // small text.
    std::string s = a.errorAlert
                        ? "Error alert " + Quote(a.title) + "\n  message: " + Quote(a.largeText) + "\n"
                        : "Alert " + std::to_string(a.type) + " " + Quote(a.title) +
                              "\n  large: " + Quote(a.largeText) + "\n  small: " + Quote(a.smallText) + "\n";
    s += "  buttons: " + Quote(a.buttons[0]) + " " + Quote(a.buttons[1]) + " " + Quote(a.buttons[2]) + "\n";
    return s;
}

} // namespace Automation

// ---------------------------------------------------------------------------------------------------
// Alerts

namespace {

short ShowAlert(Automation::AlertInfo& info) {
    // Printed before the driver is asked, so the output holds the alert even if the driver never
    // returns from answering.
    Print(Automation::RenderAlert(info));
    int answer = 1;
    if (Automation::Driver* d = Automation::GetDriver())
        answer = d->AnswerAlert(info);
    // Button 1 counts as present even without text. The texts "Yes", "No" and "" make two buttons,
    // so an answer of 3 is reported as a diagnostic and replaced by 1.
    int buttons = info.buttons[2].empty() ? (info.buttons[1].empty() ? 1 : 2) : 3;
    if (answer < 1 || answer > buttons) {
        Diagnostic("WN: alert answered with button " + std::to_string(answer) +
                   ", which it does not have; button 1");
        answer = 1;
    }
    Print("  pressed: " + std::to_string(answer) + " " + Automation::QuoteText(info.buttons[answer - 1]) +
          "\n");
    return static_cast<short>(answer);
}

} // namespace

short ErrorAlert(const KV::UniString& title, const KV::UniString& message, const KV::UniString& button1,
                 const KV::UniString& button2, const KV::UniString& button3) {
    // The fields not set here keep their defaults: type stays 0 and smallText empty.
    Automation::AlertInfo info;
    info.errorAlert = true;
    info.title = Utf8(title);
    info.largeText = Utf8(message);
    info.buttons[0] = Utf8(button1);
    info.buttons[1] = Utf8(button2);
    info.buttons[2] = Utf8(button3);
    return ShowAlert(info);
}

} // namespace WN

// Defined outside namespace WN, hence the qualified names. It returns the 1-based number of the
// pressed button, as ErrorAlert does.
short WNAlert(short type, const KV::UniString& title, const KV::UniString& largeText,
              const KV::UniString& smallText, const KV::UniString& button1, const KV::UniString& button2,
              const KV::UniString& button3) {
    WN::Automation::AlertInfo info;
    info.type = type;
    info.title = WN::detail::Utf8(title);
    info.largeText = WN::detail::Utf8(largeText);
    info.smallText = WN::detail::Utf8(smallText);
    info.buttons[0] = WN::detail::Utf8(button1);
    info.buttons[1] = WN::detail::Utf8(button2);
    info.buttons[2] = WN::detail::Utf8(button3);
    return WN::ShowAlert(info);
}
