// The results palette at work, played through the pelmora host with the real Sentrel bundle on result
// files written by hand: the filters and the detail tree, selecting and zooming to elements, hiding
// rows, and markup issues with their comments, alerts and session-report lines.
#include "UiSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace sentrelui;

namespace {

const std::string kProject = UI_TEST_DATA "/palette-project.json";
const std::string kOpen = "menu 32520 1\nwindow \"IFC+SG Validation Results\"\n";

// The GlobalId of element n (1 to 8) of the palette project; 9 names no element.
std::string Gid(int n) {
    return "1x0002001008000000000" + std::to_string(n);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class Palette : public SentrelUi {
protected:
    // The result file that the palette finds for the palette project (its work folder is made by a
    // first show of the palette).
    fs::path ResultFile() {
        if (resultFile.empty()) {
            Play("menu 32520 1\n", kProject);
            const std::vector<fs::path> folders = WorkFolders();
            EXPECT_EQ(folders.size(), 1u);
            if (!folders.empty())
                resultFile = folders[0] / "SentrelResult.csv";
        }
        return resultFile;
    }
    // Writes the result file and plays the script on the opened palette.
    std::string Run(const std::string& file, const std::string& script, const std::string& options = "") {
        WriteFile(ResultFile(), file);
        return Play(kOpen + script, kProject, 0, options);
    }
    // The files of the work folder.
    std::vector<std::string> FolderFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(ResultFile().parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path resultFile;
};

// ---------------------------------------------------------------------------------------------------
// Filters

const std::string kFilterFile = Joined({
    Gid(1) + ",W-1,IfcWall,A:p1;p2;>B:q,,,0,0",
    Gid(2) + ",IfcWall,IfcSlab,,B:q,,0,0", // its Element ID is the type text
    Gid(3) + ",W-3,IfcWallStandardCase,A:p1,,,0,0", Gid(4) + ",W-4,IfcWall,,B:q,C:r,0,0",
    Gid(5) + ",W-5,IfcWall,A:p9,,,1,0", // hidden
    Gid(6) + ",PX-6,IfcBuildingElementProxy,,,,0,0",
    Gid(7) + ",W-7,IfcWall,A:p1,,D,0,1", // a group without ":" gives no entry
});

std::vector<std::string> Names(const std::vector<std::string>& rows) {
    std::vector<std::string> names; // the Element ID column
    for (const std::string& row : rows) {
        const std::size_t a = row.find(" | \"") + 4;
        names.push_back(row.substr(a, row.find('"', a) - a));
    }
    return names;
}

TEST_F(Palette, FilterTypeAndPropertyFiltersFollowTheirRules) {
    const std::string out = Run(kFilterFile, "choose 3 \"Filter\"\nshow\n"
                                             "choose 4 \"IfcWall\"\nshow\n"
                                             "click-rows 7 1\nshow\n"
                                             "choose 5 \"A:p1\"\nshow\n"
                                             "choose 5 \"All Properties\"\nshow\n"
                                             "choose 4 \"IfcBuildingElementProxy\"\nshow\n"
                                             "choose 4 \"All Types\"\nshow\n"
                                             "choose 3 \"Reset\"\nshow\n");
    const std::vector<std::string> all = {"W-1", "IfcWall", "W-3", "W-4", "PX-6", "W-7"};
    const std::string wallEntries = "  5 PopUp @280,8 120x24\n"
                                    "    > 1 \"All Properties\"\n"
                                    "      2 \"A:p1\"\n"
                                    "      3 \"A:p2\"\n"
                                    "      4 \"B:q\"\n"
                                    "      5 \"C:r\"\n";

    // "Filter": the types in the order of their first rows, "All Types" chosen, so every row.
    const std::string filter = Printed(out, "> show", 1);
    EXPECT_EQ(ItemLines(filter, 3), "  3 SplitButton \"Filter\" @72,8 80x24\n"
                                    "    > 1 [icon 994 Checkmark] \"Filter\"\n"
                                    "      2 \"Reset\"\n");
    EXPECT_EQ(ItemLines(filter, 4), "  4 PopUp @156,8 120x24\n"
                                    "    > 1 \"All Types\"\n"
                                    "      2 \"IfcWall\"\n"
                                    "      3 \"IfcSlab\"\n"
                                    "      4 \"IfcWallStandardCase\"\n"
                                    "      5 \"IfcBuildingElementProxy\"\n");
    EXPECT_EQ(ItemLines(filter, 5), "  5 PopUp @280,8 120x24 hidden\n");
    EXPECT_EQ(Names(ListRows(filter)), all);

    // A record matches when any field equals the type text; IfcWallStandardCase is another type. The
    // entries are those of the rows shown, each once, in the order the records name them.
    const std::string walls = Printed(out, "> show", 2);
    EXPECT_EQ(Names(ListRows(walls)), (std::vector<std::string>{"W-1", "IfcWall", "W-4", "W-7"}));
    EXPECT_EQ(ItemLines(walls, 5), wallEntries);
    for (int item : {1, 2, 6, 9})
        EXPECT_NE(ItemLines(walls, item).find(" disabled"), std::string::npos) << item;

    // A click fills the detail tree; the next filter empties it.
    EXPECT_EQ(ItemLines(Printed(out, "> show", 3), 10), "  10 SingleSelTreeView @440,40 240x340\n"
                                                        "      1 \"Missing Properties\"\n"
                                                        "        2 \"A\"\n"
                                                        "          3 \"p1\"\n"
                                                        "          4 \"p2\"\n"
                                                        "        5 \"B\"\n"
                                                        "          6 \"q\"\n");

    // The property filter tests runs of bytes in the whole line: the IfcWallStandardCase record has
    // "IfcWall", "A" and "p1" in it.
    const std::string property = Printed(out, "> show", 4);
    EXPECT_EQ(Names(ListRows(property)), (std::vector<std::string>{"W-1", "W-3", "W-7"}));
    EXPECT_EQ(ItemLines(property, 10), "  10 SingleSelTreeView @440,40 240x340\n");
    EXPECT_NE(ItemLines(property, 5).find("    > 2 \"A:p1\""), std::string::npos) << property;

    // "All Properties" runs the type filter again, which refills the property filter.
    const std::string again = Printed(out, "> show", 5);
    EXPECT_EQ(Names(ListRows(again)), (std::vector<std::string>{"W-1", "IfcWall", "W-4", "W-7"}));
    EXPECT_EQ(ItemLines(again, 5), wallEntries);

    // A type whose rows have no findings leaves the property filter as it was.
    const std::string proxies = Printed(out, "> show", 6);
    EXPECT_EQ(Names(ListRows(proxies)), std::vector<std::string>{"PX-6"});
    EXPECT_EQ(ItemLines(proxies, 5), ItemLines(again, 5));

    // "All Types" hides and empties the property filter and shows every record that is not hidden.
    const std::string allTypes = Printed(out, "> show", 7);
    EXPECT_EQ(ItemLines(allTypes, 5), "  5 PopUp @280,8 120x24 hidden\n");
    EXPECT_EQ(Names(ListRows(allTypes)), all);

    // "Reset": both pop-ups hidden, its entry marked, every row.
    const std::string reset = Printed(out, "> show", 8);
    EXPECT_EQ(ItemLines(reset, 3), "  3 SplitButton \"Filter\" @72,8 80x24\n"
                                   "      1 \"Filter\"\n"
                                   "    > 2 [icon 994 Checkmark] \"Reset\"\n");
    EXPECT_NE(ItemLines(reset, 4).find(" hidden"), std::string::npos);
    EXPECT_NE(ItemLines(reset, 5).find(" hidden"), std::string::npos);
    EXPECT_EQ(Names(ListRows(reset)), all);
    EXPECT_TRUE(LinesStartingWith(out, "report: ").empty()) << out;
}

TEST_F(Palette, DetailTreeShowsTheFindingsOfTheFirstRecordOfTheRow) {
    struct Case {
        const char* record; // after the GlobalId
        const char* tree;   // the items of the tree
    };
    const Case cases[] = {
        {"W,IfcWall,A:p1;p2;>B:q,C:x,D:y;z,0,0", "      1 \"Missing Properties\"\n"
                                                 "        2 \"A\"\n"
                                                 "          3 \"p1\"\n"
                                                 "          4 \"p2\"\n"
                                                 "        5 \"B\"\n"
                                                 "          6 \"q\"\n"
                                                 "      7 \"Missing Values\"\n"
                                                 "        8 \"C\"\n"
                                                 "          9 \"x\"\n"
                                                 "      10 \"Values Not Accepted\"\n"
                                                 "        11 \"D\"\n"
                                                 "          12 \"y\"\n"
                                                 "          13 \"z\"\n"},
        {"W,IfcWall,,B:q,,0,0", "      1 \"Missing Values\"\n        2 \"B\"\n          3 \"q\"\n"},
        {"W,IfcWall,,,,0,0", "      1 \"Missing Classification\"\n"}, // whatever the type
        {"W,IfcWall,Lone,,,0,0", "      1 \"Missing Properties\"\n        2 \"Lone\"\n"},
        {"W,IfcWall,,,V:v", "      1 \"Values Not Accepted\"\n        2 \"V\"\n          3 \"v\"\n"}, // short
    };
    std::string file;
    std::string script;
    int row = 0;
    for (const Case& c : cases) {
        file += Gid(++row) + "," + c.record + "\n";
        script += "click-rows 7 " + std::to_string(row) + "\nshow\n";
    }
    file += Gid(1) + ",Second,IfcWall,Z:z,,,0,0\n"; // a second record of the first GlobalId
    const std::string out = Run(file, script);
    for (std::size_t n = 0; n < std::size(cases); ++n)
        EXPECT_EQ(ItemLines(Printed(out, "> show", static_cast<int>(n) + 1), 10),
                  "  10 SingleSelTreeView @440,40 240x340\n" + std::string(cases[n].tree))
            << cases[n].record;
}

// The palette re-reads the file at every filter and click: what it finds when the file changed or went.
TEST_F(Palette, FiltersAndClicksOnAFileThatChangedOrWent) {
    WriteFile(ResultFile(), kFilterFile);
    LiveSession session(kProject, DataDir());
    session.Do(kOpen + "choose 3 \"Filter\"\nchoose 4 \"IfcWall\"\nclick-rows 7 1\n");

    // The row's GlobalId is on no line any more: the tree is emptied and stays empty.
    WriteFile(ResultFile(), Gid(8) + ",Other,IfcWall,A:p1,,,0,0\n");
    std::string out = session.Do("click-rows 7 2\nshow\n");
    EXPECT_EQ(ItemLines(Printed(out, "> show"), 10), "  10 SingleSelTreeView @440,40 240x340\n") << out;

    // The file went: a filter leaves the list empty and the property filter as it was; a click on a row
    // (the reset leaves none) and another type find nothing either.
    fs::remove(ResultFile());
    out = session.Do("choose 5 \"A:p1\"\nshow\nchoose 4 \"IfcSlab\"\nshow\n");
    const std::string property = Printed(out, "> show", 1);
    EXPECT_TRUE(ListRows(property).empty()) << out;
    EXPECT_NE(ItemLines(property, 5).find("      5 \"C:r\""), std::string::npos) << property;
    EXPECT_TRUE(ListRows(Printed(out, "> show", 2)).empty()) << out;
    EXPECT_EQ(ItemLines(Printed(out, "> show", 2), 5), ItemLines(property, 5));
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{}) << "nothing was written";
}

// ---------------------------------------------------------------------------------------------------
// Selection and zoom

TEST_F(Palette, DoubleClickSelectsAndZoomsTheSelectActionSelectsOnly) {
    const std::string file = Joined({Gid(1) + ",W-1,IfcWall,A:p,,,0,0", Gid(2) + ",W-2,IfcWall,A:p,,,0,0",
                                     Gid(9) + ",W-9,IfcWall,A:p,,,0,0", Gid(3) + ",W-3,IfcWall,A:p,,,0,0"});
    const std::string out = Run(file, "double-click 7 2\nselection\n"
                                      "double-click 7 3\nselection\n"
                                      "click-rows 7 1 3 4\nclick 6\nselection\n");
    EXPECT_EQ(Printed(out, "> double-click 7 2"), "Pelmora: zoomed to 1 selected element(s): E-2\n");
    EXPECT_EQ(Printed(out, "> selection", 1), "selection: E-2\nzoomed to: E-2\n");
    // An element the host does not know: the selection is cleared, and the view does not move.
    EXPECT_EQ(Printed(out, "> double-click 7 3"), "");
    EXPECT_EQ(Printed(out, "> selection", 2), "selection:\nzoomed to: E-2\n");
    // The select action: the elements of every selected row that converts, and no zoom.
    EXPECT_EQ(Printed(out, "> click 6"), "");
    EXPECT_EQ(Printed(out, "> selection", 3), "selection: E-1 E-3\nzoomed to: E-2\n");
}

// ---------------------------------------------------------------------------------------------------
// Hidden rows

TEST_F(Palette, HidingTakesExactlyTheSelectedRowsAndMarksTheirRecords) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 6; ++n)
        lines.push_back(Gid(n) + ",W-" + std::to_string(n) + ",IfcWall,A:p,,,0,0");
    struct Case {
        const char* name;
        const char* rows;               // selected and hidden
        std::vector<int> hidden;        // records marked
        std::vector<std::string> after; // the rows left
        int doubleClicked;              // a row of what is left, and the element it selects
        const char* selects;
    };
    const Case cases[] = {
        {"RowsTwoAndFive", "2 5", {2, 5}, {"W-1", "W-3", "W-4", "W-6"}, 3, "E-4"},
        {"ThreeAdjacentRows", "2 3 4", {2, 3, 4}, {"W-1", "W-5", "W-6"}, 2, "E-5"},
        {"EveryRow", "1 2 3 4 5 6", {1, 2, 3, 4, 5, 6}, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "click-rows 7 " + std::string(c.rows) + "\nclick 2\nshow\n";
        if (c.doubleClicked > 0)
            script += "double-click 7 " + std::to_string(c.doubleClicked) + "\nselection\n";
        script += "menu 32520 1\nshow\n";
        const std::string out = Run(Joined(lines), script);

        const std::string hidden = Printed(out, "> show", 1);
        EXPECT_EQ(Names(ListRows(hidden)), c.after);
        for (int item : {1, 2, 6, 9})
            EXPECT_NE(ItemLines(hidden, item).find(" disabled"), std::string::npos) << item;
        EXPECT_EQ(ItemLines(hidden, 7).find("    > "), std::string::npos) << "no row stays selected";
        if (c.doubleClicked > 0) {
            EXPECT_EQ(Printed(out, "> selection"),
                      std::string("selection: ") + c.selects + "\nzoomed to: " + c.selects + "\n");
        }
        // The rows do not come back when the list is loaded again.
        EXPECT_EQ(Names(ListRows(Printed(out, "> show", 2))), c.after);

        std::vector<std::string> expected = lines;
        for (int n : c.hidden)
            expected[static_cast<std::size_t>(n - 1)] =
                Gid(n) + ",W-" + std::to_string(n) + ",IfcWall,A:p,,,1,0";
        EXPECT_EQ(ReadFile(ResultFile()), Joined(expected));
        EXPECT_EQ(FolderFiles(), std::vector<std::string>{"SentrelResult.csv"})
            << "no temporary file is left";
    }
}

TEST_F(Palette, RewrittenLinesKeepEverythingButTheFlagAndTheOtherLinesStayAsRead) {
    const std::string file = Gid(1) + ",Six,IfcWall,A:p,B:q,C:r\n" +              // flags missing
                             Gid(2) + ",Ten,IfcWall,A:p,,,0,0,extra,more\n" +     // two fields too many
                             Gid(3) + ",\"Quoted, name\",IfcWall,A:p,,,0,1\n" +   // a quoted field
                             Gid(4) + ",\"Say \"\"hi\"\"\",IfcWall,A:p,,,0,0\n" + // quotes inside
                             Gid(5) + ",Twice,IfcWall,A:p,,,0,0\n" +              // one GlobalId,
                             Gid(5) + ",Twice again,IfcWall,B:q,,,1,0\n" +        // two records
                             Gid(6) + ",Kept,IfcWall,A:p,,,0,0,x\n" +             // not selected
                             "\n" +                                               // an empty line
                             Gid(7) + ",Last,IfcWall,A:p,,,0,0";                  // no "\n"
    // Rows: 1 Six, 2 Ten, 3 Quoted, 4 Say, 5 Twice, 6 Kept, 7 the empty line, 8 Last.
    const std::string out = Run(file, "click-rows 7 1 2 3 4 5\nclick 2\nshow\n");
    EXPECT_EQ(Names(ListRows(Printed(out, "> show"))), (std::vector<std::string>{"Kept", "", "Last"}));
    // A rebuilt field is quoted as the run quotes it: "Say ""hi""" becomes Say "hi", which reads the same.
    EXPECT_EQ(ReadFile(ResultFile()), Joined({
                                          Gid(1) + ",Six,IfcWall,A:p,B:q,C:r,1,",
                                          Gid(2) + ",Ten,IfcWall,A:p,,,1,0",
                                          Gid(3) + ",\"Quoted, name\",IfcWall,A:p,,,1,1",
                                          Gid(4) + ",Say \"hi\",IfcWall,A:p,,,1,0",
                                          Gid(5) + ",Twice,IfcWall,A:p,,,1,0",
                                          Gid(5) + ",Twice again,IfcWall,B:q,,,1,0",
                                          Gid(6) + ",Kept,IfcWall,A:p,,,0,0,x",
                                          "",
                                          Gid(7) + ",Last,IfcWall,A:p,,,0,0",
                                      }));
}

// The validate command empties resPath after showing the palette; the rows hidden right away are still
// marked in the result file, and stay hidden at the next show.
TEST_F(Palette, RowsHiddenRightAfterAValidationStayHidden) {
    const std::string mapping = Workbook("ui-mapping.txt", "m.xlsx");
    const std::string out = Play(ValidateAndOpenResults(mapping) + "show\n"
                                                                   "click-rows 7 1\n"
                                                                   "click 2\n"
                                                                   "menu 32520 1\n"
                                                                   "show\n");
    EXPECT_EQ(Names(ListRows(Printed(out, "> show", 1))), (std::vector<std::string>{"W-1", "S-1"}));
    EXPECT_EQ(Names(ListRows(Printed(out, "> show", 2))), std::vector<std::string>{"S-1"});
    const std::vector<fs::path> folders = WorkFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string result = ReadFile(folders[0] / "SentrelResult.csv");
    EXPECT_NE(result.find(",W-1,IfcWall,SGPset_Wall:FireRating,,,1,0\n"), std::string::npos) << result;
    EXPECT_NE(result.find(",S-1,IfcSlab,Pset_SlabCommon:LoadBearing,,,0,0\n"), std::string::npos) << result;
}

TEST_F(Palette, HidingWhenTheResultFileWentChangesNoFile) {
    WriteFile(ResultFile(), Joined({Gid(1) + ",W-1,IfcWall,A:p,,,0,0", Gid(2) + ",W-2,IfcWall,A:p,,,0,0"}));
    LiveSession session(kProject, DataDir());
    session.Do(kOpen);
    fs::remove(ResultFile());
    const std::string out = session.Do("click-rows 7 1\nclick 2\nshow\n");
    EXPECT_EQ(Names(ListRows(Printed(out, "> show"))), std::vector<std::string>{"W-2"}) << out;
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{}) << "no result file and no temporary file";
}

