// Validations played through the host application with the real Sentrel bundle: the demo project
// against the demo mapping workbook, the failures with their alerts, and real models exported by a
// translator that copies an existing IFC file.
#include "ResultFile.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace sentreltest;
namespace fs = std::filesystem;

namespace {

// What one run of the host left behind, read after the host has ended. The paths point into the
// test's TempDir, so they are of use only while that folder lives; the texts are copies.
struct Session {
    int status = -1;
    std::string transcript;
    fs::path data;        // the host's data folder (special folders)
    fs::path workFolder;  // the folder of the last validation's files below "Sentrel", empty if none
    bool ifcLeft = false; // "ZOROR.ifc" is still in the work folder
    bool resultExists = false;
    std::string result; // "SentrelResult.csv"
};

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Writes the script, plays it in the host through the shell, then gathers the transcript and the
// files of the work folder. A second call with the same TempDir finds the data folder of the
// first, which the tests about earlier result files build on; script and transcript are
// overwritten.
Session runPelmora(const TempDir& dir, const fs::path& project, const std::string& script) {
    Session s;
    s.data = dir.file("data");
    writeFile(dir.file("session.script"), script);
    const std::string command = std::string("'") + PELMORA + "' --project '" + project.string() +
                                "' --addon '" + SENTREL_BUNDLE + "' --data-dir '" + s.data.string() +
                                "' --script '" + dir.file("session.script").string() + "' >'" +
                                dir.file("transcript.txt").string() + "' 2>&1";
    // Waits until the host has ended, so the files read below are final. The value is the raw
    // status of system; the tests compare it only with 0, a normal end with exit code 0.
    s.status = std::system(command.c_str());
    s.transcript = readFile(dir.file("transcript.txt"));
    const fs::path sentrel = s.data / "Documents" / "Sentrel";
    std::error_code ec;
    // If the run never made the "Sentrel" folder, the error code turns this into an empty loop and
    // workFolder stays empty. With several folders the last one met is taken, in no set order, so
    // a test that uses workFolder should have its runs share one folder.
    for (const auto& entry : fs::directory_iterator(sentrel, ec)) {
        if (entry.is_directory())
            s.workFolder = entry.path();
    }
    if (!s.workFolder.empty()) {
        s.ifcLeft = fs::exists(s.workFolder / "ZOROR.ifc");
        // A folder with the name of the result file does not count as a result, which matters to
        // the test that puts one there.
        s.resultExists = fs::is_regular_file(s.workFolder / "SentrelResult.csv");
        if (s.resultExists)
            s.result = readFile(s.workFolder / "SentrelResult.csv");
    }
    return s;
}

// The setup dialog filled in: the ARC view, the preselected translator, the discipline and a path
// typed into the path field (the tree selection afterwards runs the choice test).
std::string validateScript(const std::string& mappingPath, const std::string& discipline = "ARC") {
    // The path is typed before the tree selection because that selection runs the choice test. The
    // text ends with a line break, so callers can append further script lines such as "alert" or
    // "windows".
    return "menu 32510 1\n"
           "type 2 " +
           quoted(mappingPath) +
           "\n"
           "select 5 \"V-ARC ARC Model\"\n"
           "choose 9 " +
           quoted(discipline) + "\nclick 10\n";
}

// The demo project with its translators replaced by one that copies ifcFile ("" for a file that does
// not exist).
fs::path projectWithCopyingTranslator(const TempDir& dir, const std::string& ifcFile) {
    nlohmann::json project = nlohmann::json::parse(readFile(DEMO_PROJECT));
    nlohmann::json translator = {{"guid", "5E000006-0000-4000-8000-0000000000A1"}, {"name", "IFC+SG Copy"}};
    // For "" the path lies in the test's own fresh folder under a name that nothing here creates,
    // so the copy is bound to fail.
    translator["ifcFile"] = ifcFile.empty() ? dir.file("no-such-model.ifc").string() : ifcFile;
    // With a single translator in the list the scripts need not choose one.
    project["translators"] = nlohmann::json::array({translator});
    const fs::path path = dir.file("project.json");
    writeFile(path, project.dump(1));
    return path;
}

// Goes through the file dialog ("click 3" and "file"), where the other validations type the path,
// and compares the whole result file with a stored one.
TEST(EndToEnd, DemoValidationWritesTheExpectedResultFile) {
    TempDir dir;
    const std::string script = "menu 32510 1\n"
                               "select 5 \"V-ARC ARC Model\"\n"
                               "choose 9 \"ARC\"\n"
                               "click 3\n"
                               "file " +
                               quoted(SENTREL_DEMO_MAPPING) +
                               "\n"
                               "click 10\n"
                               "windows\n";
    const Session s = runPelmora(dir, DEMO_PROJECT, script);
    ASSERT_EQ(s.status, 0) << s.transcript;
    EXPECT_EQ(s.workFolder.filename(), "5E000001-0000-4000-8000-000000000001") << s.transcript;
    EXPECT_FALSE(s.ifcLeft);
    ASSERT_TRUE(s.resultExists) << s.transcript;
    EXPECT_EQ(s.result, readFile(fs::path(E2E_EXPECTED_DIR) / "demo-result-ARC.csv"));
    EXPECT_NE(s.transcript.find("palette 32601"), std::string::npos) << s.transcript;
    EXPECT_EQ(s.transcript.find("Alert"), std::string::npos) << s.transcript;
}

// One failing run with what it should show and leave. The preparation is a function and not a
// finished pair because its paths lie in the TempDir, which exists only once the test body runs.
struct FailureCase {
    const char* name;
    // Prepares the run in dir: answers the project to open and the script to play.
    std::function<std::pair<fs::path, std::string>(const TempDir&)> prepare;
    const char* alert; // the alert's small text, "" for none
    bool ifcLeft;      // "ZOROR.ifc" stays in the work folder
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, AlertAndFiles) {
    const FailureCase& c = GetParam();
    TempDir dir;
    const auto [project, script] = c.prepare(dir);
    // The appended "windows" line makes the host list its open windows at the end; the last check
    // below reads that list.
    const Session s = runPelmora(dir, project, script + "windows\n");
    ASSERT_EQ(s.status, 0) << s.transcript;
    if (*c.alert != '\0') {
        // Matches the alert as one block, with its empty large text and single OK button, so a
        // change in any part fails the case and not just a change in the wording.
        EXPECT_NE(s.transcript.find("Alert -1 \"Error\"\n  large: \"\"\n  small: \"" + std::string(c.alert) +
                                    "\"\n  buttons: \"OK\" \"\" \"\""),
                  std::string::npos)
            << s.transcript;
    } else {
        EXPECT_EQ(s.transcript.find("Alert"), std::string::npos) << s.transcript;
    }
    EXPECT_EQ(s.ifcLeft, c.ifcLeft) << s.transcript;
    EXPECT_FALSE(s.resultExists) << s.transcript;
    // No result: no palette, and the dialog is closed.
    EXPECT_NE(s.transcript.find("(no dialogs or palettes)"), std::string::npos) << s.transcript;
}

// The flag at the end of a case tells how far the run came. Where saving failed, or the browse was
// cancelled before a run, no "ZOROR.ifc" is left; where the workbook or the IFC file could not be
// read, the export had already succeeded and its file stays.
const FailureCase failureCases[] = {
    {"SaveFailure",
     [](const TempDir& dir) {
         return std::make_pair(projectWithCopyingTranslator(dir, ""),
                               validateScript(SENTREL_DEMO_MAPPING) + "alert\n");
     },
     "Error while saving IFC file APIDo_SaveID (IFC): -2130313215", false},
    {"IncompleteChoiceRunsWithoutATranslator",
     [](const TempDir&) {
         return std::make_pair(fs::path(DEMO_PROJECT),
                               std::string("menu 32510 1\ntype 2 \"m.xlsx\"\nselect 5 \"V-ARC ARC "
                                           "Model\"\ntype 2 \"m.xls\"\nclick 10\nalert\n"));
     },
     "Error while saving IFC file APIDo_SaveID (IFC): -2130313115", false},
    {"UnreadableWorkbook",
     [](const TempDir& dir) {
         writeFile(dir.file("text.xlsx"), "not a workbook");
         return std::make_pair(fs::path(DEMO_PROJECT),
                               validateScript(dir.file("text.xlsx").string()) + "alert\n");
     },
     "Failed to read IFC+SG Industry mapping excel file. Please try again", true},
    {"MissingWorkbook",
     [](const TempDir& dir) {
         return std::make_pair(fs::path(DEMO_PROJECT),
                               validateScript(dir.file("missing.xlsx").string()) + "alert\n");
     },
     "Failed to read IFC+SG Industry mapping excel file. Please try again", true},
    {"UnreadableIfcFile",
     [](const TempDir& dir) {
         writeFile(dir.file("broken.ifc"), "ISO-10303-21;\nnot a STEP file\n");
         return std::make_pair(projectWithCopyingTranslator(dir, dir.file("broken.ifc").string()),
                               validateScript(SENTREL_DEMO_MAPPING) + "alert\n");
     },
     "Can't read the Ifc file! Please try again.", true},
    {"CancelledBrowse",
     [](const TempDir&) {
         return std::make_pair(fs::path(DEMO_PROJECT),
                               std::string("menu 32510 1\nclick 3\nfile cancel\nalert\nclick 11\n"));
     },
     "Select appropriate IFC+SG Industry Mapping Excel File!", false},
};

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores; names must also be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, Failures, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the run says when its records cannot be written: the alert, and the report line naming the file
// and the system's reason; no palette is shown.
void expectWriteFailure(const Session& s, const std::string& reason) {
    EXPECT_NE(s.transcript.find("report: Write Result File: \"" +
                                (s.workFolder / "SentrelResult.csv").string() +
                                "\" could not be written: " + reason + "\n"),
              std::string::npos)
        << s.transcript;
    EXPECT_NE(s.transcript.find("Alert -1 \"Error\"\n  large: \"\"\n  small: \"Can't write the result file! "
                                "Please try again.\"\n  buttons: \"OK\" \"\" \"\""),
              std::string::npos)
        << s.transcript;
    EXPECT_NE(s.transcript.find("(no dialogs or palettes)"), std::string::npos) << s.transcript;
    EXPECT_FALSE(s.ifcLeft) << "the checks ran: the IFC file goes";
    // The ".part" name must be gone as well, so that records written before the failure do not
    // stay behind.
    EXPECT_FALSE(fs::exists(s.workFolder / "SentrelResult.csv.part"));
}

TEST(EndToEnd, AFolderInThePlaceOfTheResultFileEndsTheRunWithAnAlert) {
    TempDir dir;
    // A first run makes the work folder; then the result file's place is taken by a folder.
    Session first = runPelmora(dir, DEMO_PROJECT, validateScript(SENTREL_DEMO_MAPPING));
    ASSERT_TRUE(first.resultExists) << first.transcript;
    // The file has to go first, since create_directory fails where a regular file already has the
    // name.
    fs::remove(first.workFolder / "SentrelResult.csv");
    fs::create_directory(first.workFolder / "SentrelResult.csv");
    const Session s = runPelmora(dir, DEMO_PROJECT, validateScript(SENTREL_DEMO_MAPPING) + "windows\n");
    ASSERT_EQ(s.status, 0) << s.transcript;
    expectWriteFailure(s, "Is a directory");
    // The failed run must leave the folder in place, neither removed nor replaced by a file.
    EXPECT_TRUE(fs::is_directory(s.workFolder / "SentrelResult.csv"));
}

// A small file system of its own in the work folder, where the test may mount one (as root), removed at
// the end.
class SmallFileSystem {
public:
    // Mounting hides what the folder held before until the file system is unmounted. Files that a
    // test wants the host to find must therefore be written after this constructor.
    SmallFileSystem(const fs::path& at, std::size_t bytes) : at(at) {
        const std::string command =
            "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs '" + at.string() + "' 2>/dev/null";
        // The user check comes first, so without root the mount command is not even tried. A
        // failed mount is no error here; the test asks isMounted and skips.
        mounted = ::geteuid() == 0 && std::system(command.c_str()) == 0;
    }
    // Must run before the TempDir around it is removed, because a mount point cannot be deleted.
    // Declaring the object after the TempDir ensures this, as locals are destroyed in reverse
    // order.
    ~SmallFileSystem() {
        if (mounted)
            std::system(("umount '" + at.string() + "'").c_str());
    }
    bool isMounted() const { return mounted; }

private:
    fs::path at;
    bool mounted = false;
};

// The demo project with 3,000 more walls that have none of their properties: a result file of some
// 300 KB.
fs::path projectWithManyWalls(const TempDir& dir) {
    nlohmann::json project = nlohmann::json::parse(readFile(DEMO_PROJECT));
    for (int n = 1; n <= 3000; ++n) {
        char guid[40];
        // The fixed part has 24 characters and the padded number 12, so the 36 characters and the
        // final zero fit into 40. Wall 1 ends in 000000000001 and wall 3000 in 000000003000, which
        // keeps the GUIDs distinct.
        std::snprintf(guid, sizeof guid, "5E0000F0-0000-4000-8000-%012d", n);
        project["elements"].push_back({{"guid", guid},
                                       {"type", "Wall"},
                                       {"ifcEntity", "IfcWall"},
                                       {"predefinedType", "SOLIDWALL"},
                                       {"name", "Wall without properties " + std::to_string(n)}});
    }
    const fs::path path = dir.file("many-walls.json");
    writeFile(path, project.dump(1));
    return path;
}

// Two runs on the normal disk measure the sizes, then a file system too small for the new records
// is mounted over the work folder and the validation is repeated. The order matters: the sizes
// must be known before the mount.
TEST(EndToEnd, AFullDiskKeepsThePreviousResultFileAndShowsNoPartialResult) {
    TempDir dir;
    const fs::path project = projectWithManyWalls(dir);
    Session first = runPelmora(dir, project, validateScript(SENTREL_DEMO_MAPPING));
    ASSERT_TRUE(first.resultExists) << first.transcript;
    // Makes sure the shortage is real: of more than 200,000 bytes only about a tenth will have
    // room, far more than rounding to pages could make up for.
    ASSERT_GT(first.result.size(), 200000u);
    // The size of the exported IFC file, from a run that keeps it (the workbook cannot be read).
    writeFile(dir.file("text.xlsx"), "not a workbook");
    const Session kept = runPelmora(dir, project, validateScript(dir.file("text.xlsx").string()));
    ASSERT_TRUE(kept.ifcLeft) << kept.transcript;
    const std::size_t ifcSize = fs::file_size(kept.workFolder / "ZOROR.ifc");

    // Room for the IFC file and the previous result file, and for a tenth of the new records.
    const std::size_t page = 4096;
    // Rounds up to whole pages, since tmpfs hands out memory in pages. The 49 bytes of the
    // previous record thus count as 4096, and 4097 bytes would count as 8192; without this the
    // export itself could run out of room.
    auto pages = [&](std::size_t bytes) { return (bytes + page - 1) / page * page; };
    const std::string previous = "earlier,run,IfcWall,SGPset_Wall:FireRating,,,1,0\n";
    SmallFileSystem small(first.workFolder,
                          pages(ifcSize) + pages(previous.size()) + pages(first.result.size() / 10));
    if (!small.isMounted())
        GTEST_SKIP() << "no file system can be mounted here; the engine's tests fill the disk through the "
                        "result writer's test hook";
    // Written only now, because the mount has hidden the result file of the first run.
    writeFile(first.workFolder / "SentrelResult.csv", previous);

    const Session s = runPelmora(dir, project, validateScript(SENTREL_DEMO_MAPPING) + "windows\n");
    ASSERT_EQ(s.status, 0) << s.transcript;
    expectWriteFailure(s, "No space left on device");
    EXPECT_EQ(readFile(s.workFolder / "SentrelResult.csv"), previous);
    // Counts the entries of the small file system: only the previous result file may remain, so
    // neither "ZOROR.ifc" nor a partly written file is there.
    EXPECT_EQ(std::distance(fs::directory_iterator(s.workFolder), {}), 1) << "a file was left";
}

// The host's export writes a new file: a read-only model leaves a "ZOROR.ifc" (kept after a workbook
// failure) that the next export replaces.
TEST(EndToEnd, AReadOnlyModelLeavesAnIfcFileThatTheNextExportReplaces) {
    TempDir dir;
    writeFile(dir.file("text.xlsx"), "not a workbook");
    // The unreadable workbook is a means to an end here: it makes the run keep its exported IFC
    // file, which then serves as the model to copy.
    const Session demo = runPelmora(dir, DEMO_PROJECT, validateScript(dir.file("text.xlsx").string()));
    ASSERT_TRUE(demo.ifcLeft) << demo.transcript;
    fs::copy_file(demo.workFolder / "ZOROR.ifc", dir.file("model.ifc"));
    fs::permissions(dir.file("model.ifc"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Removes the work folder of the demo run, so that the "ZOROR.ifc" checked below can only come
    // from the copying translator.
    fs::remove_all(dir.file("data"));

    const fs::path project = projectWithCopyingTranslator(dir, dir.file("model.ifc").string());
    const Session kept = runPelmora(dir, project, validateScript(dir.file("text.xlsx").string()));
    ASSERT_TRUE(kept.ifcLeft) << kept.transcript;
    EXPECT_EQ(readFile(kept.workFolder / "ZOROR.ifc"), readFile(dir.file("model.ifc")));
    // If the export took over the permissions of the model along with its content, the owner's
    // write bit would be missing here.
    const fs::perms perms = fs::status(kept.workFolder / "ZOROR.ifc").permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none) << "the export's file is writable";

    // Runs on the same data folder, with the kept "ZOROR.ifc" still in place. This time the
    // workbook is readable, so the run must export over that file, write the result and remove the
    // IFC file.
    const Session next = runPelmora(dir, project, validateScript(SENTREL_DEMO_MAPPING));
    EXPECT_EQ(next.transcript.find("Alert"), std::string::npos) << next.transcript;
    EXPECT_NE(next.transcript.find("Pelmora: saved IFC file"), std::string::npos) << next.transcript;
    EXPECT_TRUE(next.resultExists);
    EXPECT_FALSE(next.ifcLeft);
}

TEST(EndToEnd, LaterRunWritesTheResultFileAnew) {
    TempDir dir;
    const Session first = runPelmora(dir, DEMO_PROJECT, validateScript(SENTREL_DEMO_MAPPING));
    ASSERT_TRUE(first.resultExists) << first.transcript;
    // The old record has both flags set and appears in no expected file, so one that was kept or
    // merged would show. The second run uses another discipline, so its result is compared with a
    // file of its own.
    writeFile(first.workFolder / "SentrelResult.csv", "old,record,IfcWall,S:p,,,1,1\n");
    const Session s = runPelmora(dir, DEMO_PROJECT, validateScript(SENTREL_DEMO_MAPPING, "STR"));
    ASSERT_TRUE(s.resultExists) << s.transcript;
    EXPECT_EQ(s.result, readFile(fs::path(E2E_EXPECTED_DIR) / "demo-result-STR.csv"));
}

// The demo project with other translators (name and parent table as JSON) and, when asked, without
// elements.
fs::path projectWithTranslators(const TempDir& dir, const nlohmann::json& translators,
                                bool withElements = true) {
    nlohmann::json project = nlohmann::json::parse(readFile(DEMO_PROJECT));
    project["translators"] = translators;
    // Emptying "elements" is not enough: the other lists are emptied too, and the items of the
    // navigator trees lose their "elements" entries at each depth.
    if (!withElements) {
        project["elements"] = nlohmann::json::array();
        project["systems"] = nlohmann::json::array();
        project["markups"] = nlohmann::json::array();
        project["selection"] = nlohmann::json::array();
        // A std::function and not a plain lambda, because it calls itself for the children.
        // Erasing a key that an item does not have does nothing.
        std::function<void(nlohmann::json&)> forgetElements = [&](nlohmann::json& item) {
            item.erase("elements");
            if (item.contains("children"))
                for (auto& child : item["children"])
                    forgetElements(child);
        };
        for (auto& map : project["navigator"])
            forgetElements(map["root"]);
    }
    const fs::path path = dir.file("project.json");
    writeFile(path, project.dump(1));
    return path;
}

// GUIDs of the tests' parent tables; W01 is the demo's first element.
const char* const W01 = "5E000002-0000-4000-8000-000000000001";
const char* const A = "5E00000A-0000-4000-8000-00000000000A";
const char* const B = "5E00000A-0000-4000-8000-00000000000B";
const char* const C = "5E00000A-0000-4000-8000-00000000000C";

// The parent table maps a GUID to the GUID of its parent. The counter gives each translator made
// in this process its own GUID: the first ends in 000000000101, the next in 000000000102.
nlohmann::json translator(const char* name, const nlohmann::json& parentTable) {
    static int n = 0;
    char guid[40];
    std::snprintf(guid, sizeof guid, "5E000006-0000-4000-8000-%012d", 100 + ++n);
    return {{"guid", guid}, {"name", name}, {"parentTable", parentTable}};
}

struct FolderCase {
    const char* name;
    nlohmann::json parentTable;
    bool withElements;
    const char* folder; // the work folder below "Sentrel" ("" for "Sentrel" itself)
};

class WorkFolders : public ::testing::TestWithParam<FolderCase> {};

// Computes the expected folder from the case and does not use the session's workFolder, which
// stays empty when the files go directly into "Sentrel".
TEST_P(WorkFolders, ResultFileGoesToTheFolderOfTheClimbsTop) {
    const FolderCase& c = GetParam();
    TempDir dir;
    const fs::path project = projectWithTranslators(
        dir, nlohmann::json::array({translator("IFC+SG Test", c.parentTable)}), c.withElements);
    const Session s = runPelmora(dir, project, validateScript(SENTREL_DEMO_MAPPING));
    ASSERT_EQ(s.status, 0) << s.transcript;
    const fs::path folder = s.data / "Documents" / "Sentrel" / c.folder;
    EXPECT_TRUE(fs::is_regular_file(folder / "SentrelResult.csv")) << s.transcript;
    EXPECT_FALSE(fs::exists(folder / "ZOROR.ifc"));
}

// The climb starts at W01 and follows the table until a GUID has no parent. With W01 to A, A to B
// and B to C it ends at C; with B leading back to A it goes W01, A, B, A and stops at A, the first
// one met again. Without elements there is no start, and the file goes into "Sentrel" itself.
const FolderCase folderCases[] = {
    {"FirstElementWithoutParent", nlohmann::json::object(), true, W01},
    {"ChainThroughThreeGuids", {{W01, A}, {A, B}, {B, C}}, true, C},
    {"ChainComingBackEndsAtTheGuidMetTwice", {{W01, A}, {A, B}, {B, A}}, true, A},
    {"ProjectWithoutElements", nlohmann::json::object(), false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, WorkFolders, ::testing::ValuesIn(folderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The results palette finds the result file by the same rule, with the last translator whose name
// contains "IFC+SG", else the first one.
struct PaletteCase {
    const char* name;
    std::function<nlohmann::json()> translators;
    const char*
        validateWith;    // translator chosen in the setup dialog before the palette is shown; "" for none
    const char* rows;    // the palette's row count
    const char* created; // the folder below "Sentrel" that holds the palette's result file path
};

class PaletteFolders : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteFolders, ShowResultsDerivesTheResultFile) {
    const PaletteCase& c = GetParam();
    TempDir dir;
    const fs::path project = projectWithTranslators(dir, c.translators());
    std::string script;
    // Only a case that names a translator validates first, choosing it explicitly, and closes the
    // palette. The lines added below then show the palette anew in the same session, so its rows
    // come from the file it finds by itself.
    if (*c.validateWith != '\0') {
        script = "menu 32510 1\ntype 2 " + quoted(SENTREL_DEMO_MAPPING) +
                 "\nselect 5 \"V-ARC ARC Model\"\nchoose 7 " + quoted(c.validateWith) +
                 "\nchoose 9 \"ARC\"\nclick 10\nclose\n";
    }
    script += "menu 32520 1\nshow 32601\n";
    const Session s = runPelmora(dir, project, script);
    ASSERT_EQ(s.status, 0) << s.transcript;
    // The text before the number and the comma after it make the match exact: "0" does not match a
    // count of 10, nor "10" a count of 100.
    EXPECT_NE(s.transcript.find(std::string(", rows ") + c.rows + ","), std::string::npos) << s.transcript;
    EXPECT_TRUE(fs::is_directory(s.data / "Documents" / "Sentrel" / c.created)) << s.transcript;
}

// With General, IFC+SG One, IFC+SG Two and Other, the third is the last whose name fits, and its
// table leads from W01 to C. In the case that validates with IFC+SG One the result lies in folder
// B while the palette looks in C, hence 0 rows. The folder is expected even where no validation
// ran.
const PaletteCase paletteCases[] = {
    {"AfterTheValidationWithThePreselectedTranslator",
     [] { return nlohmann::json::parse(readFile(DEMO_PROJECT))["translators"]; }, "IFC+SG Submission", "10",
     "5E000001-0000-4000-8000-000000000001"},
    {"LastIfcSgTranslatorWins",
     [] {
         return nlohmann::json::array(
             {translator("General", {{W01, A}}), translator("IFC+SG One", {{W01, B}}),
              translator("IFC+SG Two", {{W01, C}}), translator("Other", {{W01, A}})});
     },
     "", "0", C},
    {"WithoutIfcSgTheFirstTranslator",
     [] {
         return nlohmann::json::array({translator("General", {{W01, A}}), translator("Other", {{W01, B}})});
     },
     "", "0", A},
    {"RunWithAnotherTranslatorIsNotFound",
     [] {
         return nlohmann::json::array(
             {translator("IFC+SG One", {{W01, B}}), translator("IFC+SG Two", {{W01, C}})});
     },
     "IFC+SG One", "0", C},
    {"WithoutTranslatorsTheNameIsEmpty", [] { return nlohmann::json::array(); }, "", "0", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, PaletteFolders, ::testing::ValuesIn(paletteCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<fs::path> realModels() {
    std::vector<fs::path> models;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(QX_SHARED_DIR) / "data" / "ifc", ec)) {
        if (entry.path().extension() == ".ifc")
            models.push_back(entry.path());
    }
    // Sorted because directory iteration has no set order.
    std::sort(models.begin(), models.end());
    return models;
}

TEST(EndToEnd, RealModelsThroughACopyingTranslator) {
    const std::vector<fs::path> models = realModels();
    if (models.empty())
        GTEST_SKIP() << "no IFC models in " << QX_SHARED_DIR << "/data/ifc";
    for (const fs::path& model : models) {
        SCOPED_TRACE(model.filename().string());
        // A fresh folder for each model keeps the work folder and result of one model out of the
        // checks of the next.
        TempDir dir;
        const Session s = runPelmora(dir, projectWithCopyingTranslator(dir, model.string()),
                                     validateScript(SENTREL_DEMO_MAPPING, "All"));
        ASSERT_EQ(s.status, 0) << s.transcript;
        EXPECT_EQ(s.transcript.find("Alert"), std::string::npos) << s.transcript;
        EXPECT_FALSE(s.ifcLeft);
        ASSERT_TRUE(s.resultExists) << s.transcript;
        // A result without records passes, as there are no lines to check. splitText reads quoted
        // fields, so a comma within an element's name does not add to the count.
        for (const std::string& line : lines(s.result))
            EXPECT_EQ(splitText(line, ',').GetSize(), 8u) << line;
    }
}

} // namespace
