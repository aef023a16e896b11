// Reads workbooks written by libxlsxwriter, openpyxl and LibreOffice, and hand-made packages that
// are damaged or hostile, through the library's exported entry point.
#include "libxl.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using libxl::Book;
using libxl::Sheet;

namespace {

struct Release {
    // A Book is handed back through its own release() rather than deleted here. unique_ptr skips
    // the deleter for a null pointer, so a failed creation in newBook does not call through null.
    void operator()(Book* b) const { b->release(); }
};
using BookPtr = std::unique_ptr<Book, Release>;

BookPtr newBook() {
    Book* b = xlCreateXMLBookA();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros contain a plain return and do not
    // compile in a function that returns a value. A null book therefore travels on to the caller.
    EXPECT_NE(b, nullptr);
    return BookPtr(b);
}

// XL_FIXTURE_DIR comes from the build. The path is put together without a check that the file
// exists; tests whose fixture is optional look for it themselves.
fs::path fixture(const char* name) {
    return fs::path(XL_FIXTURE_DIR) / name;
}

fs::path scratch(const std::string& name) {
    fs::path dir = fs::path(XL_FIXTURE_DIR) / "scratch";
    // Creating a folder that already exists is no error, so each call may do this. Names are
    // shared by all tests in this folder: reusing one overwrites the earlier file.
    fs::create_directories(dir);
    return dir / name;
}

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes a zip package with the given parts (deflated unless store is set).
fs::path writeZip(const std::string& name, const Parts& parts, bool store = false) {
    fs::path path = scratch(name);
    int err = 0;
    // ZIP_TRUNCATE drops the entries of a package left by an earlier run; without it, old parts
    // would remain beside the new ones.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("cannot create " + path.string());
    for (const auto& [partName, body] : parts) {
        // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it, and
        // reads it when the archive is closed. The strings in parts must therefore stay alive and
        // unchanged until zip_close below.
        zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
        // ZIP_FL_OVERWRITE lets a later part replace an earlier one of the same name instead of
        // failing. The returned index is needed to set the compression.
        zip_int64_t i = zip_file_add(z, partName.c_str(), src, ZIP_FL_OVERWRITE);
        if (i < 0)
            throw std::runtime_error("cannot add " + partName);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    // libzip compresses and writes the file here, so a full disk or an unwritable folder shows up
    // at this call and not when the parts are added.
    if (zip_close(z) != 0)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace behind the r: prefix in the workbook, and as the stem of the
// relationship types, for example kRel + "/worksheet".
const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The default sheet's r:id is rId1, the Id that relsXml gives to worksheets/sheet1.xml. A test
// that passes its own sheets must use rId1 as well, unless it wants a broken link.
std::string workbookXml(const std::string& sheets = "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>") {
    return std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets>" + sheets +
           "</sheets></workbook>";
}

// Targets are relative to the folder of the workbook part, so the same text serves a workbook in
// xl/ and one in book/. withShared decides whether the rId9 link to the shared strings is present.
std::string relsXml(bool withShared = true) {
    std::string s = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" +
                    std::string(kRel) + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (withShared)
        s += "<Relationship Id=\"rId9\" Type=\"" + std::string(kRel) +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    return s + "</Relationships>";
}

// The rows are pasted in as they are, with no escaping or check, which lets the tests below insert
// broken markup, a flood of spaces or unclosed elements.
std::string sheetXml(const std::string& rows) {
    return std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

std::string sstXml(const std::string& items) {
    return std::string("<sst xmlns=\"") + kMain + "\">" + items + "</sst>";
}

// A one-sheet package; an empty sst leaves out the shared strings part (but not its link).
Parts onePackage(const std::string& rows, const std::string& sst = "<si><t>zero</t></si>") {
    // Tests replace parts by position: 0 is the workbook, 1 its relationships, 2 the sheet. A new
    // part belongs at the end, or those tests would change the wrong one.
    Parts p = {{"xl/workbook.xml", workbookXml()},
               {"xl/_rels/workbook.xml.rels", relsXml()},
               {"xl/worksheets/sheet1.xml", sheetXml(rows)}};
    if (!sst.empty())
        p.push_back({"xl/sharedStrings.xml", sstXml(sst)});
    return p;
}

// Makes a null result comparable: building a std::string from null is undefined, whereas "<null>"
// simply fails the comparison and reads well in the message.
std::string str(const char* s) {
    return s ? std::string(s) : std::string("<null>");
}

// ---------------------------------------------------------------------------------------------
// Workbooks written by libxlsxwriter: once with shared strings, once with inline strings.

struct Expect {
    // Indexes count from zero, so {1, 1, 8} is cell I2 of the second sheet. type is one of the
    // libxl CELLTYPE values.
    int sheet, row, col, type;
    const char* text; // for text cells
    double num;       // for number cells, 1/0 for booleans
};

// Covers each kind of cell, and also places without one: row 10 lies just below the last filled
// row 9. EMPTY and BLANK are distinct answers, as (1, 13) and (2, 15) show. The text "a\x01" "b"
// is written in two pieces because a hex escape takes every hex digit that follows, so "\x01b"
// would be the single character 0x1B.
const Expect kMappingCells[] = {
    {0, 0, 0, libxl::CELLTYPE_STRING, "Cover page", 0},
    {1, 0, 8, libxl::CELLTYPE_STRING, "Discipline", 0},
    {1, 0, 16, libxl::CELLTYPE_STRING, "Values", 0},
    {1, 1, 8, libxl::CELLTYPE_STRING, "ARC", 0},
    {1, 1, 10, libxl::CELLTYPE_STRING, "*SOLIDWALL, PARTITIONING", 0},
    {1, 1, 16, libxl::CELLTYPE_STRING, "1 HR, 2 HR", 0},
    {1, 1, 13, libxl::CELLTYPE_EMPTY, nullptr, 0},
    {1, 2, 13, libxl::CELLTYPE_NUMBER, nullptr, 42.5},
    {1, 2, 14, libxl::CELLTYPE_BOOLEAN, nullptr, 1},
    {1, 2, 15, libxl::CELLTYPE_BLANK, nullptr, 0},
    {1, 2, 16, libxl::CELLTYPE_STRING, "AB", 0}, // formula with a text result
    {1, 3, 8, libxl::CELLTYPE_EMPTY, nullptr, 0},
    {1, 4, 8, libxl::CELLTYPE_STRING, "Z\xC3\xBCrich \xE2\x80\x93 \xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x8F\x97",
     0},
    {1, 4, 9, libxl::CELLTYPE_STRING, "FireRating", 0}, // two rich-text runs
    {1, 4, 10, libxl::CELLTYPE_STRING, "  padded  ", 0},
    {1, 4, 11, libxl::CELLTYPE_STRING,
     "a\x01"
     "b",
     0},                                            // written as _x0001_
    {1, 4, 12, libxl::CELLTYPE_NUMBER, nullptr, 2}, // formula with a numeric result
    {1, 9, 0, libxl::CELLTYPE_STRING, "end", 0},
    {1, 10, 0, libxl::CELLTYPE_EMPTY, nullptr, 0},
    {3, 1, 0, libxl::CELLTYPE_STRING, "Room Name", 0},
    {3, 1, 1, libxl::CELLTYPE_STRING, "OFFICE", 0},
};

// Checks the half-open range [begin, end) against a loaded book. It returns void so that ASSERT
// can be used, but a failed ASSERT leaves just this function; the calling test carries on.
void checkCells(Book& book, const Expect* begin, const Expect* end) {
    for (const Expect* e = begin; e != end; ++e) {
        // Adds the cell's place to each failure inside the loop, since the EXPECT lines themselves
        // look the same for every table entry.
        SCOPED_TRACE("sheet " + std::to_string(e->sheet) + " row " + std::to_string(e->row) + " col " +
                     std::to_string(e->col));
        Sheet* sheet = book.getSheet(e->sheet);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->cellType(e->row, e->col), e->type);
        // Read for every type, not just for text: a number, boolean, error, blank or empty cell
        // must answer null here.
        const char* text = sheet->readStr(e->row, e->col);
        if (e->type == libxl::CELLTYPE_STRING) {
            EXPECT_EQ(str(text), e->text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        if (e->type == libxl::CELLTYPE_NUMBER) {
            // Compares within a few units in the last place, so 42.5 need not match bit for bit.
            EXPECT_DOUBLE_EQ(sheet->readNum(e->row, e->col), e->num);
        }
        if (e->type == libxl::CELLTYPE_BOOLEAN) {
            EXPECT_EQ(sheet->readBool(e->row, e->col), e->num != 0);
        }
    }
}

// The parameter is the fixture's file name. Both files go through one test body, so shared and
// inline strings must give identical answers.
class XlsxWriterBook : public ::testing::TestWithParam<const char*> {};

TEST_P(XlsxWriterBook, ReadsSheetsAndCells) {
    BookPtr book = newBook();
    ASSERT_TRUE(book->load(fixture(GetParam()).c_str(), nullptr)) << book->errorMessage();
    EXPECT_STREQ(book->errorMessage(), "ok");
    // ASSERT, because the loop below dereferences getSheet(i) for four sheets and would crash on a
    // shorter workbook.
    ASSERT_EQ(book->sheetCount(), 4);
    const char* names[] = {"Cover", "ZO Vivir Mapping (ARC)", "Empty", "Space Values"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(str(book->getSheetName(i)), names[i]);
        EXPECT_EQ(str(book->getSheet(i)->name()), names[i]);
    }
    checkCells(*book, std::begin(kMappingCells), std::end(kMappingCells));

    Sheet* map = book->getSheet(1);
    EXPECT_EQ(map->firstRow(), 0);
    // The first row and column are inclusive, the last ones lie one past the end: the lowest
    // filled row is 9 and the rightmost filled column 16, which gives 10 and 17. A sheet without
    // cells answers 0 for both, an empty range.
    EXPECT_EQ(map->lastRow(), 10);
    EXPECT_EQ(map->firstCol(), 0);
    EXPECT_EQ(map->lastCol(), 17);
    Sheet* empty = book->getSheet(2);
    EXPECT_EQ(empty->firstRow(), 0);
    EXPECT_EQ(empty->lastRow(), 0);
    EXPECT_EQ(empty->cellType(0, 0), libxl::CELLTYPE_EMPTY);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, XlsxWriterBook, ::testing::Values("mapping.xlsx", "mapping-inline.xlsx"));

TEST(Book, AnswersNullOrEmptyOutsideItsSheetsAndCells) {
    BookPtr book = newBook();
    // A book that has not loaded anything must already answer these calls, with no sheets and a
    // null sheet.
    EXPECT_EQ(book->sheetCount(), 0);
    EXPECT_EQ(book->getSheet(0), nullptr);
    ASSERT_TRUE(book->load(fixture("mapping.xlsx").c_str())) << book->errorMessage();
    EXPECT_EQ(book->getSheet(-1), nullptr);
    EXPECT_EQ(book->getSheet(4), nullptr);
    EXPECT_EQ(book->getSheetName(-1), nullptr);
    EXPECT_EQ(book->getSheetName(4), nullptr);
    Sheet* map = book->getSheet(1);
    // Takes each index just below zero, far out, and one past the limit: rows run from 0 to
    // 1048575 and columns from 0 to 16383. The value 1 << 30 would overflow an int if it were
    // multiplied by a row width. Naming std::pair in the first element is enough to fix the type
    // of the whole list.
    for (auto [r, c] : {std::pair{-1, 0}, {0, -1}, {1 << 30, 0}, {0, 1 << 30}, {1048576, 0}, {0, 16384}}) {
        EXPECT_EQ(map->cellType(r, c), libxl::CELLTYPE_EMPTY);
        EXPECT_EQ(map->readStr(r, c), nullptr);
    }
    // Reading a cell as another kind answers the neutral value.
    EXPECT_EQ(map->readNum(1, 8), 0.0);
    EXPECT_FALSE(map->readBool(1, 8));
    EXPECT_EQ(map->readStr(2, 13), nullptr);
    // The pointer starts out non-null on purpose, so the null check below proves that readStr
    // wrote to it. It is not dereferenced, which makes the odd cast harmless.
    libxl::Format* format = reinterpret_cast<libxl::Format*>(map);
    EXPECT_STREQ(map->readStr(1, 8, &format), "ARC");
    EXPECT_EQ(format, nullptr);
}

TEST(Book, AFailedLoadDropsThePreviousWorkbookAndALaterLoadWorks) {
    BookPtr book = newBook();
    ASSERT_TRUE(book->load(fixture("mapping.xlsx").c_str()));
    // scratch makes the folder but not the file, so this load fails after a good one. The checks
    // that follow want the old sheets gone and the message changed, and then the same Book loading
    // again.
    EXPECT_FALSE(book->load(scratch("no-such-file.xlsx").c_str()));
    EXPECT_EQ(book->sheetCount(), 0);
    EXPECT_NE(std::string(book->errorMessage()), "ok");
    ASSERT_TRUE(book->load(fixture("tiny.xlsx").c_str())) << book->errorMessage();
    EXPECT_EQ(book->sheetCount(), 1);
    EXPECT_STREQ(book->getSheet(0)->readStr(0, 0), "a");
}

// ---------------------------------------------------------------------------------------------
// openpyxl and LibreOffice

void checkOpenpyxlBook(Book& book, bool fromLibreOffice) {
    // Stops here on a wrong count, before the calls below dereference sheets 0 and 1.
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(str(book.getSheetName(0)), "Daten");
    EXPECT_EQ(str(book.getSheetName(1)), "Sparse");
    EXPECT_EQ(str(book.getSheetName(2)), "Hidden");
    // The fixture holds the same cells before and after the LibreOffice conversion, so one table
    // serves both. The text in row 1 is split before its "e", which the escape \x9F would
    // otherwise take in as another hex digit.
    const Expect cells[] = {
        {0, 0, 0, libxl::CELLTYPE_STRING, "Name", 0},
        {0, 1, 0, libxl::CELLTYPE_STRING,
         "gr\xC3\xB6\xC3\x9F"
         "e",
         0},
        {0, 1, 1, libxl::CELLTYPE_NUMBER, nullptr, 3.25},
        {0, 2, 1, libxl::CELLTYPE_BOOLEAN, nullptr, 1},
        {0, 3, 1, libxl::CELLTYPE_ERROR, nullptr, 0},
        {0, 5, 0, libxl::CELLTYPE_STRING, "  spaced  ", 0},
        {0, 5, 1, libxl::CELLTYPE_NUMBER, nullptr, -7},
        {1, 2, 2, libxl::CELLTYPE_STRING, "first", 0},
        {1, 1048575, 16383, libxl::CELLTYPE_STRING, "last", 0},
        {2, 0, 0, libxl::CELLTYPE_STRING, "h", 0},
    };
    checkCells(book, std::begin(cells), std::end(cells));
    // openpyxl stores a formula without a result; LibreOffice computes it.
    Sheet* data = book.getSheet(0);
    if (fromLibreOffice) {
        EXPECT_EQ(data->cellType(4, 1), libxl::CELLTYPE_NUMBER);
        EXPECT_EQ(data->readNum(4, 1), 3.0);
    } else {
        EXPECT_EQ(data->cellType(4, 1), libxl::CELLTYPE_BLANK);
    }
    Sheet* sparse = book.getSheet(1);
    // Two cells, (2, 2) and (1048575, 16383), span almost a whole sheet. The bounds must follow
    // the cells: first 2 and 2, last one past the end at 1048576 and 16384.
    EXPECT_EQ(sparse->firstRow(), 2);
    EXPECT_EQ(sparse->lastRow(), 1048576);
    EXPECT_EQ(sparse->firstCol(), 2);
    EXPECT_EQ(sparse->lastCol(), 16384);
}

TEST(Openpyxl, ReadsItsWorkbook) {
    fs::path path = fixture("openpyxl.xlsx");
    // openpyxl.xlsx is made by a Python step that may not have run. GTEST_SKIP returns from the
    // test, so nothing below touches the absent file.
    if (!fs::exists(path))
        GTEST_SKIP() << "no Python with openpyxl was found; " << path << " was not written";
    BookPtr book = newBook();
    ASSERT_TRUE(book->load(path.c_str())) << book->errorMessage();
    checkOpenpyxlBook(*book, false);
}

TEST(LibreOffice, ReadsItsConversionOfTheOpenpyxlWorkbook) {
    std::string soffice = XL_SOFFICE;
    if (soffice.empty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    fs::path source = fixture("openpyxl.xlsx");
    if (!fs::exists(source))
        GTEST_SKIP() << "no openpyxl workbook to convert";
    fs::path outDir = scratch("libreoffice");
    fs::create_directories(outDir);
    // A profile of its own keeps the conversion apart from the user's settings and from an office
    // that is already running on the normal profile.
    fs::path profile = scratch("libreoffice-profile");
    // soffice keeps the base name of its input, so the result is openpyxl.xlsx in outDir, the name
    // loaded below. outDir must differ from the source's folder, or the conversion would write
    // over the fixture.
    std::string cmd = "'" + soffice + "' -env:UserInstallation=file://" + profile.string() +
                      " --headless --convert-to xlsx:\"Calc MS Excel 2007 XML\" --outdir '" +
                      outDir.string() + "' '" + source.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    BookPtr book = newBook();
    ASSERT_TRUE(book->load((outDir / "openpyxl.xlsx").c_str())) << book->errorMessage();
    checkOpenpyxlBook(*book, true);
}

// ---------------------------------------------------------------------------------------------
// Hand-made packages that are valid but unusual.

TEST(Package, ReadsUnusualButValidForms) {
    struct Case {
        const char* what;
        Parts parts;
        int row, col, type;
        // Null means that just the cell type is compared, as for numbers and errors.
        const char* text;
    };
    // One shared string with a base run and a phonetic run (rPh) that tells how to pronounce it.
    // The cell's text must be the base run alone.
    const std::string phonetic =
        "<si><r><t>\xE6\x9D\xB1</t></r><rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\xA8</t></rPh></si>";
    // The workbook lies outside xl/, so it can be found just by following _rels/.rels. Its target
    // starts with a slash and counts from the package root, while the sheet's target is relative
    // and resolves to book/worksheets/sheet1.xml.
    Parts movedWorkbook = {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"a\" Type=\"" +
             std::string(kRel) + "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>"},
        {"book/main.xml", workbookXml()},
        {"book/_rels/main.xml.rels", relsXml(false)},
        {"book/worksheets/sheet1.xml", sheetXml("<row><c t=\"inlineStr\"><is><t>moved</t></is></c></row>")}};
    // Two examples. A row with r="3" followed by one without a number puts the second at row 4,
    // which is index 3. In "_x0041__x005F_x0042_" the first escape gives A and the second an
    // underscore; the remaining "x0042_" stays plain text, so the result is "A_x0042_" and must
    // not be decoded a second time. _xD83C_ and _xDFD7_ are two halves of one character and come
    // out as four UTF-8 bytes.
    const Case cases[] = {
        {"cells without references follow each other",
         onePackage(
             "<row><c><v>1</v></c><c t=\"s\"><v>0</v></c></row><row><c/><c t=\"b\"><v>true</v></c></row>"),
         0, 1, libxl::CELLTYPE_STRING, "zero"},
        {"rows without numbers follow each other",
         onePackage("<row r=\"3\"><c><v>1</v></c></row><row><c><v>2</v></c></row>"), 3, 0,
         libxl::CELLTYPE_NUMBER, nullptr},
        {"a prefixed namespace",
         {{"xl/workbook.xml",
           "<x:workbook xmlns:x=\"" + std::string(kMain) + "\" xmlns:r=\"" + kRel +
               "\"><x:sheets><x:sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>"},
          {"xl/_rels/workbook.xml.rels", relsXml(false)},
          {"xl/worksheets/sheet1.xml",
           "<x:worksheet xmlns:x=\"" + std::string(kMain) +
               "\"><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>"
               "pre</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"}},
         0,
         1,
         libxl::CELLTYPE_STRING,
         "pre"},
        {"phonetic runs are left out",
         onePackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", phonetic), 0, 0,
         libxl::CELLTYPE_STRING, "\xE6\x9D\xB1"},
        {"escaped characters, an escaped underscore and a surrogate pair",
         onePackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                    "<si><t>_x0041__x005F_x0042_ _xD83C__xDFD7_ _xZZZZ_</t></si>"),
         0, 0, libxl::CELLTYPE_STRING, "A_x0042_ \xF0\x9F\x8F\x97 _xZZZZ_"},
        {"a later cell at the same place wins; rows may come out of order",
         onePackage("<row r=\"5\"><c r=\"A5\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c>"
                    "<c r=\"B2\" t=\"str\"><v>second</v></c></row>"),
         1, 1, libxl::CELLTYPE_STRING, "second"},
        {"a text cell with an empty text",
         onePackage("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is/></c></row>"), 0, 0, libxl::CELLTYPE_STRING,
         ""},
        {"a date cell keeps its text",
         onePackage("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2024-01-31</v></c></row>"), 0, 0,
         libxl::CELLTYPE_STRING, "2024-01-31"},
        {"an error cell", onePackage("<row r=\"1\"><c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c></row>"), 0, 0,
         libxl::CELLTYPE_ERROR, nullptr},
        {"no shared strings part is needed without shared strings",
         onePackage("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>X</f><v>x</v></c></row>", ""), 0, 0,
         libxl::CELLTYPE_STRING, "x"},
        {"part names in another case",
         {{"XL/Workbook.xml", workbookXml()},
          {"XL/_rels/Workbook.xml.rels", relsXml(false)},
          {"XL/Worksheets/Sheet1.xml", sheetXml("<row><c t=\"str\"><v>case</v></c></row>")}},
         0,
         0,
         libxl::CELLTYPE_STRING,
         "case"},
        {"the workbook part named by the package relationships", movedWorkbook, 0, 0, libxl::CELLTYPE_STRING,
         "moved"},
        {"the last place of a sheet",
         onePackage("<row r=\"1048576\"><c r=\"XFD1048576\"><v>1e300</v></c></row>"), 1048575, 16383,
         libxl::CELLTYPE_NUMBER, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case its own file, valid0.xlsx, valid1.xlsx and so on, so a
        // failing package can be opened afterwards.
        fs::path path = writeZip("valid" + std::to_string(n++) + ".xlsx", c.parts);
        BookPtr book = newBook();
        ASSERT_TRUE(book->load(path.c_str())) << book->errorMessage();
        ASSERT_EQ(book->sheetCount(), 1);
        Sheet* sheet = book->getSheet(0);
        EXPECT_EQ(sheet->cellType(c.row, c.col), c.type);
        if (c.text) {
            EXPECT_EQ(str(sheet->readStr(c.row, c.col)), c.text);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile input: the load answers false with a reason, and nothing crashes.

std::string readFile(const fs::path& p) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // which the caller has to check.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path writeFile(const std::string& name, const std::string& bytes) {
    fs::path p = scratch(name);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before a caller opens the path.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// Rewrites the uncompressed size that the zip headers give for every entry.
std::string withDeclaredSize(std::string zipBytes, std::uint32_t size) {
    // Writes the size as four little-endian bytes, as zip headers hold numbers: 100 becomes 64 00
    // 00 00 in hex, and 0xF0000000 becomes 00 00 00 F0.
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            zipBytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // A size stands both in the local header ("PK\x03\x04", at offset 22) and in the central
    // directory ("PK\x01\x02", at offset 24), and both must agree. 46 is the fixed length of a
    // directory entry, so writing up to offset 27 stays inside the string. The sum on the left
    // also avoids an unsigned wrap when the input is shorter than 46 bytes.
    for (std::size_t i = 0; i + 46 <= zipBytes.size(); ++i) {
        if (zipBytes.compare(i, 4, "PK\x03\x04") == 0)
            put(i + 22);
        else if (zipBytes.compare(i, 4, "PK\x01\x02") == 0)
            put(i + 24);
    }
    return zipBytes;
}

TEST(BadInput, LoadAnswersFalseWithAReason) {
    const std::string mapping = readFile(fixture("mapping.xlsx"));
    // readFile gives an empty string for a missing fixture; the cases cut from it would then test
    // nothing but empty files.
    ASSERT_FALSE(mapping.empty());
    std::string flipped = mapping;
    // Damages every seventh byte of the first half and leaves the first 200 bytes alone. The end
    // of the file, where a zip keeps its directory, stays intact, so the archive can still be
    // opened and the fault lies in the entries.
    for (std::size_t i = 200; i < flipped.size() / 2; i += 7)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    // 40 MiB of spaces, which deflate shrinks to a tiny fraction of that.
    std::string bomb(40u << 20, ' ');
    std::string deepXml;
    for (int i = 0; i < 100000; ++i)
        deepXml += "<x>";
    // lol2 stands for four copies of lol. The table expects a refusal because of the document type
    // itself, so the entities need not be expanded.
    const std::string laughs =
        "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>" +
        sheetXml("<row><c t=\"inlineStr\"><is><t>&lol2;</t></is></c></row>");
    Parts laughing = onePackage("");
    laughing[2].second = laughs;
    Parts noSheetRel = onePackage("");
    noSheetRel[0].second = workbookXml("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId7\"/>");
    Parts sharedPart = onePackage("");
    // Both sheets have names and ids of their own but point to rId1, so the shared part is the one
    // thing wrong with them.
    sharedPart[0].second = workbookXml("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                                       "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId1\"/>");
    std::string manySheets;
    // Counts from 0 to 4096 inclusive, which makes 4097 sheets, one over the limit. They also
    // share rId1, yet the expected reason is the count, so the limit has to be tested before the
    // sharing.
    for (int i = 0; i <= 4096; ++i)
        manySheets += "<sheet name=\"S" + std::to_string(i) + "\" r:id=\"rId1\"/>";
    Parts tooManySheets = onePackage("");
    tooManySheets[0].second = workbookXml(manySheets);
    Parts bombed = onePackage("");
    bombed[2].second = sheetXml(bomb);
    Parts deep = onePackage("");
    // 100000 opening tags that are not closed. This package is written with store set: undeflated,
    // its packed and plain sizes are equal, so a limit on expansion has nothing to object to and
    // the XML parser must give the reason.
    deep[2].second = sheetXml(deepXml);

    fs::path encrypted = scratch("encrypted.xlsx");
    {
        fs::path plain = writeZip("encrypted.xlsx", onePackage("<row><c><v>1</v></c></row>"));
        int err = 0;
        // Reopened without ZIP_TRUNCATE, so the part written just above stays. The encryption is
        // applied when the archive is closed, which is why zip_close is checked too.
        zip_t* z = zip_open(plain.c_str(), 0, &err);
        ASSERT_NE(z, nullptr);
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
            ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, "secret"), 0)
                << zip_strerror(z);
        ASSERT_EQ(zip_close(z), 0);
    }

    struct Case {
        const char* what;
        fs::path path;
        const char* reason; // part of the error message
    };
    // Several values sit just past a limit. XFE is column 24*676 + 6*26 + 5 = 16385, one after
    // XFD, and 1048577 is one row too many. 4294967296 is 2^32: cut to 32 bits it would become 0
    // and wrongly find the string "zero". 2147483648 does not fit a signed 32-bit int. The
    // understated package claims 100 bytes for every part, so its limit must count the bytes that
    // really come out.
    const Case cases[] = {
        {"a missing file", scratch("missing.xlsx"), "No such file"},
        {"a folder", fs::path(XL_FIXTURE_DIR), "cannot open"},
        {"an empty file", writeFile("empty.xlsx", ""), ""},
        {"a text file", writeFile("text.xlsx", "Name;Value\nA;1\n"), "Not a zip archive"},
        {"half a workbook", writeFile("half.xlsx", mapping.substr(0, mapping.size() / 2)), ""},
        {"damaged compressed data", writeFile("flipped.xlsx", flipped), ""},
        {"a zip without a workbook", writeZip("nowb.xlsx", {{"hello.txt", "hello"}}), "no workbook"},
        {"a workbook part that is no XML",
         writeZip("badwb.xlsx",
                  {{"xl/workbook.xml", "<workbook><sheets>"}, {"xl/_rels/workbook.xml.rels", relsXml()}}),
         "no well-formed XML"},
        {"a workbook part of another kind", writeZip("otherwb.xlsx", {{"xl/workbook.xml", "<document/>"}}),
         "is no workbook"},
        {"a missing workbook relationships part",
         writeZip("norels.xlsx", {{"xl/workbook.xml", workbookXml()}}), "xl/_rels/workbook.xml.rels"},
        {"a sheet part that is no XML", writeZip("badsheet.xlsx", onePackage("<row><c>")),
         "xl/worksheets/sheet1.xml"},
        {"a sheet whose part is missing",
         writeZip("nosheet.xlsx",
                  {{"xl/workbook.xml", workbookXml()}, {"xl/_rels/workbook.xml.rels", relsXml()}}),
         "no part 'xl/worksheets/sheet1.xml'"},
        {"a sheet without relationship", writeZip("nosheetrel.xlsx", noSheetRel), "rId7"},
        {"two sheets on one part", writeZip("sharedpart.xlsx", sharedPart), "share"},
        {"a missing shared strings part",
         writeZip("nosst.xlsx", onePackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "")),
         "has 0 shared strings"},
        {"a shared string index out of range",
         writeZip("sstrange.xlsx",
                  onePackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4294967296</v></c></row>")),
         "shared string 4294967296"},
        {"a shared string index that is no number",
         writeZip("sstnan.xlsx", onePackage("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>")),
         "not a number"},
        {"a column beyond XFD",
         writeZip("xfe.xlsx", onePackage("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")), "'XFE1'"},
        {"a four-letter column",
         writeZip("aaaa.xlsx", onePackage("<row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row>")), "'AAAA1'"},
        {"a row beyond the last",
         writeZip("row.xlsx", onePackage("<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>")), "'A1048577'"},
        {"row 0", writeZip("row0.xlsx", onePackage("<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>")), "'A0'"},
        {"a row number of 2^31",
         writeZip("row31.xlsx", onePackage("<row r=\"2147483648\"><c><v>1</v></c></row>")), "'2147483648'"},
        {"a lower-case reference",
         writeZip("lower.xlsx", onePackage("<row r=\"1\"><c r=\"a1\"><v>1</v></c></row>")), "'a1'"},
        {"unnumbered rows past the last",
         writeZip("rows.xlsx",
                  onePackage("<row r=\"1048576\"><c><v>1</v></c></row><row><c><v>1</v></c></row>")),
         "more than 1048576 rows"},
        {"a number cell holding text",
         writeZip("nan.xlsx", onePackage("<row r=\"1\"><c r=\"A1\"><v>abc</v></c></row>")), "not a number"},
        {"a boolean cell holding text",
         writeZip("nab.xlsx", onePackage("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>yes</v></c></row>")),
         "not a boolean"},
        {"an unknown cell type",
         writeZip("type.xlsx", onePackage("<row r=\"1\"><c r=\"A1\" t=\"q\"><v>1</v></c></row>")),
         "unknown type"},
        {"entity declarations", writeZip("laughs.xlsx", laughing), "document type"},
        {"more sheets than a workbook can hold", writeZip("sheets.xlsx", tooManySheets),
         "more than 4096 sheets"},
        {"a part that expands far beyond its compressed size", writeZip("bomb.xlsx", bombed),
         "expands more than"},
        {"a part declared larger than 256 MB",
         writeFile("huge.xlsx",
                   withDeclaredSize(readFile(writeZip("huge-src.xlsx", onePackage(""))), 0xF0000000u)),
         "larger than 256 MB"},
        {"very deep nesting", writeZip("deep.xlsx", deep, true), "no well-formed XML"},
        {"a part whose headers understate its size",
         writeFile("understated.xlsx",
                   withDeclaredSize(readFile(writeZip("understated-src.xlsx", bombed)), 100)),
         "expands more than"},
        {"an encrypted part", encrypted, "No password provided"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BookPtr book = newBook();
        EXPECT_FALSE(book->load(c.path.c_str()));
        std::string message = book->errorMessage();
        EXPECT_NE(message, "ok");
        EXPECT_FALSE(message.empty());
        // The reason is searched for as a substring, so the wording around it may change, while a
        // refusal on some other ground still fails the case.
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(book->sheetCount(), 0);
    }
}

TEST(BadInput, NullOrEmptyPath) {
    BookPtr book = newBook();
    // A null path must be answered with false instead of being read. The message is compared after
    // the second call.
    EXPECT_FALSE(book->load(nullptr));
    EXPECT_FALSE(book->load(""));
    EXPECT_STREQ(book->errorMessage(), "no path given");
}

} // namespace
