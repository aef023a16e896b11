#include "Config.hpp"

#include "WN.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Module state: built when the bundle is loaded, before the bridge's image initialiser runs.
KV::HashTable<KV::UniString, KV::Array<KV::UniString>> propExps;
KV::HashTable<KV::UniString, KV::Array<API_SingleEnumerationVariant>> propOps;
KV::HashTable<KV::UniString, KV::UniString> propOpsDef;
KV::HashTable<KV::UniString, API_PropertyValue> defaultValues;
VF::Location docdir;
StepResult delPropRes = 0;
StepResult impPCRes = 0;
StepResult impExpRes = 0;
StepResult impValRes = 0;

namespace {

constexpr API_PropertyGroupType kGroupKind = API_PropertyCustomGroupType;

bool IsIfcSgGroup(const KV::UniString& name) {
    return name.BeginsWith("SGPset_") || name.BeginsWith("Pset_");
}

// A name, expression or GUID text inside a report line: its "%" stay text.
KV::UniString Literal(const KV::UniString& text) {
    KV::UniString out = text;
    out.ReplaceAll("%", "%%");
    return out;
}

void Report(const KV::UniString& line, GSErrCode err) {
    QXAPI_WriteReport(line, false, err);
}

GSErrCode GroupNameOf(const API_PropertyDefinition& definition, KV::UniString& name) {
    API_PropertyGroup group;
    group.groupKind = kGroupKind;
    group.groupId = definition.ownerGroupId;
    const GSErrCode err = QXAPI_Property_GetPropertyGroup(group);
    if (err == NoError)
        name = group.groupName;
    return err;
}

StepResult Outcome(StepResult flag) {
    if (flag == 0)
        return 0;
    return flag >= 2 ? flag : 1;
}

// ---- The values file: comma-separated fields, quoted where they hold a comma, a quote or a line
// break (a quote inside a quoted field is doubled).

std::string CsvField(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// Reads one record: its fields in order. Answers false at the end of the file.
bool ReadCsvRecord(std::FILE* in, std::vector<std::string>& fields) {
    fields.clear();
    int c = std::fgetc(in);
    if (c == EOF)
        return false;
    std::string field;
    bool quoted = false;
    bool fieldStart = true;
    for (; c != EOF; c = std::fgetc(in)) {
        if (quoted) {
            if (c == '"') {
                const int next = std::fgetc(in);
                if (next == '"') {
                    field += '"';
                    continue;
                }
                quoted = false;
                if (next == EOF)
                    break;
                c = next;
            } else {
                field += static_cast<char>(c);
                continue;
            }
        }
        if (c == '\n')
            break;
        if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            fieldStart = true;
            continue;
        }
        if (c == '"' && fieldStart) {
            quoted = true;
            fieldStart = false;
            continue;
        }
        fieldStart = false;
        field += static_cast<char>(c);
    }
    fields.push_back(std::move(field));
    return true;
}

std::string Path8(const VF::Location& location) {
    return location.ToDisplayText().ToCStr(KV::CC_Default).ToStdString();
}

const char* ValueTypeText(std::int32_t valueKind) {
    switch (valueKind) {
    case API_PropertyIntegerValueType:
        return "Integer";
    case API_PropertyRealValueType:
        return "Double";
    case API_PropertyStringValueType:
        return "String";
    case API_PropertyBooleanValueType:
        return "Boolean";
    default:
        return "";
    }
}

const char* MeasureText(std::int32_t measureKind) {
    switch (measureKind) {
    case API_PropertyDefaultMeasureType:
        return "Default";
    case API_PropertyLengthMeasureType:
        return "Length";
    case API_PropertyAreaMeasureType:
        return "Area";
    case API_PropertyVolumeMeasureType:
        return "Volume";
    case API_PropertyAngleMeasureType:
        return "Angle";
    default:
        return "";
    }
}

const char* CollectionText(std::int32_t collectionKind) {
    return collectionKind == API_PropertySingleCollectionType ? "SingleValue" : "SingleValueFromCollection";
}

// Checks an expression as the host reads it: its "###" markers become "{" and "}" in turn.
KV::UniString CheckText(const KV::UniString& expression) {
    KV::UniString text = expression;
    bool open = true;
    while (text.ReplaceFirst("###", open ? "{" : "}"))
        open = !open;
    return text;
}

} // namespace

