// The host's side of file locations and alerts: the file library and the dialog library as the host
// operations use them.
#pragma once

#include <string>

namespace VF {
class Location;
}

namespace pelmora {

// The POSIX path of a location; false when the location is not valid.
bool PathOfLocation(const VF::Location* location, std::string& path);
// Sets the location to a POSIX path.
void SetLocation(VF::Location* location, const std::string& path);
// Shows a session-report line in an alert (QXAPI_WriteReport with showAlert).
void ShowReportAlert(const std::string& line);

} // namespace pelmora
