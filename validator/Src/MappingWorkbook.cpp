/*
 * Turns the industry mapping workbook into two lookup tables, one of required property names and
 * one of accepted values, both keyed by entity and predefined type. readMappingWorkbook finds the
 * mapping sheet, gathers each data row into a MappingRow, and passes the rows that match the
 * discipline to a TableBuilder, which merges them into the caller's tables. One builder serves the
 * whole read, because it keeps the space values and the duplicate-tracking sets from row to row.
 * The book must stay open until the last row is handled, since accepted values may be fetched from
 * a second sheet along the way.
 */
#include "MappingWorkbook.hpp"

#include "libxl.hpp"

#include <cstring>

namespace {

constexpr int TextCell = 2;

constexpr int DisciplineColumn = 8;
constexpr int EntityColumn = 9;
constexpr int PredefinedTypesColumn = 10;
constexpr int PropertySetColumn = 11;
constexpr int PropertyColumn = 12;
constexpr int AllowedValuesColumn = 16;

// Also counted from zero: index 3 exists only when the workbook has at least four sheets.
constexpr int SpaceValuesSheetIndex = 3;

// The text of a text cell, or empty text for any other cell.
KV::UniString cellText(libxl::Sheet* sheet, int row, int col) {
    if (sheet->cellType(row, col) != TextCell)
        return KV::UniString();
    const char* text = sheet->readStr(row, col, nullptr);
    if (text == nullptr)
        return KV::UniString();
    return KV::UniString(text, 0);
}

// Takes its argument by value because Trim works in place; the caller's text keeps its blanks.
KV::UniString trimmed(KV::UniString text) {
    text.Trim();
    return text;
}

// Releases the book on every return path of the reader. Each holder releases its pointer once, so
// a book must have a single holder.
struct BookHolder {
    libxl::Book* book;
    ~BookHolder() {
        if (book != nullptr)
            book->release();
    }
};

// Builds the two tables from the used rows of the mapping sheet.
class TableBuilder {
public:
    // Only references to the tables and the bare book pointer are kept, so all three must outlive
    // the builder.
    TableBuilder(libxl::Book* book, RequiredPropertyTable& required, AllowedValueTable& allowed)
        : book(book), required(required), allowed(allowed) {}

    void collectAllowedValues(const KV::UniString& raw, const KV::UniString& propertyName,
                              KV::Array<KV::UniString>& values);
    void addRow(const MappingRow& row);

private:
    void appendSpaceValues(const KV::UniString& propertyName, KV::Array<KV::UniString>& values);

    libxl::Book* book;
    RequiredPropertyTable& required;
    AllowedValueTable& allowed;

    // The "Space Values" sheet: key (column A) to values (column B), in sheet order. The sheet does not
    // change while the workbook is read, so reading it once gives every row what reading it anew would.
    bool spaceValuesRead = false;
    KV::HashTable<KV::UniString, KV::Array<KV::UniString>> spaceValues;