// A result file that cannot be replaced (a mount point, where the test may make one): the rewrite
// leaves it as it was and removes its temporary file.
TEST_F(Palette, AFailedReplacementKeepsTheResultFile) {
    const std::string file = Joined({Gid(1) + ",W-1,IfcWall,A:p,,,0,0", Gid(2) + ",W-2,IfcWall,A:p,,,0,0"});
    WriteFile(ResultFile(), file);
    const std::string path = ResultFile().string();
    if (::geteuid() != 0 || RunCommand("mount --bind " + Quote(path) + " " + Quote(path)).code != 0)
        GTEST_SKIP() << "no mount can be made here to make the replacement fail";
    const std::string out = Play(kOpen + "click-rows 7 1\nclick 2\nshow\n", kProject);
    RunCommand("umount " + Quote(path));
    EXPECT_EQ(Names(ListRows(Printed(out, "> show"))), std::vector<std::string>{"W-2"}) << out;
    EXPECT_EQ(ReadFile(ResultFile()), file);
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"SentrelResult.csv"});
}

// ---------------------------------------------------------------------------------------------------
// Markup issues

std::string AlertText(int type, const std::string& title, const std::string& small) {
    return "Alert " + std::to_string(type) + " \"" + title + "\"\n  large: \"\"\n  small: \"" + small +
           "\"\n  buttons: \"OK\" \"\" \"\"\n  pressed: 1 \"OK\"\n";
}

