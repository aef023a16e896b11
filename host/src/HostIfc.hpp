// IFC for the host: its export translators, the IFC save and GlobalIds.
#pragma once

#include "Project.hpp"

#include <optional>
#include <string>

namespace pelmora {

class Host;

// A host memory handle that names a translator (the translator's GUID); the caller owns it.
char** TranslatorHandle(const Translator& t);
// The translator a handle names; null for a null or foreign handle.
const Translator* FindTranslator(const Project& project, const char* const* handle);

// Saves the project as an IFC4 file with a translator: every element of the current view, or a copy of
// the translator's own IFC file. The file is written anew, with the permissions of a new file, and
// replaces a file of that name. Answers an empty text, or why the file was not written.
std::string SaveIfc(const Host& host, const Translator& translator, const std::string& path);

std::string EncodeGlobalId(const HostGuid& guid);
std::optional<HostGuid> DecodeGlobalId(const std::string& text);

} // namespace pelmora
