// The setup dialog and the results palette of Sentrel, played as a user would: the pelmora host loads the
// real bundle and runs a UI script; the tests read the host's transcript (dialogs and palettes rendered
// as text, alerts, the view made current and the translator of the IFC save) and the files on disk.
#include "UiSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace sentrelui;

namespace {

// ---------------------------------------------------------------------------------------------------
// The setup dialog

TEST_F(SentrelUi, ViewTreeListsTheFirstTopLevelChildWithViewsAndTheFoldersLeadingToViews) {
    const std::string out = Play("menu 32510 1\nshow\nclick \"Cancel\"\n");
    // Left out: "Empty Folder", "Hollow" (its folder holds nothing, its schedule is no view), the
    // layout and the view below it, and the second top-level child with its view. A view's own children
    // are listed; the root shows its name alone whatever its id text, a folder its id text and name
    // without a space, a view its id text, a space and its name, or its name alone when the id text is
    // empty or begins with a space.
    EXPECT_EQ(ItemLines(Printed(out, "> show"), 5),
              "  5 SingleSelTreeView @12,90 496x200\n"
              "      1 [icon 12779 Project Map] \"Project Views\"\n"
              "        2 [icon 12587 View Subset Folder] \"N-Nested\"\n"
              "          3 [icon 9906 Folder] \"Holder\"\n"
              "            4 [icon 9951 Story View] \"A1 Ground Floor\"\n"
              "        5 [icon 9947 Section View] \"Section A\"\n"
              "        6 [icon 9948 Elevation View] \"South Elevation\"\n"
              "        7 [icon 9951 Story View] \"R Roof\"\n"
              "          8 [icon 9948 Elevation View] \"R.1 Roof Detail\"\n"
              "        9 [icon 9906 Folder] \"Only Deep\"\n"
              "          10 [icon 12587 View Subset Folder] \"Level Two\"\n"
              "            11 [icon 9906 Folder] \"Level Three\"\n"
              "              12 [icon 9947 Section View] \"Deep Section\"\n");
}

TEST_F(SentrelUi, TheLastTranslatorNamedIfcSgIsPreselectedAndTheDisciplinesFollow) {
    const std::string out = Play("menu 32510 1\nshow\nclick \"Cancel\"\n");
    const std::string shown = Printed(out, "> show");
    EXPECT_EQ(ItemLines(shown, 7), "  7 PopUp @140,298 368x22\n"
                                   "      1 \"General IFC4\"\n"
                                   "      2 \"IFC+SG Alpha\"\n"
                                   "      3 \"Other\"\n"
                                   "    > 4 \"IFC+SG Beta\"\n"
                                   "      5 \"Plain\"\n");
    EXPECT_EQ(ItemLines(shown, 9), "  9 PopUp @140,328 368x22\n"
                                   "    > 1 \"All\"\n"
                                   "      2 \"ARC\"\n"
                                   "      3 \"External Works\"\n"
                                   "      4 \"MEP\"\n"
                                   "      5 \"STR\"\n");
    EXPECT_NE(ItemLines(shown, 10).find(" disabled"), std::string::npos) << "OK starts disabled";
}

TEST_F(SentrelUi, AProjectWithoutAViewMapReportsTheErrorNumberAndFillsTheRest) {
    const fs::path project = dir / "no-views.json";
    std::ofstream(project) << R"({"format": "pelmora-project", "version": 1, "name": "No Views",
                                  "translators": [{"name": "IFC+SG Only"}]})";
    const std::string out = Play("menu 32510 1\nshow\nclick \"Cancel\"\n", project.string());
    // The report line is the error number alone (the host's bad-value error), with an alert.
    EXPECT_EQ(Printed(out, "> menu 32510 1").rfind("report: -2130313115\nAlert -1 \"Session Report\"\n", 0),
              0u)
        << out;
    const std::string shown = Printed(out, "> show");
    EXPECT_EQ(ItemLines(shown, 5), "  5 SingleSelTreeView @12,90 496x200\n");
    EXPECT_EQ(ItemLines(shown, 7), "  7 PopUp @140,298 368x22\n    > 1 \"IFC+SG Only\"\n");
    EXPECT_EQ(Lines(ItemLines(shown, 9)).size(), 6u);
}

