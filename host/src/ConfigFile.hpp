// The host's configuration file: classification systems with their items and property groups with their
// definitions, in XML (host/README.md, "Configuration files"). The two imports read the same text; each
// checks the whole of its part before it changes anything, so a refused file leaves the project as it was.
#pragma once

#include "Project.hpp"

#include <string>

namespace pelmora {

// Conflict policies, numbered as the interface numbers them.
enum : int { SystemsAppend = 0, SystemsMerge = 1, SystemsReplace = 2 };
enum : int { ItemsSkip = 0, ItemsReplace = 1 };
enum : int { PropertiesAppend = 0, PropertiesReplace = 1 };

// Imports the classification systems of the configuration text. Answers false with the reason (and the
// line of the file) when the text is refused; the project is then unchanged.
bool ImportClassifications(Project& project, const std::string& text, int systemPolicy, int itemPolicy,
                           ProjectError& error);

// Imports the property groups of the configuration text; availability names the project's classification
// items. Answers false with the reason when the text is refused; the project is then unchanged.
bool ImportProperties(Project& project, const std::string& text, int policy, ProjectError& error);

} // namespace pelmora
