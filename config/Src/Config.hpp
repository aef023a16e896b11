// The IFC+SG configuration update: the six steps of the command and the state they share.
#pragma once

#include "Portway.hpp"
#include "QXAPI.hpp"

#include <cstdint>

// The outcome of one step: -1 not run, 0 failed, 1 succeeded, 2 partly failed (for the XML import: the
// classifications failed), 3 (XML import only) the classifications came in, the properties failed.
using StepResult = std::int8_t;

// Module state, shared by the steps of a run and kept from one run to the next.
// Keys: group name ";" property name for the extras, group name ":" property name for default values.
extern KV::HashTable<KV::UniString, KV::Array<KV::UniString>> propExps;
extern KV::HashTable<KV::UniString, KV::Array<API_SingleEnumerationVariant>> propOps;
extern KV::HashTable<KV::UniString, KV::UniString> propOpsDef;
extern KV::HashTable<KV::UniString, API_PropertyValue> defaultValues;
extern VF::Location docdir;
extern StepResult delPropRes;
extern StepResult impPCRes;
extern StepResult impExpRes;
extern StepResult impValRes;

// The rows of one element in the values file: group ":" property to value type, measure, collection and
// value text.
using PropertyValueRows = KV::HashTable<KV::UniString, KV::Array<KV::UniString>>;

class Config {
public:
    Config() {}

    // Captures the expressions, option sets and default values of the IFC+SG definitions.
    StepResult exportExpressions();
    // Writes every element's own IFC+SG values to the values file in special folder 4.
    StepResult exportPropertyValues();
    // Deletes the IFC+SG property groups (undo step "Delete Property Groups").
    StepResult deleteProperties();
    int deleteProps();
    // Imports the chosen configuration file, classifications first (undo step "Import Properties and
    // Classifications").
    StepResult importPropertiesAndClassifications();
    int importPropsAndClassifications();
    // Applies the captured extras to the new definitions (undo step "Import Expressions").
    StepResult importExpressions();
    int importExps();
    // Sets the values of the values file again and deletes it (undo step "Import Property Values").
    StepResult importPropertyValues();
    int importPropertyVals();
    void ChangePropertyValues(KV::UniString guidText, PropertyValueRows rows);
};
