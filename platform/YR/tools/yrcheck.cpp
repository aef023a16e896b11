// yrcheck: validates resource files. Usage: yrcheck <file.rsrc | folder>...
// The files are checked as one module, so a resource id defined in two of them is an error.
// Exit status 0 when all are well formed; otherwise 1 with "file:line: reason" on standard error.
#include "YR.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: yrcheck <file.rsrc | folder>...\n");
        return 2;
    }
    std::vector<std::string> paths(argv + 1, argv + argc);
    std::string error;
    if (!YR::CheckFiles(paths, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
