#ifndef SENTREL_CHECKINDEX_HPP
#define SENTREL_CHECKINDEX_HPP

#include "MappingWorkbook.hpp"

#include <ifcparse/IfcFile.h>

#include <boost/optional.hpp>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// What the element checks look up again and again during one run, each found once: entity names and
// their mapping entries by type designator, property set names, property names, accepted-value lists
// and the places of required names. Nothing here decides a finding; the checks do.
class CheckIndex {
    using NameIndex = KV::HashTable<KV::UniString, std::vector<KV::UIndex>>;

public:
    CheckIndex(const RequiredPropertyTable& required, const AllowedValueTable& allowed);
    CheckIndex(const CheckIndex&) = delete;
    CheckIndex& operator=(const CheckIndex&) = delete;

    // The entries of both mapping tables for one entity and one type designator.
    struct TypeEntries {
        const PropertyListTable* required = nullptr;
        const PropertyListTable* allowed = nullptr;
        bool notApplicable = false; // the designator is "N.A"
    };
    // An entity's name, as a host string and as 8-bit text, and what the checks ask of it.
    struct EntityName {
        KV::UniString text;
        std::string bytes;
        bool untyped = false; // one of the entities checked without a type designator
        bool proxy = false;   // IfcBuildingElementProxy
        std::unordered_map<std::string, TypeEntries> typeEntries; // by the type designators met
    };
    // A property set's name, trimmed, and whether sets of that name are checked.
    struct SetName {
        KV::UniString trimmed;
        bool checked = false; // begins with "SGPset_" or "Pset_"
    };

    EntityName& entityNameOf(const IfcParse::declaration& declaration);
    // An unset name reads as empty text.
    const SetName& setNameOf(const boost::optional<std::string>& name);
    // The entries under "entity:designator", else under "entity:N.A" (kept for the designators met).
    const TypeEntries& typeEntriesOf(EntityName& entityName, const std::string& designator);
    // A name read from the file as a host string (valid until the next call).
    const KV::UniString& textOf(const std::string& bytes);

    // The accepted values of a property, null when any value is accepted. propertyName must be a name
    // of the required table (its place identifies it).
    const KV::Array<KV::UniString>* acceptedValuesOf(const PropertyListTable* allowedEntry,
                                                     const KV::UniString& setName,
                                                     const KV::UniString& propertyName);
    // Whether a value is one of the accepted texts.
    bool isAccepted(const KV::Array<KV::UniString>& accepted, const KV::UniString& value);

    // The required names of one property set, matched against the set's properties in order: each
    // property takes the first required name of its name that no property has taken yet.
    class NameMatcher {
    public:
        // Starts matching the names of one set.
        void begin(CheckIndex& index, const KV::Array<KV::UniString>& requiredNames);
        // The place of the required name that the property takes, or the list's size for none.
        KV::UIndex take(const KV::UniString& propertyName);
        // The required names that no property took, in their order.
        KV::Array<KV::UniString> untaken() const;

    private:
        const KV::Array<KV::UniString>* names = nullptr;
        std::vector<bool> matched;
        const NameIndex* index = nullptr;
        std::unordered_map<const std::vector<KV::UIndex>*, std::size_t> next; // places taken per name
    };

private:
    const NameIndex* nameIndexOf(const KV::Array<KV::UniString>& requiredNames);

    struct PointerPairHash {
        std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
            return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
        }
    };

    const RequiredPropertyTable& required;
    const AllowedValueTable& allowed;
    const KV::UniString colon{":"};
    const KV::UniString notApplicable{"N.A"};
    const KV::UniString notApplicableSuffix{":N.A"};
    const KV::UniString proxyEntity{"IfcBuildingElementProxy"};
    const KV::UniString sgPrefix{"SGPset_"};
    const KV::UniString psetPrefix{"Pset_"};
    KV::Array<KV::UniString> untypedEntities;

    std::unordered_map<const IfcParse::declaration*, EntityName> entityNames;
    std::unordered_map<std::string, SetName> setNames;
    std::unordered_map<std::string, KV::UniString> texts;
    std::unordered_map<std::pair<const void*, const void*>, const KV::Array<KV::UniString>*, PointerPairHash>
        acceptedLists;
    std::unordered_map<const KV::Array<KV::UniString>*, KV::HashSet<KV::UniString>> longAcceptedLists;
    std::unordered_map<const KV::Array<KV::UniString>*, NameIndex> nameIndexes;
};

#endif
