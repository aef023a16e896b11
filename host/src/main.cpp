// pelmora: the host application stand-in. Loads a project and add-on bundles and plays the user from a
// UI script or from the terminal.
#include "HostApp.hpp"
#include "ScriptRunner.hpp"

#include "KVRoot.hpp"
#include "WNAutomation.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: pelmora [options]\n"
    "  --project <file>        the project (JSON) to open; without it the project is empty\n"
    "  --addon <bundle folder> load an add-on bundle (repeatable, loaded in order)\n"
    "  --script <file>         play the UI script; without it actions are read from the terminal\n"
    "  --var NAME=VALUE        replace ${NAME} in script lines (repeatable)\n"
    "  --data-dir <folder>     where the special folders live (default: $XDG_DATA_HOME/pelmora or\n"
    "                          ~/.local/share/pelmora)\n"
    "  --report <file>         write the session report to this file\n"
    "  --save <file>           save the project to this file at the end of the session\n"
    "  --no-defer              let bundles start up while they load (no deferred image start-up)\n"
    "  --fail OPERATION=TARGET make a host operation fail for an item (test setting; repeatable)\n"
    "  --help                  this text\n";

// A variable that is set but empty counts as unset. The last fallback is relative to the current
// folder; main turns it into an absolute path.
std::string DefaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/pelmora";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/pelmora";
    return "pelmora-data";
}

// Reads actions from standard input, typed or piped. Because Interactive is true in both cases, a
// failed action in piped input is noted and the next line still runs.
class TerminalSource : public pelmora::ScriptSource {
public:
    TerminalSource(std::map<std::string, std::string> v, bool prompt) : vars(std::move(v)), prompt(prompt) {}
    std::optional<pelmora::ScriptAction> Next(pelmora::ScriptError& error) override {
        std::string line;
        while (true) {
            if (prompt) {
                std::fputs("pelmora> ", stdout);
                std::fflush(stdout);
            }
            // Returning without a message is how the runner recognises the end of the input.
            if (!std::getline(std::cin, line))
                return std::nullopt;
            ++number;
            auto a = pelmora::ParseScriptLine(line, number, vars, error);
            // A line that gives neither an action nor an error is skipped and the next one is
            // read. It has been counted already, so line numbers match the input.
            if (a || !error.message.empty())
                return a;
        }
    }
    bool Interactive() const override { return true; }

private:
    std::map<std::string, std::string> vars;
    bool prompt;
    int number = 0;
};

void DebugToStderr(const char* text) {
    std::fprintf(stderr, "%s", text);
    std::fflush(stderr);
}

} // namespace

