#include "IfcChecks.hpp"

#include "ResultFile.hpp"
#include "TextConversion.hpp"

#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

enum class Loop { Products, Systems };

KV::UniString text(const std::string& bytes) {
    return KV::UniString(bytes.c_str(), 0);
}

// Conversions of texts that repeat from element to element (set and property names, type
// designators), made once. The cache starts afresh when it grows large.
class TextCache {
public:
    const KV::UniString& get(const std::string& bytes) {
        auto found = texts.find(bytes);
        if (found != texts.end())
            return found->second;
        if (texts.size() >= MaxEntries)
            texts.clear();
        return texts.emplace(bytes, text(bytes)).first->second;
    }

private:
    static constexpr std::size_t MaxEntries = 1 << 16;
    std::unordered_map<std::string, KV::UniString> texts;
};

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

// The texts that the checks compare with, made once.
struct Texts {
    KV::UniString colon{":"};
    KV::UniString notApplicable{"N.A"};
    KV::UniString notApplicableSuffix{":N.A"};
    KV::UniString proxy{"IfcBuildingElementProxy"};
    KV::UniString sgPrefix{"SGPset_"};
    KV::UniString psetPrefix{"Pset_"};
    KV::Array<KV::UniString> untypedEntities;

    Texts() {
        untypedEntities.Push("IfcProject");
        untypedEntities.Push("IfcSite");
        untypedEntities.Push("IfcBuilding");
        untypedEntities.Push("IfcBuildingStorey");
        untypedEntities.Push("IfcVirtualElement");
    }
};

class ElementChecker {
public:
    ElementChecker(const RequiredPropertyTable& required, const AllowedValueTable& allowed, std::ostream& out)
        : required(required), allowed(allowed), out(out) {}

    void check(Ifc4::IfcObject* element, Loop loop);

private:
    struct TypeEntries {
        const PropertyListTable* required = nullptr;
        const PropertyListTable* allowed = nullptr;
        bool notApplicable = false; // the designator is "N.A"
    };
    // An entity's name, as a host string and as 8-bit text, and what the checks ask of it.
    struct EntityName {
        KV::UniString text;
        std::string bytes;
        bool untyped; // one of the entities checked without a type designator
        bool proxy;   // IfcBuildingElementProxy
        std::unordered_map<std::string, TypeEntries> typeEntries; // by the type designators met
    };
    EntityName& entityNameOf(const IfcParse::declaration& declaration);
    struct SetName {
        KV::UniString trimmed;
        bool checked; // begins with "SGPset_" or "Pset_"
    };
    const SetName& setNameOf(const boost::optional<std::string>& name);
    const TypeEntries& typeEntriesOf(EntityName& entityName, const std::string& designator);
    bool findMappingEntry(Ifc4::IfcObject* element, EntityName& entityName, Loop loop,
                          const PropertyListTable*& requiredEntry, const PropertyListTable*& allowedEntry);
    static bool hasHostClassification(Ifc4::IfcObject* element);
    void checkSet(Ifc4::IfcPropertySet& propertySet, const KV::UniString& setName,
                  const KV::Array<KV::UniString>& requiredNames, const PropertyListTable* allowedEntry);
    const KV::Array<KV::UniString>* acceptedValuesOf(const PropertyListTable* allowedEntry,
                                                     const KV::UniString& setName,
                                                     const KV::UniString& propertyName);
    void checkValue(Ifc4::IfcPropertySingleValue* property, const KV::UniString& setName,
                    const KV::UniString& propertyName, const KV::Array<KV::UniString>* accepted);
    const std::string& printedValue(const IfcEntityInstanceData& data);
    const std::string& unquotedValue(const IfcEntityInstanceData& data, const AttributeValue& value);
    bool isAccepted(const KV::Array<KV::UniString>& accepted, const KV::UniString& value);
    void write(Ifc4::IfcObject* element, const EntityName& entityName);

