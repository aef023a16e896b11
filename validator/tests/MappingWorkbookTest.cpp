// The workbook phase on real .xlsx workbooks written by the mapping_xlsx tool.
#include "MappingWorkbook.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

using namespace sentreltest;

namespace {

// The order of the titles must match the bars that mappingRow writes: eight bars put the
// discipline under the ninth title, and four bars after the property put the values under the
// seventeenth.
const char* const Header =
    "S/N|Agency|Gateway|Component|Sub-Type|Category|Remarks|Element|Discipline|IFC Entity|"
    "Predefined Type|Property Set|Property|Data Type|Unit|Example|Values\n";

// Both tables are kept as dump text, so a test compares order, repeats and empty entries in a
// single string comparison, and a mismatch prints readably.
struct Tables {
    bool read = false;
    std::string required;
    std::string allowed;
};

// Runs the whole path of a case: description text, workbook built by the tool, tables read for one
// discipline, tables dumped. The files lie in the caller's TempDir, which must therefore outlive
// the call.
Tables readWorkbook(const TempDir& dir, const std::string& description, const std::string& discipline) {
    writeFile(dir.file("mapping.txt"), description);
    const std::string built = buildWorkbook(dir.file("mapping.txt"), dir.file("mapping.xlsx"));
    // An EXPECT is needed here because a fatal ASSERT cannot be used in a function that returns a
    // value. If the build fails, the tool's message is printed and the read below still runs on
    // whatever file is there.
    EXPECT_EQ(built, "");
    RequiredPropertyTable required;
    AllowedValueTable allowed;
    Tables tables;
    tables.read =
        readMappingWorkbook(dir.file("mapping.xlsx").c_str(), discipline.c_str(), required, allowed);
    tables.required = dump(required);
    tables.allowed = dump(allowed);
    return tables;
}

// The header row must come first, since the reader takes the first row holding cells as titles and
// builds nothing from it. Empty rows therefore describe a sheet with titles alone.
std::string mappingSheet(const std::string& rows) {
    return "[sheet ZO Vivir Mapping]\n" + std::string(Header) + rows;
}

// The first row's type cell yields SOLIDWALL, without its asterisk, and PARTITIONING, both with 1
// HR and 2 HR. The second row requires IsExternal but restricts nothing, as TRUE is a single
// value. The MEP row is skipped for ARC. The last row lists FireRating a second time for
// PARTITIONING, while its values add just 3 HR because 2 HR is already there.
TEST(MappingWorkbook, WorkedExampleForOneDiscipline) {
    TempDir dir;
    const std::string rows =
        mappingRow("ARC", "IfcWall", "*SOLIDWALL, PARTITIONING", "SGPset_Wall", "FireRating", "1 HR, 2 HR") +
        mappingRow("ARC", "IfcWall", "SOLIDWALL", "SGPset_Wall", "IsExternal", "TRUE") +
        mappingRow("MEP", "IfcPipeSegment", "RIGIDSEGMENT", "Pset_PipeSegmentTypeCommon", "Status",
                   "NEW, EXISTING") +
        mappingRow("ARC", "IfcWall", "PARTITIONING", "SGPset_Wall", "FireRating", "2 HR, 3 HR");
    const Tables tables = readWorkbook(dir, mappingSheet(rows), "ARC");
    EXPECT_TRUE(tables.read);
    EXPECT_EQ(tables.required, "IfcWall:SOLIDWALL > SGPset_Wall: FireRating | IsExternal\n"
                               "IfcWall:PARTITIONING > SGPset_Wall: FireRating | FireRating\n");
    EXPECT_EQ(tables.allowed, "IfcWall:SOLIDWALL > SGPset_Wall:FireRating: 1 HR | 2 HR\n"
                              "IfcWall:PARTITIONING > SGPset_Wall:FireRating: 1 HR | 2 HR | 3 HR\n");
}

// The rows go below the standard header on a single mapping sheet; the two expected texts are in
// dump format, where "" means a table without entries.
struct RowCase {
    const char* name;
    std::string rows;
    const char* discipline;
    const char* required;
    const char* allowed;
};

class MappingRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(MappingRows, BuildTables) {
    const RowCase& c = GetParam();
    TempDir dir;
    const Tables tables = readWorkbook(dir, mappingSheet(c.rows), c.discipline);
    EXPECT_TRUE(tables.read);
    EXPECT_EQ(tables.required, c.required);
    EXPECT_EQ(tables.allowed, c.allowed);
}

// Expected lines follow the order in which keys first appear. Required properties are appended
// once per row and designator, so repeats show as "p | p". Values merge across rows, X, Y and then
// Y, Z giving X | Y | Z, yet a repeat inside the first cell of a key stays, as "X, X" does.
// Placeholder sets are matched exactly: "N.A" is dropped, but "N.A." and "n.a" are kept as set
// names.
const RowCase rowCases[] = {
    {"AllTakesEveryDisciplineAndEmptyOnes",
     mappingRow("ARC", "IfcWall", "A", "S", "p", "") + mappingRow("", "IfcSlab", "B", "S", "q", "") +
         mappingRow("MEP", "IfcPipeSegment", "C", "S", "r", ""),
     "All", "IfcWall:A > S: p\nIfcSlab:B > S: q\nIfcPipeSegment:C > S: r\n", ""},
    {"DisciplineCellIsTrimmedButCaseSensitive",
     mappingRow("  STR  ", "IfcBeam", "A", "S", "p", "") + mappingRow("str", "IfcColumn", "A", "S", "p", ""),
     "STR", "IfcBeam:A > S: p\n", ""},
    {"PlaceholderPropertySetsAreDropped",
     mappingRow("ARC", "IfcWall", "A", "N.A", "p", "") +
         mappingRow("ARC", "IfcWall", "A", "Please refer to property sets below", "p", "") +
         mappingRow("ARC", "IfcWall", "A", "N.A.", "q", "") +
         mappingRow("ARC", "IfcWall", "A", "n.a", "r", ""),
     "ARC", "IfcWall:A > N.A.: q\nIfcWall:A > n.a: r\n", ""},
    {"AsteriskOnlyTypeGivesEmptyDesignator", mappingRow("ARC", "IfcWall", "*", "S", "p", ""), "ARC",
     "IfcWall: > S: p\n", ""},
    {"TypeListIsSplitAndTrimmed", mappingRow("ARC", "IfcWall", "X, *Y ,Z", "S", "p", ""), "ARC",
     "IfcWall:X > S: p\nIfcWall:Y > S: p\nIfcWall:Z > S: p\n", ""},
    {"RepeatedDesignatorRepeatsTheProperty", mappingRow("ARC", "IfcWall", "X, X", "S", "p", ""), "ARC",
     "IfcWall:X > S: p | p\n", ""},
    {"SingleValueGivesNoRestriction", mappingRow("ARC", "IfcWall", "X", "S", "p", "YES"), "ARC",
     "IfcWall:X > S: p\n", ""},
    {"ValueListsAreSplitAndTrimmed",
     mappingRow("ARC", "IfcWall", "X", "S", "p", "YES,NO") +
         mappingRow("ARC", "IfcWall", "Y", "S", "p", " YES , NO "),
     "ARC", "IfcWall:X > S: p\nIfcWall:Y > S: p\n", "IfcWall:X > S:p: YES | NO\nIfcWall:Y > S:p: YES | NO\n"},
    {"LaterRowsAddOnlyNewValues",
     mappingRow("ARC", "IfcWall", "X", "S", "p", "X, Y") +
         mappingRow("ARC", "IfcWall", "X", "S", "p", "Y, Z") +
         mappingRow("ARC", "IfcWall", "W", "S", "p", "X, X"),
     "ARC", "IfcWall:X > S: p | p\nIfcWall:W > S: p\n",
     "IfcWall:X > S:p: X | Y | Z\nIfcWall:W > S:p: X | X\n"},
    {"InnerKeysKeepTheirFirstPlace",
     mappingRow("ARC", "IfcDoor", "D", "SGPset_Door", "a", "") +
         mappingRow("ARC", "IfcDoor", "D", "Pset_Door", "b", "") +
         mappingRow("ARC", "IfcDoor", "D", "SGPset_Door", "c", ""),
     "ARC", "IfcDoor:D > SGPset_Door: a | c\nIfcDoor:D > Pset_Door: b\n", ""},
    {"CellsThatAreNotTextStayEmpty",
     mappingRow("ARC", "IfcWall", "{num:5}", "S", "{bool:1}", "{num:1}") +
         mappingRow("{num:3}", "IfcSlab", "A", "S", "p", ""),
     "ARC", "IfcWall: > S: \n", ""},
    {"ValueCellWithCommaIsSplitEvenWhenItRefersToSpaceValues",
     mappingRow("ARC", "IfcSpace", "X", "S", "Room Name", "A, Refer to Space Values sheet"), "ARC",
     "IfcSpace:X > S: Room Name\n", "IfcSpace:X > S:Room Name: A | Refer to Space Values sheet\n"},
    {"EmptyEntitySetAndPropertyAreKept", mappingRow("ARC", "", "", "", "", ""), "ARC", ": > : \n", ""},
};

// The case name becomes part of the test name, so it must be unique in the array and hold nothing
// but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, MappingRows, ::testing::ValuesIn(rowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The description holds a whole workbook instead of rows, because these cases depend on the names
// and the positions of the sheets.
struct SheetCase {
    const char* name;
    std::string description;
    const char* required;
    const char* allowed;
};

class MappingSheets : public ::testing::TestWithParam<SheetCase> {};

// Reading with "All" keeps the discipline filter out of the result, so differences come from the
// sheet layout.
TEST_P(MappingSheets, BuildTables) {
    const SheetCase& c = GetParam();
    TempDir dir;
    const Tables tables = readWorkbook(dir, c.description, "All");
    EXPECT_TRUE(tables.read);
    EXPECT_EQ(tables.required, c.required);
    EXPECT_EQ(tables.allowed, c.allowed);
}

// This value cell has no comma and points to the Space Values sheet, so its accepted values come
// from there. The same words after a comma are split like ordinary values, as a case above shows.
const std::string spaceRow =
    mappingRow("ARC", "IfcSpace", "X", "SGPset_Space", "Room Name", "Refer to Space Values sheet");
// Four kinds of row: a plain match, another property that must be left out, a match whose name and
// value need trimming, and a number cell. The number is not text and adds an empty value, hence
// the expected "OFFICE | STORE | " with nothing after the last bar.
const std::string spaceValues = "[sheet Space Values]\nProperty|Value\nRoom Name|OFFICE\nLobby|LOBBY\n"
                                "\"  Room Name \"|\" STORE \"\nRoom Name|{num:4}\n";

// The array must stay below spaceRow and spaceValues, since globals of one source file are
// initialized in order and the cases copy both strings. The Space Values sheet counts only in
// fourth place and under its own name: with sheet A left out it moves to third place and the
// property gets no restriction. In the last case the row with type "Header" is used up as the
// title row after two empty ones.
const SheetCase sheetCases[] = {
    {"OnlyTheFirstMappingSheetIsRead",
     "[sheet Cover]\nx\n[sheet ZO Vivir Mapping A]\n" + std::string(Header) +
         mappingRow("ARC", "IfcWall", "A", "S", "p", "") + "[sheet ZO Vivir Mapping B]\n" + Header +
         mappingRow("ARC", "IfcWall", "B", "S", "p", ""),
     "IfcWall:A > S: p\n", ""},
    {"HeaderOnlySheetGivesEmptyTables", mappingSheet(""), "", ""},
    {"NoMappingSheetGivesEmptyTables",
     "[sheet Mapping]\n" + std::string(Header) + mappingRow("ARC", "IfcWall", "A", "S", "p", ""), "", ""},
    {"SpaceValuesFromTheFourthSheet",
     "[sheet A]\nx\n" + mappingSheet(spaceRow) + "[sheet C]\nx\n" + spaceValues,
     "IfcSpace:X > SGPset_Space: Room Name\n", "IfcSpace:X > SGPset_Space:Room Name: OFFICE | STORE | \n"},
    {"SpaceValuesSheetInAnotherPlaceIsNotRead", mappingSheet(spaceRow) + "[sheet C]\nx\n" + spaceValues,
     "IfcSpace:X > SGPset_Space: Room Name\n", ""},
    {"FourthSheetWithAnotherNameIsNotRead",
     "[sheet A]\nx\n" + mappingSheet(spaceRow) +
         "[sheet C]\nx\n[sheet Space List]\nProperty|Value\nRoom Name|OFFICE\n",
     "IfcSpace:X > SGPset_Space: Room Name\n", ""},
    {"HeaderRowIsTheFirstRowHoldingCells",
     "[sheet ZO Vivir Mapping]\n{row}\n{row}\n" + mappingRow("ARC", "IfcWall", "Header", "S", "p", "") +
         mappingRow("ARC", "IfcWall", "A", "S", "p", ""),
     "IfcWall:A > S: p\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Sheets, MappingSheets, ::testing::ValuesIn(sheetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MappingWorkbook, UnreadableWorkbooksFail) {
    TempDir dir;
    writeFile(dir.file("text.xlsx"), "not a workbook");
    // Three ways to fail: no file, a file that is not a workbook, and a folder. Fresh tables per
    // path keep one failure from hiding entries left by another.
    for (const std::filesystem::path& path : {dir.file("missing.xlsx"), dir.file("text.xlsx"), dir.path()}) {
        RequiredPropertyTable required;
        AllowedValueTable allowed;
        EXPECT_FALSE(readMappingWorkbook(path.c_str(), "All", required, allowed)) << path;
        EXPECT_TRUE(required.IsEmpty());
        EXPECT_TRUE(allowed.IsEmpty());
    }
}

// Set, property and values hold multi-byte characters, and the last value follows a comma and a
// space, so splitting and trimming must leave the bytes next to them whole.
TEST(MappingWorkbook, NonAsciiTextsSurvive) {
    TempDir dir;
    const Tables tables = readWorkbook(
        dir, mappingSheet(mappingRow("ARC", "IfcWall", "Wand", "SGPset_Wänd", "Räder", "Grün, 緑")), "ARC");
    EXPECT_EQ(tables.required, "IfcWall:Wand > SGPset_Wänd: Räder\n");
    EXPECT_EQ(tables.allowed, "IfcWall:Wand > SGPset_Wänd:Räder: Grün | 緑\n");
}

} // namespace
