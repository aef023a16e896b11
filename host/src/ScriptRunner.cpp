/*
 * Plays script actions against the host, one at a time, from a single queue. Run takes actions at
 * the top level; when an action opens a modal dialog, an alert or a file dialog, the automation
 * library calls back through the installed driver, and the nested call takes the next actions from
 * the same queue. Peek reads ahead by at most one action and Take removes it, so Take must follow
 * a Peek that found something. Execute does the action, and Fail decides what an error means: a
 * note in an interactive session, otherwise the stopped flag, which makes the nested calls and Run
 * unwind.
 */
#include "ScriptRunner.hpp"

#include "WNAutomation.hpp"

#include <algorithm>

namespace pelmora {

namespace WA = WN::Automation;

// Bridges the library's driver interface to the runner that owns this object, so the reference
// stays valid for the driver's whole life. The alert and file dialog details are dropped here:
// those answers depend on the script alone.
struct RunnerDriver : WA::Driver {
    explicit RunnerDriver(ScriptRunner& r) : runner(r) {}
    bool ModalStep(const WA::WindowInfo& dialog) override {
        return runner.ModalStep(dialog.title, dialog.resourceId);
    }
    int AnswerAlert(const WA::AlertInfo&) override { return runner.AnswerAlert(); }
    bool AnswerFileDialog(const WA::FileDialogInfo&, std::string& path) override {
        return runner.AnswerFileDialog(path);
    }
    ScriptRunner& runner;
};

namespace {

// A number goes back to plain decimal text, so an action may name a window or control by number:
// the argument 128 is looked up as "128".
std::string ArgText(const ScriptArg& a) {
    return a.isNumber ? std::to_string(a.number) : a.text;
}

// Text in double quotes, with line breaks, tabs, quotes and backslashes written as escapes.
std::string QuotedText(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        switch (c) {
        case '\n':
            q += "\\n";
            break;
        case '\t':
            q += "\\t";
            break;
        case '"':
            q += "\\\"";
            break;
        case '\\':
            q += "\\\\";
            break;
        default:
            q += c;
        }
    }
    return q + "\"";
}

// Verbs in this list are tried in Execute before its modal check, which is why they work while a
// dialog is open. A verb added here also needs its own branch there; without one it falls through
// to the later checks and ends as a failure.
bool IsDialogAction(const std::string& v) {
    static const char* verbs[] = {"window",       "select", "choose", "type", "click",  "click-rows",
                                  "double-click", "resize", "close",  "show", "windows"};
    return std::any_of(std::begin(verbs), std::end(verbs), [&](const char* x) { return v == x; });
}

} // namespace

ScriptRunner::ScriptRunner(Host& h, ScriptSource& s, bool e) : host(h), source(s), echo(e) {
    driver = std::make_unique<RunnerDriver>(*this);
    // The library holds one driver at a time, as a plain pointer, so the runner constructed last
    // receives the callbacks.
    WA::SetDriver(driver.get());
}

ScriptRunner::~ScriptRunner() {
    // Withdraws the driver only if it is still this runner's own, so a runner that took over in
    // the meantime keeps its driver. This has to happen in the destructor body, before the member
    // that owns the driver is destroyed.
    if (WA::GetDriver() == driver.get())
        WA::SetDriver(nullptr);
}

const ScriptAction* ScriptRunner::Peek() {
    // At most one action is read: the loop goes round again only after a bad line in an
    // interactive session.
    while (pending.empty() && !ended && !stopped) {
        ScriptError err;
        // Next has three outcomes: an action, no action with a message (a bad line), or no action
        // and no message (the end). The error object is new on each turn, so an old message cannot
        // be mistaken for a new one.
        auto a = source.Next(err);
        if (a) {
            pending.push_back(std::move(*a));
        } else if (!err.message.empty()) {
            if (source.Interactive()) {
                host.Note("Pelmora: " + err.message);
                // The user at the terminal can type the line again, so a bad line does not end the
                // session.
                continue;
            }
            Stop(err.line, err.source, err.message);
        } else {
            ended = true;
        }
    }
    // The pointer refers into the queue and is dead after Take; callers read what they need from
    // it first or test it only for null.
    return pending.empty() ? nullptr : &pending.front();
}

// Needs a non-empty queue, so call it only after Peek has returned an action. The echo drops
// leading blanks; the search for the first other character gives npos for a blank source, and
// substr would throw on that, hence the 0.
ScriptAction ScriptRunner::Take() {
    ScriptAction a = std::move(pending.front());
    pending.pop_front();
    if (echo)
        host.Note("> " + a.source.substr(a.source.find_first_not_of(" \t") == std::string::npos
                                             ? 0
                                             : a.source.find_first_not_of(" \t")));
    return a;
}

