// Properties: groups, definitions, element values, expressions and their display texts.
#include "Ops.hpp"

#include "ConfigFile.hpp"
#include "Expression.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace pelmora::ops {

namespace {

// Translates property groups, definitions and values between the project's own form and the
// interface records, and runs the add-ons' property calls on them. Reading goes through
// DefinitionOf, PropertyValueOf and VariantOf; writing goes back through ValueFrom, which checks a
// value against its definition. The changing calls need an undoable command, and
// ElementSetProperty and ChangePropertyDefinition convert and check everything before they touch
// the project, so a refused call leaves it as it was. An element without an entry of its own for a
// definition takes that definition's default.
API_Variant VariantOf(const Value& v, int valueKind) {
    API_Variant out;
    switch (v.kind) {
    case Value::Kind::Integer:
        out.variantKind = API_PropertyIntegerValueType;
        // The project keeps 64-bit integers but the interface has 32 bits, so values are held at
        // the limits instead of wrapping: 3000000000 goes out as 2147483647.
        out.intNumber = static_cast<int32_t>(std::clamp<int64_t>(v.integer, INT32_MIN, INT32_MAX));
        break;
    case Value::Kind::Real:
        out.variantKind = API_PropertyRealValueType;
        out.realNumber = v.real;
        break;
    case Value::Kind::Boolean:
        out.variantKind = API_PropertyBooleanValueType;
        out.boolFlag = v.boolean;
        break;
    case Value::Kind::Text:
        // The project has no GUID kind of its own and keeps such values as text, so only the
        // definition's valueKind tells them from plain strings. Text that does not parse leaves
        // the identifier as constructed.
        if (valueKind == ValueGuid) {
            out.variantKind = API_PropertyGuidValueType;
            if (auto g = HostGuid::FromText(v.text))
                out.identifier = ToApi(*g);
        } else {
            out.variantKind = API_PropertyStringValueType;
            out.textString = Uni(v.text);
        }
        break;
    case Value::Kind::Option:
        out.variantKind = API_PropertyGuidValueType;
        out.identifier = ToApi(v.option);
        break;
    // No value to copy: only the kind is passed on, which relies on the project's value kinds and
    // API_VariantType using the same numbers.
    default:
        out.variantKind = static_cast<API_VariantType>(valueKind);
        break;
    }
    return out;
}

// Builds the interface value from a stored value and its status. Lists and multiple choices fill
// listEntries, anything else fills singleEntry.
API_PropertyValue PropertyValueOf(const PropertyDefinition& d, const Value& v, int status) {
    API_PropertyValue out;
    out.entryStatus = status;
    // Without a normal status there is no value to send, but the kind is still set. A single
    // choice reports the GUID kind, because its value travels as the key of an option and not in
    // the definition's valueKind.
    if (status != EntryNormal) {
        out.singleEntry.variantKind =
            static_cast<API_VariantType>(d.collection == CollectionChoice ? ValueGuid : d.valueKind);
        return out;
    }
    if (v.kind == Value::Kind::List) {
        for (const auto& e : v.list)
            out.listEntries.Push(VariantOf(e, d.valueKind));
    } else if (v.kind == Value::Kind::OptionList) {
        // Each key is wrapped in an option value so that VariantOf does the conversion for single
        // and multiple choices alike.
        for (const auto& k : v.options) {
            Value o;
            o.kind = Value::Kind::Option;
            o.option = k;
            out.listEntries.Push(VariantOf(o, ValueGuid));
        }
    } else {
        out.singleEntry = VariantOf(v, d.valueKind);
    }
    return out;
}

// Reads an interface value back into a project value of the definition; false when it does not fit.
bool ValueFrom(const PropertyDefinition& d, const API_PropertyValue& in, Value& out, int& status) {
    status = in.entryStatus;
    out = Value{};
    // Null and undefined are accepted with an empty value, and whatever the caller put into the
    // entries is ignored. Any other status that is not normal is refused.
    if (status != EntryNormal)
        return status == EntryNull || status == EntryUndefined;
    // Converts one entry by the definition's valueKind. The variant kind must match exactly and
    // nothing is converted between kinds: an integer 5 sent for a real property is refused.
    auto scalar = [&](const API_Variant& v, Value& s) {
        switch (d.valueKind) {
        case ValueInteger:
            if (v.variantKind != API_PropertyIntegerValueType)
                return false;
            s.kind = Value::Kind::Integer;
            s.integer = v.intNumber;
            return true;
        case ValueReal:
            // NaN and the infinities are refused here, so they cannot enter the project as
            // property values by this path.
            if (v.variantKind != API_PropertyRealValueType || !std::isfinite(v.realNumber))
                return false;
            s.kind = Value::Kind::Real;
            s.real = v.realNumber;
            return true;
        case ValueBoolean:
            if (v.variantKind != API_PropertyBooleanValueType)
                return false;
            s.kind = Value::Kind::Boolean;
            s.boolean = v.boolFlag;
            return true;
        case ValueGuid:
            if (v.variantKind != API_PropertyGuidValueType)
                return false;
            // Stored as text, the form that VariantOf parses when the value is read back.
            s.kind = Value::Kind::Text;
            s.text = FromApi(v.identifier).ToText();
            return true;
        default:
            if (v.variantKind != API_PropertyStringValueType)
                return false;
            s.kind = Value::Kind::Text;
            s.text = Utf8(v.textString);
            return true;
        }
    };
    // Accepts only the key of an option that the definition has. The key is written before the
    // search, so it means something only when the result is true.
    auto option = [&](const API_Variant& v, HostGuid& key) {
        if (v.variantKind != API_PropertyGuidValueType)
            return false;
        key = FromApi(v.identifier);
        for (const auto& o : d.options)
            if (o.key == key)
                return true;
        return false;
    };
    switch (d.collection) {
    case CollectionList:
        out.kind = Value::Kind::List;
        // One entry that does not fit refuses the whole list and may leave out partly filled, so
        // callers must drop it on false. An empty list is accepted.
        for (const auto& e : in.listEntries) {
            Value s;
            if (!scalar(e, s))
                return false;
            out.list.push_back(s);
        }
        return true;
    case CollectionChoice:
        out.kind = Value::Kind::Option;
        return option(in.singleEntry, out.option);
    case CollectionMultiChoice:
        out.kind = Value::Kind::OptionList;
        for (const auto& e : in.listEntries) {
            HostGuid k;
            if (!option(e, k))
                return false;
            out.options.push_back(k);
        }
        return true;
    default:
        return scalar(in.singleEntry, out);
    }
}

// Copies a whole definition into its interface record. The group is passed in because its GUID is
// taken from there for ownerGroupId.
API_PropertyDefinition DefinitionOf(const PropertyGroup& g, const PropertyDefinition& d) {
    API_PropertyDefinition out;
    out.definitionId = ToApi(d.guid);
    out.ownerGroupId = ToApi(g.guid);
    out.definitionKind = d.kind;
    out.definitionName = Uni(d.name);
    out.description = Uni(d.description);
    out.collectionKind = d.collection;
    out.valueKind = d.valueKind;
    out.measureKind = d.measure;
    out.defaultSetting.baseValue = PropertyValueOf(d, d.defaultValue, d.defaultStatus);
    for (const auto& e : d.expressions)
        out.defaultSetting.expressionTexts.Push(Uni(InterfaceExpression(e)));
    // The flag is derived from the list, so the two agree on the way out; ChangePropertyDefinition
    // reads the flag first and ignores the texts when it is off.
    out.defaultSetting.usesExpressions = !d.expressions.empty();
    for (const auto& o : d.options) {
        API_SingleEnumerationVariant v;
        v.optionKey.variantKind = API_PropertyGuidValueType;
        v.optionKey.identifier = ToApi(o.key);
        v.optionLabel.variantKind = API_PropertyStringValueType;
        v.optionLabel.textString = Uni(o.label);
        out.optionList.Push(v);
    }
    out.canValueBeEditable = d.editable;
    for (const auto& a : d.availability)
        out.availability.Push(ToApi(a));
    return out;
}

API_PropertyGroup GroupOf(const PropertyGroup& g) {
    API_PropertyGroup out;
    out.groupKind = g.kind;
    out.groupId = ToApi(g.guid);
    out.groupName = Uni(g.name);
    out.groupDescription = Uni(g.description);
    return out;
}

// A definition with no availability list applies to every element. Otherwise one classification
// shared with the element is enough, and an element without classifications gets false.
bool Available(const PropertyDefinition& d, const Element& e) {
    if (d.availability.empty())
        return true;
    for (const auto& c : e.classifications)
        if (std::find(d.availability.begin(), d.availability.end(), c) != d.availability.end())
            return true;
    return false;
}

// Anything that is not custom counts as built-in. Filter values other than these two let every
// definition through.
bool FilterMatches(const PropertyDefinition& d, int filter) {
    if (filter == API_PropertyDefinitionFilter_UserDefined)
        return d.kind == API_PropertyCustomDefinitionType;
    if (filter == API_PropertyDefinitionFilter_BuiltIn)
        return d.kind != API_PropertyCustomDefinitionType;
    return true;
}

// A real as the host shows it: up to 15 significant digits, the digits before the point grouped by three
// with ",".
std::string NumberText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string text = buf;
    if (text.find_first_of("eEn") != std::string::npos) // exponent, inf, nan: as they stand
        return text;
    // The sign is not a digit, so it must not count towards a group: "-123" stays as it is and
    // does not become "-,123".
    const size_t sign = text[0] == '-' ? 1 : 0;
    size_t point = text.find('.');
    if (point == std::string::npos)
        point = text.size();
    // Works from the point to the left, so an insertion never shifts the places still to come. For
    // "-1234567.5" the point is at 8: a comma goes in at 5, then at 2, giving "-1,234,567.5", and
    // the loop ends at i = 2.
    for (size_t i = point; i > sign + 3; i -= 3)
        text.insert(i - 3, ",");
    return text;
}

