#ifndef SENTREL_MAPPINGWORKBOOK_HPP
#define SENTREL_MAPPINGWORKBOOK_HPP

#include "KVRoot.hpp"

// Property set name (or "set:property" entry text) to a list of texts, in insertion order.
using PropertyListTable = KV::HashTable<KV::UniString, KV::Array<KV::UniString>>;

// TypeKey ("IfcWall:SOLIDWALL") to property set name to the required property names.
using RequiredPropertyTable = KV::HashTable<KV::UniString, PropertyListTable>;

// TypeKey to "set:property" to the accepted value texts.
using AllowedValueTable = KV::HashTable<KV::UniString, PropertyListTable>;

// One data row of the mapping sheet, held while the row is handled.
struct MappingRow {
    KV::UniString disciplineCode;
    KV::UniString ifcEntity;
    KV::UniString predefinedTypes;
    KV::UniString propertySetName;
    KV::UniString propertyName;
    KV::Array<KV::UniString> allowedValues;
};

// Reads the IFC+SG industry mapping workbook at mappingPath and fills both tables with the rows of
// the given discipline ("All" takes every row). Answers false when the workbook cannot be opened; the
// tables are then left empty. A workbook without a mapping sheet gives two empty tables and true.
bool readMappingWorkbook(const KV::UniString& mappingPath, const KV::UniString& discipline,
                         RequiredPropertyTable& requiredProperties, AllowedValueTable& allowedValues);

#endif
