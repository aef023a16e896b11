// Classifications.
#include "Ops.hpp"

#include "ConfigFile.hpp"

namespace pelmora::ops {

GSErrCode ClassificationImport(void* client, const KV::UniString& xml,
                               API_ClassificationSystemNameConflictResolutionPolicy systemPolicy,
                               API_ClassificationItemNameConflictResolutionPolicy itemPolicy) {
    if (!NeedsCommand("Classification Import"))
        return APIErrGeneral;
    // Tested after the command check and before the import, so an injected failure leaves the
    // project's classifications untouched.
    if (GSErrCode err = InjectedError("Classification_Import", {}))
        return err;
    ProjectError error;
    if (!ImportClassifications(H().project, Utf8(xml), systemPolicy, itemPolicy, error)) {
        // The add-on receives only an error code; the reason for the refusal is printed in the
        // session's notes.
        H().Note("Pelmora: classification import refused: " + error.ToText("configuration"));
        return APIErrBadValue;
    }
    return NoError;
}

} // namespace pelmora::ops