    // The values held by each accepted-value list of the table (type key, then entry text), so that a
    // long list is not scanned for every value added to it.
    KV::HashTable<KV::UniString, KV::HashTable<KV::UniString, KV::HashSet<KV::UniString>>> held;
};

// The accepted values that the fourth sheet lists for a property, when that sheet's name contains
// "Space Values": the values of the rows (after the first) whose column A is the property name.
void TableBuilder::appendSpaceValues(const KV::UniString& propertyName, KV::Array<KV::UniString>& values) {
    // The flag is set before the sheet is looked up, so a workbook without a matching sheet is not
    // searched again; the table then stays empty and lookups add nothing.
    if (!spaceValuesRead) {
        spaceValuesRead = true;
        const char* name =
            book->sheetCount() > SpaceValuesSheetIndex ? book->getSheetName(SpaceValuesSheetIndex) : nullptr;
        libxl::Sheet* sheet = name != nullptr && std::strstr(name, "Space Values") != nullptr
                                  ? book->getSheet(SpaceValuesSheetIndex)
                                  : nullptr;
        // The header is the first used row, whatever its index, which is why a flag is used rather
        // than a test for row 0.
        bool header = true;
        for (int row = sheet != nullptr ? sheet->firstRow() : 0; sheet != nullptr && row < sheet->lastRow();
             ++row) {
            if (header) {
                header = false;
                continue;
            }
            const KV::UniString key = trimmed(cellText(sheet, row, 0));
            const KV::UniString value = trimmed(cellText(sheet, row, 1));
            // A key that occurs on several rows collects all their values in one list, in row
            // order and with repeats kept.
            if (KV::Array<KV::UniString>* list = spaceValues.GetPtr(key)) {
                list->Push(value);
            } else {
                KV::Array<KV::UniString> one;
                one.Push(value);
                spaceValues.Add(key, one);
            }
        }
    }
    if (const KV::Array<KV::UniString>* list = spaceValues.GetPtr(propertyName)) {
        for (const KV::UniString& value : *list)
            values.Push(value);
    }
}

// The accepted values of a row, judged on the raw text of its value cell.
void TableBuilder::collectAllowedValues(const KV::UniString& raw, const KV::UniString& propertyName,
                                        KV::Array<KV::UniString>& values) {
    // The comma test comes first, so a text that holds both a comma and the sheet reference is
    // split and the sheet is not consulted. For example, "A, B" gives "A" and "B". A text with
    // neither leaves the list empty.
    if (raw.Contains(",")) {
        raw.Split(",", [&values](const KV::UniString& piece) { values.Push(trimmed(piece)); });
    } else if (raw.Contains("Refer to Space Values sheet")) {
        appendSpaceValues(propertyName, values);
    }
}

// Merges one row into both tables, once per predefined type. With entity "IfcWall" and types
// "SOLIDWALL, SHEAR" the same property goes under "IfcWall:SOLIDWALL" and "IfcWall:SHEAR".
void TableBuilder::addRow(const MappingRow& row) {
    KV::Array<KV::UniString> designators;
    if (row.predefinedTypes.Contains(",")) {
        row.predefinedTypes.Split(
            ",", [&designators](const KV::UniString& piece) { designators.Push(trimmed(piece)); });
    } else {
        // Without a comma the text is the single designator, even when it is empty; the key then
        // ends in the colon, as in "IfcWall:".
        designators.Push(row.predefinedTypes);
    }

    const KV::UniString entryText = row.propertySetName + ":" + row.propertyName;
    for (const KV::UniString& designator : designators) {
        const KV::UniString typeKey = row.ifcEntity + ":" + designator;

        PropertyListTable* sets = required.GetPtr(typeKey);
        if (sets == nullptr) {
            PropertyListTable inner;
            KV::Array<KV::UniString> names;
            names.Push(row.propertyName);
            inner.Add(row.propertySetName, names);
            required.Add(typeKey, inner);
        } else if (KV::Array<KV::UniString>* names = sets->GetPtr(row.propertySetName)) {
            names->Push(row.propertyName);
        } else {
            KV::Array<KV::UniString> one;
            one.Push(row.propertyName);
            sets->Add(row.propertySetName, one);
        }

        // A row without accepted values still makes its property required, but adds no entry to
        // the allowed table.
        if (row.allowedValues.IsEmpty())
            continue;
        PropertyListTable* entries = allowed.GetPtr(typeKey);
        if (entries == nullptr) {
            PropertyListTable inner;
            inner.Add(entryText, row.allowedValues);
            allowed.Add(typeKey, inner);
        } else if (KV::Array<KV::UniString>* values = entries->GetPtr(entryText)) {
            // Only values that the entry's list does not hold yet are appended.
            if (!held.ContainsKey(typeKey))
                held.Add(typeKey, {});
            // The set is built only when a second row reaches the same entry, seeded from the list
            // already stored. From then on this branch alone extends that list, which keeps set
            // and list in step.
            KV::HashTable<KV::UniString, KV::HashSet<KV::UniString>>& heldOfKey = held.Get(typeKey);
            if (!heldOfKey.ContainsKey(entryText)) {
                KV::HashSet<KV::UniString> present;
                for (const KV::UniString& value : *values)
                    present.Add(value);
                heldOfKey.Add(entryText, present);
            }
            // Refers to the set stored in held, not the local one above, so that additions are
            // remembered for later rows.
            KV::HashSet<KV::UniString>& present = heldOfKey.Get(entryText);
            for (const KV::UniString& value : row.allowedValues) {
                // With "A", "B" stored and a row giving "B", "C", only "C" is appended.
                if (present.Add(value))
                    values->Push(value);
            }
        } else {
            entries->Add(entryText, row.allowedValues);
        }
    }
}

} // namespace

