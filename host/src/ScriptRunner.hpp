// Plays the user: runs script actions against the host and the open dialogs and palettes. While an
// add-on runs a modal dialog, an alert or a file dialog, the dialog library asks the runner for the
// user's next step, and the runner takes it from the same script.
#pragma once

#include "HostApp.hpp"
#include "Script.hpp"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

namespace pelmora {

class ScriptRunner {
public:
    ScriptRunner(Host& host, ScriptSource& source, bool echo);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Runs every action. Answers 0 when the script ran to its end (or "quit"), 2 when it stopped at an
    // action that could not be done (the message names the script line).
    int Run();

    // Used by the dialog library's driver.
    struct Waiting;
    bool ModalStep(const std::string& dialogTitle, int resourceId);
    int AnswerAlert();
    bool AnswerFileDialog(std::string& path);

private:
    Host& host;
    ScriptSource& source;
    bool echo;
    std::deque<ScriptAction> pending; // read ahead, not yet done
    bool ended = false;               // the source has no more actions
    bool quit = false;
    bool stopped = false;
    std::string target; // the window that dialog actions go to ("" for the active one)
    int modalDepth = 0;
    std::unique_ptr<struct RunnerDriver> driver;

    // The next action without taking it; null at the end (or after a parse error, which stops the run).
    const ScriptAction* Peek();
    ScriptAction Take();
    void Stop(const ScriptAction& at, const std::string& message);
    void Stop(int line, const std::string& source, const std::string& message);
    // Does one action; false when it failed (the run then stops, unless interactive).
    bool Execute(const ScriptAction& a, const std::string& modalDialog);
    bool Fail(const ScriptAction& a, const std::string& message);
};

} // namespace pelmora
