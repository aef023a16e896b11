#ifndef SENTREL_RESULTFILE_HPP
#define SENTREL_RESULTFILE_HPP

#include "MappingWorkbook.hpp"

#include <ostream>
#include <string>
#include <string_view>

// Property set name to property names: one kind of finding of one element.
using FindingMap = PropertyListTable;

// One line of "SentrelResult.csv", its fields as 8-bit text (character code 0).
struct ResultRecord {
    std::string globalIdText;
    std::string ElementId; // the element's Name as the IFC reader delivers it, unconverted
    std::string IfcType;
    std::string MissingProperties;
    std::string MissingValues;
    std::string ValuesNotAccepted;
    char HiddenFlag = '0';
    char IssueFlag = '0';
};

// The text form of a finding map as 8-bit text: "A:p1;p2;>B:q" (empty text for an empty map): each set
// as ">", its name, ":" and every property name followed by ";", then the last ";" and the first ">"
// removed.
std::string findingText(const FindingMap& findings);

// One field as written into the result file. Text without "," that does not begin with a double quote
// is written as it is; other text is put between double quotes with inner double quotes doubled. A line
// break inside a field is written as one space, so that every record stays on one line.
std::string resultField(std::string_view text);

// Writes the record as one line ended by "\n".
void writeResultRecord(std::ostream& out, const ResultRecord& record);

#endif