TEST_F(SentrelUi, OkFollowsTheChoiceTestOnTreeSelectionAndBrowseOnly) {
    struct Step {
        const char* actions;
        bool okEnabled;
        const char* pathField;
    };
    // One dialog session; each step acts, then the dialog is shown. Tree items: 1 the root, 2 and 3
    // folders, 4 a view of kind 2, 5 of kind 5, 6 of kind 6, 8 a view of kind 6 below a view.
    const Step steps[] = {
        {"type 2 \"m.xlsx\"", false, "m.xlsx"},          // typing does not run the test
        {"select 5 1", false, "m.xlsx"},                 // the root
        {"select 5 2", false, "m.xlsx"},                 // a folder
        {"select 5 4", true, "m.xlsx"},                  // a view
        {"type 2 \"m.xls\"", true, "m.xls"},             // typing keeps OK as it was
        {"select 5 5", false, "m.xls"},                  // "xls" fails the suffix rule
        {"type 2 \"mxlsx\"\nselect 5 6", true, "mxlsx"}, // no dot is needed before "xlsx"
        {"select 5 3", false, "mxlsx"},
        {"click \"Browse...\"\nfile \"/somewhere/chosen.xlsx\"", false, "/somewhere/chosen.xlsx"},
        {"select 5 8", true, "/somewhere/chosen.xlsx"},
        {"click \"Browse...\"\nfile cancel", true, ""}, // a cancelled browse empties the path, OK stays
        {"select 5 7", false, ""},
    };
    std::string script = "menu 32510 1\n";
    for (const Step& step : steps)
        script += std::string(step.actions) + "\nshow\n";
    script += "click \"Cancel\"\n";
    const std::string out = Play(script);

    int shown = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.actions);
        const std::string dialog = Printed(out, "> show", ++shown);
        ASSERT_FALSE(dialog.empty()) << out;
        const std::string ok = ItemLines(dialog, 10);
        EXPECT_EQ(ok.find(" disabled") == std::string::npos, step.okEnabled) << ok;
        EXPECT_EQ(ItemLines(dialog, 2),
                  "  2 TextEdit \"" + std::string(step.pathField) + "\" @12,36 400x22\n");
    }
    EXPECT_NE(out.find("small: \"Select appropriate IFC+SG Industry Mapping Excel File!\""),
              std::string::npos);
}

TEST_F(SentrelUi, ResizingMovesAndStretchesTheControls) {
    const std::string out = Play("menu 32510 1\nresize 100 40\nshow\nclick \"Cancel\"\n");
    std::string layout; // the window and its items, without the entries of the tree and the pop-ups
    for (const std::string& line : Lines(Printed(out, "> show")))
        if (line.rfind("Dialog", 0) == 0 || (line.size() > 2 && line[2] != ' '))
            layout += line + "\n";
    EXPECT_EQ(layout, "Dialog 32600 \"IFC+SG Validation\" 620x460 grow 3\n"
                      "  1 LeftText \"Mapping file:\" @12,12 120x20\n"
                      "  2 TextEdit \"\" @12,36 500x22\n"
                      "  3 Button \"Browse...\" @520,36 88x22\n"
                      "  4 LeftText \"View:\" @12,68 120x20\n"
                      "  5 SingleSelTreeView @12,90 596x240\n"
                      "  6 LeftText \"Translator:\" @12,340 120x20\n"
                      "  7 PopUp @140,338 468x22\n"
                      "  8 LeftText \"Discipline:\" @12,370 120x20\n"
                      "  9 PopUp @140,368 468x22\n"
                      "  10 Button \"OK\" @520,424 88x24 disabled\n"
                      "  11 Button \"Cancel\" @424,424 88x24\n"
                      "  12 Separator @12,410 596x2\n");
}