    const RequiredPropertyTable& required;
    const AllowedValueTable& allowed;
    std::ostream& out;
    const Texts texts;
    TextCache names;
    std::unordered_map<const IfcParse::declaration*, EntityName> entityNames;
    struct PointerPairHash {
        std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
            return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
        }
    };
    std::unordered_map<std::pair<const void*, const void*>, const KV::Array<KV::UniString>*, PointerPairHash>
        acceptedLists;
    std::unordered_map<std::string, SetName> setNames;
    std::unordered_map<const KV::Array<KV::UniString>*, KV::HashSet<KV::UniString>> longAcceptedLists;
    using NameIndex = KV::HashTable<KV::UniString, std::vector<KV::UIndex>>;
    std::unordered_map<const KV::Array<KV::UniString>*, NameIndex> nameIndexes;
    std::unordered_map<const std::vector<KV::UIndex>*, std::size_t> taken; // places used in the current set
    PrintBuffer printBuffer;
    std::ostream printed{&printBuffer};
    std::string valueText;
    std::vector<bool> matched;
    std::vector<const KV::Array<KV::UniString>*> seenSets; // the entries of the sets met

    // The findings of the element being checked.
    FindingMap missingPropertiesMap;
    FindingMap missingValuesMap;
    FindingMap valuesNotAcceptedMap;
};

ElementChecker::EntityName& ElementChecker::entityNameOf(const IfcParse::declaration& declaration) {
    auto known = entityNames.find(&declaration);
    if (known == entityNames.end()) {
        EntityName name{text(declaration.name()), std::string(), false, false, {}};
        name.bytes = TextToBytes(name.text);
        name.untyped = texts.untypedEntities.Contains(name.text);
        name.proxy = name.text == texts.proxy;
        known = entityNames.emplace(&declaration, std::move(name)).first;
    }
    return known->second;
}

// A property set's name, trimmed, and whether sets of that name are checked. An unset name is empty.
const ElementChecker::SetName& ElementChecker::setNameOf(const boost::optional<std::string>& name) {
    static const std::string unset;
    const std::string& bytes = name ? *name : unset;
    auto known = setNames.find(bytes);
    if (known != setNames.end())
        return known->second;
    if (setNames.size() >= (1u << 16))
        setNames.clear();
    SetName set{text(bytes), false};
    set.trimmed.Trim();
    set.checked = set.trimmed.BeginsWith(texts.sgPrefix) || set.trimmed.BeginsWith(texts.psetPrefix);
    return setNames.emplace(bytes, std::move(set)).first->second;
}