bool readMappingWorkbook(const KV::UniString& mappingPath, const KV::UniString& discipline,
                         RequiredPropertyTable& requiredProperties, AllowedValueTable& allowedValues) {
    // Clearing comes before anything can fail, so a failed load cannot leave entries from an
    // earlier call.
    requiredProperties.Clear();
    allowedValues.Clear();

    BookHolder holder{xlCreateXMLBookA()};
    libxl::Book* book = holder.book;
    if (book == nullptr)
        return false;
    if (!book->load(mappingPath.ToCStr(0).Get(), nullptr))
        return false;

    libxl::Sheet* mapping = nullptr;
    const int sheetCount = book->sheetCount();
    // The first sheet whose name contains the text is taken; later matches are ignored.
    for (int i = 0; i < sheetCount; ++i) {
        const char* name = book->getSheetName(i);
        if (name != nullptr && std::strstr(name, "ZO Vivir Mapping") != nullptr) {
            mapping = book->getSheet(i);
            break;
        }
    }
    if (mapping == nullptr)
        return true;

    const bool allDisciplines = discipline == "All";
    TableBuilder builder(book, requiredProperties, allowedValues);
    bool header = true;
    for (int row = mapping->firstRow(); row < mapping->lastRow(); ++row) {
        if (header) {
            header = false;
            continue;
        }
        // A new row object each time means a cell that is empty or not text leaves its field empty
        // instead of inheriting the previous row's value.
        MappingRow mappingRow;
        // Ascending order matters: the property name in column 12 must be known before column 16
        // is handled, because it is the key for the space values.
        for (int col = DisciplineColumn; col <= AllowedValuesColumn; ++col) {
            if (mapping->cellType(row, col) != TextCell)
                continue;
            const char* raw = mapping->readStr(row, col, nullptr);
            if (raw == nullptr)
                continue;
            KV::UniString text(raw, 0);
            switch (col) {
            case DisciplineColumn:
                mappingRow.disciplineCode = trimmed(text);
                break;
            case EntityColumn:
                mappingRow.ifcEntity = trimmed(text);
                break;
            case PredefinedTypesColumn:
                // Asterisks go before trimming, so that "SOLIDWALL *" ends as "SOLIDWALL" without
                // a trailing blank.
                text.ReplaceAll("*", "");
                mappingRow.predefinedTypes = trimmed(text);
                break;
            case PropertySetColumn:
                mappingRow.propertySetName = trimmed(text);
                break;
            case PropertyColumn:
                mappingRow.propertyName = trimmed(text);
                break;
            case AllowedValuesColumn:
                builder.collectAllowedValues(text, mappingRow.propertyName, mappingRow.allowedValues);
                break;
            default:
                break; // columns 13 to 15 are not used
            }
        }
        const bool disciplineUsed = allDisciplines || discipline == mappingRow.disciplineCode;
        // Both markers are compared with the whole trimmed name, so a longer name that merely
        // contains "N.A" is still used.
        const bool setUsed = !(mappingRow.propertySetName == "N.A") &&
                             !(mappingRow.propertySetName == "Please refer to property sets below");
        if (disciplineUsed && setUsed)
            builder.addRow(mappingRow);
    }
    return true;
}