std::string VariantText(const API_Variant& v, const API_PropertyDefinition& d) {
    switch (v.variantKind) {
    case API_PropertyIntegerValueType:
        return std::to_string(v.intNumber);
    // A length of 2.5 is multiplied to 2500 and comes out as "2,500".
    case API_PropertyRealValueType:
        // Lengths are shown in millimetres, every other measure in its stored unit.
        return NumberText(d.measureKind == API_PropertyLengthMeasureType ? v.realNumber * 1000.0
                                                                         : v.realNumber);
    case API_PropertyBooleanValueType:
        return v.boolFlag ? "True" : "False";
    case API_PropertyStringValueType:
        return Utf8(v.textString);
    case API_PropertyGuidValueType:
        // A GUID may be the key of an option or a plain GUID value. The options are tried first to
        // show the label; a key that none of them has is shown as GUID text.
        for (const auto& o : d.optionList)
            if (o.optionKey.identifier == v.identifier)
                return Utf8(o.optionLabel.textString);
        return FromApi(v.identifier).ToText();
    default:
        return {};
    }
}

} // namespace

GSErrCode CheckExpression(const KV::UniString* expr) {
    if (!expr)
        return APIErrNullArgument;
    const std::string text = Utf8(*expr);
    if (GSErrCode err = InjectedError("Property_CheckPropertyExpressionString", {text}))
        return err;
    std::string reason;
    // The reason stays here; the caller learns only that the expression is not valid.
    if (!ExpressionIsValid(text, H().project, reason))
        return APIErrBadValue;
    return NoError;
}

