#ifndef SENTREL_CHECKINDEX_HPP
#define SENTREL_CHECKINDEX_HPP

#include "MappingWorkbook.hpp"

#include <ifcparse/IfcFile.h>

#include <boost/optional.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// What the element checks look up again and again during one run, each found once: entity names and
// their mapping entries by type designator, property set names, the required names of a set with their
// 8-bit texts, accepted-value lists and the places of required names. Nothing here decides a finding;
// the checks do.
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
        // The places of the attributes PredefinedType and ObjectType, -1 for an entity without one.
        std::ptrdiff_t predefinedType = -1;
        std::ptrdiff_t objectType = -1;
        std::unordered_map<std::string, TypeEntries> typeEntries; // by the type designators met
    };
    struct RequiredSet;
    // A property set's name, trimmed, and whether sets of that name are checked.
    struct SetName {
        KV::UniString trimmed;
        bool checked = false; // begins with "SGPset_" or "Pset_"
        // What requiredSetIn last answered, and for which entry.
        const PropertyListTable* lookedUpIn = nullptr;
        RequiredSet* requiredSet = nullptr;
    };
    // Hashes 8-bit texts and views of them alike, so that a set of texts is searched with a view.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    // The accepted values of one property.
    struct AcceptedValues {
        const KV::Array<KV::UniString>* values = nullptr;
        // The 8-bit texts of the values that IsAsciiText.
        std::unordered_set<std::string, TextHash, std::equal_to<>> asciiTexts;
        // Every value, for a long list.
        KV::HashSet<KV::UniString> longList;
    };
    // The required names of one property set of an entry, with what matching and writing them needs.
    // It stays where it was made: its index refers to its texts.
    struct RequiredSet {
        RequiredSet() = default;
        RequiredSet(const RequiredSet&) = delete;
        RequiredSet& operator=(const RequiredSet&) = delete;

        KV::UniString name;
        const KV::Array<KV::UniString>* names = nullptr;
        std::string nameText;           // the set name's 8-bit text
        std::vector<std::string> texts; // each required name's 8-bit text
        std::vector<char> ascii;        // whether the name at that place IsAsciiText
        // For a long list: the places of the ASCII names by their text, and of every name.
        std::unordered_map<std::string_view, std::vector<KV::UIndex>> asciiPlaces;
        NameIndex nameIndex;
        // The accepted values of each name under `acceptedFrom`, the allowed entry last asked for.
        const PropertyListTable* acceptedFrom = nullptr;
        bool acceptedKnown = false;
        std::vector<const AcceptedValues*> accepted;
        KV::UIndex size() const { return names->GetSize(); }
    };

    EntityName& entityNameOf(const IfcParse::declaration& declaration);
    // An unset name reads as empty text.
    SetName& setNameOf(const boost::optional<std::string>& name);
    // The entries under "entity:designator", else under "entity:N.A" (kept for the designators met).
    const TypeEntries& typeEntriesOf(EntityName& entityName, const std::string& designator);
    // A name read from the file as a host string (valid until the next call).
    const KV::UniString& textOf(const std::string& bytes);

    // The required names of a set, given by its name and its list in a required entry.
    RequiredSet& requiredSetOf(const KV::UniString& setName, const KV::Array<KV::UniString>& names);
    // The required names of a checked set in a required entry; null when the entry does not list the
    // set.
    RequiredSet* requiredSetIn(const PropertyListTable& entry, SetName& set);
    // The accepted values of the required name at place, null when any value is accepted.
    const AcceptedValues* acceptedValuesOf(const PropertyListTable* allowedEntry, RequiredSet& set,
                                           KV::UIndex place);
    // Whether a value (8-bit text, up to its first zero byte) is one of the accepted texts.
    bool isAccepted(const AcceptedValues& accepted, std::string_view value);

    // The required names of one property set, matched against the set's properties in order: each
    // property takes the first required name of its name that no property has taken yet.
    class NameMatcher {
    public:
        // Starts matching the names of one set.
        void begin(CheckIndex& index, const RequiredSet& requiredSet);
        // The place of the required name that a property of that name (as read from the file) takes,
        // or the set's size for none.
        KV::UIndex take(const std::string& propertyName);
        // Whether a property took the required name at place.
        bool taken(KV::UIndex place) const { return matched[place]; }

    private:
        KV::UIndex takeFirstOf(const std::vector<KV::UIndex>& places);

        CheckIndex* owner = nullptr;
        const RequiredSet* set = nullptr;
        std::vector<char> matched;
    };

private:
    const AcceptedValues* acceptedListOf(const PropertyListTable* allowedEntry, const RequiredSet& set,
                                         KV::UIndex place);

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
    std::unordered_map<const KV::Array<KV::UniString>*, RequiredSet> requiredSets;
    std::unordered_map<const KV::Array<KV::UniString>*, AcceptedValues> acceptedValues;
};

#endif
