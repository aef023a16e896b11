#ifndef SENTREL_ADDONMAIN_HPP
#define SENTREL_ADDONMAIN_HPP

#include "QXAPI.hpp"

// Module state of the add-on, shared by the setup dialog, the validation and the results palette. It
// lives from load to unload; only the writers named beside each variable change it.
extern API_NavigatorItem exportView;                 // the setup dialog, on OK with a complete choice
extern API_IFCTranslatorIdentifier exportTranslator; // the setup dialog, on OK with a complete choice
extern KV::UniString mappingPath;                    // the setup dialog, on every OK
extern KV::UniString discipline;                     // the setup dialog, on OK with a complete choice
extern KV::UniString resPath; // the validate command; the results palette's own path derivation and close

#endif
