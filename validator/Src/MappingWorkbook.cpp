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

KV::UniString trimmed(KV::UniString text) {
    text.Trim();
    return text;
}

// The accepted values that the "Space Values" sheet lists for a property.
void appendSpaceValues(libxl::Book* book, const KV::UniString& propertyName,
                       KV::Array<KV::UniString>& values) {
    if (book->sheetCount() <= SpaceValuesSheetIndex)
        return;
    const char* name = book->getSheetName(SpaceValuesSheetIndex);
    if (name == nullptr || std::strstr(name, "Space Values") == nullptr)
        return;
    libxl::Sheet* sheet = book->getSheet(SpaceValuesSheetIndex);
    if (sheet == nullptr)
        return;
    bool header = true;
    for (int row = sheet->firstRow(); row < sheet->lastRow(); ++row) {
        if (header) {
            header = false;
            continue;
        }
        KV::UniString key = trimmed(cellText(sheet, row, 0));
        if (key == propertyName)
            values.Push(trimmed(cellText(sheet, row, 1)));
    }
}

void collectAllowedValues(libxl::Book* book, const KV::UniString& raw, const KV::UniString& propertyName,
                          KV::Array<KV::UniString>& values) {
    if (raw.Contains(",")) {
        raw.Split(",", [&values](const KV::UniString& piece) { values.Push(trimmed(piece)); });
    } else if (raw.Contains("Refer to Space Values sheet")) {
        appendSpaceValues(book, propertyName, values);
    }
}

bool isUsed(const MappingRow& row, const KV::UniString& discipline) {
    if (!(discipline == "All") && !(discipline == row.disciplineCode))
        return false;
    return !(row.propertySetName == "N.A") && !(row.propertySetName == "Please refer to property sets below");
}

void addRow(const MappingRow& row, RequiredPropertyTable& required, AllowedValueTable& allowed) {
    KV::Array<KV::UniString> designators;
    if (row.predefinedTypes.Contains(",")) {
        row.predefinedTypes.Split(
            ",", [&designators](const KV::UniString& piece) { designators.Push(trimmed(piece)); });
    } else {
        designators.Push(row.predefinedTypes);
    }

    KV::UniString entryText = row.propertySetName + ":" + row.propertyName;
    for (const KV::UniString& designator : designators) {
        KV::UniString typeKey = row.ifcEntity + ":" + designator;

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

        if (row.allowedValues.GetSize() == 0)
            continue;
        PropertyListTable* entries = allowed.GetPtr(typeKey);
        if (entries == nullptr) {
            PropertyListTable inner;
            inner.Add(entryText, row.allowedValues);
            allowed.Add(typeKey, inner);
        } else if (KV::Array<KV::UniString>* values = entries->GetPtr(entryText)) {
            for (const KV::UniString& value : row.allowedValues) {
                if (!values->Contains(value))
                    values->Push(value);
            }
        } else {
            entries->Add(entryText, row.allowedValues);
        }
    }
}

struct BookHolder {
    libxl::Book* book;
    ~BookHolder() {
        if (book != nullptr)
            book->release();
    }
};

} // namespace

bool readMappingWorkbook(const KV::UniString& mappingPath, const KV::UniString& discipline,
                         RequiredPropertyTable& requiredProperties, AllowedValueTable& allowedValues) {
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
    for (int i = 0; i < sheetCount; ++i) {
        const char* name = book->getSheetName(i);
        if (name != nullptr && std::strstr(name, "ZO Vivir Mapping") != nullptr) {
            mapping = book->getSheet(i);
            break;
        }
    }
    if (mapping == nullptr)
        return true;

    bool header = true;
    for (int row = mapping->firstRow(); row < mapping->lastRow(); ++row) {
        if (header) {
            header = false;
            continue;
        }
        MappingRow mappingRow;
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
                collectAllowedValues(book, text, mappingRow.propertyName, mappingRow.allowedValues);
                break;
            default:
                break;
            }
        }
        if (isUsed(mappingRow, discipline))
            addRow(mappingRow, requiredProperties, allowedValues);
    }
    return true;
}