void ScriptRunner::Stop(int line, const std::string& src, const std::string& message) {
    // The first reason wins. While nested dialogs unwind, further calls arrive here and must not
    // print a second message.
    if (stopped)
        return;
    stopped = true;
    if (line <= 0) {
        host.Note("Pelmora: " + message);
        return;
    }
    host.Note("Pelmora: the script stops at line " + std::to_string(line) + ": " + message);
    if (!src.empty())
        host.Note("  " + std::to_string(line) + " | " + src);
}

void ScriptRunner::Stop(const ScriptAction& at, const std::string& message) {
    Stop(at.line, at.source, message);
}

// The answer means "carry on", not "it worked": true in an interactive session although the action
// failed, false once the run has been stopped. Execute hands this value straight back, so a
// mistake typed while a dialog is open leaves the dialog waiting for the next action.
bool ScriptRunner::Fail(const ScriptAction& a, const std::string& message) {
    if (source.Interactive()) {
        host.Note("Pelmora: " + message);
        return true;
    }
    Stop(a, message);
    return false;
}

int ScriptRunner::Run() {
    while (!quit && !stopped) {
        // Null covers both the end of the script and a stop caused by a bad line; the flag tells
        // them apart in the return value below.
        if (!Peek())
            break;
        ScriptAction a = Take();
        // The result can be ignored, because a failure that matters has already set the stopped
        // flag that the loop tests.
        Execute(a, {});
    }
    return stopped ? 2 : 0;
}

// Does one action on behalf of an open modal dialog. False says that the script has no further
// step for it, because it ended or was stopped.
bool ScriptRunner::ModalStep(const std::string& dialogTitle, int resourceId) {
    if (stopped || quit)
        return false;
    const ScriptAction* next = Peek();
    if (!next) {
        // After a bad line Peek has already stopped the run with its own message, so only a plain
        // end of the script is reported here.
        if (!stopped)
            Stop(0, {},
                 "the script ended while the dialog \"" + dialogTitle + "\" was open (it is cancelled)");
        return false;
    }
    ScriptAction a = Take();
    ++modalDepth;
    // Execute reads an empty name as "no modal dialog", so an untitled dialog goes by its resource
    // id instead: id 500 becomes "500".
    bool ok = Execute(a, dialogTitle.empty() ? std::to_string(resourceId) : dialogTitle);
    --modalDepth;
    // The flags are tested again because the action can succeed while something nested in it
    // stopped the run, for example a click whose handler shows an alert that the script answers
    // with button 7.
    return ok && !stopped && !quit;
}

// An action other than "alert" is only looked at and stays in the queue, so the default answer
// uses up no script step.
int ScriptRunner::AnswerAlert() {
    if (stopped || quit)
        return 1;
    const ScriptAction* next = Peek();
    if (!next || next->verb != "alert")
        return 1; // an alert that the script does not answer gets its first button
    ScriptAction a = Take();
    // No argument means button 1, and a text argument becomes 0 so that the range check below
    // refuses it: "alert 2" gives 2, while "alert OK" is an error.
    long long b = a.args.empty() ? 1 : (a.args[0].isNumber ? a.args[0].number : 0);
    if (b < 1 || b > 3) {
        Fail(a, "an alert has buttons 1 to 3");
        return 1;
    }
    return static_cast<int>(b);
}

// There is no default answer here, unlike for alerts: the script has to name a file or cancel. The
// path is written only when the answer is true.
bool ScriptRunner::AnswerFileDialog(std::string& path) {
    if (stopped || quit)
        return false;
    const ScriptAction* next = Peek();
    if (!next) {
        // If Peek stopped on a bad line, this call has no effect, since Stop keeps the first
        // message.
        Stop(0, {}, "the script ended while a file dialog was open (it is cancelled)");
        return false;
    }
    if (next->verb != "file") {
        ScriptAction a = *next;
        // Stop is called directly instead of Fail, so a wrong answer here ends an interactive
        // session too.
        Stop(a, "a file dialog is open: the next action must answer it with \"file\"");
        return false;
    }
    ScriptAction a = Take();
    // The bare word cancel is reserved for cancelling; a file of that name has to be given with a
    // folder, as in ./cancel.
    if (!a.args[0].isNumber && a.args[0].text == "cancel")
        return false;
    path = ArgText(a.args[0]);
    return true;
}

