#ifndef SENTREL_WORKFOLDER_HPP
#define SENTREL_WORKFOLDER_HPP

#include "Portway.hpp"
#include "QXAPI.hpp"

// The name of the project's work folder: the text form of the GUID reached from the project's first
// element by following the translator's parent table until a GUID is no key of it (the climb ends at
// the first GUID met twice). Empty when the relationship data or the elements cannot be had.
KV::UniString DeriveWorkFolderName(const API_IFCTranslatorIdentifier& translator);

// The work folder: special folder 4, then "Sentrel", then folderName; both sub-folders are created
// when missing.
VF::Location GetWorkFolderLocation(const KV::UniString& folderName);

// The location of a file in a folder.
VF::Location GetFileLocation(const VF::Location& folder, const char* fileName);

#endif
