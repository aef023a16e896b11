#include "IfcChecks.hpp"

#include "CheckIndex.hpp"
#include "ResultFile.hpp"
#include "TextConversion.hpp"

#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <algorithm>
#include <limits>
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

// Whether an integer's text, read as a 32-bit number, gives 0: for zero, and for an integer out of that
// range, whose reading fails. The text is the integer's digits, after the "(" of the value's text.
bool readsAsZero(const AttributeValue& integer) {
    // Every 32-bit integer converts exactly, and the conversion keeps the order of all others.
    const double number = integer;
    return number == 0 || number < std::numeric_limits<KV::Int32>::min() ||
           number > std::numeric_limits<KV::Int32>::max();
}

// A finding: the required name at a place of a set's required names. A set without required names
// stands in the missing properties by itself, at place 0.
struct Finding {
    const CheckIndex::RequiredSet* set;
    KV::UIndex place;
};

// The text of findings as findingText writes the finding map that collects them: the sets in the
// order of their first finding, each with its names in the order found.
void writeFindingText(std::string& text, const std::vector<Finding>& findings) {
    text.clear();
    FindingTextWriter writer(text);
    for (auto finding = findings.begin(); finding != findings.end(); ++finding) {
        const CheckIndex::RequiredSet* set = finding->set;
        if (std::any_of(findings.begin(), finding, [set](const Finding& f) { return f.set == set; }))
            continue; // written with the first finding of its set
        writer.set(set->nameText);
        for (auto f = finding; f != findings.end(); ++f) {
            if (f->set == set && f->place < set->size())
                writer.name(set->texts[f->place]);
        }
    }
    writer.finish();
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
    void checkSet(Ifc4::IfcPropertySet& propertySet, CheckIndex::RequiredSet& requiredSet,
                  const PropertyListTable* allowedEntry);
    void checkValue(Ifc4::IfcPropertySingleValue* property, const Finding& finding,
                    const CheckIndex::AcceptedValues* accepted);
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
    // The record being written and its line, whose texts keep their memory from one to the next.
    ResultRecord record;
    std::string line;

    // The findings of the element being checked.
    std::vector<Finding> missingProperties;
    std::vector<Finding> missingValues;
    std::vector<Finding> valuesNotAccepted;
};

