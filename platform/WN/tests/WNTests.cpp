/*
 * Plays a user against the headless dialog library and compares the event logs, rendered text and
 * printed output with exact expectations. The fixture opens the test resources once per suite and,
 * around each test, installs sinks that collect printed text and diagnostics, and a driver that
 * feeds queued actions to modal loops. Two sample windows, a modal dialog and a palette, observe
 * their own controls and log what reaches them. Tests act through the automation calls as the user
 * or through the control objects as the program, then check the log: most user actions send
 * events, while program changes to controls send none. Windows are addressed by number, title or
 * "" for the active one, and controls by item number or text.
 */
#include "WN.hpp"
#include "WNAutomation.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace A = WN::Automation;

namespace {

// The sinks are plain functions with no context argument, so what they receive has to go into
// globals. SetUp empties both, which lets a test compare the whole text or the exact number of
// diagnostics.
std::string gPrinted;
std::vector<std::string> gDiagnostics;
void PrintSink(const char* t) {
    gPrinted += t;
}
void DiagnosticSink(const char* t) {
    gDiagnostics.emplace_back(t);
}

// Plays the user: each modal step runs the next queued action; alerts and file dialogs take queued answers.
class ScriptDriver : public A::Driver {
public:
    // Runs front to back, one action per ModalStep call. Actions left over when a dialog closes
    // stay queued, which the first modal test uses to prove that the loop has ended.
    std::deque<std::function<void()>> steps;
    std::deque<int> alertAnswers;
    std::vector<std::string> seenModal;
    bool ModalStep(const A::WindowInfo& dialog) override {
        // Recorded before the queue is looked at, so a step that finds no action is logged too.
        // Dialog 100 gives "100 Setup".
        seenModal.push_back(std::to_string(dialog.resourceId) + " " + dialog.title);
        if (steps.empty())
            return false;
        // The action is taken out of the queue before it runs. An action that opens another modal
        // dialog would come back into this method, and must then find the next action and not
        // itself.
        auto f = std::move(steps.front());
        steps.pop_front();
        f();
        return true;
    }
    std::deque<std::string> fileAnswers; // "" cancels
    std::vector<A::FileDialogInfo> fileDialogs;
    bool AnswerFileDialog(const A::FileDialogInfo& info, std::string& path) override {
        fileDialogs.push_back(info);
        if (fileAnswers.empty())
            return false;
        path = fileAnswers.front();
        fileAnswers.pop_front();
        // The answer is removed from the queue even when it is empty, so a cancel uses up one
        // entry and the following call gets the next one.
        return !path.empty();
    }
    // Buttons are numbered from 1. With nothing queued the first button is pressed, the same
    // result as an alert that runs without a driver.
    int AnswerAlert(const A::AlertInfo&) override {
        if (alertAnswers.empty())
            return 1;
        int a = alertAnswers.front();
        alertAnswers.pop_front();
        return a;
    }
};

class WNTest : public ::testing::Test {
protected:
    // The module is shared by the tests of the suite and stays open until the last one is done,
    // because the sample windows take their layout and icons from it.
    static void SetUpTestSuite() {
        module = YROpenResourceFile(WN_TEST_RESOURCES);
        ASSERT_NE(module, InvalidResModule) << YRGetLastError();
    }
    static void TearDownTestSuite() { YRCloseResourceFile(module); }
    void SetUp() override {
        gPrinted.clear();
        gDiagnostics.clear();
        A::SetPrintSink(PrintSink);
        A::SetDiagnosticSink(DiagnosticSink);
        A::SetDriver(&driver);
    }
    // The driver is a member of the fixture and dies with it, so the library must drop its pointer
    // here, before the fixture is destroyed.
    void TearDown() override {
        A::SetDriver(nullptr);
        A::SetPrintSink(nullptr);
        A::SetDiagnosticSink(nullptr);
    }
    static inline GSResModule module = InvalidResModule;
    ScriptDriver driver;
};

std::string U8(const KV::UniString& s) {
    return s.ToCStr(0).ToStdString();
}

// A setup dialog in the way the add-ons build theirs: controls bound by item number, observing all of
// them and its own panel; every event is logged.
class SetupDialog : public WN::ModalDialog,
                    public WN::PanelObserver,
                    public WN::ButtonItemObserver,
                    public WN::CompoundItemObserver,
                    public WN::TreeViewObserver,
                    public WN::PopUpObserver,
                    public WN::TextEditObserver {
public:
    // The base class is built before the members, so the controls can bind to *this in the
    // initializer list. Attaching waits for the body, when the eight controls exist. Item 9 of the
    // resource has no member here and still shows up when the dialog is rendered.
    explicit SetupDialog(GSResModule m)
        : WN::ModalDialog(m, 100, m), label(*this, 1), path(*this, 2), browse(*this, 3), tree(*this, 4),
          popUp(*this, 5), ok(*this, 6), cancel(*this, 7), separator(*this, 8) {
        AttachToAllItems(*this);
        Attach(*this);
    }
    ~SetupDialog() override {
        // Runs in the destructor body, while the control members still exist; they are destroyed
        // only after it.
        Detach(*this);
        DetachFromAllItems(*this);
    }
    // Fills the controls on opening, so a dialog that is never invoked keeps an empty tree and
    // pop-up. Tree items are numbered in the order of insertion: Project 1, Folder 2, A1 Ground
    // Floor 3, Roof 4. The other tests rely on these numbers.
    void PanelOpened(const WN::PanelOpenEvent& ev) override {
        log.push_back("opened");
        EXPECT_EQ(ev.GetSource(), this);
        WN::Icon folder(YRGetApplicationResModule(), 9906);
        int root = tree.InsertItem(0, 0);
        tree.SetItemText(root, "Project");
        tree.SetItemNormalIcon(root, WN::Icon(YRGetApplicationResModule(), 12779));
        int f = tree.InsertItem(root, WN::TreeView::BottomItem);
        tree.SetItemText(f, "Folder");
        tree.SetItemNormalIcon(f, folder);
        int v = tree.InsertItem(f, WN::TreeView::BottomItem);
        tree.SetItemText(v, "A1 Ground Floor");
        int v2 = tree.InsertItem(root, WN::TreeView::BottomItem);
        tree.SetItemText(v2, "Roof");
        tree.SelectItem(v2); // the program's choice: no event
        for (const char* t : {"First", "IFC+SG", "Last"})
            popUp.SetItemText(popUp.InsertItem(-1), t);
        // The first entry added to an empty pop-up becomes the selected one, so entry 2 has to be
        // chosen explicitly. The user's first choice of "Last" is then logged as "popup 2->3".
        popUp.SelectItem(2);
    }
    void PanelClosed(const WN::PanelCloseEvent& ev) override {
        log.push_back(ev.IsAccepted() ? "closed accept" : "closed cancel");
    }
    // Lays the controls out from the size change, not from the new size. A change of 10,20 widens
    // the path field from 400 to 410, moves OK from 420,384 to 430,404, and moves the separator
    // from y 370 to 390 while it grows from 496 to 506.
    void PanelResized(const WN::PanelResizeEvent& ev) override {
        log.push_back("resized " + std::to_string(ev.GetHorizontalChange()) + "," +
                      std::to_string(ev.GetVerticalChange()) + (ev.IsUserResize() ? " user" : ""));
        BeginMoveResizeItems();
        path.Resize(ev.GetHorizontalChange(), 0);
        ok.Move(ev.GetHorizontalChange(), ev.GetVerticalChange());
        separator.MoveAndResize(0, ev.GetVerticalChange(), ev.GetHorizontalChange(), 0);
        EndMoveResizeItems();
    }
    // One handler serves the three bound buttons, told apart by the address of the source object.
    // The close requests are only posted: the modal loop ends after the handler has returned, and
    // PanelClosed follows.
    void ButtonClicked(const WN::ButtonClickEvent& ev) override {
        if (ev.GetSource() == &ok) {
            log.push_back("ok path=" + U8(path.GetText()));
            PostCloseRequest(Accept);
        } else if (ev.GetSource() == &cancel) {
            log.push_back("cancel");
            PostCloseRequest(Cancel);
        } else if (ev.GetSource() == &browse) {
            log.push_back("browse");
            // The answer is the number of the pressed button, here supplied by the driver's alert
            // queue; 2 stands for "Retry".
            short answer = WNAlert(-1, "Error", "", "Pick a file", "OK", "Retry", "");
            log.push_back("alert " + std::to_string(answer));
        }
    }
    void TreeViewSelectionChanged(const WN::TreeViewSelectionEvent& ev) override {
        EXPECT_EQ(ev.GetSource(), &tree);
        log.push_back("tree " + std::to_string(tree.GetSelectedItem(0)));
        // OK starts out disabled and follows the tree: only item 3 enables it. The selection made
        // in PanelOpened sends no event, so OK stays disabled until the user picks an item.
        ok.SetStatus(tree.GetSelectedItem(0) == 3);
    }
    void PopUpChanged(const WN::PopUpChangeEvent& ev) override {
        log.push_back("popup " + std::to_string(ev.GetPreviousSelection()) + "->" +
                      std::to_string(popUp.GetSelectedItem()));
    }
    // The handler reads the text from the control, which already holds the new value when the
    // event arrives.
    void TextEditChanged(const WN::TextEditChangeEvent& ev) override {
        EXPECT_EQ(ev.GetSource(), &path);
        log.push_back("text " + U8(path.GetText()));
    }

    std::vector<std::string> log;
    WN::LeftText label;
    WN::TextEdit path;
    WN::Button browse;
    WN::SingleSelTreeView tree;
    WN::PopUp popUp;
    WN::Button ok, cancel;
    WN::Separator separator;
};

TEST_F(WNTest, ModalDialogRunsUntilCloseRequestAndSendsUserEventsInOrder) {
    SetupDialog dlg(module);
    // Order matters: OK is refused until tree item 3 has been selected, and the click on item 6,
    // which is OK, must come after that. Steps that choose what is already selected succeed but
    // add nothing to the log. The last action must never run, since the accepted close request
    // ends the loop before it.
    driver.steps = {
        [] { EXPECT_TRUE(A::ClickButton("", "OK").message.find("disabled") != std::string::npos); },
        [] { EXPECT_TRUE(A::SelectTreeItem("", "4", "A1 Ground Floor")); },
        [] { EXPECT_TRUE(A::SelectTreeItem("", "4", "3")); }, // already selected: no event
        [] { EXPECT_TRUE(A::TypeText("Setup", "2", "/data/map.xlsx")); },
        [] { EXPECT_TRUE(A::ChoosePopUpItem("100", "5", "Last")); },
        [] { EXPECT_TRUE(A::ChoosePopUpItem("100", "5", "3")); }, // the shown entry: no event
        [] { EXPECT_TRUE(A::ResizeWindow("", 10, 20)); },
        [] { EXPECT_TRUE(A::ClickButton("", "Browse...")); },
        [] { EXPECT_TRUE(A::ClickButton("", "6")); },
        [] { ADD_FAILURE() << "the loop must end after the close request"; },
    };
    driver.alertAnswers = {2};
    EXPECT_TRUE(dlg.Invoke());
    // Nine entries come from nine executed steps: the refused click and the two repeated choices
    // add none, Browse adds two with its alert, and opening and closing add the rest.
    const std::vector<std::string> expected = {
        "opened", "tree 3",  "text /data/map.xlsx",    "popup 2->3",   "resized 10,20 user",
        "browse", "alert 2", "ok path=/data/map.xlsx", "closed accept"};
    EXPECT_EQ(dlg.log, expected);
    EXPECT_EQ(driver.seenModal.front(), "100 Setup");
    EXPECT_EQ(dlg.path.GetWidth(), 410);
    EXPECT_EQ(dlg.ok.GetX(), 430);
    EXPECT_EQ(dlg.ok.GetY(), 404);
    EXPECT_EQ(dlg.separator.GetY(), 390);
    EXPECT_EQ(dlg.separator.GetWidth(), 506);
    EXPECT_EQ(dlg.GetWidth(), 530);
    // Alerts are printed with their texts, buttons and the answer given, so the whole exchange can
    // be checked as one string.
    EXPECT_EQ(gPrinted, "Alert -1 \"Error\"\n  large: \"\"\n  small: \"Pick a file\"\n"
                        "  buttons: \"OK\" \"Retry\" \"\"\n  pressed: 2 \"Retry\"\n");
    // Closed: the dialog can no longer be acted on.
    EXPECT_FALSE(A::ClickButton("100", "OK"));
}

// Covers four ways to end without accepting: the Cancel button, an empty step queue, closing the
// window, and no driver at all. Each must make Invoke return false.
TEST_F(WNTest, ModalDialogClosesWithCancelWhenTheDriverStopsOrIsMissing) {
    {
        SetupDialog dlg(module);
        driver.steps = {[] { EXPECT_TRUE(A::ClickButton("", "Cancel")); }};
        EXPECT_FALSE(dlg.Invoke());
        EXPECT_EQ(dlg.log.back(), "closed cancel");
        EXPECT_EQ(dlg.GetResponse(), WN::ModalDialog::Cancel);
    }
    {
        SetupDialog dlg(module);
        // The first ModalStep returns false, and the loop takes that as a cancel. The dialog is
        // still opened and closed properly, so both events are logged.
        EXPECT_FALSE(dlg.Invoke()); // no steps: the driver has nothing to do
        EXPECT_EQ(dlg.log, (std::vector<std::string>{"opened", "closed cancel"}));
    }
    {
        SetupDialog dlg(module);
        driver.steps = {[] { EXPECT_TRUE(A::CloseWindow("")); }};
        EXPECT_FALSE(dlg.Invoke());
    }
    // Without a driver nobody could ever close the dialog, so Invoke has to give up by itself and
    // leave a diagnostic behind.
    A::SetDriver(nullptr);
    SetupDialog dlg(module);
    EXPECT_FALSE(dlg.Invoke());
    ASSERT_FALSE(gDiagnostics.empty());
    EXPECT_NE(gDiagnostics.back().find("no automation driver"), std::string::npos);
    // An alert without a driver is printed and answered with its first button.
    EXPECT_EQ(WN::ErrorAlert("Error!", "Create issue: -5", "OK", "", ""), 1);
    EXPECT_NE(gPrinted.find("Error alert \"Error!\"\n  message: \"Create issue: -5\"\n"), std::string::npos);
}

TEST_F(WNTest, RenderShowsControlsAndTheirState) {
    SetupDialog dlg(module);
    std::string text;
    // Rendering happens inside a step because the text is wanted while the dialog is open. The
    // queue is empty after it, so Invoke then ends with a cancel. Capturing by reference works
    // since text outlives the call.
    driver.steps = {[&] {
        EXPECT_TRUE(A::TypeText("", "2", "a \"b\""));
        EXPECT_TRUE(A::Render("", text));
    }};
    dlg.Invoke();
    // The layout is compared character by character, so a change to the output format must be made
    // here too. Position comes first, then size; ">" marks the selected tree item or pop-up entry,
    // tree children are indented below their parent, and quotes inside a text are escaped.
    EXPECT_EQ(text, "Dialog 100 \"Setup\" 520x420 grow 3\n"
                    "  1 LeftText \"Mapping file:\" @12,12 120x20\n"
                    "  2 TextEdit \"a \\\"b\\\"\" @12,36 400x22\n"
                    "  3 Button \"Browse...\" @420,36 88x22\n"
                    "  4 SingleSelTreeView @12,90 496x200\n"
                    "      1 [icon 12779 Project Map] \"Project\"\n"
                    "        2 [icon 9906 Folder] \"Folder\"\n"
                    "          3 \"A1 Ground Floor\"\n"
                    "    >   4 \"Roof\"\n"
                    "  5 PopUp @140,298 368x22\n"
                    "      1 \"First\"\n"
                    "    > 2 \"IFC+SG\"\n"
                    "      3 \"Last\"\n"
                    "  6 Button \"OK\" @420,384 88x24 disabled\n"
                    "  7 Button \"Cancel\" @324,384 88x24\n"
                    "  8 Separator @12,370 496x2\n"
                    "  9 Button \"Hidden\" @12,384 88x24 hidden\n");
    EXPECT_TRUE(A::Render("100", text)); // a closed dialog renders too
    EXPECT_NE(text.find("(not open)"), std::string::npos);
}

// A results palette in the way the add-on builds it.
class ResultsPalette : public WN::Palette,
                       public WN::PanelObserver,
                       public WN::CompoundItemObserver,
                       public WN::SplitButtonObserver,
                       public WN::ListBoxObserver {
public:
    // Event processing starts last, once the controls are bound and the observers attached. Until
    // it has started, user actions on the palette are refused.
    explicit ResultsPalette(GSResModule m)
        : WN::Palette(m, 200, m), issue(*this, 1), filter(*this, 2), list(*this, 3), splitter(*this, 4) {
        AttachToAllItems(*this);
        Attach(*this);
        BeginEventProcessing();
    }
    ~ResultsPalette() override {
        // Undoes the constructor in reverse order: no more user events first, then the observers
        // are detached while the controls still exist.
        EndEventProcessing();
        Detach(*this);
        DetachFromAllItems(*this);
    }
    // Sent for the first Show only. Showing the palette again, even after it was hidden, does not
    // repeat it, so the two entries are not added twice.
    void PanelOpened(const WN::PanelOpenEvent&) override {
        log.push_back("opened");
        filter.SetItemText(filter.AppendItem(), "Filter");
        filter.SetItemText(filter.AppendItem(), "Reset");
    }
    void PanelCloseRequested(const WN::PanelCloseRequestEvent&, bool*) override {
        log.push_back("close requested");
        // A close request only hides the palette. The object, its controls and their contents
        // remain, and a later Show brings it back without another "opened".
        Hide();
    }
    void PanelResized(const WN::PanelResizeEvent& ev) override {
        log.push_back("resized " + std::to_string(ev.GetHorizontalChange()) +
                      (ev.IsUserResize() ? " user" : ""));
    }
    void ButtonClicked(const WN::ButtonClickEvent& ev) override {
        if (ev.GetSource() == &issue)
            log.push_back("issue");
    }
    void SplitButtonPopupChanged(const WN::SplitButtonChangeEvent& ev) override {
        log.push_back("split " + std::to_string(ev.GetSource()->GetSelectedItem()));
        // Changes the control from within its own event. The icon must be found on the entry
        // afterwards, and the change must not send a further event.
        filter.SetItemIcon(ev.GetSource()->GetSelectedItem(), WN::Icon(YRGetApplicationResModule(), 994));
    }
    void ListBoxSelectionChanged(const WN::ListBoxSelectionEvent& ev) override {
        EXPECT_EQ(ev.GetSource(), &list);
        std::string s = "selection";
        for (short r : list.GetSelectedItems())
            s += " " + std::to_string(r);
        log.push_back(s);
    }
    void ListBoxClicked(const WN::ListBoxClickEvent& ev) override {
        log.push_back("click " + std::to_string(ev.GetListItem()));
    }
    void ListBoxDoubleClicked(const WN::ListBoxDoubleClickEvent& ev) override {
        log.push_back("double " + std::to_string(ev.GetListItem()));
        // Removes the row while its own event is still being delivered, so the list has to cope
        // with a row that is gone when the handler returns.
        if (deleteOnDoubleClick)
            list.DeleteItem(ev.GetListItem());
    }
    void Fill() {
        // The column count must be set first, since setting properties of a column that does not
        // exist does nothing.
        list.SetTabFieldCount(3);
        // The list is 403 wide and w / 2 rounds down to 201, which gives the columns 0..23,
        // 23..201 and 201..403. The second is therefore 178 wide.
        short w = list.GetWidth();
        list.SetTabFieldProperties(1, 0, 23, WN::ListBox::DefaultJust, WN::ListBox::NoTruncate, true, true);
        list.SetTabFieldProperties(2, 23, w / 2, WN::ListBox::DefaultJust, WN::ListBox::NoTruncate, true,
                                   true);
        list.SetTabFieldProperties(3, w / 2, w, WN::ListBox::DefaultJust, WN::ListBox::NoTruncate, true,
                                   true);
        list.SetHeaderItemIcon(1, WN::Icon(YRGetApplicationResModule(), 24006));
        list.SetHeaderItemText(2, "Element ID");
        list.SetHeaderItemText(3, "Description");
        list.SetHeaderSynchronState(true);
        for (int i = 1; i <= 4; ++i) {
            list.AppendItem();
            // Rows count from 1, so the item count right after an append is the number of the new
            // row. Odd rows get "Missing Values" and even rows an empty description.
            short r = list.GetItemCount();
            list.SetTabItemText(r, 2, ("W-" + std::to_string(i)).c_str());
            list.SetTabItemText(r, 3, i % 2 ? "Missing Values" : "");
        }
        list.SetTabItemIcon(2, 1, WN::Icon(YRGetApplicationResModule(), 24006));
    }
    std::vector<std::string> log;
    bool deleteOnDoubleClick = false;
    WN::Button issue;
    WN::SplitButton filter;
    WN::MultiSelListBox list;
    WN::Splitter splitter;
};

// Checks the order of events within one click: the selection change first, and only if the
// selection did change, then the click, then the double click.
TEST_F(WNTest, PaletteListClicksSelectAndNotifyInOrder) {
    ResultsPalette pal(module);
    EXPECT_FALSE(A::ClickListRow("Results", "3", 1)); // not shown yet
    pal.Show(-32768);
    pal.Show(-32768); // opened once
    pal.Fill();
    // Row 4 is selected beforehand so that the first plain click has something to replace: the log
    // shows "selection 2" and not "selection 2 4".
    pal.list.SelectItem(4); // by the program: no event
    struct Step {
        int row;
        A::ClickMode mode;
        bool doubleClick;
    };
    // Toggling adds row 4 to row 2 and then takes row 2 away. The plain click on row 1 sets the
    // start of the range, so the range click on row 3 selects 1 to 3. Repeating it changes nothing
    // and logs only "click 3".
    const Step steps[] = {
        {2, A::ClickMode::Plain, false}, {4, A::ClickMode::Toggle, false}, {2, A::ClickMode::Toggle, false},
        {1, A::ClickMode::Plain, false}, {3, A::ClickMode::Range, false},  {3, A::ClickMode::Range, false},
        {4, A::ClickMode::Plain, true},
    };
    for (const Step& s : steps)
        EXPECT_TRUE(s.doubleClick ? A::DoubleClickListRow("200", "3", s.row)
                                  : A::ClickListRow("200", "3", s.row, s.mode));
    const std::vector<std::string> expected = {"opened",      "selection 2",     "click 2", "selection 2 4",
                                               "click 4",     "selection 4",     "click 2", "selection 1",
                                               "click 1",     "selection 1 2 3", "click 3", "click 3",
                                               "selection 4", "click 4",         "double 4"};
    EXPECT_EQ(pal.log, expected);
    EXPECT_EQ(pal.list.GetSelectedItem(), 4);
    EXPECT_EQ(U8(pal.list.GetTabItemText(3, 2)), "W-3");
    EXPECT_EQ(pal.list.GetTabFieldWidth(2), 178);

    std::string text;
    EXPECT_TRUE(A::Render("Results", text));
    EXPECT_EQ(text, "Palette 200 \"Results\" 440x420 grow 3\n"
                    "  1 Button \"\" [icon 24006 Issue] @8,8 28x24\n"
                    "  2 SplitButton \"Filter\" @40,8 60x24\n"
                    "      1 \"Filter\"\n"
                    "      2 \"Reset\"\n"
                    "  3 MultiSelListBox @8,40 403x340 tabs 3, rows 4, header synchron\n"
                    "      tabs: 0..23 | 23..201 | 201..403\n"
                    "      header: [icon 24006 Issue] | \"Element ID\" | \"Description\"\n"
                    "      1: \"\" | \"W-1\" | \"Missing Values\"\n"
                    "      2: [icon 24006 Issue] | \"W-2\" | \"\"\n"
                    "      3: \"\" | \"W-3\" | \"Missing Values\"\n"
                    "    > 4: \"\" | \"W-4\" | \"\"\n"
                    "  4 Splitter @415,40 4x340\n"
                    "  5 SingleSelListBox @8,390 403x20 tabs 0, rows 0\n");

    // Deleting rows keeps the selection with its rows.
    pal.list.SelectItem(2);
    // Rows 2 and 4 are selected here, as selecting in this list adds to the selection. Without row
    // 1 the same rows are numbered 1 and 3.
    pal.list.DeleteItem(1);
    EXPECT_EQ(pal.list.GetSelectedItems().GetSize(), 2u);
    EXPECT_EQ(pal.list.GetSelectedItems()[0], 1);
    EXPECT_EQ(pal.list.GetSelectedItems()[1], 3);
    // Row 0 stands for all rows, so this clears the whole selection.
    pal.list.DeselectItem(0);
    EXPECT_EQ(pal.list.GetSelectedItem(), -1);
    EXPECT_EQ(pal.list.GetSelectedItems().GetSize(), 0u);

    // A double click whose first click's handlers remove the row gets no double-click event.
    pal.log.clear();
    // The handler deletes the row when the double click arrives, after the selection change and
    // the click were logged. The list then falls from 3 rows to 2.
    pal.deleteOnDoubleClick = true;
    EXPECT_TRUE(A::DoubleClickListRow("200", "3", 3));
    EXPECT_EQ(pal.log, (std::vector<std::string>{"selection 3", "click 3", "double 3"}));
    EXPECT_EQ(pal.list.GetItemCount(), 2);
}

// A list at its limit of 32767 rows: a range click up to the last row selects every row.
TEST_F(WNTest, RangeClickToTheLastRowOfAFullList) {
    ResultsPalette pal(module);
    pal.Show(-32768);
    // Appending reports NoItem once the list is full, which is what ends this loop.
    while (pal.list.AppendItem() != WN::ListBox::NoItem) {
    }
    ASSERT_EQ(pal.list.GetItemCount(), 32767);
    // The plain click sets the start of the range, so rows 2 to 32767 make 32766 selected rows.
    // 32767 is also the largest value of a 16-bit short, the type the palette uses for row
    // numbers, so a counter of that type cannot step past the last row.
    EXPECT_TRUE(A::ClickListRow("200", "3", 2));
    EXPECT_TRUE(A::ClickListRow("200", "3", 32767, A::ClickMode::Range));
    EXPECT_EQ(pal.list.GetSelectedCount(), 32766);
    EXPECT_TRUE(A::ClickListRow("200", "3", 32767));
    // The same range taken upwards: the start is now the last row, and all 32767 rows are
    // selected.
    EXPECT_TRUE(A::ClickListRow("200", "3", 1, A::ClickMode::Range));
    EXPECT_EQ(pal.list.GetSelectedCount(), 32767);
}

TEST_F(WNTest, PaletteSplitButtonCloseAndResize) {
    ResultsPalette pal(module);
    pal.Show(-32768);
    // The control is named once by its number and once by its text. Unlike a pop-up, a split
    // button sends its event even when the chosen entry is already selected.
    EXPECT_TRUE(A::ChooseSplitButtonItem("", "2", "Reset"));
    EXPECT_TRUE(A::ChooseSplitButtonItem("", "Filter", "Reset")); // chosen again: sent again
    EXPECT_EQ(pal.filter.GetSelectedItem(), 2);
    EXPECT_EQ(pal.filter.GetItemIcon(2).GetNumber(), 994);
    EXPECT_TRUE(A::ClickButton("", "1"));

    // Resizing by the program tells the observers too.
    pal.SetGrowType(WN::Dialog::VGrow);
    // The grow type limits the user, not the program: the width goes from 440 to 690 although only
    // vertical growth is allowed.
    pal.Resize(250, 0, WN::Dialog::TopLeft, false);
    EXPECT_EQ(pal.GetWidth(), 690);
    EXPECT_FALSE(A::ResizeWindow("", 5, 0)); // vertical only now
    // The logged change is the horizontal one, so this vertical resize appears as "resized 0
    // user". The refused resize before it leaves no entry.
    EXPECT_TRUE(A::ResizeWindow("", 0, -30));
    pal.Resize(-250, 0);
    EXPECT_EQ(pal.GetWidth(), 440);

    EXPECT_TRUE(A::CloseWindow("Results"));
    EXPECT_FALSE(pal.IsVisible());
    EXPECT_FALSE(A::ClickButton("Results", "1"));
    pal.Show(-32768);
    EXPECT_TRUE(A::ClickButton("Results", "1"));
    const std::vector<std::string> expected = {"opened",       "split 2",         "split 2",
                                               "issue",        "resized 250",     "resized 0 user",
                                               "resized -250", "close requested", "issue"};
    EXPECT_EQ(pal.log, expected);
}

TEST_F(WNTest, ActionsThatNameNothingFailWithAMessage) {
    ResultsPalette pal(module);
    pal.Show(-32768);
    pal.Fill();
    // A second palette whose grow type is 0, needed for the refusal of horizontal resizing. It
    // must process events as well, or the click on "Press" would fail.
    WN::Palette fixed(module, 300, module);
    WN::Button press(fixed, 1);
    fixed.BeginEventProcessing();
    fixed.Show(-32768);
    struct Case {
        std::function<A::Result()> action;
        const char* message;
    };
    // Each case pairs an action with a part of the message it must fail with. An empty message
    // marks an action that must succeed.
    const Case cases[] = {
        {[] { return A::ClickButton("Nowhere", "1"); }, "no window \"Nowhere\""},
        {[] { return A::ClickButton("32000", "1"); }, "no window \"32000\""},
        {[] { return A::ClickButton("200", "99"); }, "has no item 99"},
        {[] { return A::ClickButton("200", "Nothing"); }, "has no control \"Nothing\""},
        {[] { return A::ClickButton("200", "3"); }, "is not a button"},
        {[] { return A::TypeText("200", "1", "x"); }, "is not a text field"},
        {[] { return A::ClickListRow("200", "3", 0); }, "has no row 0 (it has 4)"},
        {[] { return A::ClickListRow("200", "3", 5); }, "has no row 5"},
        {[] { return A::DoubleClickListRow("200", "5", 1); }, "has no row 1 (it has 0)"},
        {[] { return A::ChooseSplitButtonItem("200", "2", "Sort"); }, "has no entry \"Sort\""},
        {[] { return A::ChooseSplitButtonItem("200", "2", "0"); }, "has no entry 0"},
        {[] { return A::ChoosePopUpItem("200", "2", "1"); }, "is not a pop-up"},
        {[] { return A::SelectTreeItem("200", "3", "1"); }, "is not a tree view"},
        {[] { return A::ClickButton("Fixed", "Press"); }, ""},
        {[] { return A::ResizeWindow("Fixed", 1, 0); }, "cannot be resized horizontally (grow type 0)"},
        {[] { return A::ResizeWindow("Results", 40000, 0); }, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        A::Result r = c.action();
        // An empty string is found in any text, so for the successful case the following search
        // passes by itself and this comparison is the real check.
        EXPECT_EQ(r.ok, std::string(c.message).empty()) << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    }
    pal.issue.Disable();
    EXPECT_NE(A::ClickButton("200", "1").message.find("is disabled"), std::string::npos);
    // Enabled again before hiding, so that the next refusal can only come from the control being
    // hidden. The button stays hidden from here on, which is why the later clicks use item 2.
    pal.issue.Enable();
    pal.issue.Hide();
    EXPECT_NE(A::ClickButton("200", "1").message.find("is hidden"), std::string::npos);
    pal.EndEventProcessing();
    EXPECT_NE(A::ClickButton("200", "2").message.find("does not process events"), std::string::npos);
    pal.BeginEventProcessing();

    // While a modal dialog runs, the palettes are blocked.
    SetupDialog dlg(module);
    // These steps run while the dialog is open, so its tree and pop-up are already filled. The
    // refused actions must leave no trace: the log ends up with just "opened", "cancel" and
    // "closed cancel".
    driver.steps = {[] {
        EXPECT_NE(A::ClickButton("200", "2").message.find("blocked by the modal dialog 100"),
                  std::string::npos);
        EXPECT_NE(A::SelectTreeItem("", "4", "Attic").message.find("has no tree item \"Attic\""),
                  std::string::npos);
        EXPECT_NE(A::SelectTreeItem("", "4", "17").message.find("has no tree item 17"), std::string::npos);
        EXPECT_NE(A::ClickButton("", "Hidden").message.find("is hidden"), std::string::npos);
        EXPECT_NE(A::ChoosePopUpItem("", "5", "4").message.find("has no entry 4 (it has 3)"),
                  std::string::npos);
        EXPECT_TRUE(A::ClickButton("", "Cancel"));
    }};
    EXPECT_FALSE(dlg.Invoke());
    EXPECT_EQ(dlg.log.size(), 3u);
}

TEST_F(WNTest, ListWindowsAndTheActiveWindow) {
    EXPECT_NE(A::ClickButton("", "1").message.find("no window is open"), std::string::npos);
    ResultsPalette pal(module);
    WN::Palette fixed(module, 300, module);
    fixed.BeginEventProcessing();
    pal.Show(-32768);
    fixed.Show(-32768);
    A::WindowInfo info;
    EXPECT_TRUE(A::FindWindow("", info));
    // The window shown last is the active one, until another is brought to the front.
    EXPECT_EQ(info.resourceId, 300);
    pal.BringToFront();
    EXPECT_TRUE(A::FindWindow("", info));
    EXPECT_EQ(info.resourceId, 200);
    auto windows = A::ListWindows();
    ASSERT_GE(windows.size(), 2u);
    // Counted from the end, so windows that may come earlier in the list do not matter. The
    // palette comes before the one created after it although it is now in front: the list does not
    // follow the front order.
    EXPECT_EQ(windows[windows.size() - 2].title, "Results");
    EXPECT_FALSE(windows.back().modal);
    EXPECT_TRUE(windows.back().visible);
}

TEST_F(WNTest, ControlsKeepStateAndProgramChangesSendNoEvents) {
    ResultsPalette pal(module);
    WN::PopUp popUp(pal, 2); // item 2 is a split button: works as a pop-up, with a diagnostic
    ASSERT_EQ(gDiagnostics.size(), 1u);
    EXPECT_NE(gDiagnostics[0].find("item 2 is a SplitButton, bound as PopUp"), std::string::npos);
    // Emptied so that the next check counts only the diagnostic of the control bound to item 40.
    gDiagnostics.clear();
    WN::TextEdit missing(pal, 40);
    ASSERT_EQ(gDiagnostics.size(), 1u);
    EXPECT_NE(gDiagnostics[0].find("has no item 40"), std::string::npos);
    // A control whose item number is not in the resource still stores and returns its text.
    missing.SetText("kept");
    EXPECT_EQ(U8(missing.GetText()), "kept");

    // A dialog without a resource can be constructed as well, and controls bound to it keep their
    // state.
    WN::ModalDialog none(InvalidResModule, 32600, InvalidResModule);
    EXPECT_FALSE(none.HasResource());
    WN::Button b(none, 10);
    b.Disable();
    EXPECT_FALSE(b.IsEnabled());

    // Pop-up selection rules.
    SetupDialog dlg(module);
    // The dialog is not invoked in this test, so PanelOpened has not run and the pop-up starts
    // with no entries and the selection -1.
    WN::PopUp& p = dlg.popUp;
    EXPECT_EQ(p.GetSelectedItem(), -1);
    EXPECT_EQ(p.InsertItem(-1), 1);
    EXPECT_EQ(p.GetSelectedItem(), 1);
    EXPECT_EQ(p.InsertItem(1), 1); // before the first: the selection moves with its entry
    EXPECT_EQ(p.GetSelectedItem(), 2);
    // A position beyond the end appends: with two entries, 9 becomes 3.
    EXPECT_EQ(p.InsertItem(9), 3);
    // Deletes the selected entry itself, and the selection passes to the entry before it. Choosing
    // the missing entry 7 afterwards leaves it there.
    p.DeleteItem(2);
    EXPECT_EQ(p.GetSelectedItem(), 1);
    p.SelectItem(7);
    EXPECT_EQ(p.GetSelectedItem(), 1);
    // Entry 0 means all entries, and an empty pop-up has the selection -1 again.
    p.DeleteItem(0);
    EXPECT_EQ(p.GetItemCount(), 0);
    EXPECT_EQ(p.GetSelectedItem(), -1);
    EXPECT_EQ(U8(p.GetItemText(1)), "");

    // Tree numbering follows insertion; deleting a subtree clears its selection; 0 restarts numbering.
    WN::TreeView& t = dlg.tree;
    EXPECT_EQ(t.InsertItem(0, 0), 1);
    EXPECT_EQ(t.InsertItem(1, WN::TreeView::BottomItem), 2);
    EXPECT_EQ(t.InsertItem(1, WN::TreeView::TopItem), 3);
    // The third child goes directly behind item 3, so the children of item 1 are in the order 3,
    // 4, 2 while their numbers tell when they were inserted.
    EXPECT_EQ(t.InsertItem(1, 3), 4); // after sibling 3
    // An unknown parent gives -1 and uses up no number: the next successful insertion gets 5.
    EXPECT_EQ(t.InsertItem(42, 0), -1);
    EXPECT_EQ(t.GetFirstChild(1), 3);
    EXPECT_EQ(t.GetNextSibling(3), 4);
    EXPECT_EQ(t.GetNextSibling(4), 2);
    t.SelectItem(4);
    // Takes the whole subtree along, including the selected item 4. Numbers of deleted items are
    // not used again; only deleting item 0, which empties the tree, starts again at 1.
    t.DeleteItem(1);
    EXPECT_EQ(t.GetItemCount(), 0);
    EXPECT_EQ(t.GetSelectedItem(0), -1);
    EXPECT_EQ(t.InsertItem(0, 0), 5);
    t.DeleteItem(0);
    EXPECT_EQ(t.InsertItem(0, 0), 1);
    // None of the changes made by the program above may have reached the observers.
    EXPECT_TRUE(dlg.log.empty());

    // Out-of-range calls do nothing.
    pal.list.SetTabItemText(9, 1, "x");
    pal.list.SetTabFieldProperties(5, 0, 1, WN::ListBox::DefaultJust, WN::ListBox::NoTruncate);
    EXPECT_EQ(pal.list.GetTabFieldWidth(5), 0);
    EXPECT_EQ(U8(pal.list.GetTabItemText(1, 1)), "");
}

TEST_F(WNTest, ObserversAndControlsMayGoAwayInAnyOrder) {
    auto pal = std::make_unique<ResultsPalette>(module);
    pal->Show(-32768);
    {
        struct Extra : WN::ButtonItemObserver {
            int clicks = 0;
            void ButtonClicked(const WN::ButtonClickEvent&) override { ++clicks; }
        };
        auto extra = std::make_unique<Extra>();
        pal->issue.Attach(*extra);
        EXPECT_TRUE(A::ClickButton("", "1"));
        EXPECT_EQ(extra->clicks, 1);
        extra.reset(); // detaches itself
        EXPECT_TRUE(A::ClickButton("", "1"));
    }
    // A second control object for item 1, owned outside the palette. It outlives the panel, and
    // must then report no panel, still accept a text, and be destroyed without touching the panel.
    auto lone = std::make_unique<WN::Button>(*pal, 1);
    pal.reset(); // the panel goes first
    lone->SetText("still here");
    EXPECT_EQ(lone->GetPanel(), nullptr);
    lone.reset();
}

} // namespace

namespace {

TEST_F(WNTest, FileDialogTakesTheDriversAnswer) {
    FTM::FileTypeManager manager("Mapping");
    FTM::TypeID xlsx =
        manager.AddType(FTM::FileType("Mapping File", "xlsx", 0, 0, 0, nullptr, nullptr, true));
    ASSERT_NE(xlsx, FTM::UnknownType);
    // One answer per Invoke: an absolute path, a cancel, and a relative path. The fourth call
    // finds the queue empty and is treated as cancelled.
    driver.fileAnswers = {"/data/map.xlsx", "", "rel/x.xlsx"};
    WN::FileDialog dlg(WN::FileDialog::OpenFile);
    dlg.SetTitle("Select File");
    dlg.AddFilter(xlsx, 0);
    dlg.AddFilter(987654, 0); // unknown: left out
    EXPECT_EQ(gDiagnostics.size(), 1u);
    ASSERT_TRUE(dlg.Invoke());
    EXPECT_EQ(U8(dlg.GetSelectedLocation().ToDisplayText()), "/data/map.xlsx");
    ASSERT_EQ(driver.fileDialogs.size(), 1u);
    EXPECT_EQ(driver.fileDialogs[0].title, "Select File");
    EXPECT_EQ(driver.fileDialogs[0].filters, (std::vector<std::string>{"Mapping File (*.xlsx)"}));
    EXPECT_FALSE(dlg.Invoke()); // cancelled
    // Cancelling also drops the location chosen by the previous call, so a caller cannot pick up
    // an old path.
    EXPECT_FALSE(dlg.GetSelectedLocation().IsValid());
    ASSERT_TRUE(dlg.Invoke());
    // A relative answer is completed with the current directory of the process.
    EXPECT_EQ(U8(dlg.GetSelectedLocation().ToDisplayText()),
              (std::filesystem::current_path() / "rel/x.xlsx").string());
    EXPECT_FALSE(dlg.Invoke()); // no answers left
    // Each Invoke adds to the printed text, so only the first report is compared: its three lines
    // have 28, 34 and 27 characters with their line ends, 89 in all.
    EXPECT_EQ(gPrinted.substr(0, 89), "File dialog 0 \"Select File\"\n  filter: \"Mapping File (*.xlsx)\"\n"
                                      "  chosen: \"/data/map.xlsx\"\n");
    A::SetDriver(nullptr);
    EXPECT_FALSE(dlg.Invoke());
}

} // namespace

namespace {

TEST(YRWithUniString, StringObjectOverloadFillsAUniString) {
    GSResModule m = YROpenResourceFile(WN_TEST_RESOURCES);
    ASSERT_NE(m, InvalidResModule);
    // Starts with a text that must vanish: a successful call replaces it, and a failing one leaves
    // the string empty, not with its former content.
    KV::UniString name("stale");
    EXPECT_TRUE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, name, 32000, 2, m, RST_Localised));
    EXPECT_EQ(name, KV::UniString(u"Zähler 日本"));
    A::SetDiagnosticSink(DiagnosticSink);
    YRSetDiagnosticSink(DiagnosticSink);
    EXPECT_FALSE(YRGetIndString_ParamAdapter(__FILE__, __LINE__, name, 32000, 3, m, RST_Localised));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(
        YRGetIndString_ParamAdapter(__FILE__, __LINE__, name, 32000, 1, InvalidResModule, RST_Localised));
    EXPECT_TRUE(name.IsEmpty());
    // This test does not use the fixture, so it has to take its sinks away and close its resource
    // file itself.
    YRSetDiagnosticSink(nullptr);
    A::SetDiagnosticSink(nullptr);
    YRCloseResourceFile(m);
}

} // namespace

