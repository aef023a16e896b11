// Support of the scripted runs: the pelmora host with the real Sentrel bundle, played from a UI script
// or, for a run that changes files between actions, action by action; and readers of the transcript
// (what one action printed, one item of a rendered window, the rows of a list).
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sentrelui {

namespace fs = std::filesystem;

// The text in single quotes for a shell command line.
std::string Quote(const std::string& s);

struct RunResult {
    int code = -1;
    std::string out;
};
// Runs a shell command; its exit code and what it printed (standard output and error).
RunResult RunCommand(const std::string& command);

std::vector<std::string> Lines(const std::string& text);

// The part of a transcript from the line that is exactly `from` (exclusive) to the next line that
// begins with "> " (exclusive): what one script action printed.
std::string Printed(const std::string& transcript, const std::string& from, int occurrence = 1);

// The lines of a rendered window that belong to one item ("  7 MultiSelListBox ..." and the indented
// lines below it).
std::string ItemLines(const std::string& rendering, int item);

// The rows of the result list in a rendering of the palette ("1: ..." lines, selection marks dropped).
std::vector<std::string> ListRows(const std::string& rendering);

// The lines of the transcript that begin with a prefix ("report: ", "Pelmora: ", ...).
std::vector<std::string> LinesStartingWith(const std::string& transcript, const std::string& prefix);

// The validate command on the small project: the workbook's path typed, the first view, the preselected
// translator and discipline, OK; then the results palette is the window acted on.
std::string ValidateAndOpenResults(const std::string& mappingPath);

// A pelmora session that reads its actions one batch at a time, so that a test can change files
// between them. Ends (and is waited for) when the object goes.
class LiveSession {
public:
    LiveSession(const std::string& project, const fs::path& dataDir,
                const std::vector<std::string>& options = {});
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Plays the actions (lines) and answers what the session printed while it played them.
    std::string Do(const std::string& actions);

private:
    pid_t child = -1;
    int toHost = -1;
    int fromHost = -1;
    int batch = 0;
};

// A test in a fresh folder of its own, with the host's data folder inside it.
class SentrelUi : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds a mapping workbook from one of the text sources of the test data.
    std::string Workbook(const std::string& source, const std::string& fileName) const;

    // Plays the script in pelmora with the Sentrel bundle and answers the transcript (standard output).
    // The session must end with the exit code given: 0 when the script runs to its end, 2 when it stops
    // at an action that cannot be done. `options` go to the command line as they are.
    std::string Play(const std::string& script, const std::string& project = UI_TEST_DATA "/ui-project.json",
                     int expectedExit = 0, const std::string& options = "");

    fs::path DataDir() const { return dir / "data"; }

    // The work folders below the host's special folder that the add-on has made.
    std::vector<fs::path> WorkFolders() const;

    fs::path dir;
};

} // namespace sentrelui