// Three validate commands in one session: a complete choice, a cancelled one and an OK whose choice is
// incomplete. The host names the view it made current and the translator of the IFC save; the rows of
// the results palette show the workbook and the discipline the run used (the two workbooks swap the
// disciplines of the wall and the slab requirements).
TEST_F(SentrelUi, CancelKeepsTheChoiceAndAnIncompleteOkRunsWithTheNewPathAndTheLastCompleteChoice) {
    const std::string first = Workbook("ui-mapping.txt", "first.xlsx");
    // The suffix fails the choice test; the workbook reader does not mind it.
    const std::string second = Workbook("ui-mapping-alt.txt", "second.xls");
    const std::string out = Play("echo run 1\n"
                                 "menu 32510 1\n"
                                 "type 2 \"" +
                                 first +
                                 "\"\n"
                                 "select 5 4\n"
                                 "choose 7 \"General IFC4\"\n"
                                 "choose 9 \"STR\"\n"
                                 "click \"OK\"\n"
                                 "show \"IFC+SG Validation Results\"\n"
                                 "echo run 2\n"
                                 "menu 32510 1\n"
                                 "show\n"
                                 "type 2 \"" +
                                 first +
                                 "\"\n"
                                 "select 5 6\n"
                                 "choose 7 \"IFC+SG Alpha\"\n"
                                 "choose 9 \"ARC\"\n"
                                 "click \"Cancel\"\n"
                                 "echo run 3\n"
                                 "menu 32510 1\n"
                                 "type 2 \"" +
                                 first +
                                 "\"\n"
                                 "select 5 5\n"
                                 "type 2 \"" +
                                 second +
                                 "\"\n"
                                 "choose 7 \"Plain\"\n"
                                 "choose 9 \"ARC\"\n"
                                 "click \"OK\"\n"
                                 "show \"IFC+SG Validation Results\"\n"
                                 "echo run 4\n"
                                 "menu 32510 1\n"
                                 "type 2 \"" +
                                 first +
                                 "\"\n"
                                 "select 5 6\n"
                                 "choose 7 \"IFC+SG Alpha\"\n"
                                 "choose 9 \"ARC\"\n"
                                 "click \"OK\"\n"
                                 "show \"IFC+SG Validation Results\"\n");

    const std::string run1 = Printed(out, "> click \"OK\"", 1);
    EXPECT_NE(run1.find("Pelmora: view \"Ground Floor\" is current"), std::string::npos) << out;
    EXPECT_NE(run1.find("with translator \"General IFC4\""), std::string::npos) << out;
    EXPECT_EQ(ListRows(Printed(out, "> show \"IFC+SG Validation Results\"", 1)),
              std::vector<std::string>{"1: \"\" | \"S-1\" | \"IfcSlab\" | \"Missing Properties\""});

    // The dialog opens empty again: nothing is filled from the module state.
    const std::string reopened = Printed(out, "> show", 1);
    EXPECT_EQ(ItemLines(reopened, 2), "  2 TextEdit \"\" @12,36 400x22\n");
    EXPECT_EQ(ItemLines(reopened, 5).find("    > "), std::string::npos) << "no tree item selected";
    EXPECT_EQ(Printed(out, "> click \"Cancel\"", 1), "") << "a cancelled dialog runs nothing";

    const std::string run3 = Printed(out, "> click \"OK\"", 2);
    EXPECT_NE(run3.find("Pelmora: view \"Ground Floor\" is current"), std::string::npos) << out;
    EXPECT_NE(run3.find("with translator \"General IFC4\""), std::string::npos) << out;
    // The second workbook with STR: the wall. (The first workbook would give the slab, and ARC the slab.)
    EXPECT_EQ(ListRows(Printed(out, "> show \"IFC+SG Validation Results\"", 2)),
              std::vector<std::string>{"1: \"\" | \"W-1\" | \"IfcWall\" | \"Missing Properties\""});

    // A later complete choice replaces the stored one (the old translator's handle is freed).
    const std::string run4 = Printed(out, "> click \"OK\"", 3);
    EXPECT_NE(run4.find("Pelmora: view \"South Elevation\" is current"), std::string::npos) << out;
    EXPECT_NE(run4.find("with translator \"IFC+SG Alpha\""), std::string::npos) << out;
    EXPECT_EQ(ListRows(Printed(out, "> show \"IFC+SG Validation Results\"", 3)),
              std::vector<std::string>{"1: \"\" | \"W-1\" | \"IfcWall\" | \"Missing Properties\""});
}

TEST_F(SentrelUi, AnIncompleteOkBeforeAnyCompleteChoiceRunsWithTheEmptyViewAndTranslator) {
    const std::string out = Play("menu 32510 1\n"
                                 "type 2 \"m.xlsx\"\n"
                                 "select 5 4\n"
                                 "type 2 \"m.xls\"\n"
                                 "click \"OK\"\n"
                                 "windows\n");
    const std::string ok = Printed(out, "> click \"OK\"");
    EXPECT_EQ(ok.find("is current"), std::string::npos) << ok;
    // The host knows no translator without a handle: the save fails, and no palette is shown.
    EXPECT_NE(ok.find("small: \"Error while saving IFC file APIDo_SaveID (IFC): -"), std::string::npos) << ok;
    EXPECT_EQ(Printed(out, "> windows"), "(no dialogs or palettes)\n");
}