// ---- Extras capture and re-application --------------------------------------------------------------

StepResult Config::exportExpressions() {
    KV::Array<API_PropertyDefinition> definitions;
    GSErrCode err = QXAPI_Property_GetPropertyDefinitions(APINULLGuid, definitions);
    if (err != NoError) {
        Report("Export Expressions: GetPropertyDefinitions failed Error Code: %d", err);
        return 0;
    }
    bool failed = false;
    for (const API_PropertyDefinition& definition : definitions) {
        KV::UniString groupName;
        err = GroupNameOf(definition, groupName);
        if (err != NoError) {
            Report("Export Expressions: GetPropertyGroup for property " + Literal(definition.definitionName) +
                       " failed with Error Code : % d",
                   err);
            failed = true;
            continue;
        }
        if (definition.definitionKind != API_PropertyCustomDefinitionType || !IsIfcSgGroup(groupName))
            continue;
        const KV::UniString key = groupName + ";" + definition.definitionName;
        const API_PropertyDefaultValue& setting = definition.defaultSetting;
        if (setting.usesExpressions) {
            propExps.Add(key, setting.expressionTexts);
        } else if (definition.collectionKind == API_PropertySingleChoiceEnumerationCollectionType) {
            propOps.Add(key, definition.optionList);
            if (setting.baseValue.entryStatus == API_VariantStatusNormal) {
                for (const API_SingleEnumerationVariant& option : definition.optionList)
                    if (option.optionKey.identifier == setting.baseValue.singleEntry.identifier) {
                        propOpsDef.Add(key, option.optionLabel.textString);
                        break;
                    }
            }
        } else if (setting.baseValue.entryStatus != API_VariantStatusNull) {
            defaultValues.Add(groupName + ":" + definition.definitionName, setting.baseValue);
        }
    }
    return failed ? 2 : 1;
}

StepResult Config::importExpressions() {
    impExpRes = 0;
    const GSErrCode err = QXAPI_CallUndoableCommand("Import Expressions", [this]() { return importExps(); });
    if (err != NoError) {
        Report("Import Expressions and Option sets failed with Error Code: %d", err);
        return impExpRes;
    }
    return Outcome(impExpRes);
}