const std::string kErrorSentence =
    "\\nOne or more errors encountered while creating issue(s). Please check the session report for details.";
const std::string kFailed =
    AlertText(-1, "Failed", "Issue creation failed. Please check the session report for details.");

struct IssueCase {
    const char* name;
    std::vector<std::string> records;
    const char* rows;    // the rows selected for the issue
    const char* options; // test settings of the host
    std::string alert;
    std::vector<std::string> reports;
    std::string markups;     // what the host prints for its markups
    std::vector<int> issued; // the records whose IssueFlag is then "1" (from 1)
};

const IssueCase issueCases[] = {
    {"OneRow",
     {Gid(1) + ",W-1,IfcWall,A:p1;p2;>B:q,,,0,0", Gid(2) + ",W-2,IfcWall,A:p,,,0,0"},
     "1",
     "",
     AlertText(-2, "Success", "Issue created successfully!"),
     {},
     "markup \"W-1\" elements: E-1\n"
     "  comment: \"Missing Properties:\\n    A:\\n        p1\\n        p2\\n    B:\\n        q\\n\"\n",
     {1}},
    {"UnknownGlobalId",
     {Gid(9) + ",W-9,IfcWall,,B:q,,0,0"},
     "1",
     "",
     AlertText(-2, "Success", "Issue created successfully!" + kErrorSentence),
     {"report: Getting API Guid of element (IFC ID = " + Gid(9) + ") failed with error code -2130313115"},
     "markup \"W-9\" elements: (none)\n  comment: \"Missing Values:\\n    B:\\n        q\\n\"\n",
     {1}},
    {"CreationFails",
     {Gid(1) + ",W-1,IfcWall,A:p,,,0,0"},
     "1",
     "--fail Markup_Create=W-1",
     kFailed,
     {"report: Creating Issue for element (IFC ID = " + Gid(1) + ") failed with error code -2130313215"},
     "(no markups)\n",
     {}},
    {"ThreeRowsOneAttachmentFails",
     {Gid(1) + ",W-1,IfcWall,A:p,,,0,0", Gid(2) + ",W-2,IfcWall,,B:q,,0,0",
      Gid(3) + ",W-3,IfcWall,,,C:r,0,0"},
     "1 2 3",
     "--fail Markup_AttachElements=E-2",
     AlertText(1, "Success", "Issues are created successfully!" + kErrorSentence),
     {"report: Attaching element (IFC ID = " + Gid(2) + ") to issue failed with error code -2130313215"},
     "markup \"W-1\" elements: E-1\n  comment: \"Missing Properties:\\n    A:\\n        p\\n\"\n"
     "markup \"W-2\" elements: (none)\n  comment: \"Missing Values:\\n    B:\\n        q\\n\"\n"
     "markup \"W-3\" elements: E-3\n  comment: \"Values not Accepted:\\n    C:\\n        r\\n\"\n",
     {1, 2, 3}},
    {"ThreeRowsNoneCreated",
     {Gid(1) + ",W-1,IfcWall,A:p,,,0,0", Gid(2) + ",W-2,IfcWall,A:p,,,0,0",
      Gid(3) + ",W-3,IfcWall,A:p,,,0,0"},
     "1 2 3",
     "--fail Markup_Create=*",
     kFailed,
     {"report: Creating Issue for element (IFC ID = " + Gid(1) + ") failed with error code -2130313215",
      "report: Creating Issue for element (IFC ID = " + Gid(2) + ") failed with error code -2130313215",
      "report: Creating Issue for element (IFC ID = " + Gid(3) + ") failed with error code -2130313215"},
     "(no markups)\n",
     {}},
    {"TwoRowsOneCreated",
     {Gid(1) + ",W-1,IfcWall,A:p,,,0,0", Gid(2) + ",W-2,IfcWall,A:p,,,0,0"},
     "1 2",
     "--fail Markup_Create=W-1",
     AlertText(1, "Success", "Issues are created successfully!"),
     {"report: Creating Issue for element (IFC ID = " + Gid(1) + ") failed with error code -2130313215"},
     "markup \"W-2\" elements: E-2\n  comment: \"Missing Properties:\\n    A:\\n        p\\n\"\n",
     {2}},
    {"CommentRefused",
     {Gid(1) + ",W-1,IfcWall,A:p,,,0,0"},
     "1",
     "--fail Markup_AddComment=E-1",
     AlertText(-2, "Success", "Issue created successfully!" + kErrorSentence),
     {"report: Markup creation for element (IFC ID = " + Gid(1) + ") failed with error code -2130313215"},
     "markup \"W-1\" elements: E-1\n",
     {1}},
    // GlobalIds are plain text in the report lines, whatever they hold.
    {"GlobalIdsWithPercentSigns",
     {"%s%n,P-1,IfcWall,A:p,,,0,0", "%d%x%%,P-2,IfcWall,A:p,,,0,0"},
     "1 2",
     "--fail Markup_Create=P-1",
     AlertText(1, "Success", "Issues are created successfully!" + kErrorSentence),
     {"report: Creating Issue for element (IFC ID = %s%n) failed with error code -2130313215",
      "report: Getting API Guid of element (IFC ID = %d%x%%) failed with error code -2130313115"},
     "markup \"P-2\" elements: (none)\n  comment: \"Missing Properties:\\n    A:\\n        p\\n\"\n",
     {2}},
    // Comments: one per record of the element, in file order; the headings in their order.
    {"CommentTexts",
     {Gid(1) + ",PX-1,IfcBuildingElementProxy,,,,0,0", Gid(2) + ",W-2,IfcWall,A:p,B:q,C:r,0,0",
      Gid(3) + ",,IfcWall,A:p,,,0,0", Gid(1) + ",PX-1 again,IfcBuildingElementProxy,,,C:r,1,0"},
     "1 2 3",
     "",
     AlertText(1, "Success", "Issues are created successfully!"),
     {},
     "markup \"PX-1\" elements: E-1\n"
     "  comment: \"Missing Classification:\\n\"\n"
     "  comment: \"Values not Accepted:\\n    C:\\n        r\\n\"\n"
     "markup \"W-2\" elements: E-2\n"
     "  comment: \"Missing Properties:\\n    A:\\n        p\\nMissing Values:\\n    B:\\n        q\\nValues "
     "not "
     "Accepted:\\n    C:\\n        r\\n\"\n"
     "markup \"\" elements: E-3\n  comment: \"Missing Properties:\\n    A:\\n        p\\n\"\n",
     {1, 2, 3, 4}},
};

