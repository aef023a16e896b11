#ifndef SENTREL_VALIDATOR_HPP
#define SENTREL_VALIDATOR_HPP

#include "Portway.hpp"
#include "QXAPI.hpp"

// The validation run: IFC export of a view, the mapping workbook, the IFC element checks and the
// result file "SentrelResult.csv". Callers make a throw-away instance for each call.
class Validator {
public:
    // Exports the view as IFC with the translator, checks it against the mapping workbook for the
    // discipline and writes the result file. Answers the result file's path, or empty text when the
    // run stopped after an alert.
    KV::UniString validate(API_NavigatorItem view, API_IFCTranslatorIdentifier translator,
                           KV::UniString mappingPath, KV::UniString discipline);

    // Lets the user pick the mapping workbook; empty text (after an alert) when the user cancelled.
    KV::UniString selectMappingFile();

    VF::Location GetSpecialFolderLocation(API_SpecFolderID folder);
};

#endif
