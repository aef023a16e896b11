#include "IfcChecks.hpp"

#include "ResultFile.hpp"

#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

enum class Loop { Products, Systems };

KV::UniString text(const std::string& bytes) {
    return KV::UniString(bytes.c_str(), 0);
}

void recordFinding(FindingMap& map, const KV::UniString& setName, const KV::UniString& propertyName) {
    if (KV::Array<KV::UniString>* names = map.GetPtr(setName)) {
        names->Push(propertyName);
        return;
    }
    KV::Array<KV::UniString> names;
    names.Push(propertyName);
    map.Add(setName, names);
}

class ElementChecker {
public:
    ElementChecker(const RequiredPropertyTable& required, const AllowedValueTable& allowed, std::ostream& out)
        : required(required), allowed(allowed), out(out) {
        untypedEntities.Push("IfcProject");
        untypedEntities.Push("IfcSite");
        untypedEntities.Push("IfcBuilding");
        untypedEntities.Push("IfcBuildingStorey");
        untypedEntities.Push("IfcVirtualElement");
    }

    void check(Ifc4::IfcObject* element, Loop loop);

private:
    bool findMappingEntry(Ifc4::IfcObject* element, const KV::UniString& entityName, Loop loop,
                          const PropertyListTable*& requiredEntry,
                          const PropertyListTable*& allowedEntry) const;
    static bool hasHostClassification(Ifc4::IfcObject* element);
    void checkValue(Ifc4::IfcPropertySingleValue* property, const KV::UniString& setName,
                    const KV::UniString& propertyName, const PropertyListTable* allowedEntry,
                    FindingMap& missingValuesMap, FindingMap& valuesNotAcceptedMap) const;
    void write(Ifc4::IfcObject* element, const KV::UniString& globalIdText, const KV::UniString& entityName,
               const FindingMap& missingProperties, const FindingMap& missingValues,
               const FindingMap& valuesNotAccepted);

    const RequiredPropertyTable& required;
    const AllowedValueTable& allowed;
    std::ostream& out;
    KV::Array<KV::UniString> untypedEntities;
};

bool ElementChecker::findMappingEntry(Ifc4::IfcObject* element, const KV::UniString& entityName, Loop loop,
                                      const PropertyListTable*& requiredEntry,
                                      const PropertyListTable*& allowedEntry) const {
    requiredEntry = nullptr;
    allowedEntry = nullptr;
    try {
        AttributeValue predefinedType = element->get("PredefinedType");
        if (predefinedType.isNull())
            return true; // no lookup: nothing to check but the classification
        std::string designator = predefinedType;
        if (designator == "USERDEFINED") {
            AttributeValue objectType = element->get("ObjectType");
            designator = static_cast<std::string>(objectType);
        } else if (designator == "NOTDEFINED") {
            designator = "N.A";
        }
        const KV::UniString typeDesignator = text(designator);
        const KV::UniString k1 = entityName + ":" + typeDesignator;
        const KV::UniString k2 = entityName + ":N.A";

        requiredEntry = required.GetPtr(k1);
        if (requiredEntry == nullptr)
            requiredEntry = required.GetPtr(k2);
        if (requiredEntry == nullptr) {
            if (loop == Loop::Systems)
                return false;
            if (!(entityName == "IfcBuildingElementProxy") && !(typeDesignator == "N.A"))
                return false;
        }
        allowedEntry = allowed.GetPtr(k1);
        if (allowedEntry == nullptr)
            allowedEntry = allowed.GetPtr(k2);
        if (allowedEntry == nullptr && loop == Loop::Systems)
            return false;
        return true;
    } catch (...) {
        return false; // the element's type cannot be determined: it is passed over
    }
}

bool ElementChecker::hasHostClassification(Ifc4::IfcObject* element) {
    auto associations = element->HasAssociations();
    if (!associations)
        return false;
    for (Ifc4::IfcRelAssociates* relation : *associations) {
        if (relation == nullptr || !relation->declaration().is(Ifc4::IfcRelAssociatesClassification::Class()))
            continue;
        auto* classification = static_cast<Ifc4::IfcRelAssociatesClassification*>(relation);
        auto* relating = classification->RelatingClassification();
        if (relating == nullptr || !relating->declaration().is(Ifc4::IfcClassificationReference::Class()))
            continue;
        auto* reference = relating->as<Ifc4::IfcClassificationReference>();
        auto* source = reference->ReferencedSource();
        if (source == nullptr || !source->declaration().is(Ifc4::IfcClassification::Class()))
            continue;
        if (source->as<Ifc4::IfcClassification>()->Name() == "Pelmora Classification")
            return true;
    }
    return false;
}

