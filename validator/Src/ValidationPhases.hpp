#ifndef SENTREL_VALIDATIONPHASES_HPP
#define SENTREL_VALIDATIONPHASES_HPP

#include "KVRoot.hpp"

#include <string>

enum class ValidationOutcome {
    Completed,          // the result file was written
    WorkbookUnreadable, // the mapping workbook could not be opened
    IfcUnreadable,      // the IFC file could not be read
    ResultUnwritable,   // the result file could not be written (*writeFailure says why)
};

// The phases of a validation after the IFC export: reads the mapping workbook for the discipline,
// checks the IFC file against it and writes the result file. Shows nothing and reports nothing; the
// caller turns the outcome into its alert. Paths are 8-bit (UTF-8).
ValidationOutcome RunValidationPhases(const KV::UniString& mappingPath, const KV::UniString& discipline,
                                      const std::string& ifcPath, const std::string& resultFilePath,
                                      std::string* writeFailure = nullptr);

#endif