GSErrCode ElementGetPropertyDefinitions(void* client, const API_Guid& element,
                                        API_PropertyDefinitionFilter filter,
                                        KV::Array<API_PropertyDefinition>& out) {
    const Element* e = std::as_const(H().project).FindElement(FromApi(element));
    if (!e)
        return APIErrBadValue;
    if (GSErrCode err = InjectedError("Element_GetPropertyDefinitions", {e->name, e->guid.ToText()}))
        return err;
    // Definitions are added in project order, group by group, and out is not cleared first. An
    // element to which none applies gives NoError.
    for (const auto& g : H().project.propertyGroups)
        for (const auto& d : g.definitions)
            if (FilterMatches(d, filter) && Available(d, *e))
                out.Push(DefinitionOf(g, d));
    return NoError;
}

GSErrCode ElementGetPropertyValue(void* client, const API_Guid& element, const API_Guid& definition,
                                  API_Property& out) {
    const Project& p = H().project;
    const Element* e = p.FindElement(FromApi(element));
    const PropertyGroup* g = nullptr;
    const PropertyDefinition* d = p.FindDefinition(FromApi(definition), &g);
    // A definition that does not apply to the element is answered like an unknown one, even if the
    // element still holds a value for it.
    if (!e || !d || !Available(*d, *e))
        return APIErrBadValue;
    if (GSErrCode err = InjectedError("Element_GetPropertyValue",
                                      {e->name, e->guid.ToText(), d->name, g->name + ":" + d->name}))
        return err;
    out.propertyDefinition = DefinitionOf(*g, *d);
    out.isEvaluated = true;
    // The element's own entry wins, also when its status is null or undefined; the default is used
    // only when there is no entry at all.
    for (const auto& v : e->values)
        if (v.definition == d->guid) {
            out.propertyValue = PropertyValueOf(*d, v.value, v.status);
            out.fromDefault = false;
            out.propertyStatus = API_Property_HasValue;
            return NoError;
        }
    out.propertyValue = PropertyValueOf(*d, d->defaultValue, d->defaultStatus);
    out.fromDefault = true;
    out.propertyStatus = API_Property_HasValue;
    return NoError;
}

