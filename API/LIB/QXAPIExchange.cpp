// The exchange of function tables with the host and the four life-cycle callbacks.

#include <cstring>

#include "QXAPIBridge.hpp"

#define QXAPI_EXPORT __attribute__((visibility("default")))

namespace QXAPIBridge {

FuncPtr gImpList[kTableSize] = {};
bool gImpList_Inited = false;
void* gOwnClientPtr = nullptr;
Linkbase::AddOn* gCurrentAddOn = nullptr;

} // namespace QXAPIBridge

using namespace QXAPIBridge;

namespace {

std::int32_t My_CheckEnvironment(API_EnvirParams* envir) {
    if (!gImpList_Inited) {
        return 0;
    }
    return CheckEnvironment(envir);
}

GSErrCode My_RegisterInterface(Linkbase::AddOn* addOn) {
    if (!gImpList_Inited) {
        return APIErrGeneral;
    }
    gCurrentAddOn = addOn;
#if QXAPI_VERSION == 27
    // The registration object is valid only while RegisterInterface runs.
    struct ClearAddOn {
        ~ClearAddOn() { gCurrentAddOn = nullptr; }
    } clearAddOn;
    return RegisterInterface();
#else
    // Kept until the next registration: QXAPI_GetToken passes it to the host.
    return RegisterInterface();
#endif
}

GSErrCode My_Initialize(void* clientHandle) {
    if (!gImpList_Inited) {
        return APIErrGeneral;
    }
    gOwnClientPtr = clientHandle;
    return Initialize();
}

GSErrCode My_FreeData() {
    if (!gImpList_Inited) {
        return APIErrGeneral;
    }
    struct ClearClient {
        ~ClearClient() { gOwnClientPtr = nullptr; }
    } clearClient;
    return FreeData();
}

} // namespace

extern "C" QXAPI_EXPORT void GetExportedFuncAddrs(ExportedFuncAddrsRecord* record) {
    if (record == nullptr) {
        return;
    }
    BNFillMemory(record, sizeof(ExportedFuncAddrsRecord), 0);
    record->versionWord = Slots::kVersionWord;
    record->checkEnvironmentProc = &My_CheckEnvironment;
    record->registerInterfaceProc = &My_RegisterInterface;
    record->initializeProc = &My_Initialize;
    record->freeDataProc = &My_FreeData;
    record->versionStamp = Slots::kVersionStamp;
}

// The host passes a table of at least kTableSize entries laid out for this interface version; its size
// cannot be checked. Without a table nothing changes.
extern "C" QXAPI_EXPORT std::int32_t SetImportedFuncAddrs(const void* table) {
    if (table == nullptr) {
        return 0;
    }
    std::memcpy(gImpList, table, sizeof(gImpList));
    gImpList_Inited = true;
    return 0;
}