class Issues : public Palette, public ::testing::WithParamInterface<IssueCase> {};

TEST_P(Issues, AlertReportLinesMarkupsAndFlags) {
    const IssueCase& c = GetParam();
    const std::string file = Joined(c.records);
    const std::string out =
        Run(file, "click-rows 7 " + std::string(c.rows) + "\nclick 1\nmarkups\nshow\n", c.options);
    const std::string created = Printed(out, "> click 1");
    EXPECT_NE(created.find(c.alert), std::string::npos) << created;
    EXPECT_EQ(LinesStartingWith(created, "report: "), c.reports) << created;
    EXPECT_EQ(Printed(out, "> markups"), c.markups);

    // The flags of the issued records, and the issue icon on the rows that got an entry.
    std::vector<std::string> expected;
    for (std::size_t n = 0; n < c.records.size(); ++n) {
        std::string line = c.records[n];
        if (std::find(c.issued.begin(), c.issued.end(), static_cast<int>(n + 1)) != c.issued.end())
            line.back() = '1';
        expected.push_back(line);
    }
    EXPECT_EQ(ReadFile(ResultFile()), Joined(expected));
    const std::vector<std::string> rows = ListRows(Printed(out, "> show"));
    const std::string selected = std::string(" ") + c.rows + " ";
    for (const std::string& row : rows) {
        const std::string number = row.substr(0, row.find(':'));
        const bool wasSelected = selected.find(" " + number + " ") != std::string::npos;
        const bool created =
            wasSelected && c.markups.find("markup \"" + Names({row})[0] + "\"") != std::string::npos;
        EXPECT_EQ(row.find("[icon 24006 Issue]") != std::string::npos, created) << row;
    }
    // The rows stay selected and the actions enabled.
    EXPECT_EQ(ItemLines(Printed(out, "> show"), 1).find(" disabled"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, Issues, ::testing::ValuesIn(issueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "Create Issue" is one step of the undo history: undo takes every entry, attachment and comment away,
// redo brings them back, and the project saves them. The elements selected since stay selected. The
// flags are the add-on's own and stay.
TEST_F(Palette, CreateIssueIsOneUndoStepAndIsSavedWithTheProject) {
    const std::string file = Joined({Gid(1) + ",W-1,IfcWall,A:p,,,0,0", Gid(2) + ",W-2,IfcWall,,B:q,,0,0"});
    const fs::path saved = dir / "saved.json";
    const std::string out =
        Run(file, "click-rows 7 1 2\nclick 1\nmarkups\nclick 6\nundo\nmarkups\nselection\n"
                  "redo\nmarkups\nselection\nhistory\nclick 1\nhistory\nsave \"" +
                      saved.string() + "\"\n");
    const std::string two =
        "markup \"W-1\" elements: E-1\n  comment: \"Missing Properties:\\n    A:\\n        p\\n\"\n"
        "markup \"W-2\" elements: E-2\n  comment: \"Missing Values:\\n    B:\\n        q\\n\"\n";
    EXPECT_EQ(Printed(out, "> markups", 1), two);
    EXPECT_EQ(Printed(out, "> undo"), "Pelmora: undone: Create Issue\n");
    EXPECT_EQ(Printed(out, "> markups", 2), "(no markups)\n");
    EXPECT_EQ(Printed(out, "> selection", 1), "selection: E-1 E-2\nzoomed to:\n");
    EXPECT_EQ(Printed(out, "> markups", 3), two);
    EXPECT_EQ(Printed(out, "> selection", 2), "selection: E-1 E-2\nzoomed to:\n");
    EXPECT_EQ(Printed(out, "> history", 1), "  done   Create Issue\n");
    // The rows stayed selected: a second click makes a second entry for each element.
    EXPECT_EQ(Printed(out, "> history", 2), "  done   Create Issue\n  done   Create Issue\n");
    EXPECT_EQ(ReadFile(ResultFile()),
              Joined({Gid(1) + ",W-1,IfcWall,A:p,,,0,1", Gid(2) + ",W-2,IfcWall,,B:q,,0,1"}));

    const nlohmann::json project = nlohmann::json::parse(ReadFile(saved));
    ASSERT_EQ(project["markups"].size(), 4u) << project.dump(1);
    EXPECT_EQ(project["markups"][0]["name"], "W-1");
    EXPECT_EQ(project["markups"][0]["elements"],
              nlohmann::json::array({"7B000002-0000-4000-8000-000000000001"}));
    EXPECT_EQ(project["markups"][0]["comments"][0]["text"], "Missing Properties:\n    A:\n        p\n");
    EXPECT_EQ(project["markups"][3]["name"], "W-2");
}

TEST_F(Palette, AFailedHostCommandShowsTheErrorAlert) {
    const std::string file = Gid(1) + ",W-1,IfcWall,A:p,,,0,0\n";
    const std::string out =
        Run(file, "click-rows 7 1\nclick 1\nmarkups\n", "--fail 'CallUndoableCommand=Create Issue'");
    EXPECT_NE(Printed(out, "> click 1")
                  .find("Error alert \"Error!\"\n  message: \"Create issue: -2130313215\"\n  buttons: \"OK\" "
                        "\"\" \"\"\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Printed(out, "> markups"), "(no markups)\n");
    EXPECT_EQ(ReadFile(ResultFile()), file);
}

// No entry made, so no record to flag: the file is rewritten with every line as it was, and its last line
// gains its line break.
TEST_F(Palette, NoIssueMadeRewritesTheFileUnchanged) {
    const std::string file = Gid(1) + ",W-1,IfcWall,A:p,,,0,0\n" + Gid(2) + ",W-2,IfcWall,,B:q,,0,0";
    const std::string out = Run(file, "click-rows 7 1 2\nclick 1\n", "--fail 'Markup_Create=*'");
    EXPECT_NE(out.find(kFailed), std::string::npos) << out;
    EXPECT_EQ(ReadFile(ResultFile()), file + "\n");
}

// Without the result file the issues are made and attached, with no comments and no flags.
TEST_F(Palette, IssuesWhenTheResultFileWent) {
    WriteFile(ResultFile(), Gid(1) + ",W-1,IfcWall,A:p,,,0,0\n");
    LiveSession session(kProject, DataDir());
    session.Do(kOpen);
    fs::remove(ResultFile());
    const std::string out = session.Do("click-rows 7 1\nclick 1\nmarkups\n");
    EXPECT_NE(out.find(AlertText(-2, "Success", "Issue created successfully!")), std::string::npos) << out;
    EXPECT_EQ(Printed(out, "> markups"), "markup \"W-1\" elements: E-1\n");
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{});
}

} // namespace