GSErrCode ElementSetProperty(void* client, const API_Guid& element, const API_Property& property) {
    if (!NeedsCommand("Element SetProperty"))
        return APIErrGeneral;
    Project& p = H().project;
    Element* e = p.FindElement(FromApi(element));
    const PropertyGroup* g = nullptr;
    // Only the id is taken from the caller's definition. Editability, kinds and options come from
    // the project's own copy, so an altered record cannot loosen the checks.
    const PropertyDefinition* d = p.FindDefinition(FromApi(property.propertyDefinition.definitionId), &g);
    if (!e || !d || !Available(*d, *e) || !d->editable)
        return APIErrBadValue;
    if (GSErrCode err = InjectedError("Element_SetProperty",
                                      {e->name, e->guid.ToText(), d->name, g->name + ":" + d->name}))
        return err;
    PropertyValue pv;
    pv.definition = d->guid;
    // Runs before the entry is looked at, so the value must fit even when fromDefault is set and
    // it will not be stored.
    if (!ValueFrom(*d, property.propertyValue, pv.value, pv.status))
        return APIErrBadValue;
    auto it = std::find_if(e->values.begin(), e->values.end(),
                           [&](const PropertyValue& v) { return v.definition == d->guid; });
    // Going back to the default means removing the entry, after which ElementGetPropertyValue
    // reports the default again. With no entry to remove this is still a success.
    if (property.fromDefault) {
        if (it != e->values.end())
            e->values.erase(it);
    } else if (it != e->values.end()) {
        *it = pv;
    } else {
        e->values.push_back(pv);
    }
    return NoError;
}

GSErrCode GetPropertyGroups(void* client, KV::Array<API_PropertyGroup>& out) {
    if (GSErrCode err = InjectedError("Property_GetPropertyGroups", {}))
        return err;
    for (const auto& g : H().project.propertyGroups)
        out.Push(GroupOf(g));
    return NoError;
}

GSErrCode GetPropertyDefinitions(void* client, const API_Guid& group,
                                 KV::Array<API_PropertyDefinition>& out) {
    HostGuid gg = FromApi(group);
    // A null GUID asks for the definitions of all groups and counts as found from the start, so a
    // project without groups gives NoError and not APIErrBadValue.
    bool found = gg.IsNull();
    if (found)
        if (GSErrCode err = InjectedError("Property_GetPropertyDefinitions", {}))
            return err;
    for (const auto& g : H().project.propertyGroups) {
        if (!gg.IsNull() && g.guid != gg)
            continue;
        // Asked again for each group, by name and GUID. In a call for all groups, a failure here
        // leaves the definitions of the earlier groups in out.
        if (GSErrCode err = InjectedError("Property_GetPropertyDefinitions", {g.name, g.guid.ToText()}))
            return err;
        found = true;
        for (const auto& d : g.definitions)
            out.Push(DefinitionOf(g, d));
    }
    return found ? NoError : APIErrBadValue;
}

GSErrCode GetPropertyGroup(void* client, API_PropertyGroup& group) {
    // The record is both question and answer: groupId is the key, and on a match the whole record
    // is overwritten.
    for (const auto& g : H().project.propertyGroups)
        if (g.guid == FromApi(group.groupId)) {
            if (GSErrCode err = InjectedError("Property_GetPropertyGroup", {g.name, g.guid.ToText()}))
                return err;
            group = GroupOf(g);
            return NoError;
        }
    return APIErrBadValue;
}

