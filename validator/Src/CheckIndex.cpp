/*
 * Turns names and texts from the IFC file into lookups in the two mapping tables, and keeps each
 * answer so that later elements get it without converting or searching again. An entity name and a
 * type designator lead to a required and an allowed entry; a set name then leads to its required
 * names, and each of those to its accepted values. NameMatcher pairs a set's properties with the
 * required names and keeps its own marks. Caches keyed by file text are emptied when full, while
 * those keyed by declaration or list address keep their records, so pointers to these stay good.
 */
#include "CheckIndex.hpp"

#include "TextConversion.hpp"

namespace {

// 65,536 entries. Emptying a cache ends every reference handed out from it, so callers must not
// hold one across a later call that may add a text.
constexpr std::size_t MaxCachedTexts = 1 << 16; // a cache of texts starts afresh beyond this
constexpr KV::USize ShortList = 16;             // lists up to this long are searched in turn

} // namespace

// Both tables are held by reference, and the addresses of their entries and lists serve as cache
// keys, so they must outlive the index and stay unchanged.
CheckIndex::CheckIndex(const RequiredPropertyTable& required, const AllowedValueTable& allowed)
    : required(required), allowed(allowed) {
    for (const char* entity :
         {"IfcProject", "IfcSite", "IfcBuilding", "IfcBuildingStorey", "IfcVirtualElement"})
        untypedEntities.Push(entity);
}

CheckIndex::EntityName& CheckIndex::entityNameOf(const IfcParse::declaration& declaration) {
    auto known = entityNames.find(&declaration);
    if (known == entityNames.end()) {
        EntityName name;
        name.text = TextFromBytes(declaration.name());
        name.bytes = TextToBytes(name.text);
        name.untyped = untypedEntities.Contains(name.text);
        name.proxy = name.text == proxyEntity;
        // A declaration that is no entity keeps both places at -1, which reads as having neither
        // attribute.
        if (const IfcParse::entity* entity = declaration.as_entity()) {
            name.predefinedType = entity->attribute_index("PredefinedType");
            name.objectType = entity->attribute_index("ObjectType");
        }
        known = entityNames.emplace(&declaration, std::move(name)).first;
    }
    return known->second;
}

// An unset name and an empty one share the record under the empty text.
CheckIndex::SetName& CheckIndex::setNameOf(const boost::optional<std::string>& name) {
    static const std::string unset;
    const std::string& bytes = name ? *name : unset;
    auto known = setNames.find(bytes);
    if (known != setNames.end())
        return known->second;
    if (setNames.size() >= MaxCachedTexts)
        setNames.clear();
    SetName set{TextFromBytes(bytes), false};
    // Trimming comes before the prefix test, so " Pset_WallCommon" is checked and is later looked
    // up without its space.
    set.trimmed.Trim();
    set.checked = set.trimmed.BeginsWith(sgPrefix) || set.trimmed.BeginsWith(psetPrefix);
    return setNames.emplace(bytes, std::move(set)).first->second;
}

// The two tables fall back separately: for IfcWall with SOLIDWALL, the required entry may come
// from "IfcWall:SOLIDWALL" while the allowed one comes from "IfcWall:N.A". Either stays null when
// neither key exists.
const CheckIndex::TypeEntries& CheckIndex::typeEntriesOf(EntityName& entityName,
                                                         const std::string& designator) {
    std::unordered_map<std::string, TypeEntries>& typeEntries = entityName.typeEntries;
    auto known = typeEntries.find(designator);
    if (known != typeEntries.end())
        return known->second;
    if (typeEntries.size() >= MaxCachedTexts)
        typeEntries.clear();

    // This reference points into the text cache and is read again at the end, so no other textOf
    // call may come between.
    const KV::UniString& typeDesignator = textOf(designator);
    KV::UniString k1 = entityName.text;
    k1.Append(colon).Append(typeDesignator);
    const KV::UniString k2 = entityName.text + notApplicableSuffix;
    TypeEntries entries;
    entries.required = required.GetPtr(k1);
    if (entries.required == nullptr)
        entries.required = required.GetPtr(k2);
    entries.allowed = allowed.GetPtr(k1);
    if (entries.allowed == nullptr)
        entries.allowed = allowed.GetPtr(k2);
    entries.notApplicable = typeDesignator == notApplicable;
    return typeEntries.emplace(designator, entries).first->second;
}

const KV::UniString& CheckIndex::textOf(const std::string& bytes) {
    auto found = texts.find(bytes);
    if (found != texts.end())
        return found->second;
    if (texts.size() >= MaxCachedTexts)
        texts.clear();
    return texts.emplace(bytes, TextFromBytes(bytes)).first->second;
}

// The record is keyed by the address of the name list, not by the set name, so sets of the same
// name under two entries stay apart.
CheckIndex::RequiredSet& CheckIndex::requiredSetOf(const KV::UniString& setName,
                                                   const KV::Array<KV::UniString>& names) {
    auto [known, added] = requiredSets.try_emplace(&names);
    RequiredSet& set = known->second;
    if (!added)
        return set;
    set.name = setName;
    set.names = &names;
    set.nameText = TextToBytes(setName);
    set.texts.reserve(names.GetSize());
    for (const KV::UniString& name : names) {
        set.texts.push_back(TextToBytes(name));
        set.ascii.push_back(IsAsciiText(name) ? 1 : 0);
    }
    if (names.GetSize() > ShortList) {
        // The texts are complete and stay put from here on, so the index can refer to them.
        for (KV::UIndex i = 0; i < names.GetSize(); ++i) {
            // Places are added in rising order, so a name listed twice keeps its earlier place
            // first, as a search in turn would find it.
            if (set.ascii[i])
                set.asciiPlaces[set.texts[i]].push_back(i);
            if (std::vector<KV::UIndex>* places = set.nameIndex.GetPtr(names[i]))
                places->push_back(i);
            else
                set.nameIndex.Add(names[i], {i});
        }
    }
    return set;
}