TEST_F(SentrelUi, MenuItemsOtherThanOneDoNothing) {
    const std::string out = Play("menu 32510 2\nmenu 32520 2\nmenu 32520 0\nwindows\n");
    EXPECT_EQ(
        Printed(out, "> menu 32510 2") + Printed(out, "> menu 32520 2") + Printed(out, "> menu 32520 0"), "");
    EXPECT_EQ(Printed(out, "> windows"), "(no dialogs or palettes)\n");
    EXPECT_TRUE(WorkFolders().empty()) << "the results palette was not asked for its file";
}

// ---------------------------------------------------------------------------------------------------
// The results palette

const char* const kPaletteHeader = "IFC+SG Validation Results";

// The palette on a result file written by hand: which records give rows and how each row reads.
TEST_F(SentrelUi, PaletteRowsShowEveryRecordThatIsNotHiddenWithItsCategory) {
    // The show-results command before any validation: the work folder is made, the file is missing, the
    // list stays empty and no alert is shown.
    const std::string before = Play("menu 32520 1\nshow \"" + std::string(kPaletteHeader) + "\"\n");
    EXPECT_TRUE(ListRows(Printed(before, "> show \"IFC+SG Validation Results\"")).empty()) << before;
    EXPECT_EQ(before.find("Alert"), std::string::npos) << before;
    const std::vector<fs::path> folders = WorkFolders();
    ASSERT_EQ(folders.size(), 1u) << before;

    struct Record {
        const char* line;
        const char* row; // the row it gives, "" for none
    };
    const Record records[] = {
        {"G01,Plain Wall,IfcWall,,,,0,0", "\"\" | \"Plain Wall\" | \"IfcWall\" | \"\""},
        {"G02,Bench,IfcBuildingElementProxy,,,,0,1",
         "[icon 24006 Issue] | \"Bench\" | \"IfcBuildingElementProxy\" | \"Missing Classification\""},
        {"G03,Hidden,IfcSlab,A:p,,,1,0", ""},
        {"G04,Eleven,IfcSlab,A:p,,,11,0", "\"\" | \"Eleven\" | \"IfcSlab\" | \"Missing Properties\""},
        {"G05,Spaced,IfcSlab,,B:q,, 1,0", "\"\" | \"Spaced\" | \"IfcSlab\" | \"Missing Values\""},
        {"G06,PVN,IfcDoor,A:p1;p2;>B:q,B:q,C:r,0,0",
         "\"\" | \"PVN\" | \"IfcDoor\" | \"Missing Properties, Missing Values & Values not accepted\""},
        {"G07,PV,IfcDoor,A:p,B:q,,0,0",
         "\"\" | \"PV\" | \"IfcDoor\" | \"Missing Properties & Missing Values\""},
        {"G08,PN,IfcDoor,A:p,,C:r,0,0",
         "\"\" | \"PN\" | \"IfcDoor\" | \"Missing Properties & Values not accepted\""},
        {"G09,VN,IfcDoor,,B:q,C:r,0,0",
         "\"\" | \"VN\" | \"IfcDoor\" | \"Missing Values & Values not accepted\""},
        {"G10,N,IfcDoor,,,C:r,0,0", "\"\" | \"N\" | \"IfcDoor\" | \"Values not accepted\""},
        {"G11,\"Radst\xC3\xA4nder - 04:3000, 5 R\xC3\xA4"
         "der:2452406\",IfcBuildingElementProxy,,,,0,0",
         "\"\" | \"Radst\xC3\xA4nder - 04:3000, 5 R\xC3\xA4"
         "der:2452406\" | \"IfcBuildingElementProxy\" | "
         "\"Missing Classification\""},
        {"G12,\"Say \"\"hi\"\"\",IfcWall,A:p,,,0,0",
         "\"\" | \"Say \\\"hi\\\"\" | \"IfcWall\" | \"Missing Properties\""},
        {"G13,Short,IfcWindow", "\"\" | \"Short\" | \"IfcWindow\" | \"\""},
        {"G14,,IfcWall,,B:q,,0,", "\"\" | \"\" | \"IfcWall\" | \"Missing Values\""},
        {"G15,Hidden Issue,IfcWall,A:p,,,1,1", ""},
        {",No GlobalId,IfcBeam,,,C:r,0,1,",
         "[icon 24006 Issue] | \"No GlobalId\" | \"IfcBeam\" | \"Values not accepted\""},
        {"", "\"\" | \"\" | \"\" | \"\""},
    };
    std::string file;
    std::vector<std::string> expected;
    for (const Record& r : records) {
        file += std::string(r.line) + "\n";
        if (*r.row != '\0')
            expected.push_back(std::to_string(expected.size() + 1) + ": " + r.row);
    }
    std::ofstream(folders[0] / "SentrelResult.csv", std::ios::binary) << file;

    const std::string out = Play("menu 32520 1\nshow \"" + std::string(kPaletteHeader) + "\"\n");
    EXPECT_EQ(ListRows(Printed(out, "> show \"IFC+SG Validation Results\"")), expected) << out;
}

