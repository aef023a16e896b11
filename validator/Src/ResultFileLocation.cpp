/*
 * Fills resPath with the path of the result file, once, by picking an IFC export translator and
 * deriving the work folder from it. The folder and file name must be formed as in
 * Validator::validate, which has the file written.
 */
#include "AddOnMain.hpp"
#include "WorkFolder.hpp"
#include "ZORORResultPalette.hpp"

void ZORORResultPalette::GetResultFileLocation() {
    // A path already found is kept until PanelCloseRequested empties it.
    if (!resPath.IsEmpty())
        return;

    // The last translator whose name contains "IFC+SG", else the first one.
    API_IFCTranslatorIdentifier translator;
    KV::Array<API_IFCTranslatorIdentifier> translators;
    if (QXAPI_IFC_GetIFCExportTranslatorsList(translators) == NoError) {
        bool found = false;
        for (const API_IFCTranslatorIdentifier& candidate : translators) {
            if (candidate.translatorName.Contains("IFC+SG")) {
                translator = candidate;
                found = true;
            }
        }
        // With no translators at all, the default-constructed identifier is used.
        if (!found && !translators.IsEmpty())
            translator = translators[0];
    }

    const KV::UniString folderName = DeriveWorkFolderName(translator);
    const VF::Location workFolder = GetWorkFolderLocation(folderName);
    resPath = GetFileLocation(workFolder, "SentrelResult.csv").ToDisplayText();
}
