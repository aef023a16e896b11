#ifndef SENTREL_WORKFOLDER_HPP
#define SENTREL_WORKFOLDER_HPP

#include "Portway.hpp"
#include "QXAPI.hpp"

// Whether a translator is one made for IFC+SG: its name contains "IFC+SG". The setup dialog preselects
// the last such translator, and the results palette finds the result file with it.
bool IsIfcSgTranslator(const API_IFCTranslatorIdentifier& translator);

// The name of the project's work folder: the text form of the GUID reached from the project's first
// element by following the translator's parent table until a GUID is no key of it (the climb ends at
// the first GUID met twice). Empty when the relationship data or the elements cannot be had.
KV::UniString DeriveWorkFolderName(const API_IFCTranslatorIdentifier& translator);

// The work folder: special folder 4, then "Sentrel", then folderName; both sub-folders are created
// when missing.
VF::Location GetWorkFolderLocation(const KV::UniString& folderName);

// The location of a file in a folder.
VF::Location GetFileLocation(const VF::Location& folder, const char* fileName);

// The path of the result file as the results palette finds it without being told: the work folder
// derived with the last export translator whose name contains "IFC+SG", else the first one (no
// translator when the host lists none), and "SentrelResult.csv" in it. The folders are created.
KV::UniString DeriveResultFilePath();

#endif