// The entries of both tables for an entity and a type designator: under "entity:designator", else
// under "entity:N.A". Kept for the designators met, so that each pair is looked up once.
const ElementChecker::TypeEntries& ElementChecker::typeEntriesOf(EntityName& entityName,
                                                                 const std::string& designator) {
    std::unordered_map<std::string, TypeEntries>& typeEntries = entityName.typeEntries;
    auto known = typeEntries.find(designator);
    if (known != typeEntries.end())
        return known->second;
    if (typeEntries.size() >= (1u << 16))
        typeEntries.clear();

    const KV::UniString& typeDesignator = names.get(designator);
    KV::UniString k1 = entityName.text;
    k1.Append(texts.colon).Append(typeDesignator);
    const KV::UniString k2 = entityName.text + texts.notApplicableSuffix;
    TypeEntries entries;
    entries.required = required.GetPtr(k1);
    if (entries.required == nullptr)
        entries.required = required.GetPtr(k2);
    entries.allowed = allowed.GetPtr(k1);
    if (entries.allowed == nullptr)
        entries.allowed = allowed.GetPtr(k2);
    entries.notApplicable = typeDesignator == texts.notApplicable;
    return typeEntries.emplace(designator, entries).first->second;
}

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
        const TypeEntries& entries = typeEntriesOf(entityName, designator);
        requiredEntry = entries.required;
        allowedEntry = entries.allowed;
        if (requiredEntry == nullptr) {
            if (loop == Loop::Systems)
                return false;
            if (!entityName.proxy && !entries.notApplicable)
                return false;
        }
        return allowedEntry != nullptr || loop == Loop::Products;
    } catch (...) {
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

// The accepted values of a property, null when any value is accepted. Looked up once for each entry of
// the tables: the property name is a name of the required table, whose place does not change.
const KV::Array<KV::UniString>* ElementChecker::acceptedValuesOf(const PropertyListTable* allowedEntry,
                                                                 const KV::UniString& setName,
                                                                 const KV::UniString& propertyName) {
    if (allowedEntry == nullptr || allowedEntry->IsEmpty())
        return nullptr;
    const auto key =
        std::make_pair(static_cast<const void*>(allowedEntry), static_cast<const void*>(&propertyName));
    auto known = acceptedLists.find(key);
    if (known != acceptedLists.end())
        return known->second;
    KV::UniString entryText = setName;
    entryText.Append(texts.colon).Append(propertyName);
    const KV::Array<KV::UniString>* accepted = allowedEntry->GetPtr(entryText);
    acceptedLists.emplace(key, accepted);
    return accepted;
}

// Whether a value is one of the accepted texts. Long lists are searched through a set made once.
bool ElementChecker::isAccepted(const KV::Array<KV::UniString>& accepted, const KV::UniString& value) {
    constexpr KV::USize ShortList = 16;
    if (accepted.GetSize() <= ShortList)
        return accepted.Contains(value);
    auto known = longAcceptedLists.find(&accepted);
    if (known == longAcceptedLists.end()) {
        KV::HashSet<KV::UniString> values;
        for (const KV::UniString& text : accepted)
            values.Add(text);
        known = longAcceptedLists.emplace(&accepted, std::move(values)).first;
    }
    return known->second.Contains(value);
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
    if (testedText != nullptr && accepted != nullptr && !isAccepted(*accepted, TextFromBytes(*testedText)))
        recordFinding(valuesNotAcceptedMap, setName, propertyName);
}

// Checks the properties of one set that the element's entry requires. A required name is matched by
// the first property of that name; a name that the entry lists twice needs two such properties.
void ElementChecker::checkSet(Ifc4::IfcPropertySet& propertySet, const KV::UniString& setName,
                              const KV::Array<KV::UniString>& requiredNames,
                              const PropertyListTable* allowedEntry) {
    matched.assign(requiredNames.GetSize(), false);
    // A long list of required names is searched through an index of the places of each name; the
    // places of one name are taken in order, as the first unmatched one is.
    constexpr KV::USize ShortList = 16;
    NameIndex* index = nullptr;
    if (requiredNames.GetSize() > ShortList) {
        auto known = nameIndexes.find(&requiredNames);
        if (known == nameIndexes.end()) {
            NameIndex built;
            for (KV::UIndex i = 0; i < requiredNames.GetSize(); ++i) {
                if (std::vector<KV::UIndex>* places = built.GetPtr(requiredNames[i]))
                    places->push_back(i);
                else
                    built.Add(requiredNames[i], {i});
            }
            known = nameIndexes.emplace(&requiredNames, std::move(built)).first;
        }
        index = &known->second;
        taken.clear();
    }

    auto properties = propertySet.HasProperties();
    if (properties) {
        for (Ifc4::IfcProperty* property : *properties) {
            if (property == nullptr)
                continue;
            const KV::UniString& propertyName = names.get(property->Name());
            KV::UIndex pending = requiredNames.GetSize();
            if (index == nullptr) {
                pending = 0;
                while (pending < requiredNames.GetSize() &&
                       (matched[pending] || !(requiredNames[pending] == propertyName)))
                    ++pending;
            } else if (const std::vector<KV::UIndex>* places = index->GetPtr(propertyName)) {
                std::size_t& next = taken[places];
                if (next < places->size())
                    pending = (*places)[next++];
            }
            if (pending == requiredNames.GetSize())
                continue;
            // The required name equals the property's name and, unlike the cached text, stays put.
            const KV::UniString& name = requiredNames[pending];
            if (property->declaration().is(Ifc4::IfcPropertySingleValue::Class()))
                checkValue(static_cast<Ifc4::IfcPropertySingleValue*>(property), setName, name,
                           acceptedValuesOf(allowedEntry, setName, name));
            matched[pending] = true;
        }
    }
    KV::Array<KV::UniString> pendingProperties;
    for (KV::UIndex i = 0; i < requiredNames.GetSize(); ++i) {
        if (!matched[i])
            pendingProperties.Push(requiredNames[i]);
    }
    if (!pendingProperties.IsEmpty())
        missingPropertiesMap.Add(setName, pendingProperties);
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
    EntityName& entityName = entityNameOf(element->declaration());
    const PropertyListTable* requiredEntry = nullptr;
    const PropertyListTable* allowedEntry = nullptr;

    if (loop == Loop::Products && entityName.untyped) {
        const KV::UniString key = entityName.text + texts.notApplicableSuffix;
        requiredEntry = required.GetPtr(key);
        if (requiredEntry == nullptr)
            return;
        allowedEntry = allowed.GetPtr(key);
        if (allowedEntry == nullptr)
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

            const SetName& set = setNameOf(propertySet.Name());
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

namespace {

// The records of a run go to a sibling file that replaces the result file once every element has been
// checked, so that a run ending with the read alert leaves the previous result file as it was.
class ResultFileWriter {
public:
    explicit ResultFileWriter(const std::string& resultFilePath)
        : resultFilePath(resultFilePath), partPath(resultFilePath + ".part") {}
    ~ResultFileWriter() {
        if (out.is_open()) {
            out.close();
            std::remove(partPath.c_str());
        }
    }

    // Opens the file for the records. When the result file exists but cannot be written (as when it
    // could not be emptied), or the sibling cannot be created, the stream stays failed and nothing is
    // written.
    std::ostream& open() {
        std::error_code ec;
        const bool exists = std::filesystem::exists(resultFilePath, ec);
        if (!exists || (std::filesystem::is_regular_file(resultFilePath, ec) &&
                        access(resultFilePath.c_str(), W_OK) == 0))
            out.open(partPath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out.is_open())
            out.setstate(std::ios::failbit);
        return out;
    }

    // Puts the records in place of the result file: it then holds what reached the sibling file. When
    // the result file's place cannot take a file (a folder of that name), the records are dropped.
    void commit() {
        if (!out.is_open())
            return;
        out.close();
        if (std::rename(partPath.c_str(), resultFilePath.c_str()) != 0)
            std::remove(partPath.c_str());
    }

private:
    const std::string resultFilePath;
    const std::string partPath;
    std::ofstream out;
};

} // namespace

IfcPhaseResult runIfcPhase(const std::string& ifcPath, const RequiredPropertyTable& requiredProperties,
                           const AllowedValueTable& allowedValues, const std::string& resultFilePath) {
    try {
        IfcParse::IfcFile file(ifcPath);
        if (file.good() != IfcParse::file_open_status::SUCCESS)
            return IfcPhaseResult::ReadFailed;

        auto products = file.instances_by_type<Ifc4::IfcProduct>();
        ResultFileWriter resultFile(resultFilePath);
        ElementChecker checker(requiredProperties, allowedValues, resultFile.open());
        for (Ifc4::IfcProduct* product : *products)
            checker.check(product, Loop::Products);
        auto distributionSystems = file.instances_by_type<Ifc4::IfcDistributionSystem>();
        for (Ifc4::IfcDistributionSystem* system : *distributionSystems)
            checker.check(system, Loop::Systems);
        auto buildingSystems = file.instances_by_type<Ifc4::IfcBuildingSystem>();
        for (Ifc4::IfcBuildingSystem* system : *buildingSystems)
            checker.check(system, Loop::Systems);
        resultFile.commit();
        return IfcPhaseResult::Completed;
    } catch (...) {
        // The reader failed outside the per-element type lookup: the file is taken as unreadable, and
        // the records written so far are dropped with the sibling file.
        return IfcPhaseResult::ReadFailed;
    }
}
