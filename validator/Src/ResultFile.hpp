#ifndef SENTREL_RESULTFILE_HPP
#define SENTREL_RESULTFILE_HPP

#include "MappingWorkbook.hpp"

#include <ostream>
#include <string>
#include <string_view>

// Property set name to property names: one kind of finding of one element.
using FindingMap = PropertyListTable;

// One line of "SentrelResult.csv".
struct ResultRecord {
    KV::UniString globalIdText;
    std::string ElementId; // the element's Name as the IFC reader delivers it (8-bit, unconverted)
    KV::UniString IfcType;
    KV::UniString MissingProperties;
    KV::UniString MissingValues;
    KV::UniString ValuesNotAccepted;
    char HiddenFlag = '0';
    char IssueFlag = '0';
};

// The text form of a finding map: "A:p1;p2;>B:q" (empty text for an empty map).
KV::UniString findingText(const FindingMap& findings);

// One field as written into the result file. Text without "," that does not begin with a double quote
// is written as it is; other text is put between double quotes with inner double quotes doubled. A line
// break inside a field is written as one space, so that every record stays on one line.
std::string resultField(std::string_view text);

// Writes the record as one line ended by "\n".
void writeResultRecord(std::ostream& out, const ResultRecord& record);

#endif