// Exits with 1 for bad options or a failed set-up, 2 when the script stopped, and otherwise 0
// unless the final save fails. The project and the script are read before the first add-on is
// loaded, so those early returns have no add-ons to unload.
int main(int argc, char** argv) {
    std::string projectFile, scriptFile, dataDir, reportFile, saveFile;
    std::vector<std::string> addOns;
    std::vector<pelmora::InjectedFailure> failures;
    std::map<std::string, std::string> vars;
    bool defer = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value, so the option loop does not see it. Whatever follows is taken as
        // the value, even if it looks like an option. Exiting from here is possible because the
        // host does not exist yet.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pelmora: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(1);
            }
            out = argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--project") {
            value(projectFile);
        } else if (a == "--addon") {
            std::string v;
            value(v);
            addOns.push_back(v);
        } else if (a == "--script") {
            value(scriptFile);
        } else if (a == "--data-dir") {
            value(dataDir);
        } else if (a == "--report") {
            value(reportFile);
        } else if (a == "--save") {
            value(saveFile);
        } else if (a == "--var") {
            std::string v;
            value(v);
            auto eq = v.find('=');
            // The split is at the first equals sign, so A=b=c sets A to "b=c". An empty value is
            // accepted, an empty name is not, and a repeated name keeps its last value.
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "pelmora: --var takes NAME=VALUE, not \"%s\"\n", v.c_str());
                return 1;
            }
            vars[v.substr(0, eq)] = v.substr(eq + 1);
        } else if (a == "--fail") {
            std::string v;
            value(v);
            auto eq = v.find('=');
            // Stricter than --var: both sides must have text, so "X=" is refused as well.
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                std::fprintf(stderr, "pelmora: --fail takes OPERATION=TARGET, not \"%s\"\n", v.c_str());
                return 1;
            }
            pelmora::InjectedFailure f;
            f.operation = v.substr(0, eq);
            f.target = v.substr(eq + 1);
            failures.push_back(std::move(f));
        } else if (a == "--no-defer") {
            defer = false;
        } else {
            std::fprintf(stderr, "pelmora: unknown option \"%s\"\n%s", a.c_str(), kUsage);
            return 1;
        }
    }

    // Line buffering keeps output in step with stderr when stdout is a pipe or a file. It has to
    // be set before anything is printed on this path.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    KVRoot_SetDebugSink(&DebugToStderr);

    pelmora::HostOptions options;
    options.dataDir = dataDir.empty() ? DefaultDataDir() : dataDir;
    // Special folders are absolute locations, also when the data folder is given relative.
    std::filesystem::path absoluteDataDir = std::filesystem::absolute(options.dataDir).lexically_normal();
    // A trailing slash survives normalising and leaves an empty file name, so the parent path
    // removes it: /work/data/ and /work/data end up the same. The root folder stays as it is.
    if (absoluteDataDir.filename().empty())
        absoluteDataDir = absoluteDataDir.parent_path();
    options.dataDir = absoluteDataDir.string();
    options.deferImageInit = defer;
    std::error_code ec;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(options.dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "pelmora: cannot create the data folder %s: %s\n", options.dataDir.c_str(),
                     ec.message().c_str());
        return 1;
    }

    pelmora::Host host(options);
    host.report.SetEcho(stdout);
    if (!reportFile.empty() && !host.report.SetFile(reportFile)) {
        std::fprintf(stderr, "pelmora: cannot create the report file %s\n", reportFile.c_str());
        return 1;
    }
    if (!projectFile.empty()) {
        pelmora::ProjectError error;
        if (!pelmora::LoadProjectFile(projectFile, host.project, error)) {
            std::fprintf(stderr, "pelmora: the project is refused: %s\n", error.ToText(projectFile).c_str());
            return 1;
        }
        host.projectPath = projectFile;
    }
    // Added after the project is loaded, so the command-line failures follow any that the project
    // already holds.
    host.project.testFailures.insert(host.project.testFailures.end(), failures.begin(), failures.end());

    std::vector<std::string> lines;
    if (!scriptFile.empty()) {
        std::string error;
        if (!pelmora::FileScriptSource::Load(scriptFile, lines, error)) {
            std::fprintf(stderr, "pelmora: %s\n", error.c_str());
            return 1;
        }
    }

    for (const auto& a : addOns) {
        std::string error = host.LoadAddOn(a);
        if (!error.empty()) {
            std::fprintf(stderr, "pelmora: %s\n", error.c_str());
            // Add-ons loaded before the one that failed still have to be unloaded.
            host.UnloadAll();
            return 1;
        }
    }

    int code;
    if (!scriptFile.empty()) {
        // Source and runner live only in this block. The runner goes first, then its source, and
        // the driver is therefore withdrawn before the add-ons are unloaded below.
        pelmora::FileScriptSource source(std::move(lines), vars);
        pelmora::ScriptRunner runner(host, source, true);
        code = runner.Run();
    } else {
        bool tty = isatty(0) != 0;
        if (tty)
            std::printf("Pelmora. Type \"help\" for the actions, \"quit\" to end.\n%s",
                        host.MenuListing().c_str());
        TerminalSource source(vars, tty);
        // Echo is for piped input only, since a terminal already shows what was typed.
        pelmora::ScriptRunner runner(host, source, !tty);
        code = runner.Run();
    }

    // The project is saved even if the script stopped. A failed save gives code 1 only when the
    // run had gone well, so a 2 from the script is kept.
    if (!saveFile.empty()) {
        std::string error;
        if (!pelmora::SaveProjectFile(saveFile, host.project, error)) {
            std::fprintf(stderr, "pelmora: %s\n", error.c_str());
            code = code ? code : 1;
        }
    }
    host.UnloadAll();
    return code;
}
