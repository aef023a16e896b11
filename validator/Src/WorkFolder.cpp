/*
 * Turns the project and an IFC translator into the folder and file path that hold the validation
 * results. DeriveResultFilePath drives the rest: it picks a translator, has DeriveWorkFolderName
 * reduce the project's hierarchy to the text of one GUID, has GetWorkFolderLocation open or create
 * the folder of that name, and adds the result file's name. The folder name hangs on the
 * translator's parent table, so two callers meet in one folder only when their translators lead to
 * the same GUID.
 */
#include "WorkFolder.hpp"

#include "ResultFile.hpp"

bool IsIfcSgTranslator(const API_IFCTranslatorIdentifier& translator) {
    return translator.translatorName.Contains("IFC+SG");
}

KV::UniString DeriveWorkFolderName(const API_IFCTranslatorIdentifier& translator) {
    KV::UniString name;

    API_IFCRelationshipData relationships;
    if (QXAPI_IFC_GetIFCRelationshipData(translator, relationships) != NoError)
        return name;

    KV::Array<API_Guid> elements;
    const API_ElemType everyType{};
    const GSErrCode err = QXAPI_Element_GetElemList(everyType, &elements, 0, APINULLGuid);
    if (err != NoError)
        QXAPI_WriteReport("Export Property Values: GetElemList failed with Error Code: %d", false, err);

    // With A under B and B under C, where C is no key of the parent table, A yields the text of C.
    // A later element is tried only when the text came out empty.
    for (const API_Guid& element : elements) {
        API_Guid top = element;
        KV::HashSet<API_Guid> met;
        met.Add(top);
        while (const API_Guid* parent = relationships.parentTable.GetPtr(top)) {
            top = *parent;
            if (!met.Add(top))
                break; // the chain came back to a GUID already met
        }
        name = APIGuid2GSGuid(top).ToUniString();
        if (!name.IsEmpty())
            break;
    }
    return name;
}

VF::Location GetWorkFolderLocation(const KV::UniString& folderName) {
    API_SpecFolderID folderId = API_UserDocumentsFolderID;
    VF::Location special;
    QXAPI_ProjectSettings_GetSpecFolder(&folderId, &special);

    VF::Folder base(special, VF::Folder::OnNotFound_Fail);
    VF::Folder sentrel(base, VF::Name("Sentrel"), VF::Folder::OnNotFound_Create);
    VF::Folder work(sentrel, VF::Name(folderName), VF::Folder::OnNotFound_Create);
    return work.GetLocation();
}

VF::Location GetFileLocation(const VF::Location& folder, const char* fileName) {
    return VF::Location(folder, VF::Name(fileName));
}

KV::UniString DeriveResultFilePath() {
    API_IFCTranslatorIdentifier translator;
    KV::Array<API_IFCTranslatorIdentifier> translators;
    if (QXAPI_IFC_GetIFCExportTranslatorsList(translators) == NoError) {
        bool found = false;
        for (const API_IFCTranslatorIdentifier& candidate : translators) {
            // The loop does not stop at a match: with matches at positions 0 and 3, the one at 3
            // is kept.
            if (IsIfcSgTranslator(candidate)) {
                translator = candidate;
                found = true;
            }
        }
        if (!found && !translators.IsEmpty())
            translator = translators[0];
    }
    const VF::Location workFolder = GetWorkFolderLocation(DeriveWorkFolderName(translator));
    return GetFileLocation(workFolder, ResultFileName).ToDisplayText();
}
