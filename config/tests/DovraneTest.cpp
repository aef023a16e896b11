// The configuration update played through the pelmora host with the real Dovrane bundle: the host's
// answers, made to fail for single items by its test settings, select each alert and report line; the
// saved project shows what the update left.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The "\\n" is a backslash and an "n", as the transcript shows a line break inside a quoted text.
// A real newline here would match nothing, because Alerts() reads the transcript line by line.
const std::string kImported = "IFC-SG Classifications and Properties are Imported Successfully!\\n";
const std::string kFailed =
    "IFC-SG Classifications and Properties Import Failed!\\nPlease check Session Report for details.";

// Makes one shell word of any text, for the command line Update() hands to popen. Inside single
// quotes the shell leaves "*", "$", braces and spaces alone; a single quote itself has to close
// the quoting, stand escaped and open it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads in binary mode, so that the values file can be compared byte for byte. A file that cannot
// be opened gives an empty string, not an error; json::parse then throws on it.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What one run of the host left. The code stays -1 when the host did not end by a normal exit, and
// `saved` stays a null value when no project was saved, so the tests assert the code before they
// look into the project.
struct Session {
    int code = -1;
    std::string out;
    json saved; // the project at the end of the session
    // The host's data directory; the values file is written to its "Documents" folder.
    fs::path data;
};

// Gives each test a directory of its own for the script, the host's data and the saved project,
// and two ways to run the host: Update() with all actions fixed beforehand, UpdateAtTheTerminal()
// when the test has to act in the middle of a run.
class Dovrane : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name holds "/": one folder, not a folder inside one left behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        // The process id keeps test processes that run at the same time apart, the test name the
        // tests of one process.
        dir = fs::temp_directory_path() / ("dovrane-" + std::to_string(::getpid()) + "-" + name);
        // A process that was killed never reached TearDown, and its id can come round again. A
        // values file or saved project left from then would be taken for this run's.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the update once (or the given script) on the project with the test settings.
    Session Update(const std::vector<std::string>& failures, const std::string& script = "",
                   const std::string& project = std::string(DOVRANE_TEST_DATA) + "/project.json") {
        Session r;
        r.data = dir / "data";
        const fs::path scriptFile = dir / "run.script";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before the host is started. An empty `script` stands for the usual run: the
        // menu command, then the configuration file, whose path ${CONFIG} comes from --var in the
        // command below.
        std::ofstream(scriptFile) << (script.empty() ? "menu 32500 1\nfile \"${CONFIG}\"\n" : script);
        std::string cmd = Quote(PELMORA) + " --project " + Quote(project) + " --addon " +
                          Quote(DOVRANE_BUNDLE) + " --data-dir " + Quote(r.data.string()) +
                          " --var CONFIG=" + Quote(std::string(DOVRANE_TEST_DATA) + "/config.xml") +
                          " --script " + Quote(scriptFile.string()) + " --save " +
                          Quote((dir / "saved.json").string());
        // One --fail option for each setting. The quoting matters here: the settings hold "*",
        // spaces, braces and percent signs.
        for (const auto& f : failures)
            cmd += " --fail " + Quote(f);
        // Standard error goes into the same pipe, so `out` holds the whole transcript. Standard
        // input is empty, so a host that asks for more than the script gives gets end of file and
        // does not wait at the terminal.
        FILE* p = popen((cmd + " 2>&1 < /dev/null").c_str(), "r");
        char buf[4096];
        size_t n;
        // Reads to the end of file before pclose, since a host with a full pipe would block and
        // never exit. If popen failed, the loop is passed over and the status of -1 below leaves
        // the code at -1.
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int status = p ? pclose(p) : -1;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The project is written at the end of the session, so a host that stopped early may have
        // left none; `saved` then stays null.
        if (fs::exists(dir / "saved.json"))
            r.saved = json::parse(ReadFile(dir / "saved.json"));
        return r;
    }

    // Runs the update with the actions given on the host's standard input, as at the terminal:
    // `whileDialogOpen` runs once the configuration file dialog shows (the values file has been written
    // by then), before the file is chosen.
    Session UpdateAtTheTerminal(const std::vector<std::string>& failures,
                                const std::function<void(const fs::path& documents)>& whileDialogOpen) {
        Session r;
        r.data = dir / "data";
        // There is no --script, so the host takes its actions from standard input, and no --var,
        // so the path of the configuration file is written out in full further down. The arguments
        // go to execv without a shell and must not be quoted.
        std::vector<std::string> args = {
            PELMORA,         "--project",    std::string(DOVRANE_TEST_DATA) + "/project.json",
            "--addon",       DOVRANE_BUNDLE, "--data-dir",
            r.data.string(), "--save",       (dir / "saved.json").string()};
        for (const auto& f : failures) {
            args.push_back("--fail");
            args.push_back(f);
        }
        // In each pair, index 0 is the end to read from and index 1 the end to write to.
        int toHost[2], fromHost[2];
        if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0) {
            ADD_FAILURE() << "no pipe";
            return r;
        }
        // From here two processes run this code. The child turns the pipe ends into its standard
        // streams and becomes the host; the parent goes on below as the user at the terminal.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(toHost[0], 0);
            ::dup2(fromHost[1], 1);
            ::dup2(fromHost[1], 2);
            // The duplicates on 0, 1 and 2 stay open. If the child kept toHost[1], it would hold a
            // writing end of its own standard input and would never see end of file there, even
            // after the parent had closed its end.
            for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]})
                ::close(fd);
            // The pointers lead into the strings of `args`, which must not change between here and
            // execv.
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            // execv finds the end of the list by this null pointer. It returns only on failure,
            // and then the child must leave by _exit, or it would carry on with the tests as a
            // second test process.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toHost[0]);
        ::close(fromHost[1]);
        // The parent has just closed the child's ends. With its own copy of fromHost[1] still
        // open, the reading loops below would never come to end of file.
        FILE* to = ::fdopen(toHost[1], "w");
        FILE* from = ::fdopen(fromHost[0], "r");
        std::fputs("menu 32500 1\n", to);
        // A stream on a pipe is fully buffered. Without the flush the command would stay in this
        // process, and the loop below would wait for a host that is itself waiting.
        std::fflush(to);
        char line[4096];
        bool dialog = false;
        // Takes the transcript line by line until the dialog's "  filter: " line, after which the
        // host waits for the next action. The loop also ends at end of file, when the host
        // finishes without opening a dialog; `whileDialogOpen` is then not called.
        while (!dialog && std::fgets(line, sizeof line, from)) {
            r.out += line;
            dialog = std::string(line).rfind("  filter: ", 0) == 0;
        }
        if (dialog) {
            // The host is waiting for the choice of file, so the values file can be changed or
            // removed here without a race: the export is over and the re-application has not
            // begun.
            whileDialogOpen(r.data / "Documents");
            std::fprintf(to, "file \"%s/config.xml\"\n", DOVRANE_TEST_DATA);
        }
        // Sends the buffered "file" line and ends the host's input, which ends the session. It has
        // to come before the next loop, which reads until the host exits.
        std::fclose(to);
        while (std::fgets(line, sizeof line, from))
            r.out += line;
        std::fclose(from);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A failed execv shows up here as code 127, so the ASSERT_EQ on the code stops the test.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (fs::exists(dir / "saved.json"))
            r.saved = json::parse(ReadFile(dir / "saved.json"));
        return r;
    }

    // A project file of the test's own.
    std::string ProjectFile(const json& project) {
        // Lies in the test's own directory, so TearDown removes it. The stream is closed before
        // the path is returned, and the host finds the file complete.
        const fs::path file = dir / "project.json";
        std::ofstream(file) << project.dump(2);
        return file.string();
    }

    fs::path dir;
};

