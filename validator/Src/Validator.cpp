/*
 * Runs a validation from the chosen view to the result file, and lets the user pick the mapping
 * workbook. The view is made current, saved as an IFC file in the translator's work folder and
 * checked by RunValidationPhases. A completed run returns the result file's path; a failed save or
 * phase shows an alert and returns empty text, which callers can take as the sign of failure.
 */
#include "Validator.hpp"

#include "ResultFile.hpp"
#include "TextConversion.hpp"
#include "ValidationPhases.hpp"
#include "WN.hpp"
#include "WorkFolder.hpp"

#include <cstdio>

namespace {

void ShowErrorAlert(const KV::UniString& message) {
    WNAlert(-1, "Error", "", message, "OK", "", "");
}

} // namespace

KV::UniString Validator::validate(API_NavigatorItem view, API_IFCTranslatorIdentifier translator,
                                  KV::UniString mappingPath, KV::UniString discipline) {
    // Make the view current, so that the IFC save exports it.
    char viewGuidText[64] = {};
    APIGuid2GSGuid(view.itemGuid).ConvertToString(viewGuidText);
    QXAPI_View_GoToView(viewGuidText);

    API_SavePars_Ifc ifcPars;
    ifcPars.subType = 0;
    ifcPars.ifcTranslator = translator;
    ifcPars.elementsToExport = 2;
    ifcPars.elementSet = 0;
    ifcPars.includeBoundingBoxGeometry = 0;

    API_FileSavePars savePars;
    savePars.fileKind = APIFType_IfcFile;

    const KV::UniString folderName = DeriveWorkFolderName(ifcPars.ifcTranslator);
    const VF::Location workFolder = GetWorkFolderLocation(folderName);
    VF::Location ifcLocation = GetFileLocation(workFolder, "ZOROR.ifc");
    // savePars holds only a pointer, so ifcLocation has to live until the save has returned.
    savePars.fileLocation = &ifcLocation;

    const GSErrCode saveErr = QXAPI_ProjectOperation_Save(&savePars, &ifcPars, nullptr);
    if (saveErr != NoError) {
        char message[128];
        std::snprintf(message, sizeof message, "Error while saving IFC file APIDo_SaveID (IFC): %d",
                      static_cast<int>(saveErr));
        ShowErrorAlert(message);
        return KV::UniString();
    }

    // The characters are copied into a std::string within this statement, before the temporary
    // conversion objects are gone.
    const std::string ifcPath = ifcLocation.ToDisplayText().ToCStr(0).Get();
    const VF::Location resultLocation = GetFileLocation(workFolder, ResultFileName);
    const std::string resultPath = resultLocation.ToDisplayText().ToCStr(0).Get();
    std::string writeFailure;
    switch (RunValidationPhases(mappingPath, discipline, ifcPath, resultPath, &writeFailure)) {
    // In this case and the next the exported IFC file stays in the work folder; it is removed only
    // once the checks have run through.
    case ValidationOutcome::WorkbookUnreadable:
        ShowErrorAlert("Failed to read IFC+SG Industry mapping excel file. Please try again");
        return KV::UniString();
    case ValidationOutcome::IfcUnreadable:
        ShowErrorAlert("Can't read the Ifc file! Please try again.");
        return KV::UniString();
    case ValidationOutcome::ResultUnwritable:
        // The previous result file stays as it was; the checks are done, so the IFC file goes.
        std::remove(ifcPath.c_str());
        // The report call takes a format, so ReportText doubles any "%" in the path or the reason.
        // The alert below stays general, and the report alone carries the details.
        QXAPI_WriteReport(ReportText(TextFromBytes("Write Result File: \"" + resultPath +
                                                   "\" could not be written: " + writeFailure)),
                          false);
        ShowErrorAlert("Can't write the result file! Please try again.");
        return KV::UniString();
    case ValidationOutcome::Completed:
        break;
    }
    std::remove(ifcPath.c_str());
    return resultLocation.ToDisplayText();
}

// Offers "xlsx" files through a file type registered for this dialog, and returns the selected
// path as display text.
KV::UniString Validator::selectMappingFile() {
    WN::FileDialog dialog(WN::FileDialog::OpenFile);
    dialog.SetTitle("Select IFC+SG Industry Mapping Excel File");

    FTM::FileTypeManager typeManager("IFC+SG Industry Mapping File");
    FTM::FileType mappingType("IFC+SG Industry Mapping File", "xlsx", 0, 0, 0, nullptr, nullptr, true);
    typeManager.SearchForType(FTM::FileType(mappingType), FTM::RootGroup);
    const FTM::TypeID typeId = typeManager.AddType(mappingType, FTM::RootGroup);
    dialog.AddFilter(typeId, 0);

    if (dialog.Invoke())
        return dialog.GetSelectedLocation().ToDisplayText();

    // Closing the dialog without a selection also leads here. The empty text returned does not end
    // with "xlsx", so it cannot complete the choice in the setup dialog.
    ShowErrorAlert("Select appropriate IFC+SG Industry Mapping Excel File!");
    return KV::UniString();
}

// The folder id comes by value, so the pointer given to the host refers to this call's own copy.
VF::Location Validator::GetSpecialFolderLocation(API_SpecFolderID folder) {
    VF::Location location;
    QXAPI_ProjectSettings_GetSpecFolder(&folder, &location);
    return location;
}