// The element's entries of both tables, from its predefined type or object type. Answers false when the
// element is passed over.
bool ElementChecker::findMappingEntry(Ifc4::IfcObject* element, EntityName& entityName, Loop loop,
                                      const PropertyListTable*& requiredEntry,
                                      const PropertyListTable*& allowedEntry) {
    requiredEntry = nullptr;
    allowedEntry = nullptr;
    if (entityName.predefinedType < 0)
        return false; // an entity without a predefined type is passed over
    try {
        AttributeValue predefinedType =
            element->data().get_attribute_value(static_cast<std::size_t>(entityName.predefinedType));
        if (predefinedType.isNull())
            return true; // no lookup: nothing to check but the classification
        std::string designator = predefinedType;
        if (designator == "USERDEFINED") {
            if (entityName.objectType < 0)
                return false;
            AttributeValue objectType =
                element->data().get_attribute_value(static_cast<std::size_t>(entityName.objectType));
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

void ElementChecker::checkValue(Ifc4::IfcPropertySingleValue* property, const Finding& finding,
                                const CheckIndex::AcceptedValues* accepted) {
    Ifc4::IfcValue* nominal = property->NominalValue();
    if (nominal == nullptr) {
        missingValues.push_back(finding);
        return;
    }
    const IfcEntityInstanceData& data = nominal->data();
    AttributeValue wrapped = data.get_attribute_value(0);
    if (wrapped.isNull()) {
        missingValues.push_back(finding);
        return;
    }

    const std::string* testedText = nullptr; // the text for the accepted-value test
    switch (wrapped.type()) {
    case IfcUtil::Argument_INT:
        if (readsAsZero(wrapped))
            missingValues.push_back(finding);
        break;
    case IfcUtil::Argument_BOOL:
        // The value's text is ".T." or ".F." when the boolean stands alone, longer text otherwise.
        if (data.getArgumentCount() != 1)
            missingValues.push_back(finding);
        break;
    case IfcUtil::Argument_DOUBLE:
        // A real is written with a significant digit unless it is zero, so its text reads as zero
        // exactly when the real is zero; the text itself is needed for the accepted values only.
        if (static_cast<double>(wrapped) == 0.0)
            missingValues.push_back(finding);
        else if (accepted != nullptr)
            testedText = &printedValue(data);
        break;
    case IfcUtil::Argument_STRING:
    case IfcUtil::Argument_ENUMERATION: {
        const std::string& text = unquotedValue(data, wrapped);
        if (text.empty())
            missingValues.push_back(finding);
        else
            testedText = &text;
        break;
    }
    default:
        break; // logicals, binaries and every other kind get no test
    }
    if (testedText != nullptr && accepted != nullptr && !index.isAccepted(*accepted, *testedText))
        valuesNotAccepted.push_back(finding);
}

// Checks the properties of one set that the element's entry requires. A required name is matched by
// the first property of that name; a name that the entry lists twice needs two such properties.
void ElementChecker::checkSet(Ifc4::IfcPropertySet& propertySet, CheckIndex::RequiredSet& requiredSet,
                              const PropertyListTable* allowedEntry) {
    nameMatcher.begin(index, requiredSet);
    auto properties = propertySet.HasProperties();
    if (properties) {
        for (Ifc4::IfcProperty* property : *properties) {
            if (property == nullptr)
                continue;
            const KV::UIndex place = nameMatcher.take(property->Name());
            if (place == requiredSet.size())
                continue;
            if (property->declaration().is(Ifc4::IfcPropertySingleValue::Class()))
                checkValue(static_cast<Ifc4::IfcPropertySingleValue*>(property), Finding{&requiredSet, place},
                           index.acceptedValuesOf(allowedEntry, requiredSet, place));
        }
    }
    // The names missing from a set met again are those of its first meeting.
    const bool metBefore = std::any_of(missingProperties.begin(), missingProperties.end(),
                                       [&](const Finding& f) { return f.set == &requiredSet; });
    if (metBefore)
        return;
    for (KV::UIndex place = 0; place < requiredSet.size(); ++place) {
        if (!nameMatcher.taken(place))
            missingProperties.push_back(Finding{&requiredSet, place});
    }
}

void ElementChecker::write(Ifc4::IfcObject* element, const EntityName& entityName) {
    record.globalIdText = BytesThroughText(element->GlobalId());
    if (auto name = element->Name())
        record.ElementId = std::move(*name);
    else
        record.ElementId.clear();
    record.IfcType = entityName.bytes;
    writeFindingText(record.MissingProperties, missingProperties);
    writeFindingText(record.MissingValues, missingValues);
    writeFindingText(record.ValuesNotAccepted, valuesNotAccepted);
    line.clear();
    appendResultRecord(line, record);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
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

    missingProperties.clear();
    missingValues.clear();
    valuesNotAccepted.clear();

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

            CheckIndex::SetName& set = index.setNameOf(propertySet.Name());
            if (!set.checked)
                continue;
            CheckIndex::RequiredSet* requiredSet = index.requiredSetIn(*requiredEntry, set);
            if (requiredSet == nullptr)
                continue;
            seenSets.push_back(requiredSet->names);
            checkSet(propertySet, *requiredSet, allowedEntry);
        }
    }
    for (const auto& entry : *requiredEntry) {
        if (std::find(seenSets.begin(), seenSets.end(), &entry.value) != seenSets.end())
            continue;
        // Every name of a set that the element lacks is missing.
        const CheckIndex::RequiredSet& requiredSet = index.requiredSetOf(entry.key, entry.value);
        if (requiredSet.size() == 0)
            missingProperties.push_back(Finding{&requiredSet, 0});
        for (KV::UIndex place = 0; place < requiredSet.size(); ++place)
            missingProperties.push_back(Finding{&requiredSet, place});
    }

    if (!missingProperties.empty() || !missingValues.empty() || !valuesNotAccepted.empty())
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
        // The distribution systems, then the building systems. The reader passes over every instance of
        // the file for each class asked for, so both are taken from one list of the systems.
        auto systems = file.instances_by_type<Ifc4::IfcSystem>();
        for (Ifc4::IfcSystem* system : *systems) {
            if (system->declaration().is(Ifc4::IfcDistributionSystem::Class()))
                checker.check(system, Loop::Systems);
        }
        for (Ifc4::IfcSystem* system : *systems) {
            if (system->declaration().is(Ifc4::IfcBuildingSystem::Class()))
                checker.check(system, Loop::Systems);
        }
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
