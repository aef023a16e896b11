// Automation of the headless dialog library: the host installs a driver that plays the user whenever a
// modal loop runs (a modal dialog's Invoke, an alert, a file dialog); between its script actions the host
// acts on modeless palettes directly through the functions below.
//
// Addressing (UTF-8 texts):
//  - a window: "" for the active window (the innermost running modal dialog, else the front visible
//    palette), a decimal number for the dialog resource id, otherwise its title;
//  - a control of the window: a decimal number for its item number, otherwise the text it shows
//    (caption of a button or static text; the first such item in item order);
//  - an entry of a pop-up or split button, or a tree item: a decimal number for its number, otherwise
//    its text (the first such entry; trees in display order).
// Every action answers a Result; one that names no such window, control, entry or row, or acts on a
// disabled or hidden control, fails with a message and changes nothing.
#pragma once

#include "WN.hpp"

#include <string>
#include <vector>

namespace WN::Automation {

struct WN_API Result {
    bool ok = true;
    std::string message; // why it failed
    explicit operator bool() const { return ok; }
    static Result Ok() { return {}; }
    static Result Fail(std::string why) { return {false, std::move(why)}; }
};

struct WN_API WindowInfo {
    int window = 0;     // number of the window while it exists
    bool modal = false; // a modal dialog (running its loop) or a palette
    short resourceId = 0;
    std::string title;
    bool visible = false;
    bool processingEvents = false;
};

struct WN_API AlertInfo {
    short type = 0; // 0 for an error alert
    bool errorAlert = false;
    std::string title, largeText, smallText;
    std::string buttons[3];
};

struct WN_API FileDialogInfo {
    int type = 0; // 0: open one file
    std::string title;
    std::vector<std::string> filters; // "description (*.ext;...)"
};

class WN_API Driver {
public:
    virtual ~Driver();
    // A modal dialog is open and waits for the user: act on it (and on nothing else) through the
    // functions below, then return true; return false when there is nothing more to do, and the library
    // closes the dialog with Cancel. Called again after each step until the dialog is closed.
    virtual bool ModalStep(const WindowInfo& dialog) = 0;
    // An alert is shown (after it was printed): the number of the button to press, 1 to 3.
    virtual int AnswerAlert(const AlertInfo& alert);
    // A file dialog is shown: true with the chosen path, or false to cancel.
    virtual bool AnswerFileDialog(const FileDialogInfo& dialog, std::string& path);
};

// Installs the driver (null: none); answers the previous one.
WN_API Driver* SetDriver(Driver* driver);
WN_API Driver* GetDriver();

// Where alerts are printed and diagnostics written (default: standard output and standard error). A
// sink gets one text at a time, ending with a line break. Null restores the default.
using Sink = void (*)(const char* text);
WN_API Sink SetPrintSink(Sink sink);
WN_API Sink SetDiagnosticSink(Sink sink);

// Windows that exist, in the order they were created.
WN_API std::vector<WindowInfo> ListWindows();
WN_API Result FindWindow(const std::string& window, WindowInfo& info);

// User actions. Each sends the events a user's action sends, in that order.
WN_API Result ClickButton(const std::string& window, const std::string& control);
WN_API Result TypeText(const std::string& window, const std::string& control, const std::string& text);
WN_API Result ChoosePopUpItem(const std::string& window, const std::string& control,
                              const std::string& entry);
WN_API Result ChooseSplitButtonItem(const std::string& window, const std::string& control,
                                    const std::string& entry);
WN_API Result SelectTreeItem(const std::string& window, const std::string& control, const std::string& item);

enum class ClickMode {
    Plain,  // only the clicked row becomes selected
    Toggle, // the clicked row is added to or removed from the selection (multi-selection lists)
    Range   // every row from the last plainly clicked one to the clicked one becomes selected
};
WN_API Result ClickListRow(const std::string& window, const std::string& control, int row,
                           ClickMode mode = ClickMode::Plain);
WN_API Result DoubleClickListRow(const std::string& window, const std::string& control, int row);

// Resizes a window as the user drags its corner (within its grow type).
WN_API Result ResizeWindow(const std::string& window, int dh, int dv);
// The close box: a palette is asked (PanelCloseRequested) and hidden when it accepts; a modal dialog is
// asked and closed with Cancel when it accepts.
WN_API Result CloseWindow(const std::string& window);

// Text rendering of a window: its controls with their state; lists as rows with their tab fields.
WN_API Result Render(const std::string& window, std::string& text);
WN_API std::string RenderAlert(const AlertInfo& alert);

} // namespace WN::Automation