// The list holds at most 32767 rows: the rest of a longer file is not shown, one report line says how
// many records were left out, and the palette goes on working.
TEST_F(SentrelUi, AResultFileLongerThanTheListFillsTheListAndSaysHowManyRecordsAreLeftOut) {
    Play("menu 32520 1\n");
    const std::vector<fs::path> folders = WorkFolders();
    ASSERT_EQ(folders.size(), 1u);
    {
        std::ofstream file(folders[0] / "SentrelResult.csv", std::ios::binary);
        for (int n = 1; n <= 33000; ++n)
            file << "G" << n << ",E" << n << ",IfcWall,A:p,,," << (n % 1000 == 0 ? 1 : 0) << ",0\n";
    }
    const std::string out = Play("menu 32520 1\n"
                                 "window \"IFC+SG Validation Results\"\n"
                                 "click-rows 7 32767\n"
                                 "show\n");
    const std::vector<std::string> rows = ListRows(Printed(out, "> show"));
    ASSERT_EQ(rows.size(), 32767u) << out.substr(0, 2000);
    EXPECT_EQ(rows.back(), "32767: \"\" | \"E32799\" | \"IfcWall\" | \"Missing Properties\"");
    // 33,000 records, 33 of them hidden: 200 are left out.
    EXPECT_EQ(
        LinesStartingWith(out, "report: "),
        std::vector<std::string>{
            "report: Results palette: the list holds at most 32767 rows; 200 more records are not shown"});
    EXPECT_EQ(ItemLines(Printed(out, "> show"), 1).find(" disabled"), std::string::npos);
}

// A result file that no run wrote: stray quotes, bytes that are no UTF-8, NUL bytes, a long line and a
// file without a final line break. Every line is a row; nothing stops the palette.
TEST_F(SentrelUi, AMalformedResultFileStillGivesOneRowPerLine) {
    Play("menu 32520 1\n");
    const std::vector<fs::path> folders = WorkFolders();
    ASSERT_EQ(folders.size(), 1u);
    std::string file;
    file += "\"unclosed,Name,IfcWall,,,,0,0\n";    // the quote runs to the end of the line
    file += "G2,\"a\"b\",IfcWall,A:p,,,0,0\n";     // text after a closing quote stays with the field
    file += "G3,\xFF\xFEname,IfcWall,A:p,,,0,0\n"; // not UTF-8
    file += std::string("G4,nul\0byte,IfcWall,A:p,,,0,0\n", 30);
    file += "G5," + std::string(200000, 'x') + ",IfcWall,A:p,,,0,0\n";
    file += "G6,Last,IfcSlab,,B:q,,0,1"; // no line break at the end
    std::ofstream(folders[0] / "SentrelResult.csv", std::ios::binary) << file;

    const std::string out = Play("menu 32520 1\nshow \"IFC+SG Validation Results\"\n");
    const std::vector<std::string> rows = ListRows(Printed(out, "> show \"IFC+SG Validation Results\""));
    ASSERT_EQ(rows.size(), 6u) << out.substr(0, 4000);
    EXPECT_EQ(rows[0], "1: \"\" | \"\" | \"\" | \"\"");
    EXPECT_EQ(rows[1], "2: \"\" | \"ab\\\"\" | \"IfcWall\" | \"Missing Properties\"");
    EXPECT_EQ(rows[2], "3: \"\" | \"\xEF\xBF\xBD\xEF\xBF\xBDname\" | \"IfcWall\" | \"Missing Properties\"");
    EXPECT_EQ(rows[3], "4: \"\" | \"nul\" | \"IfcWall\" | \"Missing Properties\"");
    EXPECT_EQ(rows[4],
              "5: \"\" | \"" + std::string(200000, 'x') + "\" | \"IfcWall\" | \"Missing Properties\"");
    EXPECT_EQ(rows[5], "6: [icon 24006 Issue] | \"Last\" | \"IfcSlab\" | \"Missing Values\"");
}