namespace {

// A handler may destroy its own palette (or dialog); the library must not touch it afterwards.
TEST_F(WNTest, AHandlerMayDestroyItsOwnWindow) {
    struct SelfDestroying : WN::Palette, WN::PanelObserver, WN::CompoundItemObserver {
        // The holder is a reference to the test's own pointer. Resetting it in a handler deletes
        // this object in the middle of its own call, so the handlers do nothing after the reset.
        SelfDestroying(GSResModule m, std::unique_ptr<SelfDestroying>& h)
            : WN::Palette(m, 200, m), holder(h), first(*this, 1), list(*this, 3) {
            AttachToAllItems(*this);
            Attach(*this);
            BeginEventProcessing();
        }
        void ButtonClicked(const WN::ButtonClickEvent&) override { holder.reset(); }
        void ListBoxSelectionChanged(const WN::ListBoxSelectionEvent&) override { holder.reset(); }
        void PanelCloseRequested(const WN::PanelCloseRequestEvent&, bool*) override { holder.reset(); }
        std::unique_ptr<SelfDestroying>& holder;
        WN::Button first;
        WN::MultiSelListBox list;
    };
    struct Extra : WN::ButtonItemObserver, WN::ListBoxObserver {
        int calls = 0;
        void ButtonClicked(const WN::ButtonClickEvent&) override { ++calls; }
        void ListBoxClicked(const WN::ListBoxClickEvent&) override { ++calls; }
    } extra;
    std::unique_ptr<SelfDestroying> pal;
    // The three rounds destroy the palette from a button click, from a selection change and from a
    // close request. The pointer is empty again after each round, ready for the next palette.
    for (int action = 0; action < 3; ++action) {
        pal = std::make_unique<SelfDestroying>(module, pal);
        pal->Show(-32768);
        pal->list.AppendItem();
        pal->first.Attach(extra); // attached after the palette: must not be called on a dead control
        pal->list.Attach(extra);
        // The action still has to report success, although the window it worked on no longer
        // exists when the event returns.
        A::Result r = action == 0   ? A::ClickButton("Results", "1")
                      : action == 1 ? A::ClickListRow("Results", "3", 1)
                                    : A::CloseWindow("Results");
        EXPECT_TRUE(r) << r.message;
        EXPECT_EQ(pal, nullptr);
    }
    // The palette was attached first and is gone before the extra observer's turn. For the list,
    // the selection change destroys it before any click event could be sent.
    EXPECT_EQ(extra.calls, 0);
    EXPECT_FALSE(A::ClickButton("Results", "1"));
}

} // namespace
