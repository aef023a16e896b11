#include "CheckIndex.hpp"

#include "TextConversion.hpp"

namespace {

constexpr std::size_t MaxCachedTexts = 1 << 16; // a cache of texts starts afresh beyond this
constexpr KV::USize ShortList = 16;             // lists up to this long are searched in turn

KV::UniString text(const std::string& bytes) {
    return KV::UniString(bytes.c_str(), 0);
}

} // namespace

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
        name.text = text(declaration.name());
        name.bytes = TextToBytes(name.text);
        name.untyped = untypedEntities.Contains(name.text);
        name.proxy = name.text == proxyEntity;
        known = entityNames.emplace(&declaration, std::move(name)).first;
    }
    return known->second;
}

const CheckIndex::SetName& CheckIndex::setNameOf(const boost::optional<std::string>& name) {
    static const std::string unset;
    const std::string& bytes = name ? *name : unset;
    auto known = setNames.find(bytes);
    if (known != setNames.end())
        return known->second;
    if (setNames.size() >= MaxCachedTexts)
        setNames.clear();
    SetName set{text(bytes), false};
    set.trimmed.Trim();
    set.checked = set.trimmed.BeginsWith(sgPrefix) || set.trimmed.BeginsWith(psetPrefix);
    return setNames.emplace(bytes, std::move(set)).first->second;
}

const CheckIndex::TypeEntries& CheckIndex::typeEntriesOf(EntityName& entityName,
                                                         const std::string& designator) {
    std::unordered_map<std::string, TypeEntries>& typeEntries = entityName.typeEntries;
    auto known = typeEntries.find(designator);
    if (known != typeEntries.end())
        return known->second;
    if (typeEntries.size() >= MaxCachedTexts)
        typeEntries.clear();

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
    return texts.emplace(bytes, text(bytes)).first->second;
}

const KV::Array<KV::UniString>* CheckIndex::acceptedValuesOf(const PropertyListTable* allowedEntry,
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
    entryText.Append(colon).Append(propertyName);
    const KV::Array<KV::UniString>* accepted = allowedEntry->GetPtr(entryText);
    acceptedLists.emplace(key, accepted);
    return accepted;
}

bool CheckIndex::isAccepted(const KV::Array<KV::UniString>& accepted, const KV::UniString& value) {
    if (accepted.GetSize() <= ShortList)
        return accepted.Contains(value);
    auto known = longAcceptedLists.find(&accepted);
    if (known == longAcceptedLists.end()) {
        KV::HashSet<KV::UniString> values;
        for (const KV::UniString& t : accepted)
            values.Add(t);
        known = longAcceptedLists.emplace(&accepted, std::move(values)).first;
    }
    return known->second.Contains(value);
}

const CheckIndex::NameIndex* CheckIndex::nameIndexOf(const KV::Array<KV::UniString>& requiredNames) {
    if (requiredNames.GetSize() <= ShortList)
        return nullptr;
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
    return &known->second;
}

void CheckIndex::NameMatcher::begin(CheckIndex& owner, const KV::Array<KV::UniString>& requiredNames) {
    names = &requiredNames;
    matched.assign(requiredNames.GetSize(), false);
    index = owner.nameIndexOf(requiredNames);
    next.clear();
}

KV::UIndex CheckIndex::NameMatcher::take(const KV::UniString& propertyName) {
    const KV::UIndex none = names->GetSize();
    KV::UIndex place = none;
    if (index == nullptr) {
        place = 0;
        while (place < none && (matched[place] || !((*names)[place] == propertyName)))
            ++place;
    } else if (const std::vector<KV::UIndex>* places = index->GetPtr(propertyName)) {
        std::size_t& taken = next[places];
        if (taken < places->size())
            place = (*places)[taken++];
    }
    if (place < none)
        matched[place] = true;
    return place;
}

KV::Array<KV::UniString> CheckIndex::NameMatcher::untaken() const {
    KV::Array<KV::UniString> left;
    for (KV::UIndex i = 0; i < names->GetSize(); ++i) {
        if (!matched[i])
            left.Push((*names)[i]);
    }
    return left;
}
