// Reading .xlsx workbooks: a book holds the sheets of one workbook, a sheet answers its cells.
//
// Rows and columns are 0-based. Texts are UTF-8 and stay valid until the book is loaded again or
// released. Sheets belong to their book and are never released on their own.
#pragma once

namespace libxl {

enum CellType {
    CELLTYPE_EMPTY = 0,   // no cell at this place
    CELLTYPE_NUMBER = 1,  // a number (also a formula with a numeric result)
    CELLTYPE_STRING = 2,  // a text (shared, inline, or the text result of a formula)
    CELLTYPE_BOOLEAN = 3, // TRUE or FALSE
    CELLTYPE_BLANK = 4,   // a cell without a value (for example one that carries only a style)
    CELLTYPE_ERROR = 5    // an error value such as #N/A
};

// Cell formats are not read; a format request always answers null.
class Format;

class Sheet {
public:
    virtual int cellType(int row, int col) = 0;
    // The text of a text cell, or null for any other cell.
    virtual const char* readStr(int row, int col, Format** format = nullptr) = 0;
    // The value of a number cell, 0 for any other cell.
    virtual double readNum(int row, int col) = 0;
    // The value of a boolean cell, false for any other cell.
    virtual bool readBool(int row, int col) = 0;
    // The first row holding a cell and the row after the last one (both 0 for an empty sheet).
    virtual int firstRow() = 0;
    virtual int lastRow() = 0;
    // The same for columns.
    virtual int firstCol() = 0;
    virtual int lastCol() = 0;
    virtual const char* name() = 0;

protected:
    ~Sheet() = default;
};

class Book {
public:
    // Reads the workbook at path (8-bit, UTF-8). The second argument is accepted and not used.
    // Answers false, with the reason in errorMessage(), when the file is no readable workbook.
    virtual bool load(const char* path, const char* tempFile = nullptr) = 0;
    virtual int sheetCount() = 0;
    // Null for an index outside 0 .. sheetCount() - 1.
    virtual const char* getSheetName(int index) = 0;
    virtual Sheet* getSheet(int index) = 0;
    // "ok" after a successful load, otherwise why the last operation failed.
    virtual const char* errorMessage() = 0;
    // Destroys the book with its sheets.
    virtual void release() = 0;

protected:
    ~Book() = default;
};

} // namespace libxl

// A new, empty book for the .xlsx format. Never null unless memory is exhausted.
extern "C" __attribute__((visibility("default"))) libxl::Book* xlCreateXMLBookA();