// The alerts the transcript shows, as type, title and text (line breaks as "\n").
std::vector<std::string> Alerts(const std::string& out) {
    // An alert takes two lines that count here: "Alert " with type and title, and later "  large:
    // " with the text. `head` carries the first until the second arrives; the lines between them
    // are ignored.
    std::vector<std::string> alerts;
    std::istringstream in(out);
    std::string line, head;
    while (std::getline(in, line)) {
        if (line.rfind("Alert ", 0) == 0)
            head = line.substr(6);
        else if (!head.empty() && line.rfind("  large: ", 0) == 0) {
            // The result has the form that Alert() builds: the lines Alert -1 "Import Failed!" and
            // large: "..." become -1 "Import Failed!" "...".
            alerts.push_back(head + " " + line.substr(9));
            // An empty head means that no alert is open, so a further "  large: " line is not
            // counted as another alert.
            head.clear();
        }
    }
    return alerts;
}

// Returns the report lines without their prefix, in the order they were written. The tests compare
// the whole list, so a line too many, a missing line or a changed order fails as well as a wrong
// text.
std::vector<std::string> ReportLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("report: ", 0) == 0)
            lines.push_back(line.substr(8));
    return lines;
}

// Returns a pointer into `project`, valid only as long as that project lives, or null when no
// group has this name.
const json* Group(const json& project, const std::string& name) {
    for (const auto& g : project["propertyGroups"])
        if (g["name"] == name)
            return &g;
    return nullptr;
}

// Null means that either the group or the definition is missing. Tests that go on to read the
// definition either assert on the pointer first or dereference it at once.
const json* Definition(const json& project, const std::string& group, const std::string& name) {
    const json* g = Group(project, group);
    if (g)
        for (const auto& d : (*g)["definitions"])
            if (d["name"] == name)
                return &d;
    return nullptr;
}

// Returns a copy, so a project loaded just for the call may be a temporary. An element without
// values gives an empty object and an unknown element a null value; contains() is false for both.
json Values(const json& project, const std::string& element) {
    for (const auto& e : project["elements"])
        if (e["name"] == element)
            return e.value("properties", json::object());
    return json();
}

// Builds an expected alert in the form Alerts() returns. In the expectations below, type -3 goes
// with a complete success, -2 with a success that lost something and -1 with a failed import.
std::string Alert(int type, const std::string& title, const std::string& text) {
    return std::to_string(type) + " \"" + title + "\" \"" + text + "\"";
}

// One row of the table below. The name becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct AlertCase {
    const char* name;
    // Each entry is a host call, "=" and the item for which it fails. For Element_SetProperty, for
    // example, the tests name the item by element (E2), by group and property (SGPset_A:Count) or
    // by property alone (P%d).
    std::vector<std::string> failures;
    std::vector<std::string> alerts; // what the run shows, in order
    // False for the runs that fail before a file is asked for; their script must not contain a
    // "file" action.
    bool dialog = true;              // whether the file dialog opens
};

class DovraneAlerts : public Dovrane, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(DovraneAlerts, HostAnswersSelectTheSummary) {
    // An empty script makes Update() use its default, which also answers the file dialog; the
    // other script is the menu command alone.
    const Session r = Update(GetParam().failures, GetParam().dialog ? "" : "menu 32500 1\n");
    ASSERT_EQ(r.code, 0) << r.out;
    // Compares the complete list, so a row with an empty list asserts that the run shows no alert
    // at all.
    EXPECT_EQ(Alerts(r.out), GetParam().alerts) << r.out;
}

const std::string kSuccess = Alert(-2, "Import Successful!", "");
// The text of an import that succeeded but lost something. kImported already ends in a line break,
// so `text` starts with the loss itself.
std::string Losses(const std::string& text) {
    return Alert(-2, "Import Successful!", kImported + text);
}