GSErrCode ChangePropertyDefinition(void* client, const API_PropertyDefinition& in) {
    if (!NeedsCommand("ChangePropertyDefinition"))
        return APIErrGeneral;
    PropertyGroup* g = nullptr;
    PropertyDefinition* d = H().project.FindDefinition(FromApi(in.definitionId), &g);
    if (!d)
        return APIErrBadValue;
    if (GSErrCode err = InjectedError("Property_ChangePropertyDefinition",
                                      {d->name, g->name + ":" + d->name, d->guid.ToText()}))
        return err;
    // All changes go into a copy that replaces the original only at the end, so each early return
    // below leaves the definition untouched. The copy also keeps the GUID and the definition kind,
    // which are not taken from the caller.
    PropertyDefinition n = *d;
    n.name = Utf8(in.definitionName);
    n.description = Utf8(in.description);
    if (n.name.empty() || in.collectionKind < 1 || in.collectionKind > 4 || in.valueKind < 1 ||
        in.valueKind > 5 || in.measureKind < 1 || in.measureKind > 5)
        return APIErrBadValue;
    // Names must be unique within the group. The definition itself is left out by its GUID, so a
    // change that keeps the name passes.
    for (const auto& other : g->definitions)
        if (other.guid != n.guid && other.name == n.name)
            return APIErrBadValue;
    n.collection = in.collectionKind;
    n.valueKind = in.valueKind;
    n.measure = in.measureKind;
    n.editable = in.canValueBeEditable;
    n.options.clear();
    for (const auto& o : in.optionList) {
        PropertyOption opt;
        opt.key = FromApi(o.optionKey.identifier);
        opt.label = Utf8(o.optionLabel.textString);
        n.options.push_back(opt);
    }
    // A choice without options could never accept a value, because ValueFrom looks each key up
    // among them.
    if ((n.collection == CollectionChoice || n.collection == CollectionMultiChoice) && n.options.empty())
        return APIErrBadValue;
    n.expressions.clear();
    if (in.defaultSetting.usesExpressions) {
        for (const auto& e : in.defaultSetting.expressionTexts) {
            // The text is brought back from the interface form that DefinitionOf sent out, and is
            // checked and stored in the project's form.
            std::string text = ExpressionFromInterface(Utf8(e)), reason;
            if (!ExpressionIsValid(text, H().project, reason))
                return APIErrBadValue;
            n.expressions.push_back(std::move(text));
        }
    }
    // Must come after collection, valueKind and options are set, since the default is checked
    // against the new definition: a default that names an option dropped by this change is
    // refused.
    if (!ValueFrom(n, in.defaultSetting.baseValue, n.defaultValue, n.defaultStatus))
        return APIErrBadValue;
    n.availability.clear();
    for (const auto& a : in.availability)
        n.availability.push_back(FromApi(a));
    *d = std::move(n);
    return NoError;
}

GSErrCode DeletePropertyGroup(void* client, const API_Guid& group) {
    if (!NeedsCommand("DeletePropertyGroup"))
        return APIErrGeneral;
    Project& p = H().project;
    HostGuid gg = FromApi(group);
    auto it = std::find_if(p.propertyGroups.begin(), p.propertyGroups.end(),
                           [&](const PropertyGroup& g) { return g.guid == gg; });
    if (it == p.propertyGroups.end())
        return APIErrBadValue;
    if (GSErrCode err = InjectedError("Property_DeletePropertyGroup", {it->name, it->guid.ToText()}))
        return err;
    // The GUIDs are collected before the erase, which destroys the definitions and makes the
    // iterator invalid. They then pick out the values to remove, so that none is left pointing to
    // a deleted definition.
    std::set<HostGuid> gone;
    for (const auto& d : it->definitions)
        gone.insert(d.guid);
    p.propertyGroups.erase(it);
    p.EraseValues([&](const PropertyValue& v) { return gone.count(v.definition) != 0; });
    return NoError;
}

GSErrCode PropertyImport(void* client, const KV::UniString& xml,
                         API_PropertyDefinitionNameConflictResolutionPolicy policy) {
    if (!NeedsCommand("Property Import"))
        return APIErrGeneral;
    if (GSErrCode err = InjectedError("Property_Import", {}))
        return err;
    ProjectError error;
    if (!ImportProperties(H().project, Utf8(xml), policy, error)) {
        H().Note("Pelmora: property import refused: " + error.ToText("configuration"));
        return APIErrBadValue;
    }
    return NoError;
}

GSErrCode GetPropertyValueString(void* client, const API_Property& property, KV::UniString* out) {
    if (!out)
        return APIErrNullArgument;
    const API_PropertyDefinition& d = property.propertyDefinition;
    const PropertyGroup* g = nullptr;
    // The project's definition serves only to name the property for InjectedError. The text itself
    // is made from the caller's record, so an id the project does not know still gives a result.
    const PropertyDefinition* known = std::as_const(H().project).FindDefinition(FromApi(d.definitionId), &g);
    if (GSErrCode err =
            InjectedError("Property_GetPropertyValueString",
                          {Utf8(d.definitionName), known ? g->name + ":" + known->name : std::string(),
                           FromApi(d.definitionId).ToText()}))
        return err;
    const API_PropertyValue& v = property.propertyValue;
    std::string text;
    // A null or undefined value gives an empty text with NoError. List entries are joined with ";
    // ", so the integers 1 and 2 become "1; 2".
    if (v.entryStatus == EntryNormal) {
        if (v.listEntries.GetSize() > 0) {
            for (const auto& e : v.listEntries)
                text += (text.empty() ? "" : "; ") + VariantText(e, d);
        } else {
            text = VariantText(v.singleEntry, d);
        }
    }
    *out = Uni(text);
    return NoError;
}

} // namespace pelmora::ops
