// Classifications.
#include "Ops.hpp"

namespace pelmora::ops {

GSErrCode ClassificationImport(void* client, const KV::UniString& xml,
                               API_ClassificationSystemNameConflictResolutionPolicy,
                               API_ClassificationItemNameConflictResolutionPolicy) {
    return APIErrGeneral; // the XML import of classifications is not offered by this host yet
}

} // namespace pelmora::ops
