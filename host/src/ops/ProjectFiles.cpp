// Project files and folders: the special folders and the IFC save.
#include "Ops.hpp"

#include "HostFiles.hpp"
#include "HostIfc.hpp"

namespace pelmora::ops {

// Finds special folders for add-ons and writes IFC files for them. Both calls check their
// arguments before doing any work; a folder without a path, a location that gives no path and an
// unknown translator all end in APIErrBadValue, while a failed write becomes APIErrGeneral.
GSErrCode GetSpecFolder(const API_SpecFolderID* id, VF::Location* out) {
    if (!id || !out)
        return APIErrNullArgument;
    if (GSErrCode err = InjectedError("ProjectSettings_GetSpecFolder", {std::to_string(*id)}))
        return err;
    std::string path = H().SpecialFolder(*id);
    if (path.empty())
        return APIErrBadValue;
    SetLocation(out, path);
    return NoError;
}

GSErrCode Save(const API_FileSavePars* save, const API_SavePars_Ifc* ifc, API_IFCRelationshipData* rel) {
    if (!save)
        return APIErrNullArgument;
    if (save->fileKind != APIFType_IfcFile)
        return APIErrBadValue; // the host saves only IFC files for add-ons
    if (!ifc || !save->fileLocation)
        return APIErrNullArgument;
    std::string path;
    if (!PathOfLocation(save->fileLocation, path))
        return APIErrBadValue;
    const Translator* t = FindTranslator(H().project, ifc->ifcTranslator.translatorHandle);
    if (!t)
        return APIErrBadValue;
    // An empty string means success. The error text goes only into the note, since the return code
    // cannot carry it.
    std::string error = SaveIfc(H(), *t, path);
    if (!error.empty()) {
        H().Note("Pelmora: IFC save failed: " + error);
        return APIErrGeneral;
    }
    H().Note("Pelmora: saved IFC file " + H().DisplayPath(path) + " with translator \"" + t->name + "\"");
    return NoError;
}

} // namespace pelmora::ops