int Config::importExps() {
    KV::Array<API_PropertyDefinition> definitions;
    GSErrCode err = QXAPI_Property_GetPropertyDefinitions(APINULLGuid, definitions);
    if (err != NoError) {
        Report("Import Expressions and Options Sets: GetPropertyDefinitions failed Error Code: %d", err);
        return err;
    }
    for (const API_PropertyDefinition& listed : definitions) {
        API_PropertyDefinition definition = listed;
        KV::UniString groupName;
        err = GroupNameOf(definition, groupName);
        if (err != NoError) {
            Report("Import Expressions and Option Sets: GetPropertyGroup for " +
                       Literal(definition.definitionName) + " failed with Error Code: %d",
                   err);
            impExpRes = 2;
            continue;
        }
        if (!IsIfcSgGroup(groupName))
            continue;
        const KV::UniString key = groupName + ";" + definition.definitionName;
        const KV::UniString name = Literal(groupName + ":" + definition.definitionName);
        API_PropertyValue& base = definition.defaultSetting.baseValue;

        if (const KV::Array<KV::UniString>* expressions = propExps.GetPtr(key)) {
            KV::Array<KV::UniString> accepted;
            for (const KV::UniString& expression : *expressions) {
                KV::UniString check = CheckText(expression);
                err = QXAPI_Property_CheckPropertyExpressionString(&check);
                if (err != NoError) {
                    Report("Import Expressions and Option Sets: Expression check " + Literal(expression) +
                               " for propertry " + name + "failed with error %d",
                           err);
                    impExpRes = 2;
                } else {
                    accepted.Push(expression);
                }
            }
            if (!accepted.IsEmpty()) {
                definition.defaultSetting.usesExpressions = true;
                definition.defaultSetting.expressionTexts = accepted;
                err = QXAPI_Property_ChangePropertyDefinition(definition);
                if (err != NoError) {
                    Report("Import Expressions and Option Sets: ChangePropertyDefinition (Expression) for "
                           "property " +
                               name + " failed with error code %d",
                           err);
                    impExpRes = 2;
                }
            }
            continue;
        }

        if (const KV::Array<API_SingleEnumerationVariant>* options = propOps.GetPtr(key)) {
            const KV::UniString* defaultText = propOpsDef.GetPtr(key);
            definition.collectionKind = API_PropertySingleChoiceEnumerationCollectionType;
            definition.optionList = *options;
            if (defaultText != nullptr)
                base.entryStatus = API_VariantStatusNormal;
            if (!options->IsEmpty())
                base.singleEntry = options->GetFirst().optionKey;
            err = QXAPI_Property_ChangePropertyDefinition(definition);
            if (err != NoError) {
                Report("Import Expressions and Option Sets: ChangePropertyDefinition (Option Set) for "
                       "property " +
                           name + " failed with error code %d",
                       err);
                impExpRes = 2;
                continue;
            }
            if (defaultText != nullptr) {
                for (const API_SingleEnumerationVariant& option : *options) {
                    if (!(option.optionLabel.textString == *defaultText))
                        continue;
                    base.singleEntry = option.optionKey;
                    err = QXAPI_Property_ChangePropertyDefinition(definition);
                    if (err != NoError) {
                        Report("Import Expressions and Option Sets: ChangePropertyDefinition (Option Set) to "
                               "set "
                               "default property for property " +
                                   name + " failed with error code %d",
                               err);
                        impExpRes = 2;
                    }
                    break;
                }
            }
            continue;
        }

        if (const API_PropertyValue* value =
                defaultValues.GetPtr(groupName + ":" + definition.definitionName)) {
            base = *value;
            err = QXAPI_Property_ChangePropertyDefinition(definition);
            if (err != NoError) {
                Report("Import Default Values: ChangePropertyDefinition (Default Value) for property " +
                           name + " failed with error code %d",
                       err);
                impExpRes = 2;
            }
        }
    }
    propExps.Clear();
    propOps.Clear();
    propOpsDef.Clear();
    defaultValues.Clear();
    if (impExpRes != 2)
        impExpRes = 1;
    return 0;
}

// ---- Group removal and XML import -------------------------------------------------------------------

StepResult Config::deleteProperties() {
    delPropRes = 0;
    const GSErrCode err =
        QXAPI_CallUndoableCommand("Delete Property Groups", [this]() { return deleteProps(); });
    if (err != NoError)
        return delPropRes;
    return delPropRes >= 2 ? 2 : 1;
}

int Config::deleteProps() {
    KV::Array<API_PropertyGroup> groups;
    GSErrCode err = QXAPI_Property_GetPropertyGroups(groups);
    if (err != NoError) {
        Report("Removing Property: GetPropertyGroups failed with error code: %d", err);
        delPropRes = 0;
        return err;
    }
    for (const API_PropertyGroup& group : groups) {
        if (!IsIfcSgGroup(group.groupName))
            continue;
        err = QXAPI_Property_DeletePropertyGroup(group.groupId);
        if (err != NoError) {
            Report("Removing Property: DeletePropertyGroup " + Literal(group.groupName) +
                       " failed with error code: %d",
                   err);
            delPropRes = 2;
        }
    }
    return 0;
}