// The order of the branches is the rule for what may run when: first the dialog verbs, then the
// verbs that only print, then the modal check, and after it the verbs that need the top level.
// Branches with a required argument index args directly, so an action must arrive with the
// arguments its verb takes.
bool ScriptRunner::Execute(const ScriptAction& a, const std::string& modalDialog) {
    const std::string& v = a.verb;
    bool inModal = !modalDialog.empty();
    // In a modal dialog the actions go to the active window. The window chosen earlier stays in
    // target and counts again once the dialog has closed.
    std::string win = inModal ? std::string() : target;
    auto need = [&](const WA::Result& r) { return r ? true : Fail(a, r.message); };
    // Runs a library call that can enter add-on code under the host's guard. The window's
    // description is built before the call, because the call itself may close the window.
    auto guarded = [&](const std::function<WA::Result()>& fn) {
        WA::Result r = WA::Result::Ok();
        WA::WindowInfo info;
        std::string who =
            WA::FindWindow(win, info)
                ? "the " + std::string(info.modal ? "dialog" : "palette") + " \"" + info.title + "\""
                : std::string("a window");
        if (!host.Guard(who, "an event handler", [&] { r = fn(); }))
            return true; // the host's error message is shown; the session goes on
        return need(r);
    };

    if (IsDialogAction(v)) {
        if (v == "window") {
            WA::WindowInfo info;
            std::string name = ArgText(a.args[0]);
            if (auto r = WA::FindWindow(name, info); !r)
                return Fail(a, r.message);
            if (inModal)
                return Fail(a, "the dialog \"" + modalDialog + "\" is modal: no other window can be chosen");
            // The name is kept, not the window, so it is looked up afresh for each later action
            // and fails there if the window has gone.
            target = name;
            return true;
        }
        if (v == "windows") {
            auto list = WA::ListWindows();
            if (list.empty())
                host.Note("(no dialogs or palettes)");
            for (const auto& w : list)
                host.Note(std::string(w.modal ? "dialog " : "palette ") + std::to_string(w.resourceId) +
                          " \"" + w.title + "\"" + (w.visible ? "" : " (hidden)"));
            return true;
        }
        if (v == "show") {
            std::string which = a.args.empty() ? win : ArgText(a.args[0]);
            if (which == "all") {
                for (const auto& w : WA::ListWindows()) {
                    std::string text;
                    // Hidden windows, and windows that cannot be rendered, are passed over without
                    // a message; asking for one window by name does report the error.
                    if (w.visible && WA::Render(std::to_string(w.resourceId), text)) {
                        if (!text.empty() && text.back() == '\n')
                            text.pop_back();
                        host.Note(text);
                    }
                }
                return true;
            }
            std::string text;
            if (auto r = WA::Render(which, text); !r)
                return Fail(a, r.message);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            host.Note(text);
            return true;
        }
        std::string control = a.args.empty() ? std::string() : ArgText(a.args[0]);
        if (v == "select")
            return guarded([&] { return WA::SelectTreeItem(win, control, ArgText(a.args[1])); });
        if (v == "choose")
            return guarded([&] {
                // The same verb serves pop-ups and split buttons. The pop-up is tried first, and
                // if both attempts fail its message is the one reported.
                WA::Result r = WA::ChoosePopUpItem(win, control, ArgText(a.args[1]));
                if (!r) {
                    WA::Result s = WA::ChooseSplitButtonItem(win, control, ArgText(a.args[1]));
                    if (s)
                        return s;
                }
                return r;
            });
        if (v == "type")
            return guarded([&] { return WA::TypeText(win, control, ArgText(a.args[1])); });
        if (v == "click")
            return guarded([&] { return WA::ClickButton(win, control); });
        if (v == "click-rows") {
            for (size_t i = 1; i < a.args.size(); ++i) {
                if (!a.args[i].isNumber)
                    return Fail(a, "rows are numbers (the first row is 1)");
                int row = static_cast<int>(a.args[i].number);
                // The first row gets a plain click and later rows toggle: for rows 2 4 5, row 2 is
                // Plain and 4 and 5 are Toggle. Rows are clicked as the loop reaches them, so an
                // argument that is not a number fails after the earlier rows have been clicked.
                auto mode = i == 1 ? WA::ClickMode::Plain : WA::ClickMode::Toggle;
                if (!guarded([&] { return WA::ClickListRow(win, control, row, mode); }))
                    return false;
            }
            return true;
        }
        if (v == "double-click") {
            if (!a.args[1].isNumber)
                return Fail(a, "rows are numbers (the first row is 1)");
            int row = static_cast<int>(a.args[1].number);
            return guarded([&] { return WA::DoubleClickListRow(win, control, row); });
        }
        if (v == "resize") {
            if (!a.args[0].isNumber || !a.args[1].isNumber)
                return Fail(a, "resize takes two numbers");
            // Limited to the signed 16-bit range while still a long long, so the cast to int
            // cannot change the value: 40000 becomes 32767.
            int dh = static_cast<int>(std::clamp<long long>(a.args[0].number, -32768, 32767));
            int dv = static_cast<int>(std::clamp<long long>(a.args[1].number, -32768, 32767));
            return guarded([&] { return WA::ResizeWindow(win, dh, dv); });
        }
        if (v == "close")
            return guarded([&] { return WA::CloseWindow(win); });
    }
    // File and alert actions are normally taken by AnswerFileDialog and AnswerAlert. One that gets
    // this far came when nothing was asking for it.
    if (v == "file")
        return Fail(a, "no file dialog is open");
    if (v == "alert")
        return Fail(a, "no alert is open");
    if (v == "echo") {
        std::string text;
        for (const auto& arg : a.args)
            text += (text.empty() ? "" : " ") + ArgText(arg);
        host.Note(text);
        return true;
    }
    if (v == "help") {
        for (const auto& info : ScriptVerbs())
            host.Note(std::string("  ") + info.usage + "  - " + info.help);
        return true;
    }
    if (v == "selection") {
        std::string s = "selection:";
        for (const auto& g : host.project.selection) {
            const Element* e = host.project.FindElement(g);
            // A GUID in the selection that no longer matches an element is printed as the GUID
            // itself.
            s += " " + (e ? e->name : g.ToText());
        }
        host.Note(s);
        std::string z = "zoomed to:";
        for (const auto& g : host.project.zoomedTo) {
            const Element* e = host.project.FindElement(g);
            z += " " + (e ? e->name : g.ToText());
        }
        host.Note(z);
        return true;
    }
    if (v == "markups") {
        if (host.project.markups.empty())
            host.Note("(no markups)");
        for (const auto& m : host.project.markups) {
            std::string els;
            for (const auto& g : m.elements) {
                const Element* e = host.project.FindElement(g);
                els += (els.empty() ? "" : ", ") + (e ? e->name : g.ToText());
            }
            host.Note("markup \"" + m.name + "\" elements: " + (els.empty() ? "(none)" : els));
            for (const auto& c : m.comments)
                host.Note("  comment: " + QuotedText(c.text));
        }
        return true;
    }
    if (v == "history") {
        const auto& steps = host.history.Steps();
        if (steps.empty())
            host.Note("(no steps)");
        // Steps before DoneCount are in effect and the rest have been undone: with three steps and
        // a count of 2, the third prints as undone.
        for (size_t i = 0; i < steps.size(); ++i)
            host.Note(std::string(i < host.history.DoneCount() ? "  done   " : "  undone ") + steps[i].name);
        return true;
    }
    // Everything below changes the project or the session from the top level, so a modal dialog
    // blocks it. An unknown verb gets this message too while a dialog is open.
    if (inModal)
        return Fail(a, "\"" + v + "\" cannot run while the dialog \"" + modalDialog + "\" is open");
    if (v == "menu") {
        std::string error;
        // Two numbers are a menu id and an item; two arguments of any other kind set the error
        // through the comma expression and give false. A single argument is a caption, even when
        // it is a number.
        bool ok = a.args.size() == 2
                      ? (a.args[0].isNumber && a.args[1].isNumber
                             ? host.PickMenu(static_cast<int>(a.args[0].number),
                                             static_cast<int>(a.args[1].number), error)
                             : (error = "menu takes a menu id and an item number, or a caption", false))
                      : host.PickMenu(ArgText(a.args[0]), error);
        if (!ok)
            return Fail(a, error);
        // The pick itself can succeed although a dialog opened by the command stopped the script,
        // so the flag is tested as well.
        if (stopped)
            return false;
        return true;
    }
    if (v == "undo" || v == "redo") {
        std::string message;
        bool ok = v == "undo" ? host.Undo(message) : host.Redo(message);
        if (!ok)
            return Fail(a, message);
        host.Note("Pelmora: " + message);
        return true;
    }
    if (v == "save") {
        // A path given here serves this save only; the project's own path is left as it was.
        std::string path = a.args.empty() ? host.projectPath : ArgText(a.args[0]);
        if (path.empty())
            return Fail(a, "the project has no file yet: give one");
        std::string error;
        if (!SaveProjectFile(path, host.project, error))
            return Fail(a, error);
        host.Note("Pelmora: project saved to " + path);
        return true;
    }
    if (v == "quit") {
        // Only sets the flag; Run sees it before the next action and answers 0.
        quit = true;
        return true;
    }
    return Fail(a, "unknown action \"" + v + "\"");
}

} // namespace pelmora
