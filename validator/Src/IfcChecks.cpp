#include "IfcChecks.hpp"

#include "CheckIndex.hpp"
#include "ResultFile.hpp"
#include "TextConversion.hpp"

#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <algorithm>
#include <streambuf>
#include <vector>

namespace {

enum class Loop { Products, Systems };

// Removes the first occurrence of `first` and then the last occurrence of `last`. Both are ASCII
// characters, which never occur inside the multi-byte sequences of UTF-8 text, so this does to the
// bytes what the same replacements do to the host string.
void removeFirstAndLast(std::string& bytes, char first, char last) {
    const std::size_t at = bytes.find(first);
    if (at != std::string::npos)
        bytes.erase(at, 1);
    const std::size_t back = bytes.rfind(last);
    if (back != std::string::npos)
        bytes.erase(back, 1);
}

// A stream buffer that collects what is written to it in a text that keeps its memory from one value
// to the next.
class PrintBuffer : public std::streambuf {
public:
    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        text.push_back(traits_type::to_char_type(c));
        return c;
    }
};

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
        : index(required, allowed), out(out) {}

    void check(Ifc4::IfcObject* element, Loop loop);

private:
    using EntityName = CheckIndex::EntityName;
    bool findMappingEntry(Ifc4::IfcObject* element, EntityName& entityName, Loop loop,
                          const PropertyListTable*& requiredEntry, const PropertyListTable*& allowedEntry);
    static bool hasHostClassification(Ifc4::IfcObject* element);
    void checkSet(Ifc4::IfcPropertySet& propertySet, const KV::UniString& setName,
                  const KV::Array<KV::UniString>& requiredNames, const PropertyListTable* allowedEntry);
    void checkValue(Ifc4::IfcPropertySingleValue* property, const KV::UniString& setName,
                    const KV::UniString& propertyName, const KV::Array<KV::UniString>* accepted);
    const std::string& printedValue(const IfcEntityInstanceData& data);
    const std::string& unquotedValue(const IfcEntityInstanceData& data, const AttributeValue& value);
    void write(Ifc4::IfcObject* element, const EntityName& entityName);

    CheckIndex index;
    std::ostream& out;
    CheckIndex::NameMatcher nameMatcher;
    PrintBuffer printBuffer;
    std::ostream printed{&printBuffer};
    std::string valueText;
    std::vector<const KV::Array<KV::UniString>*> seenSets; // the entries of the sets met

    // The findings of the element being checked.
    FindingMap missingPropertiesMap;
    FindingMap missingValuesMap;
    FindingMap valuesNotAcceptedMap;
};

// The element's entries of both tables, from its predefined type or object type. Answers false when the
// element is passed over.
bool ElementChecker::findMappingEntry(Ifc4::IfcObject* element, EntityName& entityName, Loop loop,
                                      const PropertyListTable*& requiredEntry,
                                      const PropertyListTable*& allowedEntry) {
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
        const CheckIndex::TypeEntries& entries = index.typeEntriesOf(entityName, designator);
        requiredEntry = entries.required;
        allowedEntry = entries.allowed;
        if (requiredEntry == nullptr) {
            if (loop == Loop::Systems)
                return false;
            if (!entityName.proxy && !entries.notApplicable)
                return false;
        }
        return allowedEntry != nullptr || loop == Loop::Products;
    } catch (const IfcParse::IfcException&) {
        return false; // the element's type cannot be determined: it is passed over
    }
}

// Whether a classification reference of the host's own classification system is attached.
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
        auto* source = relating->as<Ifc4::IfcClassificationReference>()->ReferencedSource();
        if (source == nullptr || !source->declaration().is(Ifc4::IfcClassification::Class()))
            continue;
        if (source->as<Ifc4::IfcClassification>()->Name() == "Pelmora Classification")
            return true;
    }
    return false;
}

// The value's text in STEP notation without the parentheses around it, up to its first zero byte. It
// stays 8-bit text until the accepted-value test: the tests before it look at ASCII characters only,
// which read the same in both forms. Valid until the next call.
const std::string& ElementChecker::printedValue(const IfcEntityInstanceData& data) {
    printBuffer.text.clear();
    printed.clear();
    data.toString(printed, false, nullptr);
    const std::string& whole = printBuffer.text;
    const std::size_t end = std::min(whole.find('\0'), whole.size());
    // Text that begins with "(" and ends with ")" has its first "(" and its last ")" at the ends.
    if (end >= 2 && whole[0] == '(' && whole[end - 1] == ')') {
        valueText.assign(whole, 1, end - 2);
    } else {
        valueText.assign(whole, 0, end);
        removeFirstAndLast(valueText, '(', ')');
    }
    return valueText;
}