TEST_F(SentrelUi, PaletteOpensWithItsColumnsAndTheRowActionsDisabled) {
    const std::string out = Play("menu 32520 1\n"
                                 "window \"IFC+SG Validation Results\"\n"
                                 "show\n"
                                 "click 9\n",
                                 UI_TEST_DATA "/ui-project.json", 2);
    const std::string shown = Printed(out, "> show");
    EXPECT_EQ(ItemLines(shown, 7),
              "  7 MultiSelListBox @8,40 403x340 tabs 4, rows 0, header synchron\n"
              "      tabs: 0..23 | 23..100 | 100..201 | 201..385\n"
              "      header: [icon 24006 Issue] | \"Element ID\" | \"IFC Type\" | \"Description\"\n");
    // The row actions wait for a selection; the splitter cannot be dragged; the pop-ups are hidden.
    for (int item : {1, 2, 6, 9})
        EXPECT_NE(ItemLines(shown, item).find(" disabled"), std::string::npos) << item;
    EXPECT_NE(ItemLines(shown, 8).find(" no-drag"), std::string::npos);
    EXPECT_NE(ItemLines(shown, 4).find(" hidden"), std::string::npos);
    EXPECT_NE(ItemLines(shown, 5).find(" hidden"), std::string::npos);
    EXPECT_EQ(ItemLines(shown, 3), "  3 SplitButton \"Filter\" @72,8 80x24\n"
                                   "      1 \"Filter\"\n"
                                   "      2 \"Reset\"\n");
    EXPECT_NE(out.find("is disabled"), std::string::npos) << "item 9 without a selection";
}

TEST_F(SentrelUi, PaletteWidthToggleAndUserResize) {
    // Rows to select come from a validation of the small project.
    const std::string mapping = Workbook("ui-mapping.txt", "m.xlsx");
    const std::string out = Play(ValidateAndOpenResults(mapping) + "click-rows 7 1\n"
                                                                   "show\n"
                                                                   "click 9\n"
                                                                   "show\n"
                                                                   "click 9\n"
                                                                   "show\n"
                                                                   "resize 30 10\n"
                                                                   "show\n"
                                                                   "menu 32520 1\n"
                                                                   "show\n");
    auto firstLine = [](const std::string& s) { return s.substr(0, s.find('\n')); };
    const std::string selected = Printed(out, "> show", 1);
    for (int item : {1, 2, 6, 9})
        EXPECT_EQ(ItemLines(selected, item).find(" disabled"), std::string::npos) << item << out;

    const std::string wide = Printed(out, "> show", 2);
    EXPECT_EQ(firstLine(wide), "Palette 32601 \"IFC+SG Validation Results\" 690x420 grow 2");
    EXPECT_NE(ItemLines(wide, 9).find("[icon 601 "), std::string::npos) << wide;
    EXPECT_NE(ItemLines(wide, 7).find("@8,40 403x340"), std::string::npos) << "the toggle moves no control";

    const std::string narrow = Printed(out, "> show", 3);
    EXPECT_EQ(firstLine(narrow), "Palette 32601 \"IFC+SG Validation Results\" 440x420 grow 3");
    EXPECT_NE(ItemLines(narrow, 9).find("[icon 12033 "), std::string::npos) << narrow;
    auto withoutState = [&](const std::string& s) {
        std::string geometry;
        for (const std::string& line : Lines(s))
            if (line.find(" @") != std::string::npos)
                geometry += line.substr(line.find(" @")) + "\n";
        return geometry;
    };
    EXPECT_EQ(withoutState(narrow), withoutState(selected)) << "two clicks bring every control back";

    const std::string resized = Printed(out, "> show", 4);
    EXPECT_NE(ItemLines(resized, 7).find("@8,40 433x350"), std::string::npos) << resized;
    EXPECT_NE(ItemLines(resized, 7).find("tabs: 0..23 | 23..100 | 100..201 | 201..445"), std::string::npos)
        << resized;
    EXPECT_NE(ItemLines(resized, 5).find("@280,8 150x24"), std::string::npos) << resized;
    EXPECT_NE(ItemLines(resized, 6).find("@434,8 28x24"), std::string::npos) << resized;
    EXPECT_NE(ItemLines(resized, 8).find("@445,40 4x350"), std::string::npos) << resized;
    EXPECT_NE(ItemLines(resized, 9).find("@434,388 28x24"), std::string::npos) << resized;
    EXPECT_NE(ItemLines(resized, 10).find("@470,40 240x350"), std::string::npos) << resized;
    EXPECT_NE(ItemLines(resized, 1).find("@8,8 28x24"), std::string::npos) << resized;

    // Showing it again: the same rows, reloaded, and the row actions disabled until the next selection.
    const std::string again = Printed(out, "> show", 5);
    EXPECT_EQ(ListRows(again), ListRows(selected));
    EXPECT_EQ(ListRows(again).size(), 2u) << "discipline All: the wall and the slab";
    for (int item : {1, 2, 6, 9})
        EXPECT_NE(ItemLines(again, item).find(" disabled"), std::string::npos) << item << again;
}