// Extras: lost when the capture finds no definitions or the re-application is refused; partial when a
// definition change fails. Values: lost when no element can be listed; partial when one value is not
// stored. The verdicts are tested lost first, then partial, then kept.
INSTANTIATE_TEST_SUITE_P(
    Table, DovraneAlerts,
    ::testing::Values(
        AlertCase{"AllKept",
                  {},
                  {Alert(-3, "Import Successful",
                         "IFC-SG Classifications and Properties are Imported Successfully!")}},
        AlertCase{
            "ExtrasLostValuesLost",
            {"Property_GetPropertyDefinitions=*", "Element_GetElemList=*"},
            {Losses("Expressions, Option Sets, Default Values and Property Values are not retained! Please "
                    "check Session Report for details.")}},
        AlertCase{
            "ExtrasLostValuesPartial",
            {"Property_GetPropertyDefinitions=*", "Element_SetProperty=E2"},
            {Losses("Expressions, Option Sets and Default Values are not retained!\\nOne or more Property "
                    "Values are not retained. Please check Session Report for details.")}},
        AlertCase{"ExtrasLostValuesKept",
                  {"Property_GetPropertyDefinitions=*"},
                  {Losses("Expressions and Option Sets are not retained! Please check Session Report for "
                          "details.")}},
        AlertCase{
            "LostBeforePartial",
            {"Property_GetPropertyGroup=Other", "CallUndoableCommand=Import Expressions"},
            {Losses("Expressions, Option Sets and Default Values are not retained!\\nOne or more Property "
                    "Values are not retained. Please check Session Report for details.")}},
        AlertCase{
            "ExtrasPartialValuesLost",
            {"Property_ChangePropertyDefinition=SGPset_A:Grade", "Element_GetElemList=*"},
            {Losses("Property Values are not retained!\\nOne or more Expressions, Option Sets and Default "
                    "Property Values are not retained! Please check Session Report for details.")}},
        AlertCase{
            "ExtrasPartialValuesPartial",
            {"Property_ChangePropertyDefinition=SGPset_A:Grade", "Element_GetPropertyValue=E1"},
            {Losses("One or more Expressions, Option Sets, Default Property Values and Element Property "
                    "Values are not retained!\\nPlease check Session Report for details.")}},
        AlertCase{
            "ExtrasPartialValuesKept",
            {"Property_CheckPropertyExpressionString=*"},
            {Losses("One or more Expressions, Option Sets and Default Values are not retained! Please check "
                    "Session Report for details.")}},
        AlertCase{"ExtrasKeptValuesLost",
                  {"CallUndoableCommand=Import Property Values"},
                  {Losses("Property Values are not retained! Please check Session Report for details.")}},
        AlertCase{"ExtrasKeptValuesPartial",
                  {"Property_GetPropertyValueString=SGPset_A:Len"},
                  {Losses("One or more Property Values are not retained! Please check Session Report for "
                          "details.")}},
        AlertCase{"DeletionPartlyFailedNothingElse", {"Property_DeletePropertyGroup=Pset_B"}, {}},
        AlertCase{"GroupsNotListed",
                  {"Property_GetPropertyGroups=*"},
                  {Alert(-1, "Import Failed!", kFailed)},
                  false},
        AlertCase{
            "ClassificationsRefused", {"Classification_Import=*"}, {Alert(-1, "Import Failed!", kFailed)}},
        AlertCase{"PropertiesRefused", {"Property_Import=*"}, {Alert(-1, "Import Failed!", kFailed)}},
        AlertCase{"ClassificationsRefusedAfterPartialDeletion",
                  {"Classification_Import=*", "Property_DeletePropertyGroup=Pset_B"},
                  {}},
        AlertCase{"DeletionRefusedByHost",
                  {"CallUndoableCommand=Delete Property Groups"},
                  {Alert(-1, "Import Failed!", kFailed)},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dovrane, EveryStepSucceedsAndTheProjectKeepsWhatTheUserAdded) {
    // No failures and the default script: the one run of the table's "AllKept" row, looked at here
    // in its results rather than in its alert.
    const Session r = Update({});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(ReportLines(r.out).empty()) << r.out;

    // The values, with the lengths divided back from millimetres and nothing else, and the texts as
    // they were (commas and quotes included).
    const json e1 = Values(r.saved, "E1");
    // The comma and the quotes make this the text that needs quoting in the values file, so it
    // tests both the writing and the reading of a quoted field.
    EXPECT_EQ(e1["SGPset_A"]["Text"], "Fire-rated, see \"detail 3\"");
    // Traced through the file: 12.5 is written as 12500 and divided by 1000 on the way back.
    EXPECT_DOUBLE_EQ(e1["SGPset_A"]["Len"].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ(e1["SGPset_A"]["Area"].get<double>(), 1234.5);
    EXPECT_DOUBLE_EQ(e1["SGPset_A"]["Ratio"].get<double>(), 0.35);
    // The same digits as the length has in the values file. This count would come back as 12.5 if
    // the division went by the number and not by the measure "Length".
    EXPECT_EQ(e1["SGPset_A"]["Count"], 12500);
    EXPECT_EQ(e1["SGPset_A"]["Flag"], true);
    EXPECT_EQ(e1["SGPset_A"]["Grade"], "High");
    EXPECT_EQ(e1["Pset_B"]["Note"], "one, two");
    EXPECT_FALSE(e1["SGPset_A"].contains("Tags")) << "list values are not carried";
    // "Pset" and "Other" do not have the prefix of the IFC+SG groups, so these values were neither
    // deleted nor set again.
    EXPECT_EQ(e1["Pset"]["Kept"], "stays");
    EXPECT_EQ(e1["Other"]["Own"], "mine");
    const json e2 = Values(r.saved, "E2");
    // Written as 200 and divided back to 0.2, a length below one unit.
    EXPECT_DOUBLE_EQ(e2["SGPset_A"]["Len"].get<double>(), 0.2);
    EXPECT_EQ(e2["SGPset_A"]["Flag"], false);
    EXPECT_TRUE(e2["SGPset_A"]["Ratio"].is_null()) << "an own value without content stays without content";
    EXPECT_FALSE(e2["SGPset_A"].contains("Text"))
        << "a value taken from the default is not made the element's own";
    EXPECT_FALSE(Values(r.saved, "E3").contains("SGPset_A"))
        << "an element with a second GUID is passed over";

    // The extras: the option set with its default option, the default value, the expression.
    const json* grade = Definition(r.saved, "SGPset_A", "Grade");
    // The pointer is null when the definition is missing, and the lines below dereference it.
    ASSERT_NE(grade, nullptr);
    EXPECT_EQ((*grade)["collection"], "choice");
    // The configuration file offers only "Low" and "High" for Grade, so "Mid" and the third option
    // can only come from the captured option set.
    EXPECT_EQ((*grade)["default"], "Mid");
    EXPECT_EQ((*grade)["options"].size(), 3u);
    const json* shade = Definition(r.saved, "SGPset_A", "Shade");
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ((*shade)["collection"], "choice") << "an option set makes a single-value definition a choice";
    EXPECT_EQ((*shade)["default"], "Dark");
    const json* finish = Definition(r.saved, "SGPset_A", "Finish");
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ((*finish)["collection"], "choice");
    EXPECT_FALSE(finish->contains("default")) << "an option set without a default gets none";
    // Text and Note have no option set; their defaults come back as plain values.
    EXPECT_EQ((*Definition(r.saved, "SGPset_A", "Text"))["default"], "none");
    EXPECT_EQ((*Definition(r.saved, "Pset_B", "Note"))["default"], "n/a");
    // The saved project shows the references in braces, while the report lines show the same
    // expression with its "###" markers.
    EXPECT_EQ((*Definition(r.saved, "SGPset_A", "Volume"))["expressions"],
              json::array({"{SGPset_A:Len} * {SGPset_A:Area}"}));
    // The new configuration's own additions.
    EXPECT_NE(Definition(r.saved, "SGPset_A", "WallOnly"), nullptr);
    EXPECT_NE(Group(r.saved, "Pset"), nullptr) << "a group named without the underscore stays";
    EXPECT_NE(Group(r.saved, "Other"), nullptr);
    // The file is deleted once its values have been set again; a file left here would mean that
    // the last step did not finish.
    EXPECT_FALSE(fs::exists(r.data / "Documents" / "IFC+SG_Properties.csv"));
}

TEST_F(Dovrane, ValuesFileQuotesItsFieldsAndWritesDisplayedNumbersWithoutGrouping) {
    // The re-application does not run, so the file stays as the export wrote it.
    const Session r = Update({"CallUndoableCommand=Import Properties and Classifications"}, "menu 32500 1\n");
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string file = ReadFile(r.data / "Documents" / "IFC+SG_Properties.csv");
    const std::string e1 = "20000000-0000-4000-8000-000000000001";
    const std::string e2 = "20000000-0000-4000-8000-000000000002";
    // Seven fields to a row: element GUID, group, property, value type, measure, collection and
    // value text. Only fields with a comma or a quote are quoted, and inner quotes are doubled.
    // E2's Ratio has an empty seventh field, which is an own value without content, whereas E2's
    // Text has no row because it came from the default. Tags, a list, and the element E3 have no
    // rows either.
    EXPECT_EQ(file, e1 + ",SGPset_A,Text,String,Default,SingleValue,\"Fire-rated, see \"\"detail 3\"\"\"\n" +
                        e1 + ",SGPset_A,Len,Double,Length,SingleValue,12500\n" + e1 +
                        ",SGPset_A,Area,Double,Area,SingleValue,1234.5\n" + e1 +
                        ",SGPset_A,Ratio,Double,Default,SingleValue,0.35\n" + e1 +
                        ",SGPset_A,Count,Integer,Default,SingleValue,12500\n" + e1 +
                        ",SGPset_A,Flag,Boolean,Default,SingleValue,True\n" + e1 +
                        ",SGPset_A,Grade,String,Default,SingleValueFromCollection,High\n" + e1 +
                        ",Pset_B,Note,String,Default,SingleValue,\"one, two\"\n" + e2 +
                        ",SGPset_A,Len,Double,Length,SingleValue,200\n" + e2 +
                        ",SGPset_A,Ratio,Double,Default,SingleValue,\n" + e2 +
                        ",SGPset_A,Flag,Boolean,Default,SingleValue,False\n");
    // The refused command gives this one line. Nothing from the later steps follows, which shows
    // that they were not started.
    EXPECT_EQ(ReportLines(r.out),
              std::vector<std::string>{
                  "Import Properties and Classifications: Failed with error code: -2130313215"});
}

TEST_F(Dovrane, GroupDeletionRemovesOnlyPrefixedGroupsAndReportsEachFailure) {
    const Session r = Update({"Property_DeletePropertyGroup=SGPset_A", "Property_DeletePropertyGroup=Pset_B"},
                             "menu 32500 1\nfile cancel\n");
    ASSERT_EQ(r.code, 0) << r.out;
    // Two lines, so the failure of the first group does not stop the deletion of the second.
    EXPECT_EQ(ReportLines(r.out),
              (std::vector<std::string>{
                  "Removing Property: DeletePropertyGroup SGPset_A failed with error code: -2130313215",
                  "Removing Property: DeletePropertyGroup Pset_B failed with error code: -2130313215"}));
    std::vector<std::string> left;
    for (const auto& g : r.saved["propertyGroups"])
        left.push_back(g["name"]);
    // All four groups are left: two because their deletion failed, "Pset" and "Other" because it
    // was never tried, as the missing report lines for them show.
    EXPECT_EQ(left, (std::vector<std::string>{"SGPset_A", "Pset_B", "Pset", "Other"}));
    // Cancelling the file dialog is no import at all.
    EXPECT_EQ(Alerts(r.out), std::vector<std::string>{Alert(-1, "Import Failed!", kFailed)});
    EXPECT_EQ(r.out.find("test setting: Classification_Import"), std::string::npos);
}

TEST_F(Dovrane, CancelledDialogAfterACompleteDeletionFailsTheImportAndKeepsTheDeletion) {
    // "history" prints the undo steps into the transcript, where they are checked below.
    const Session r = Update({}, "menu 32500 1\nfile cancel\nhistory\n");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Alerts(r.out), std::vector<std::string>{Alert(-1, "Import Failed!", kFailed)});
    EXPECT_TRUE(ReportLines(r.out).empty()) << r.out;
    EXPECT_EQ(Group(r.saved, "SGPset_A"), nullptr);
    // The deletion is an undo step of its own and has been completed before the dialog opens, so
    // cancelling does not take it back. The import's step is listed as done too, although nothing
    // was imported.
    EXPECT_NE(r.out.find("  done   Delete Property Groups\n  done   Import Properties and Classifications\n"),
              std::string::npos)
        << r.out;
    // The values file stays for a later run.
    EXPECT_TRUE(fs::exists(r.data / "Documents" / "IFC+SG_Properties.csv"));
}

TEST_F(Dovrane, EmptyConfigurationFileIsRefusedByTheClassificationImport) {
    // Opening the stream is enough to create the file with no content.
    std::ofstream(dir / "empty.xml").flush();
    const Session r = Update({}, "menu 32500 1\nfile \"" + (dir / "empty.xml").string() + "\"\n");
    ASSERT_EQ(r.code, 0) << r.out;
    // The first line comes from the classification import itself, the second from the call that
    // ran the command and got the same error back. The code differs from the -2130313215 that the
    // failures set by --fail bring in the other tests: here the host refuses the file of its own
    // accord.
    EXPECT_EQ(ReportLines(r.out),
              (std::vector<std::string>{
                  "Import Classifications: Failed with Error Code: -2130313115",
                  "Import Properties and Classifications: Failed with error code: -2130313115"}));
    EXPECT_EQ(Alerts(r.out), std::vector<std::string>{Alert(-1, "Import Failed!", kFailed)});
}

TEST_F(Dovrane, ExpressionIsCheckedWithBracesAndStoredWithItsMarkers) {
    // Fails the check of exactly the text with the four markers turned into "{", "}", "{", "}".
    const Session r = Update({"Property_CheckPropertyExpressionString={SGPset_A:Len} * {SGPset_A:Area}"});
    ASSERT_EQ(r.code, 0) << r.out;
    // The failure was set for the text in braces, yet the line shows it with the "###" markers:
    // the check gets a converted copy, and the captured text stays as it was. The line is compared
    // letter by letter, so the wording has to change here whenever it changes in the add-on.
    EXPECT_EQ(
        ReportLines(r.out),
        std::vector<std::string>{"Import Expressions and Option Sets: Expression check ###SGPset_A:Len### * "
                                 "###SGPset_A:Area### for propertry SGPset_A:Volumefailed with error "
                                 "-2130313215"});
    EXPECT_FALSE(Definition(r.saved, "SGPset_A", "Volume")->contains("expressions"))
        << "a definition whose every expression is rejected is not changed";
}

TEST_F(Dovrane, ReportLinesOfSingleItems) {
    // Four failures, each for one item of a different call, so that the lines below show which
    // steps make the call and that each step goes on with its other items.
    const Session r =
        Update({"Property_GetPropertyGroup=Other", "Element_GetPropertyDefinitions=E2",
                "Element_SetProperty=SGPset_A:Count", "Property_ChangePropertyDefinition=Pset_B:Note"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string e1 = "20000000-0000-4000-8000-000000000001";
    // The lines follow the order of the steps. The group "Other" is looked up in four places, so
    // its one setting gives four lines, all for the property Own. E2 fails once, in the export; it
    // then has no rows in the values file and does not appear in the import.
    EXPECT_EQ(
        ReportLines(r.out),
        (std::vector<std::string>{
            "Export Expressions: GetPropertyGroup for property Own failed with Error Code : -2130313215",
            "Export Property Values: GetPropertyGroup of element " + e1 +
                " for property Own failed with Error Code : -2130313215",
            "Export Property Values: GetPropertyDefinitions for element 20000000-0000-4000-8000-000000000002 "
            "failed with Error Code: -2130313215",
            "Import Expressions and Option Sets: GetPropertyGroup for Own failed with Error Code: "
            "-2130313215",
            "Import Default Values: ChangePropertyDefinition (Default Value) for property Pset_B:Note failed "
            "with error code -2130313215",
            "Import Property Values: GetPropertyGroup of element " + e1 +
                " for property Own failed with error code -2130313215",
            "Import Property Values: SetProperty of element " + e1 +
                " for SGPset_A - Count failed with error code -2130313215"}));
}

TEST_F(Dovrane, ValuesFileThatCannotBeMadeLosesTheValuesOnly) {
    // The values file belongs in special folder 4, so without that folder there is no path to
    // create it at.
    const Session r = Update({"ProjectSettings_GetSpecFolder=4"});
    ASSERT_EQ(r.code, 0) << r.out;
    // The only line: the re-application of the values is not tried, or it would report that it
    // could not open the file, as the "Missing" case below does.
    EXPECT_EQ(ReportLines(r.out),
              std::vector<std::string>{
                  "Export Property Values: CSV (data) File creation failed with Error Code: 0"});
    EXPECT_EQ(Alerts(r.out),
              std::vector<std::string>{
                  Losses("Property Values are not retained! Please check Session Report for details.")});
    // The captured extras are kept in memory and not in the values file, so they are still
    // applied.
    EXPECT_EQ((*Definition(r.saved, "SGPset_A", "Grade"))["default"], "Mid");
    // Deleting the groups took the elements' values with them, and without the file nothing sets
    // them again.
    EXPECT_FALSE(Values(r.saved, "E1").contains("SGPset_A"));
}

TEST_F(Dovrane, SecondRunAnswersForItsOwnItems) {
    // Both runs have to be in one session, because the captured extras live in the module's state
    // and are lost when the host ends.
    const Session r = Update({}, "menu 32500 1\nfile cancel\nmenu 32500 1\nfile \"${CONFIG}\"\n");
    ASSERT_EQ(r.code, 0) << r.out;
    // The failed results of the first run must not reach the second: if they were not set anew,
    // the second alert could not report a complete success.
    EXPECT_EQ(Alerts(r.out), (std::vector<std::string>{
                                 Alert(-1, "Import Failed!", kFailed),
                                 Alert(-3, "Import Successful",
                                       "IFC-SG Classifications and Properties are Imported Successfully!")}));
    // The extras captured by the first run are applied by the second; its values came from the
    // project as the first run left it (groups deleted), so they are gone.
    EXPECT_EQ((*Definition(r.saved, "SGPset_A", "Grade"))["default"], "Mid");
    EXPECT_FALSE(Values(r.saved, "E1").contains("SGPset_A"));
}

TEST_F(Dovrane, EachOfTheFourStepsIsUndoneAndRedone) {
    std::string script = "menu 32500 1\nfile \"${CONFIG}\"\n";
    // Each round takes back one more step and saves the project, so undo0.json lacks only the
    // values, undo1.json also the extras, undo2.json also the import, and undo3.json is the
    // project with all four steps undone.
    for (int i = 0; i < 4; ++i)
        script += "undo\nsave \"" + (dir / ("undo" + std::to_string(i) + ".json")).string() + "\"\n";
    // Four redos bring the session back to its end state, which --save then writes to `r.saved`.
    for (int i = 0; i < 4; ++i)
        script += "redo\n";
    const Session r = Update({}, script);
    ASSERT_EQ(r.code, 0) << r.out;
    auto load = [&](int i) { return json::parse(ReadFile(dir / ("undo" + std::to_string(i) + ".json"))); };
    // Undoing "Import Property Values": the new definitions without the elements' values.
    EXPECT_FALSE(Values(load(0), "E1").contains("SGPset_A"));
    // load() returns a temporary that lives to the end of this statement, so the pointer from
    // Definition() may be used here but not kept.
    EXPECT_EQ((*Definition(load(0), "SGPset_A", "Shade"))["collection"], "choice");
    // Undoing "Import Expressions": the definitions as the configuration file gives them.
    EXPECT_EQ((*Definition(load(1), "SGPset_A", "Shade"))["collection"], "single");
    // The two options of the configuration file; the third belongs to the captured set, whose step
    // is undone.
    EXPECT_EQ((*Definition(load(1), "SGPset_A", "Grade"))["options"].size(), 2u);
    // Undoing "Import Properties and Classifications": no IFC+SG groups, no IFC+SG classification.
    EXPECT_EQ(Group(load(2), "SGPset_A"), nullptr);
    // The import is one undo step for both parts, so the classification goes together with the
    // property groups.
    EXPECT_EQ(load(2)["classificationSystems"].size(), 0u);
    // Undoing "Delete Property Groups": the project as it was opened.
    json original = json::parse(ReadFile(std::string(DOVRANE_TEST_DATA) + "/project.json"));
    // Relies on E1 being the first element in the test project.
    EXPECT_EQ(Values(load(3), "E1"), original["elements"][0]["properties"]);
    EXPECT_EQ(load(3)["propertyGroups"].size(), 4u);
    // Redone: the project as after the update.
    EXPECT_DOUBLE_EQ(Values(r.saved, "E1")["SGPset_A"]["Len"].get<double>(), 12.5);
    // Shade is a choice only through the applied option set, so this shows that "Import
    // Expressions" was redone as well.
    EXPECT_EQ((*Definition(r.saved, "SGPset_A", "Shade"))["collection"], "choice");
}

// The GUIDs of the test project's elements E1 and E2, as they stand in the first field of the
// values file and in the report lines.
const std::string kE1 = "20000000-0000-4000-8000-000000000001";
const std::string kE2 = "20000000-0000-4000-8000-000000000002";

// A state in which the re-application may find the values file, with the report lines and the one
// alert it should lead to.
struct ValuesFileCase {
    const char* name;
    bool missing;         // the file is gone when the re-application runs
    std::string contents; // else what it holds then
    std::vector<std::string> reports;
    std::string alert;
};

class DovraneValuesFile : public Dovrane, public ::testing::WithParamInterface<ValuesFileCase> {};

TEST_P(DovraneValuesFile, ReapplicationAnswersForTheFileItFinds) {
    const ValuesFileCase& c = GetParam();
    // The export writes the file during the run, so a file prepared beforehand would be
    // overwritten. The change has to be made while the dialog is open, after the export and before
    // the import.
    const Session r = UpdateAtTheTerminal({}, [&](const fs::path& documents) {
        // An ASSERT in the lambda leaves only the lambda. The test is marked as failed, but the
        // configuration file is still chosen and the host still runs to its end.
        ASSERT_TRUE(fs::exists(documents / "IFC+SG_Properties.csv"));
        if (c.missing)
            fs::remove(documents / "IFC+SG_Properties.csv");
        else
            std::ofstream(documents / "IFC+SG_Properties.csv", std::ios::binary) << c.contents;
    });
    ASSERT_EQ(r.code, 0) << r.out;
    // An empty file has no rows to set and counts as a success without report lines; a missing
    // file counts as a loss of all the values.
    EXPECT_EQ(ReportLines(r.out), c.reports) << r.out;
    EXPECT_EQ(Alerts(r.out), std::vector<std::string>{c.alert}) << r.out;
    // In the "Missing" case the test itself removed the file. In the "Empty" case this shows that
    // the step deletes the file even when it held nothing.
    EXPECT_FALSE(fs::exists(r.data / "Documents" / "IFC+SG_Properties.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DovraneValuesFile,
    ::testing::Values(
        ValuesFileCase{"Missing",
                       true,
                       "",
                       {"Import Property Values: IFC+SG Data file (csv) could not be opened!"},
                       Alert(-2, "Import Successful!",
                             kImported + "Property Values are not retained! Please check Session Report for "
                                         "details.")},
        ValuesFileCase{"Empty",
                       false,
                       "",
                       {},
                       Alert(-3, "Import Successful",
                             "IFC-SG Classifications and Properties are Imported Successfully!")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dovrane, RowsOfOneElementSplitByAnotherAreRestoredOncePerRun) {
    const Session r = UpdateAtTheTerminal({}, [&](const fs::path& documents) {
        // Rows are gathered for as long as the GUID stays the same, so this file makes three
        // groups: E1, E2 and E1 again. The values are chosen so that each rule leaves its own
        // trace in the saved project.
        std::ofstream(documents / "IFC+SG_Properties.csv", std::ios::binary)
            << kE1 << ",SGPset_A,Len,Double,Length,SingleValue,1000\n"
            << kE2
            << ",SGPset_A,Flag,Boolean,Default,SingleValue,True\n"
            // E1 again: restored in a call of its own, which sets Len once more; within that run the
            // first of two rows for one property wins.
            << kE1 << ",SGPset_A,Len,Double,Length,SingleValue,2000\n"
            << kE1 << ",SGPset_A,Len,Double,Length,SingleValue,3000\n"
            << kE1 << ",SGPset_A,Text,String,Default,SingleValue,\"two\nlines, \"\"quoted\"\"\"\n"
            << kE1 << ",SGPset_A,Count,Integer,Default,SingleValue\n" // six fields: passed over
            << kE1 << ",SGPset_A,Flag,Boolean,Default,SingleValue,yes\n"
            << kE1 << ",SGPset_A,Area,Double,Area,SingleValue,12.5\n";
    });
    ASSERT_EQ(r.code, 0) << r.out;
    // Neither the short row, nor the second row for Len, nor the odd Boolean text counts as a
    // failure; they pass without a report line.
    EXPECT_TRUE(ReportLines(r.out).empty()) << r.out;
    const json e1 = Values(r.saved, "E1")["SGPset_A"];
    // The first group sets Len to 1000 / 1000 = 1.0. The last group sets it again, from its first
    // row, to 2000 / 1000 = 2.0; the row with 3000 is ignored because Len is already taken in that
    // group.
    EXPECT_DOUBLE_EQ(e1["Len"].get<double>(), 2.0);
    // A line break inside quotes belongs to the field, so the reader must not split the file at
    // every line end.
    EXPECT_EQ(e1["Text"], "two\nlines, \"quoted\"");
    // The old values went with the deleted groups, and the row for Count was passed over, so
    // nothing is left of it.
    EXPECT_FALSE(e1.contains("Count"));
    EXPECT_EQ(e1["Flag"], false) << "a Boolean text other than \"True\" is false";
    EXPECT_DOUBLE_EQ(e1["Area"].get<double>(), 12.5) << "only a length comes back from millimetres";
    // Compares the whole group: E2 gets only the value its one row names, and the length it had in
    // the project is gone, as this file has no row for it.
    EXPECT_EQ(Values(r.saved, "E2")["SGPset_A"], json({{"Flag", true}}));
}

TEST_F(Dovrane, ValuesFileThatCannotBeWrittenFailsTheExport) {
    // /dev/full can be opened but refuses every write as if the disk were full. Not every system
    // has it, hence the skip.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    fs::create_directories(dir / "data" / "Documents");
    // The link is in place before the host starts, so the export opens the device under the usual
    // file name. Removing that name later takes away the link only, not the device.
    fs::create_symlink("/dev/full", dir / "data" / "Documents" / "IFC+SG_Properties.csv");
    // The file is gone by the time a re-application would read it.
    const Session r = UpdateAtTheTerminal(
        {}, [](const fs::path& documents) { fs::remove(documents / "IFC+SG_Properties.csv"); });
    ASSERT_EQ(r.code, 0) << r.out;
    // "writing failed", not "creation failed" as in the test with the missing folder: the file
    // could be opened, and the error showed only when the rows were written.
    EXPECT_EQ(ReportLines(r.out),
              std::vector<std::string>{
                  "Export Property Values: CSV (data) File writing failed with Error Code: 0"});
    EXPECT_EQ(Alerts(r.out),
              std::vector<std::string>{
                  Losses("Property Values are not retained! Please check Session Report for details.")});
    // The file was removed while the dialog was open, so a re-application would have reported that
    // it could not be opened. That no such line exists shows that the failed export already rules
    // this step out.
    EXPECT_EQ(r.out.find("Import Property Values"), std::string::npos) << "the re-application is not run";
}

TEST_F(Dovrane, ValueTheNewDefinitionCannotHoldIsRefusedNotEmptied) {
    // The new configuration makes Count a real, Flag a text and Grade a single text; Grade stays one, as
    // its option set is not applied again.
    std::string config = ReadFile(std::string(DOVRANE_TEST_DATA) + "/config.xml");
    // Pairs of a text in the configuration file and its replacement. Only the first place where a
    // text occurs is changed.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"name=\"Count\" valueKind=\"integer\"",
                                              "name=\"Count\" valueKind=\"real\""},
          {"name=\"Flag\" valueKind=\"boolean\"", "name=\"Flag\" valueKind=\"string\""},
          {" collection=\"choice\"><option label=\"Low\"/><option label=\"High\"/></property>", "/>"}}) {
        // If the test data changed and a text were no longer found, the run would use the old
        // kinds and test nothing; and replace() throws on a position that was not found.
        ASSERT_NE(config.find(from), std::string::npos) << from;
        config.replace(config.find(from), from.size(), to);
    }
    std::ofstream(dir / "kinds.xml") << config;
    // Refusing "Import Expressions" keeps the captured option set away from Grade, which would
    // otherwise become a choice again and accept its value.
    const Session r = Update({"CallUndoableCommand=Import Expressions"},
                             "menu 32500 1\nfile \"" + (dir / "kinds.xml").string() + "\"\n");
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string refused = " failed with error code -2130313115";
    // The first line is the refused command; the others are values the host itself turns down,
    // hence their different code. They come in the order of the values file: Count, Flag and Grade
    // of E1, then Flag of E2.
    EXPECT_EQ(
        ReportLines(r.out),
        (std::vector<std::string>{
            "Import Expressions and Option sets failed with Error Code: -2130313215",
            "Import Property Values: SetProperty of element " + kE1 + " for SGPset_A - Count" + refused,
            "Import Property Values: SetProperty of element " + kE1 + " for SGPset_A - Flag" + refused,
            "Import Property Values: SetProperty of element " + kE1 + " for SGPset_A - Grade" + refused,
            "Import Property Values: SetProperty of element " + kE2 + " for SGPset_A - Flag" + refused}));
    const json e1 = Values(r.saved, "E1")["SGPset_A"];
    // A refused value leaves no entry at all. An entry without content would look like E2's Ratio,
    // which is an own value.
    EXPECT_FALSE(e1.contains("Count")) << e1;
    EXPECT_FALSE(e1.contains("Flag")) << e1;
    EXPECT_FALSE(e1.contains("Grade")) << e1;
    // Len comes back although values before and after it in the file were refused, so one refusal
    // does not stop the others.
    EXPECT_DOUBLE_EQ(e1["Len"].get<double>(), 12.5);
}

TEST_F(Dovrane, OptionsSharingALabel) {
    // Two of the three options show the same label, so only the keys tell them apart, while the
    // values file and the captured default carry just the label.
    const std::string low = "5E000002-0000-4000-8000-000000000001";
    const std::string mid1 = "5E000002-0000-4000-8000-000000000002";
    const std::string mid2 = "5E000002-0000-4000-8000-000000000003";
    // A project with one group, one definition and one element. The default and the element's
    // value are set to different options labelled "Mid", so the checks at the end can tell which
    // of the two each of them comes back as.
    const json project = {{"format", "pelmora-project"},
                          {"version", 1},
                          {"propertyGroups",
                           {{{"name", "SGPset_A"},
                             {"definitions",
                              {{{"name", "Grade"},
                                {"collection", "choice"},
                                {"options",
                                 {{{"key", low}, {"label", "Low"}},
                                  {{"key", mid1}, {"label", "Mid"}},
                                  {{"key", mid2}, {"label", "Mid"}}}},
                                {"default", mid2}}}}}}},
                          {"elements",
                           {{{"guid", kE1},
                             {"type", "Wall"},
                             {"ifcEntity", "IfcWall"},
                             {"name", "E1"},
                             {"properties", {{"SGPset_A", {{"Grade", mid1}}}}}}}}};
    const Session r = Update({}, "", ProjectFile(project));
    ASSERT_EQ(r.code, 0) << r.out;
    // The ambiguous label is not treated as a failure: there is no loss in the alert, even though
    // the keys change.
    ASSERT_EQ(Alerts(r.out),
              std::vector<std::string>{Alert(-3, "Import Successful",
                                             "IFC-SG Classifications and Properties are Imported "
                                             "Successfully!")})
        << r.out;
    const json* grade = Definition(r.saved, "SGPset_A", "Grade");
    ASSERT_NE(grade, nullptr);
    // The option set is carried over by option and not by label; otherwise the two "Mid" entries
    // would have become one.
    EXPECT_EQ((*grade)["options"].size(), 3u);
    // The captured default text "Mid" is given to the first option that shows it; the element's value,
    // written as "Mid", comes back as the last option that shows it.
    EXPECT_EQ((*grade)["default"], mid1);
    // Default and value have changed places against the project above: the default went from mid2
    // to mid1, the value from mid1 to mid2.
    EXPECT_EQ(Values(r.saved, "E1")["SGPset_A"]["Grade"], mid2);
}

TEST_F(Dovrane, NamesInReportLinesAreText) {
    json project = json::parse(ReadFile(std::string(DOVRANE_TEST_DATA) + "/project.json"));
    // The names contain printf conversions. Used as a format string, they would read arguments
    // that do not exist, and "%n" would even write to memory, so names may reach the report only
    // as arguments.
    project["propertyGroups"].push_back(
        {{"name", "SGPset_%d%s%n"}, {"definitions", {{{"name", "P%d"}, {"valueKind", "string"}}}}});
    project["elements"][0]["properties"]["SGPset_%d%s%n"] = {{"P%d", "x"}};
    // The group stays (its deletion fails), so its value is exported and set again (which fails).
    const Session r = Update({"Property_DeletePropertyGroup=SGPset_%d%s%n", "Element_SetProperty=P%d"}, "",
                             ProjectFile(project));
    ASSERT_EQ(r.code, 0) << r.out;
    // Both lines must show the names unchanged, once from the deletion and once from the setting
    // of the value, where group and property stand side by side.
    EXPECT_EQ(ReportLines(r.out),
              (std::vector<std::string>{
                  "Removing Property: DeletePropertyGroup SGPset_%d%s%n failed with error code: -2130313215",
                  "Import Property Values: SetProperty of element " + kE1 +
                      " for SGPset_%d%s%n - P%d failed with error code -2130313215"}));
}

} // namespace