CheckIndex::RequiredSet* CheckIndex::requiredSetIn(const PropertyListTable& entry, SetName& set) {
    // The elements of a type meet the same sets again and again, so the last answer is kept.
    if (set.lookedUpIn != &entry) {
        const KV::Array<KV::UniString>* names = entry.GetPtr(set.trimmed);
        set.requiredSet = names != nullptr ? &requiredSetOf(set.trimmed, *names) : nullptr;
        set.lookedUpIn = &entry;
    }
    return set.requiredSet;
}

const CheckIndex::AcceptedValues* CheckIndex::acceptedValuesOf(const PropertyListTable* allowedEntry,
                                                               RequiredSet& set, KV::UIndex place) {
    // acceptedKnown is needed because allowedEntry may be null, which is also the initial
    // acceptedFrom; the pointer comparison alone would take the unfilled list as ready.
    if (!set.acceptedKnown || set.acceptedFrom != allowedEntry) {
        set.accepted.clear();
        for (KV::UIndex i = 0; i < set.size(); ++i)
            set.accepted.push_back(acceptedListOf(allowedEntry, set, i));
        set.acceptedFrom = allowedEntry;
        set.acceptedKnown = true;
    }
    return set.accepted[place];
}

// Null means the property has no list and any value passes. A list that exists but is empty gives
// a record that accepts nothing.
const CheckIndex::AcceptedValues* CheckIndex::acceptedListOf(const PropertyListTable* allowedEntry,
                                                             const RequiredSet& set, KV::UIndex place) {
    if (allowedEntry == nullptr || allowedEntry->IsEmpty())
        return nullptr;
    KV::UniString entryText = set.name;
    // The key joins set and property, as in "Pset_WallCommon:FireRating".
    entryText.Append(colon).Append((*set.names)[place]);
    const KV::Array<KV::UniString>* values = allowedEntry->GetPtr(entryText);
    if (values == nullptr)
        return nullptr;
    auto [known, added] = acceptedValues.try_emplace(values);
    if (added) {
        AcceptedValues& accepted = known->second;
        accepted.values = values;
        for (const KV::UniString& value : *values) {
            if (IsAsciiText(value))
                accepted.asciiTexts.insert(TextToBytes(value));
            if (values->GetSize() > ShortList)
                accepted.longList.Add(value);
        }
    }
    return &known->second;
}

bool CheckIndex::isAccepted(const AcceptedValues& accepted, std::string_view value) {
    // ASCII text can equal ASCII entries alone, so the byte set settles it for lists of any length
    // without making a host string.
    if (const std::optional<std::string_view> ascii = AsciiTextPart(value))
        return accepted.asciiTexts.find(*ascii) != accepted.asciiTexts.end();
    const KV::UniString text = TextFromBytes(value);
    if (accepted.values->GetSize() <= ShortList)
        return accepted.values->Contains(text);
    return accepted.longList.Contains(text);
}

// Must run before each pass over a set's properties, as it clears the marks of the last one. Index
// and set are kept by pointer and must outlive the pass.
void CheckIndex::NameMatcher::begin(CheckIndex& index, const RequiredSet& requiredSet) {
    owner = &index;
    set = &requiredSet;
    matched.assign(requiredSet.size(), 0);
}

// Leaves marking the place to take.
KV::UIndex CheckIndex::NameMatcher::takeFirstOf(const std::vector<KV::UIndex>& places) {
    for (const KV::UIndex place : places) {
        if (!matched[place])
            return place;
    }
    return set->size();
}

// With required names A, B, A, the first property A takes place 0, the second place 2, and a third
// gets 3, the size, meaning none.
KV::UIndex CheckIndex::NameMatcher::take(const std::string& propertyName) {
    const KV::UIndex none = set->size();
    KV::UIndex place = none;
    if (const std::optional<std::string_view> ascii = AsciiTextPart(propertyName)) {
        // Compared as bytes: an ASCII name equals a required name exactly when that name is ASCII text
        // of the same bytes.
        const std::string_view bytes = *ascii;
        if (none <= ShortList) {
            place = 0;
            // The ascii test comes before the byte comparison so that a name that is not ASCII
            // text is never matched by its 8-bit form.
            while (place < none && (matched[place] || !set->ascii[place] || set->texts[place] != bytes))
                ++place;
        } else if (auto found = set->asciiPlaces.find(bytes); found != set->asciiPlaces.end()) {
            place = takeFirstOf(found->second);
        }
    } else {
        const KV::UniString& text = owner->textOf(propertyName);
        const KV::Array<KV::UniString>& names = *set->names;
        if (none > ShortList) {
            if (const std::vector<KV::UIndex>* places = set->nameIndex.GetPtr(text))
                place = takeFirstOf(*places);
        } else {
            place = 0;
            while (place < none && (matched[place] || !(names[place] == text)))
                ++place;
        }
    }
    if (place < none)
        matched[place] = 1;
    return place;
}
