// Fuzzes the host's configuration reader: both imports on one project, one after the other, with every
// policy. A refused text must leave the project unchanged.
#include "ConfigFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int policies = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    pelmora::Project project;
    pelmora::ProjectError error;
    pelmora::ImportClassifications(project, text, policies % 3, (policies / 3) % 2, error);
    const pelmora::Project before = project;
    if (!pelmora::ImportProperties(project, text, (policies / 6) % 2, error) && !(project == before))
        std::abort();
    // A second import of the same text meets every name as a conflict.
    pelmora::ImportClassifications(project, text, (policies / 12) % 3, 1, error);
    pelmora::ImportProperties(project, text, 1, error);
    return 0;
}
