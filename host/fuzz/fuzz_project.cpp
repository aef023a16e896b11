// Feeds arbitrary bytes to the project reader; every refusal must come back as an error, and every
// accepted project must write and read back to the same project.
#include "Project.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    pelmora::Project project;
    pelmora::ProjectError error;
    if (!pelmora::ParseProject(text, project, error)) {
        if (error.reason.empty())
            std::abort();
        return 0;
    }
    std::string written = pelmora::WriteProject(project);
    pelmora::Project again;
    if (!pelmora::ParseProject(written, again, error) || !(again == project))
        std::abort();
    return 0;
}
