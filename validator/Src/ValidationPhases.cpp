/*
 * Runs the two phases in order, passing the tables filled from the mapping workbook to the IFC
 * check, and stops at the first failure.
 */
#include "ValidationPhases.hpp"

#include "IfcChecks.hpp"
#include "MappingWorkbook.hpp"

ValidationOutcome RunValidationPhases(const KV::UniString& mappingPath, const KV::UniString& discipline,
                                      const std::string& ifcPath, const std::string& resultFilePath) {
    RequiredPropertyTable requiredProperties;
    AllowedValueTable allowedValues;
    // An unreadable workbook ends the run before the IFC file is touched.
    if (!readMappingWorkbook(mappingPath, discipline, requiredProperties, allowedValues))
        return ValidationOutcome::WorkbookUnreadable;
    if (runIfcPhase(ifcPath, requiredProperties, allowedValues, resultFilePath) != IfcPhaseResult::Completed)
        return ValidationOutcome::IfcUnreadable;
    return ValidationOutcome::Completed;
}