void ElementChecker::checkValue(Ifc4::IfcPropertySingleValue* property, const KV::UniString& setName,
                                const KV::UniString& propertyName, const PropertyListTable* allowedEntry,
                                FindingMap& missingValuesMap, FindingMap& valuesNotAcceptedMap) const {
    Ifc4::IfcValue* nominal = property->NominalValue();
    if (nominal == nullptr) {
        recordFinding(missingValuesMap, setName, propertyName);
        return;
    }
    AttributeValue wrapped = nominal->data().get_attribute_value(0);
    if (wrapped.isNull()) {
        recordFinding(missingValuesMap, setName, propertyName);
        return;
    }

    std::ostringstream printed;
    nominal->data().toString(printed, false, nullptr);
    KV::UniString valueText = text(printed.str());
    valueText.ReplaceFirst("(", "");
    valueText.ReplaceLast(")", "");

    bool acceptedTest = false;
    switch (wrapped.type()) {
    case IfcUtil::Argument_INT: {
        KV::Int32 number = 0;
        KV::strtovalue(valueText.ToUStr(), number, KV::ToValueLeading, KV::TrimWhiteSpace);
        if (number == 0)
            recordFinding(missingValuesMap, setName, propertyName);
        break;
    }
    case IfcUtil::Argument_BOOL:
        if (!(valueText == ".F.") && !(valueText == ".T."))
            recordFinding(missingValuesMap, setName, propertyName);
        break;
    case IfcUtil::Argument_DOUBLE: {
        const double number = std::atof(valueText.ToCStr(0).Get());
        if (number == 0.0)
            recordFinding(missingValuesMap, setName, propertyName);
        else
            acceptedTest = true;
        break;
    }
    case IfcUtil::Argument_STRING:
    case IfcUtil::Argument_ENUMERATION:
        valueText.ReplaceFirst("'", "");
        valueText.ReplaceLast("'", "");
        if (valueText.IsEmpty())
            recordFinding(missingValuesMap, setName, propertyName);
        else
            acceptedTest = true;
        break;
    default:
        break;
    }
    if (!acceptedTest || allowedEntry == nullptr || allowedEntry->IsEmpty())
        return;
    const KV::Array<KV::UniString>* accepted = allowedEntry->GetPtr(setName + ":" + propertyName);
    if (accepted != nullptr && !accepted->Contains(valueText))
        recordFinding(valuesNotAcceptedMap, setName, propertyName);
}

void ElementChecker::write(Ifc4::IfcObject* element, const KV::UniString& globalIdText,
                           const KV::UniString& entityName, const FindingMap& missingProperties,
                           const FindingMap& missingValues, const FindingMap& valuesNotAccepted) {
    ResultRecord record;
    record.globalIdText = globalIdText;
    if (auto name = element->Name())
        record.ElementId = *name;
    record.IfcType = entityName;
    record.MissingProperties = findingText(missingProperties);
    record.MissingValues = findingText(missingValues);
    record.ValuesNotAccepted = findingText(valuesNotAccepted);
    writeResultRecord(out, record);
}

