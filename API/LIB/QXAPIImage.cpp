// Start-up and teardown of the bundle image: the bundle's own path, its resource module, the
// abnormal-termination report, and the attribute-index constants.
//
// The static initialisers of this file run in the order written: KVInitImage, then the constants
// initialiser (version 27), then (version 29) the registration of KVTermImage.

#include <cstdlib>

#include "CoreFoundation.hpp"
#include "Portway.hpp"
#include "QXAPIBridge.hpp"
#include "QXAPIDllMain.hpp"
#include "YR.hpp"

#if QXAPI_VERSION == 29
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dsoHandle);
extern "C" void* __dso_handle;
#endif

using namespace QXAPIBridge;

// Named at link time so that this unit is part of every bundle.
extern "C" const int QXAPIBridgeImageUnit = 1;

namespace {

// -1 in the image's initialised data, before any code runs.
GSResModule gOwnResModule = -1;
// Points into the static buffer of GetBundlePath, or at kEmptyPath when no path could be made;
// null until KVInitImage sets it.
const char* gOwnLocationData = nullptr;
void (*gDllTermHookProc)() = nullptr;

const char kEmptyPath[] = "";

const char* GetBundlePath(const DllMainImp_InitContext* context) {
    // The returned pointer refers to this one buffer, which a later call fills again.
    // gOwnLocationData can point here too, so a call with another bundle's context also changes
    // the text it shows.
    static char bundlePath[1024] = {};
    if (context == nullptr || context->bundleRef == nullptr) {
        return kEmptyPath;
    }
    CFURLRef url = CFBundleCopyBundleURL(context->bundleRef);
    if (url == nullptr) {
        return kEmptyPath;
    }
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFMutableStringRef composed =
        path != nullptr ? CFStringCreateMutableCopy(kCFAllocatorDefault, 0, path) : nullptr;
    bool fits = false;
    if (composed != nullptr) {
        // Form C joins a base letter and its combining mark: "e" followed by U+0301 becomes
        // U+00E9, two UTF-8 bytes instead of three.
        CFStringNormalize(composed, kCFStringNormalizationFormC);
        // The size counts the terminating zero, so a path of up to 1023 UTF-8 bytes fits; a longer
        // one gives false and the caller gets kEmptyPath.
        fits = CFStringGetCString(composed, bundlePath, sizeof(bundlePath), kCFStringEncodingUTF8);
    }
    CFRelease(url);
    CFRelease(path);
    CFRelease(composed);
    return fits ? bundlePath : kEmptyPath;
}

// The module is closed whether or not FreeData ran. The report and the hook follow only while
// gOwnClientPtr is still set, which means that an Initialize was not followed by FreeData. Both
// globals are reset, so a second run does nothing.
void KVTermImage() {
    if (gOwnResModule != -1) {
        YRRemoveModuleImageCache(gOwnResModule);
        YRCloseResourceFile(gOwnResModule);
    }
    gOwnResModule = -1;
    if (gOwnClientPtr == nullptr) {
        return;
    }
    DBPrintf("Abnormal add-on termination (\"%s\")", gOwnLocationData != nullptr ? gOwnLocationData : "");
    if (gDllTermHookProc != nullptr) {
        DBPrintf(", calling custom DllTermHookProc\n");
        gDllTermHookProc();
    } else {
        DBPrintf("\n");
    }
    gOwnClientPtr = nullptr;
}

int KVInitImage() {
    if (KVRoot_DelayInitImage(&KVInitImage)) {
        return 0;
    }
#if QXAPI_VERSION == 27
    std::atexit(&KVTermImage);
#endif
    CFBundleRef bundle =
        KVCFXBundleCreateFromMachHeader(kCFAllocatorDefault, reinterpret_cast<const void*>(&KVInitImage));
    const DllMainImp_InitContext context{bundle};
    gOwnLocationData = GetBundlePath(&context);
    gOwnResModule = DllMainImp_OpenResModule(&context);
    CFRelease(bundle);
    return 0;
}

[[maybe_unused]] const int gImageInitialised = KVInitImage();

#if QXAPI_VERSION == 27
// The three indices are defined below without an initialiser and start as zero. Until this
// constructor runs, code that reads them sees 0, also for the two that become 1.
struct AttributeIndexConstants {
    AttributeIndexConstants() {
        APIInvalidAttributeIndex = 0;
        APIApplicationLayerAttributeIndex = 1;
        APISolidLineAttributeIndex = 1;
    }
} gAttributeIndexConstants;
#endif

#if QXAPI_VERSION == 29
void TermImageAtExit(void*) {
    KVTermImage();
}
// Registration with this image's __dso_handle ties the handler to the unloading of the bundle as
// well as to process exit. Handlers run in reverse order of registration, so an ownLocation object
// built later is destroyed before KVTermImage runs.
[[maybe_unused]] const int gTermImageRegistered = __cxa_atexit(&TermImageAtExit, nullptr, &__dso_handle);
#endif

} // namespace

#if QXAPI_VERSION == 27
API_AttributeIndex APIInvalidAttributeIndex;
API_AttributeIndex APIApplicationLayerAttributeIndex;
API_AttributeIndex APISolidLineAttributeIndex;
#else
API_AttributeIndex APIInvalidAttributeIndex = 0;
API_AttributeIndex APIApplicationLayerAttributeIndex = 1;
API_AttributeIndex APISolidLineAttributeIndex = 1;
#endif

DllMainImp_ResModuleSpec DllMainImp_GetResModuleSpec(const DllMainImp_InitContext* context) {
    return DllMainImp_ResModuleSpec{GetBundlePath(context)};
}

GSResModule DllMainImp_OpenResModule(const DllMainImp_InitContext* context) {
    const char* path = GetBundlePath(context);
    if (path[0] == '\0') {
        return -1;
    }
    return YROpenResourceFile(path);
}

GSResModule DllMainImp_OpenResModuleFromSpec(const DllMainImp_ResModuleSpec* spec) {
    if (spec == nullptr || spec->modulePath == nullptr) {
        return -1;
    }
    return YROpenResourceFile(spec->modulePath);
}

// Leaves gOwnResModule as it is. KVTermImage closes that module at teardown, so the handle passed
// here has to be a different one.
void DllMainImp_CloseResModule(GSResModule module) {
    YRRemoveModuleImageCache(module);
    YRCloseResourceFile(module);
}

std::int64_t QXAPI_GetOwnResModule() {
    return gOwnResModule;
}

void QXAPI_SetDllTermHookProc(void (*hook)()) {
    gDllTermHookProc = hook;
}

GSErrCode QXAPI_GetOwnLocation(VF::Location* location) {
    // Made once from the path found at start-up; destroyed at image teardown.
    static const VF::Location ownLocation = VF::MacImplementationBridge::CreateLocationFromPosixPath(
        gOwnLocationData != nullptr ? gOwnLocationData : "");
    if (location == nullptr) {
        return APIErrNullArgument;
    }
    // The caller's object is cleared so that an earlier location in it cannot be taken for the
    // answer.
    if (!ownLocation.IsValid()) {
        location->Clear();
        return APIErrNoOwnLocation;
    }
    *location = ownLocation;
    return NoError;
}