TEST_F(SentrelUi, ClosingHidesThePaletteAndTheNextShowReloadsTheSameOne) {
    const std::string out = Play("menu 32520 1\n"
                                 "window \"IFC+SG Validation Results\"\n"
                                 "close\n"
                                 "windows\n"
                                 "menu 32520 1\n"
                                 "windows\n");
    EXPECT_EQ(Printed(out, "> windows", 1), "palette 32601 \"IFC+SG Validation Results\" (hidden)\n") << out;
    EXPECT_EQ(Printed(out, "> windows", 2), "palette 32601 \"IFC+SG Validation Results\"\n") << out;
}

// The demo: the project of examples/, its mapping workbook and discipline ARC. The palette lists every
// record of the result file that the run wrote, in file order.
TEST_F(SentrelUi, DemoValidationFillsThePaletteWithTheRecordsOfTheResultFile) {
    if (!fs::exists(DEMO_PROJECT) || !fs::exists(DEMO_MAPPING))
        GTEST_SKIP() << "the demo project or its mapping workbook is missing";
    const std::string out = Play("menu 32510 1\n"
                                 "type 2 \"" DEMO_MAPPING "\"\n"
                                 "select 5 \"V-ARC ARC Model\"\n"
                                 "choose 9 \"ARC\"\n"
                                 "click \"OK\"\n"
                                 "show \"IFC+SG Validation Results\"\n",
                                 DEMO_PROJECT);
    const std::vector<std::string> rows = ListRows(Printed(out, "> show \"IFC+SG Validation Results\""));

    const std::vector<fs::path> folders = WorkFolders();
    ASSERT_EQ(folders.size(), 1u) << out;
    std::ifstream in(folders[0] / "SentrelResult.csv");
    std::vector<std::vector<std::string>> records;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        for (std::string field; std::getline(fieldStream, field, ',');)
            fields.push_back(field);
        records.push_back(fields);
    }
    ASSERT_GE(records.size(), 5u) << "the demo shows findings of every kind";
    ASSERT_EQ(rows.size(), records.size()) << out;
    for (std::size_t n = 0; n < records.size(); ++n) {
        ASSERT_GE(records[n].size(), 3u);
        const std::string head =
            std::to_string(n + 1) + ": \"\" | \"" + records[n][1] + "\" | \"" + records[n][2] + "\" | \"";
        EXPECT_EQ(rows[n].rfind(head, 0), 0u) << rows[n];
        EXPECT_NE(rows[n], head + "\"") << "every record of the demo has a description";
    }
    // The proxy without the host's classification.
    const auto proxy = std::find_if(rows.begin(), rows.end(),
                                    [](const std::string& r) { return r.find("| \"PX-02\" |") != r.npos; });
    ASSERT_NE(proxy, rows.end()) << out;
    EXPECT_NE(proxy->find("| \"IfcBuildingElementProxy\" | \"Missing Classification\""), std::string::npos)
        << *proxy;
}

} // namespace
