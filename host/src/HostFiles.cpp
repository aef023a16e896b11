/*
 * Turns file-library locations into POSIX path strings and back, and shows report lines through
 * the dialog library's alert.
 */
#include "HostFiles.hpp"
#include "Text.hpp"

#include "Portway.hpp"
#include "WN.hpp"

namespace pelmora {

bool PathOfLocation(const VF::Location* location, std::string& path) {
    if (!location || !location->IsValid())
        return false;
    path = location->ToPosixPath().Get();
    // A valid location whose path text is empty counts as having no path.
    return !path.empty();
}

void SetLocation(VF::Location* location, const std::string& path) {
    *location = VF::MacImplementationBridge::CreateLocationFromPosixPath(path.c_str());
}

void ShowReportAlert(const std::string& line) {
    WNAlert(-1, "Session Report", Uni(line), "", "OK", "", "");
}

} // namespace pelmora
