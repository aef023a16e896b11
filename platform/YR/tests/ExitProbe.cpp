// Opens a resource module and closes it from an exit handler registered before the library was first
// used, as a bundle's teardown does. Exit status 0 when the module was closed at exit.
#include "YR.hpp"

#include <cstdlib>

namespace {
GSResModule gModule = InvalidResModule;
void CloseAtExit() {
    YRRemoveModuleImageCache(gModule);
    if (!YRCloseResourceFile(gModule))
        std::_Exit(3);
    char buf[8];
    if (YRGetIndString_ParamAdapter(__FILE__, __LINE__, buf, 1, 1, gModule, 0))
        std::_Exit(4);
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::atexit(CloseAtExit);
    YRSetDiagnosticSink([](const char*) {});
    gModule = YROpenResourceFile(argv[1]);
    return gModule == InvalidResModule ? 1 : 0;
}
