/*
 * Drives the pelmora host for UI tests and cuts what it prints into pieces a test can compare. A
 * script is either played in one run through the shell, or fed batch by batch to a child process
 * over two pipes. Both ways pass the same project, add-on and data folder arguments, and both give
 * back plain text. The readers split that text into lines, so they work on the output of either.
 * The fixture keeps script, workbooks and host data in one folder per test.
 */
#include "UiSupport.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace sentrelui {

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The code stays -1 when the shell cannot be started or does not exit normally, so it cannot be
// mistaken for a real exit code.
RunResult RunCommand(const std::string& command) {
    RunResult r;
    FILE* p = popen((command + " 2>&1 < /dev/null").c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts occurrence down at each exact match, so 2 picks the second one; without such a match the
// result is empty.
std::string Printed(const std::string& transcript, const std::string& from, int occurrence) {
    std::string out;
    bool in = false;
    for (const std::string& line : Lines(transcript)) {
        if (in && line.rfind("> ", 0) == 0)
            break;
        if (in)
            out += line + "\n";
        // Tested after the "> " check, so that a start line which itself begins with "> " does not
        // end its own part.
        if (!in && line == from && --occurrence == 0)
            in = true;
    }
    return out;
}

std::string ItemLines(const std::string& rendering, int item) {
    std::string out;
    // The trailing space keeps item 7 from also matching item 70.
    const std::string head = "  " + std::to_string(item) + " ";
    bool in = false;
    for (const std::string& line : Lines(rendering)) {
        // Exactly two leading spaces mark a new item; lines indented deeper stay with the item
        // above.
        const bool itemHead = line.size() > 2 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ';
        if (itemHead)
            in = line.rfind(head, 0) == 0;
        if (in)
            out += line + "\n";
    }
    return out;
}

std::vector<std::string> ListRows(const std::string& rendering) {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(ItemLines(rendering, 7))) {
        const std::size_t colon = line.find(": ");
        // Skips indentation and the selection mark, so "  > 1: Wall" gives "1: Wall".
        const std::size_t first = line.find_first_not_of(" >");
        if (colon == std::string::npos || first == std::string::npos || line.compare(first, 4, "tabs") == 0 ||
            line.compare(first, 6, "header") == 0 || line.find(" MultiSelListBox ") != std::string::npos)
            continue;
        rows.push_back(line.substr(first));
    }
    return rows;
}

std::vector<std::string> LinesStartingWith(const std::string& transcript, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(transcript))
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

std::string ValidateAndOpenResults(const std::string& mappingPath) {
    return "menu 32510 1\ntype 2 \"" + mappingPath +
           "\"\nselect 5 4\nclick \"OK\"\nwindow \"IFC+SG Validation Results\"\n";
}

// If a pipe cannot be made, the fields stay -1 and the destructor has nothing to close or wait
// for.
LiveSession::LiveSession(const std::string& project, const fs::path& dataDir,
                         const std::vector<std::string>& options) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return;
    std::vector<std::string> args = {PELMORA_EXE,    "--project",  project,         "--addon",
                                     SENTREL_BUNDLE, "--data-dir", dataDir.string()};
    args.insert(args.end(), options.begin(), options.end());
    child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // Without this the child would hold its own input open and never see it end.
        close(in[1]);
        close(out[0]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(PELMORA_EXE, argv.data());
        // Reached only if execv fails; _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    close(in[0]);
    // The child must hold the only write end, or reads here would not end when it does.
    close(out[1]);
    toHost = in[1];
    fromHost = out[0];
    // Holds for the whole test process: writing to an ended session then returns an error, which
    // Do reports, instead of killing the tests.
    signal(SIGPIPE, SIG_IGN);
}

// The order matters: closing the input tells the host to end, draining its output keeps it from
// blocking on a full pipe, and only then is waiting sure not to block on that.
LiveSession::~LiveSession() {
    if (toHost >= 0)
        close(toHost);
    if (fromHost >= 0) {
        char buf[4096];
        while (read(fromHost, buf, sizeof buf) > 0) {
        }
        close(fromHost);
    }
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
}

std::string LiveSession::Do(const std::string& actions) {
    // The session echoes each action; a marker after the batch shows that it has played all of it.
    const std::string marker = "-- batch " + std::to_string(++batch) + " played --";
    const std::string text =
        actions + (actions.empty() || actions.back() == '\n' ? "" : "\n") + "echo \"" + marker + "\"\n";
    if (write(toHost, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "(the session does not take actions)";
    std::string out;
    char buf[4096];
    for (;;) {
        // Searches all the text so far, since a marker can be split between two reads. The
        // newlines around it demand a line of its own, which the echoed action with its quotes is
        // not.
        const std::size_t at = out.find("\n" + marker + "\n");
        if (at != std::string::npos)
            return out.substr(0, at + 1);
        const ssize_t n = read(fromHost, buf, sizeof buf);
        if (n <= 0)
            return out + "(the session ended)\n";
        out.append(buf, static_cast<std::size_t>(n));
    }
}

void SentrelUi::SetUp() {
    // One folder right below the temporary folder, also for a test whose name holds "/".
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    // The process id keeps test processes running at the same time apart.
    dir = fs::temp_directory_path() / ("sentrel-ui-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void SentrelUi::TearDown() {
    fs::remove_all(dir);
}

std::string SentrelUi::Workbook(const std::string& source, const std::string& fileName) const {
    const fs::path out = dir / fileName;
    const RunResult r =
        RunCommand(Quote(MAPPING_XLSX_TOOL) + " " + Quote(std::string(UI_TEST_DATA) + "/" + source) + " " +
                   Quote(out.string()));
    // Does not stop the test, so the path is returned even if the tool failed.
    EXPECT_EQ(r.code, 0) << r.out;
    return out.string();
}

std::string SentrelUi::Play(const std::string& script, const std::string& project, int expectedExit,
                            const std::string& options) {
    const fs::path scriptFile = dir / "session.script";
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before pelmora opens it.
    std::ofstream(scriptFile) << script;
    // The options are not quoted, so the shell splits them; a caller must quote values with
    // spaces.
    const std::string cmd = Quote(PELMORA_EXE) + " --project " + Quote(project) + " --addon " +
                            Quote(SENTREL_BUNDLE) + " --data-dir " + Quote(DataDir().string()) +
                            " --script " + Quote(scriptFile.string()) + " " + options +
                            " 2>/dev/null < /dev/null";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    // The message shows the raw wait status, not the exit code: on Linux, exit code 2 appears as
    // 512.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expectedExit)
        << "pelmora ended with status " << status << "\n"
        << out;
    return out;
}

std::vector<fs::path> SentrelUi::WorkFolders() const {
    std::vector<fs::path> folders;
    // With the error code, a data folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& top : fs::recursive_directory_iterator(DataDir(), ec))
        if (top.is_directory() && top.path().filename() == "Sentrel")
            for (const auto& sub : fs::directory_iterator(top.path()))
                folders.push_back(sub.path());
    return folders;
}

} // namespace sentrelui
