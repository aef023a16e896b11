#ifndef SENTREL_IFCCHECKS_HPP
#define SENTREL_IFCCHECKS_HPP

#include "MappingWorkbook.hpp"

#include <string>

enum class IfcPhaseResult {
    Completed,  // every element was checked; the result file was written (when it could be opened)
    ReadFailed, // the IFC file could not be read
};

// Parses the IFC file, checks every product, distribution system and building system against the
// mapping tables and writes one line per element with findings to the result file at resultFilePath,
// which is opened (emptied or created) once the product list has been taken. Both paths are 8-bit.
IfcPhaseResult runIfcPhase(const std::string& ifcPath, const RequiredPropertyTable& requiredProperties,
                           const AllowedValueTable& allowedValues, const std::string& resultFilePath);

#endif
