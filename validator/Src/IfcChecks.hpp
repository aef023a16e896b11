#ifndef SENTREL_IFCCHECKS_HPP
#define SENTREL_IFCCHECKS_HPP

#include "MappingWorkbook.hpp"

#include <string>

enum class IfcPhaseResult {
    Completed,  // every element was checked; the result file was written (when it could be opened)
    ReadFailed, // the IFC file could not be read
};

// Parses the IFC file, checks every product, distribution system and building system against the
// mapping tables and writes one line per element with findings for the result file at resultFilePath
// (both paths 8-bit). The lines are written, from the moment the product list has been taken, to a
// sibling file that replaces the result file when every element has been checked; a run that ends as
// ReadFailed leaves the result file as it was.
IfcPhaseResult runIfcPhase(const std::string& ifcPath, const RequiredPropertyTable& requiredProperties,
                           const AllowedValueTable& allowedValues, const std::string& resultFilePath);

#endif