// printedValue(data) without its first and last single quote. For a string, whose text is its
// characters between single quotes, these are its characters, unless a zero byte among them ends the
// text before the closing quote.
const std::string& ElementChecker::unquotedValue(const IfcEntityInstanceData& data,
                                                 const AttributeValue& value) {
    if (value.type() == IfcUtil::Argument_STRING && data.getArgumentCount() == 1) {
        valueText = static_cast<std::string>(value);
        if (valueText.find('\0') == std::string::npos)
            return valueText;
    }
    printedValue(data);
    removeFirstAndLast(valueText, '\'', '\'');
    return valueText;
}

void ElementChecker::checkValue(Ifc4::IfcPropertySingleValue* property, const KV::UniString& setName,
                                const KV::UniString& propertyName, const KV::Array<KV::UniString>* accepted) {
    Ifc4::IfcValue* nominal = property->NominalValue();
    if (nominal == nullptr) {
        recordFinding(missingValuesMap, setName, propertyName);
        return;
    }
    const IfcEntityInstanceData& data = nominal->data();
    AttributeValue wrapped = data.get_attribute_value(0);
    if (wrapped.isNull()) {
        recordFinding(missingValuesMap, setName, propertyName);
        return;
    }

    const std::string* testedText = nullptr; // the text for the accepted-value test
    switch (wrapped.type()) {
    case IfcUtil::Argument_INT: {
        KV::Int32 number = 0;
        KV::strtovalue(printedValue(data).c_str(), number, KV::ToValueLeading, KV::TrimWhiteSpace);
        if (number == 0)
            recordFinding(missingValuesMap, setName, propertyName);
        break;
    }
    case IfcUtil::Argument_BOOL: {
        const std::string& text = printedValue(data);
        if (text != ".F." && text != ".T.")
            recordFinding(missingValuesMap, setName, propertyName);
        break;
    }
    case IfcUtil::Argument_DOUBLE:
        // A real is written with a significant digit unless it is zero, so its text reads as zero
        // exactly when the real is zero; the text itself is needed for the accepted values only.
        if (static_cast<double>(wrapped) == 0.0)
            recordFinding(missingValuesMap, setName, propertyName);
        else if (accepted != nullptr)
            testedText = &printedValue(data);
        break;
    case IfcUtil::Argument_STRING:
    case IfcUtil::Argument_ENUMERATION: {
        const std::string& text = unquotedValue(data, wrapped);
        if (text.empty())
            recordFinding(missingValuesMap, setName, propertyName);
        else
            testedText = &text;
        break;
    }
    default:
        break; // logicals, binaries and every other kind get no test
    }
    if (testedText != nullptr && accepted != nullptr &&
        !index.isAccepted(*accepted, TextFromBytes(*testedText)))
        recordFinding(valuesNotAcceptedMap, setName, propertyName);
}

// Checks the properties of one set that the element's entry requires. A required name is matched by
// the first property of that name; a name that the entry lists twice needs two such properties.
void ElementChecker::checkSet(Ifc4::IfcPropertySet& propertySet, const KV::UniString& setName,
                              const KV::Array<KV::UniString>& requiredNames,
                              const PropertyListTable* allowedEntry) {
    nameMatcher.begin(index, requiredNames);
    auto properties = propertySet.HasProperties();
    if (properties) {
        for (Ifc4::IfcProperty* property : *properties) {
            if (property == nullptr)
                continue;
            const KV::UIndex place = nameMatcher.take(index.textOf(property->Name()));
            if (place == requiredNames.GetSize())
                continue;
            // The required name equals the property's name and, unlike the looked-up text, stays put.
            const KV::UniString& name = requiredNames[place];
            if (property->declaration().is(Ifc4::IfcPropertySingleValue::Class()))
                checkValue(static_cast<Ifc4::IfcPropertySingleValue*>(property), setName, name,
                           index.acceptedValuesOf(allowedEntry, setName, name));
        }
    }
    KV::Array<KV::UniString> missing = nameMatcher.untaken();
    if (!missing.IsEmpty())
        missingPropertiesMap.Add(setName, missing);
}