StepResult Config::importPropertiesAndClassifications() {
    impPCRes = 0;
    const GSErrCode err = QXAPI_CallUndoableCommand("Import Properties and Classifications",
                                                    [this]() { return importPropsAndClassifications(); });
    if (err != NoError) {
        Report("Import Properties and Classifications: Failed with error code: %d", err);
        return impPCRes;
    }
    return Outcome(impPCRes);
}

int Config::importPropsAndClassifications() {
    WN::FileDialog dialog(WN::FileDialog::OpenFile);
    dialog.SetTitle("Select IFC+SG Classifications and Properties XML File");

    FTM::FileTypeManager typeManager("IFC+SG Config File");
    FTM::FileType configType("IFC+SG Config file", "xml", 0, 0, 0, nullptr, nullptr, true);
    typeManager.SearchForType(configType, FTM::RootGroup);
    const FTM::TypeID typeId = typeManager.AddType(configType, FTM::RootGroup);
    dialog.AddFilter(typeId, 0);

    if (!dialog.Invoke())
        return 0;

    std::string bytes;
    {
        std::ifstream in(Path8(dialog.GetSelectedLocation()), std::ios::binary);
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The text ends at the first zero byte of the file.
    GSErrCode err = QXAPI_Classification_Import(KV::UniString(bytes.c_str(), KV::CC_Default),
                                                API_MergeConflictingSystems, API_SkipConflictingItems);
    if (err != NoError) {
        Report("Import Classifications: Failed with Error Code: %d", err);
        impPCRes = 2;
        return err;
    }
    err =
        QXAPI_Property_Import(KV::UniString(bytes.c_str(), KV::CC_Default), API_AppendConflictingProperties);
    if (err != NoError) {
        Report("Import Properties: Failed with Error Code: %d", err);
        impPCRes = 3;
        return err;
    }
    impPCRes = 1;
    return 0;
}

// ---- Element property values ------------------------------------------------------------------------

StepResult Config::exportPropertyValues() {
    KV::Array<API_Guid> elements;
    GSErrCode err = QXAPI_Element_GetElemList(API_ElemType{}, &elements, 0, APINULLGuid);
    if (err != NoError) {
        Report("Export Property Values: GetElemList failed with Error Code: %d", err);
        return 0;
    }

    API_SpecFolderID folderId = API_UserDocumentsFolderID;
    docdir = VF::Location();
    QXAPI_ProjectSettings_GetSpecFolder(&folderId, &docdir);
    docdir.AppendToLocal(VF::RelativeLocation("IFC+SG_Properties.csv"));
    const VF::File file(docdir, VF::File::OnNotFound_Create);
    std::FILE* out = std::fopen(Path8(docdir).c_str(), "w");
    if (out == nullptr) {
        Report("Export Property Values: CSV (data) File creation failed with Error Code: %d", 0);
        return 0;
    }

    bool failed = false;
    for (const API_Guid& element : elements) {
        const KV::UniString guidText = APIGuid2GSGuid(element).ToUniString();
        API_Elem_Head head{};
        head.elementGuid = element;
        if (QXAPI_Element_GetHeader(&head, 0) != NoError || head.secondGuid != APINULLGuid)
            continue;

        KV::Array<API_PropertyDefinition> definitions;
        err = QXAPI_Element_GetPropertyDefinitions(element, API_PropertyDefinitionFilter_All, definitions);
        if (err != NoError) {
            Report("Export Property Values: GetPropertyDefinitions for element " + Literal(guidText) +
                       " failed with Error Code: %d",
                   err);
            failed = true;
            continue;
        }
        for (const API_PropertyDefinition& definition : definitions) {
            KV::UniString groupName;
            err = GroupNameOf(definition, groupName);
            if (err != NoError) {
                Report("Export Property Values: GetPropertyGroup of element " + Literal(guidText) +
                           " for property " + Literal(definition.definitionName) +
                           " failed with Error Code : % d",
                       err);
                failed = true;
                continue;
            }
            if (!IsIfcSgGroup(groupName) ||
                (definition.collectionKind != API_PropertySingleCollectionType &&
                 definition.collectionKind != API_PropertySingleChoiceEnumerationCollectionType))
                continue;
            const KV::UniString name = Literal(groupName + ":" + definition.definitionName);

            API_Property property;
            err = QXAPI_Element_GetPropertyValue(element, definition.definitionId, property);
            if (err != NoError) {
                Report("Export Default Property Values: GetPropertyValue of element " + Literal(guidText) +
                           " for property " + name + " failed with Error Code : % d",
                       err);
                failed = true;
                continue;
            }
            if (property.fromDefault || property.propertyStatus != API_Property_HasValue)
                continue;

            KV::UniString text;
            err = QXAPI_Property_GetPropertyValueString(property, &text);
            if (err != NoError) {
                Report("Export Default Property Values: GetPropertyValueString of element " +
                           Literal(guidText) + " for property " + name + " failed with Error Code : % d",
                       err);
                failed = true;
                continue;
            }
            if (definition.valueKind == API_PropertyRealValueType)
                text.ReplaceAll(",", ""); // the host's digit grouping

            const std::string row = CsvField(guidText.ToCStr(KV::CC_Default).ToStdString()) + "," +
                                    CsvField(groupName.ToCStr(KV::CC_Default).ToStdString()) + "," +
                                    CsvField(definition.definitionName.ToCStr(KV::CC_Default).ToStdString()) +
                                    "," + ValueTypeText(definition.valueKind) + "," +
                                    MeasureText(definition.measureKind) + "," +
                                    CollectionText(definition.collectionKind) + "," +
                                    CsvField(text.ToCStr(KV::CC_Default).ToStdString());
            // Written up to its first zero byte. A row that cannot be written leaves a file that cannot
            // be trusted (its last row may be cut short): the export fails as a whole.
            if (std::fputs(row.c_str(), out) == EOF || std::fputc('\n', out) == EOF ||
                std::fflush(out) != 0) {
                std::fclose(out);
                Report("Export Property Values: CSV (data) File writing failed with Error Code: %d", 0);
                return 0;
            }
        }
    }
    if (std::fclose(out) != 0) {
        Report("Export Property Values: CSV (data) File writing failed with Error Code: %d", 0);
        return 0;
    }
    return failed ? 2 : 1;
}

StepResult Config::importPropertyValues() {
    impValRes = 0;
    QXAPI_CallUndoableCommand("Import Property Values", [this]() { return importPropertyVals(); });
    return (impValRes == 0 || impValRes == 2) ? impValRes : 1;
}

int Config::importPropertyVals() {
    std::FILE* in = std::fopen(Path8(docdir).c_str(), "r");
    if (in == nullptr) {
        QXAPI_WriteReport("Import Property Values: IFC+SG Data file (csv) could not be opened!", false);
    } else {
        KV::UniString currentGuid;
        PropertyValueRows rows;
        std::vector<std::string> fields;
        while (ReadCsvRecord(in, fields)) {
            if (fields.size() < 7)
                continue;
            const KV::UniString guidText(fields[0], KV::CC_Default);
            if (!(guidText == currentGuid)) {
                if (!rows.IsEmpty()) {
                    ChangePropertyValues(currentGuid, rows);
                    rows.Clear();
                }
                currentGuid = guidText;
            }
            KV::Array<KV::UniString> texts;
            for (std::size_t i = 3; i < 7; ++i)
                texts.Push(KV::UniString(fields[i], KV::CC_Default));
            rows.Add(KV::UniString(fields[1], KV::CC_Default) + ":" +
                         KV::UniString(fields[2], KV::CC_Default),
                     texts);
        }
        if (!rows.IsEmpty())
            ChangePropertyValues(currentGuid, rows);
        std::fclose(in);
        if (impValRes != 2)
            impValRes = 1;
    }
    VF::FileSystem::Delete(docdir, 0, 2);
    return 0;
}

void Config::ChangePropertyValues(KV::UniString guidText, PropertyValueRows rows) {
    const API_Guid element = GSGuid2APIGuid(KV::Guid(guidText.ToCStr(KV::CC_Default).Get()));
    KV::Array<API_PropertyDefinition> definitions;
    GSErrCode err =
        QXAPI_Element_GetPropertyDefinitions(element, API_PropertyDefinitionFilter_All, definitions);
    if (err != NoError) {
        Report("Import Property Values: GetPropertyDefinitions of element " + Literal(guidText) +
                   " failed with error code %d",
               err);
        impValRes = 2;
        return;
    }
    for (const API_PropertyDefinition& definition : definitions) {
        KV::UniString groupName;
        err = GroupNameOf(definition, groupName);
        if (err != NoError) {
            Report("Import Property Values: GetPropertyGroup of element " + Literal(guidText) +
                       " for property " + Literal(definition.definitionName) + " failed with error code %d",
                   err);
            impValRes = 2;
            continue;
        }
        if (!IsIfcSgGroup(groupName))
            continue;
        const KV::Array<KV::UniString>* row = rows.GetPtr(groupName + ":" + definition.definitionName);
        if (row == nullptr || row->GetSize() < 4)
            continue;
        const KV::UniString& valueType = (*row)[0];
        const KV::UniString& measure = (*row)[1];
        const KV::UniString& collection = (*row)[2];
        const KV::UniString& valueText = (*row)[3];

        API_Property property;
        property.propertyDefinition = definition;
        API_Variant& value = property.propertyValue.singleEntry;
        value.variantKind = static_cast<API_VariantType>(definition.valueKind);
        if (collection == "SingleValue") {
            // A value keeps the kind it was written with: a definition that now holds values of another
            // kind refuses it (a report line) instead of taking a zero, false or empty value in its place.
            const KV::String text8 = valueText.ToCStr(KV::CC_Default);
            if (valueType == "Integer") {
                value.variantKind = API_PropertyIntegerValueType;
                KV::strtovalue(text8.Get(), value.intNumber, KV::ToValueLeading, KV::TrimWhiteSpace);
            } else if (valueType == "Double") {
                // The host shows lengths in millimetres and every other measure in its stored unit.
                value.variantKind = API_PropertyRealValueType;
                value.realNumber = std::atof(text8.Get());
                if (measure == "Length")
                    value.realNumber /= 1000.0;
            } else if (valueType == "Boolean") {
                value.variantKind = API_PropertyBooleanValueType;
                value.boolFlag = text8 == "True";
            } else if (valueType == "String") {
                value.variantKind = API_PropertyStringValueType;
                value.textString = valueText;
            }
        } else if (collection == "SingleValueFromCollection") {
            value.variantKind = API_PropertyGuidValueType; // an option key, also when no option matches
            for (const API_SingleEnumerationVariant& option : definition.optionList)
                if (option.optionLabel.textString == valueText)
                    value = option.optionKey;
        }
        // An own value without content shows as an empty text: it comes back without content, not as 0,
        // false or the first option.
        if (valueText.IsEmpty())
            property.propertyValue.entryStatus = API_VariantStatusNull;
        property.fromDefault = false;
        err = QXAPI_Element_SetProperty(element, property);
        if (err != NoError) {
            Report("Import Property Values: SetProperty of element " + Literal(guidText) + " for " +
                       Literal(groupName) + " - " + Literal(definition.definitionName) +
                       " failed with error code %d",
                   err);
            impValRes = 2;
        }
    }
}
