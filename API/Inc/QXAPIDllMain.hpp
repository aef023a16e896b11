// Resource-module functions of the bridge: the bundle's own resource module, found from its
// CoreFoundation bundle object.
#pragma once

#include <cstdint>

#include "CoreFoundation.hpp"

struct DllMainImp_InitContext {
    CFBundleRef bundleRef; // may be null
};

struct DllMainImp_ResModuleSpec {
    const char* modulePath; // 8-bit path of a resource module; may be null
};

// modulePath: the bundle's path, or the empty string when it cannot be found.
DllMainImp_ResModuleSpec DllMainImp_GetResModuleSpec(const DllMainImp_InitContext* context);
// -1 when the bundle's path cannot be found, else what YROpenResourceFile answers for it.
std::int64_t DllMainImp_OpenResModule(const DllMainImp_InitContext* context);
// -1 for a null spec or path, else what YROpenResourceFile answers for the path.
std::int64_t DllMainImp_OpenResModuleFromSpec(const DllMainImp_ResModuleSpec* spec);
void DllMainImp_CloseResModule(std::int64_t module);