void ElementChecker::write(Ifc4::IfcObject* element, const EntityName& entityName) {
    ResultRecord record;
    record.globalIdText = BytesThroughText(element->GlobalId());
    if (auto name = element->Name())
        record.ElementId = std::move(*name);
    record.IfcType = entityName.bytes;
    record.MissingProperties = findingText(missingPropertiesMap);
    record.MissingValues = findingText(missingValuesMap);
    record.ValuesNotAccepted = findingText(valuesNotAcceptedMap);
    writeResultRecord(out, record);
}

void ElementChecker::check(Ifc4::IfcObject* element, Loop loop) {
    EntityName& entityName = index.entityNameOf(element->declaration());
    const PropertyListTable* requiredEntry = nullptr;
    const PropertyListTable* allowedEntry = nullptr;

    if (loop == Loop::Products && entityName.untyped) {
        // Checked under "entity:N.A", when both tables have that entry.
        const CheckIndex::TypeEntries& entries = index.typeEntriesOf(entityName, "N.A");
        requiredEntry = entries.required;
        allowedEntry = entries.allowed;
        if (requiredEntry == nullptr || allowedEntry == nullptr)
            return;
    } else if (!findMappingEntry(element, entityName, loop, requiredEntry, allowedEntry)) {
        return;
    }

    missingPropertiesMap.Clear();
    missingValuesMap.Clear();
    valuesNotAcceptedMap.Clear();

    // The classification rule decides only for proxies, so only their associations are read.
    if (loop == Loop::Products && entityName.proxy && !hasHostClassification(element)) {
        write(element, entityName); // the classification record: three empty finding fields
        return;
    }
    if (requiredEntry == nullptr || requiredEntry->IsEmpty())
        return;

    seenSets.clear();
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

            const CheckIndex::SetName& set = index.setNameOf(propertySet.Name());
            if (!set.checked)
                continue;
            const KV::UniString& setName = set.trimmed;
            const KV::Array<KV::UniString>* requiredNames = requiredEntry->GetPtr(setName);
            if (requiredNames == nullptr)
                continue;
            seenSets.push_back(requiredNames);
            checkSet(propertySet, setName, *requiredNames, allowedEntry);
        }
    }
    for (const auto& entry : *requiredEntry) {
        if (std::find(seenSets.begin(), seenSets.end(), &entry.value) == seenSets.end())
            missingPropertiesMap.Add(entry.key, entry.value);
    }

    if (!missingPropertiesMap.IsEmpty() || !missingValuesMap.IsEmpty() || !valuesNotAcceptedMap.IsEmpty())
        write(element, entityName);
}

} // namespace

IfcPhaseResult runIfcPhase(const std::string& ifcPath, const RequiredPropertyTable& requiredProperties,
                           const AllowedValueTable& allowedValues, const std::string& resultFilePath,
                           std::string* writeFailure) {
    try {
        IfcParse::IfcFile file(ifcPath);
        if (file.good() != IfcParse::file_open_status::SUCCESS)
            return IfcPhaseResult::ReadFailed;

        auto products = file.instances_by_type<Ifc4::IfcProduct>();
        ResultFileWriter resultFile(resultFilePath);
        if (!resultFile.open()) {
            if (writeFailure != nullptr)
                *writeFailure = resultFile.failure();
            return IfcPhaseResult::WriteFailed;
        }
        ElementChecker checker(requiredProperties, allowedValues, resultFile.stream());
        for (Ifc4::IfcProduct* product : *products)
            checker.check(product, Loop::Products);
        auto distributionSystems = file.instances_by_type<Ifc4::IfcDistributionSystem>();
        for (Ifc4::IfcDistributionSystem* system : *distributionSystems)
            checker.check(system, Loop::Systems);
        auto buildingSystems = file.instances_by_type<Ifc4::IfcBuildingSystem>();
        for (Ifc4::IfcBuildingSystem* system : *buildingSystems)
            checker.check(system, Loop::Systems);
        if (!resultFile.commit()) {
            if (writeFailure != nullptr)
                *writeFailure = resultFile.failure();
            return IfcPhaseResult::WriteFailed;
        }
        return IfcPhaseResult::Completed;
    } catch (...) {
        // The reader failed outside the per-element type lookup: the file is taken as unreadable, and
        // the records written so far are dropped with the sibling file.
        return IfcPhaseResult::ReadFailed;
    }
}
