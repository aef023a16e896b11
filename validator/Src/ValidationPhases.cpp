/*
 * Reads the mapping workbook into two tables, then runs the IFC phase against them, and turns the
 * result into one outcome; the IFC file is not touched when the workbook fails.
 */
#include "ValidationPhases.hpp"

#include "IfcChecks.hpp"
#include "MappingWorkbook.hpp"

ValidationOutcome RunValidationPhases(const KV::UniString& mappingPath, const KV::UniString& discipline,
                                      const std::string& ifcPath, const std::string& resultFilePath,
                                      std::string* writeFailure) {
    RequiredPropertyTable requiredProperties;
    AllowedValueTable allowedValues;
    if (!readMappingWorkbook(mappingPath, discipline, requiredProperties, allowedValues))
        return ValidationOutcome::WorkbookUnreadable;
    switch (runIfcPhase(ifcPath, requiredProperties, allowedValues, resultFilePath, writeFailure)) {
    case IfcPhaseResult::Completed:
        return ValidationOutcome::Completed;
    case IfcPhaseResult::ReadFailed:
        return ValidationOutcome::IfcUnreadable;
    case IfcPhaseResult::WriteFailed:
        return ValidationOutcome::ResultUnwritable;
    }
    // The switch has no default, so an IfcPhaseResult value without a case would end here.
    return ValidationOutcome::IfcUnreadable;
}
