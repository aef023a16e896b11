#ifndef SENTREL_IFCCHECKS_HPP
#define SENTREL_IFCCHECKS_HPP

#include "MappingWorkbook.hpp"

#include <string>

enum class IfcPhaseResult {
    Completed,   // every element was checked and the result file written
    ReadFailed,  // the IFC file could not be read
    WriteFailed, // the records could not all be written
};

// Parses the IFC file, checks every product, distribution system and building system against the
// mapping tables and writes one line per element with findings for the result file at resultFilePath
// (both paths 8-bit). The lines are written, from the moment the product list has been taken, to a
// sibling file that replaces the result file when every element has been checked and every line
// written; a run that ends as ReadFailed or WriteFailed leaves the result file as it was. For
// WriteFailed, *writeFailure (when given) receives the system's reason.
IfcPhaseResult runIfcPhase(const std::string& ifcPath, const RequiredPropertyTable& requiredProperties,
                           const AllowedValueTable& allowedValues, const std::string& resultFilePath,
                           std::string* writeFailure = nullptr);

#endif