void ElementChecker::check(Ifc4::IfcObject* element, Loop loop) {
    const KV::UniString entityName = text(element->declaration().name());
    const KV::UniString globalIdText = text(element->GlobalId());
    const PropertyListTable* requiredEntry = nullptr;
    const PropertyListTable* allowedEntry = nullptr;

    if (loop == Loop::Products && untypedEntities.Contains(entityName)) {
        const KV::UniString key = entityName + ":N.A";
        requiredEntry = required.GetPtr(key);
        if (requiredEntry == nullptr)
            return;
        allowedEntry = allowed.GetPtr(key);
        if (allowedEntry == nullptr)
            return;
    } else if (!findMappingEntry(element, entityName, loop, requiredEntry, allowedEntry)) {
        return;
    }

    FindingMap missingPropertiesMap;
    FindingMap missingValuesMap;
    FindingMap valuesNotAcceptedMap;

    if (loop == Loop::Products && entityName == "IfcBuildingElementProxy" &&
        !hasHostClassification(element)) {
        write(element, globalIdText, entityName, missingPropertiesMap, missingValuesMap,
              valuesNotAcceptedMap);
        return;
    }
    if (requiredEntry == nullptr || requiredEntry->IsEmpty())
        return;

    KV::Array<KV::UniString> seenSets;
    auto relations = element->IsDefinedBy();
    if (relations) {
        for (Ifc4::IfcRelDefinesByProperties* relation : *relations) {
            if (relation == nullptr)
                continue;
            auto* definition = relation->RelatingPropertyDefinition();
            if (definition == nullptr)
                continue;
            IfcEntityInstanceData view(definition->data());
            Ifc4::IfcPropertySet propertySet(view);

            KV::UniString setName;
            if (auto name = propertySet.Name())
                setName = text(*name);
            setName.Trim();
            if (!setName.BeginsWith("SGPset_") && !setName.BeginsWith("Pset_"))
                continue;
            const KV::Array<KV::UniString>* requiredNames = requiredEntry->GetPtr(setName);
            if (requiredNames == nullptr)
                continue;
            KV::Array<KV::UniString> pendingProperties = *requiredNames;
            seenSets.Push(setName);

            auto properties = propertySet.HasProperties();
            if (properties) {
                for (Ifc4::IfcProperty* property : *properties) {
                    if (property == nullptr)
                        continue;
                    const KV::UniString propertyName = text(property->Name());
                    const KV::Int32 pending = pendingProperties.FindFirst(propertyName);
                    if (pending < 0)
                        continue;
                    if (property->declaration().is(Ifc4::IfcPropertySingleValue::Class())) {
                        checkValue(static_cast<Ifc4::IfcPropertySingleValue*>(property), setName,
                                   propertyName, allowedEntry, missingValuesMap, valuesNotAcceptedMap);
                    }
                    pendingProperties.Delete(static_cast<KV::UIndex>(pending));
                }
            }
            if (!pendingProperties.IsEmpty())
                missingPropertiesMap.Add(setName, pendingProperties);
        }
    }
    for (const auto& entry : *requiredEntry) {
        if (!seenSets.Contains(entry.key))
            missingPropertiesMap.Add(entry.key, entry.value);
    }

    if (!missingPropertiesMap.IsEmpty() || !missingValuesMap.IsEmpty() || !valuesNotAcceptedMap.IsEmpty())
        write(element, globalIdText, entityName, missingPropertiesMap, missingValuesMap,
              valuesNotAcceptedMap);
}

} // namespace

IfcPhaseResult runIfcPhase(const std::string& ifcPath, const RequiredPropertyTable& requiredProperties,
                           const AllowedValueTable& allowedValues, const std::string& resultFilePath) {
    try {
        IfcParse::IfcFile file(ifcPath);
        if (file.good() != IfcParse::file_open_status::SUCCESS)
            return IfcPhaseResult::ReadFailed;

        auto products = file.instances_by_type<Ifc4::IfcProduct>();
        std::ofstream out(resultFilePath, std::ios::out | std::ios::trunc | std::ios::binary);
        ElementChecker checker(requiredProperties, allowedValues, out);
        if (products) {
            for (Ifc4::IfcProduct* product : *products)
                checker.check(product, Loop::Products);
        }
        auto distributionSystems = file.instances_by_type<Ifc4::IfcDistributionSystem>();
        if (distributionSystems) {
            for (Ifc4::IfcDistributionSystem* system : *distributionSystems)
                checker.check(system, Loop::Systems);
        }
        auto buildingSystems = file.instances_by_type<Ifc4::IfcBuildingSystem>();
        if (buildingSystems) {
            for (Ifc4::IfcBuildingSystem* system : *buildingSystems)
                checker.check(system, Loop::Systems);
        }
        out.close();
        return IfcPhaseResult::Completed;
    } catch (const std::exception&) {
        // The reader failed outside the per-element type lookup: the file is taken as unreadable.
        return IfcPhaseResult::ReadFailed;
    }
}
