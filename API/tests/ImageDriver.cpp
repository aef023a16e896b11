// Loads an add-on bundle in a process of its own, takes it through the steps named on the command line
// and ends the process, so that the bundle's image teardown runs:
//   qxapi_image_driver BUNDLE-FILE [defer] [module] [hook] [init] [free]
// defer: the host core defers image start-up (and never runs it); module: prints "module=<handle>";
// hook: installs a teardown hook that prints "hook called"; init: Initialize with a client handle;
// free: FreeData.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "TestAddOnApi.hpp"
#include "YR.hpp"

namespace {

void Hook() {
    std::fputs("hook called\n", stderr);
}
void Quiet(const char*) {}

bool Has(int argc, char** argv, const char* word) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], word) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: qxapi_image_driver BUNDLE-FILE [defer] [module] [hook] [init] [free]\n", stderr);
        return 2;
    }
    // Only the bundle's own output is of interest (not the resource library's diagnostics).
    YRSetDiagnosticSink(&Quiet);
    if (Has(argc, argv, "defer")) {
        KVRoot_SetDeferImageInit(true);
    }
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 1;
    }
    auto* getExported = reinterpret_cast<GetExportedFuncAddrsProc*>(dlsym(handle, "GetExportedFuncAddrs"));
    auto* setImported = reinterpret_cast<SetImportedFuncAddrsProc*>(dlsym(handle, "SetImportedFuncAddrs"));
    auto* getApi = reinterpret_cast<QXTestAddOnGetProc*>(dlsym(handle, "QXTestAddOnGet"));
    if (getExported == nullptr || setImported == nullptr || getApi == nullptr) {
        std::fputs("the bundle lacks an export\n", stderr);
        return 1;
    }
    const QXTestAddOn* api = getApi();
    ExportedFuncAddrsRecord record{};
    getExported(&record);
    static std::vector<void (*)()> table(648);
    setImported(table.data());
    if (Has(argc, argv, "module")) {
        std::printf("module=%lld\n", static_cast<long long>(api->GetOwnResModule()));
        std::fflush(stdout);
    }
    if (Has(argc, argv, "hook")) {
        api->SetDllTermHookProc(&Hook);
    }
    if (Has(argc, argv, "init")) {
        record.initializeProc(reinterpret_cast<void*>(0x1234));
    }
    if (Has(argc, argv, "free")) {
        record.freeDataProc();
    }
    return 0;
}
