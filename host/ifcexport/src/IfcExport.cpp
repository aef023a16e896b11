/*
 * Turns a building model into IFC4 STEP text and converts GUIDs between bytes, hex text and
 * 22-character IFC ids. Write and WriteFile each make a fresh Writer, whose Run validates the
 * model and emits instances in dependency order, so a line refers to ids already handed out. Run
 * names attributes freely; Emit uses the layout tables to put them in schema order and to refuse
 * gaps. The text grows in memory and reaches the stream or file after Run succeeds, so a refused
 * model writes nothing. Relations and property sets draw GUIDs from a sequence seeded by the
 * project GUID, which keeps repeated exports identical.
 */
#include "IfcExport.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

namespace pelmora::ifcexport {

namespace {

// One attribute of an entity. Emit writes * for a derived attribute whatever the caller passed, $
// for an optional one without a value, and throws for any other attribute left unset.
struct AttributeRow {
    const char* name;
    bool optional;
    bool derived;
    // Must not be null: Enum reads its first character to tell whether the attribute is an
    // enumeration.
    const char* enumType; // empty unless the attribute is an enumeration
};
// An entity's attributes are the slice kAttributes[first .. first + count), inherited ones
// included, in the order in which STEP lists them. Emit relies on that order, because a STEP
// instance identifies its attributes by position alone.
struct EntityRow {
    const char* name;
    bool abstract;
    int first;
    int count;
    const char* chain; // supertypes from IfcRoot (or the root) down to the entity, space separated
};
// Items must be in upper case, since Enum upper-cases the caller's text before it looks for an
// exact word.
struct EnumRow {
    const char* name;
    const char* items; // space separated
};
struct DefinedTypeRow {
    const char* name;
    char kind;
};

#include "Ifc4Layouts.inc"

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char matters because std::toupper is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (std::toupper(ca) != std::toupper(cb))
            return false;
    }
    return true;
}

// Order used by the binary search in FindRow. It compares upper-cased characters, so it has to
// agree with EqualsNoCase on which names count as the same.
bool LessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

// Binary search over a table that must already be sorted in LessNoCase order; a row out of place
// can make existing names unfindable. Taking the array by reference lets N be deduced. Answers
// null when the name is absent, and callers turn that into an ExportError.
template <typename Row, std::size_t N> const Row* FindRow(const Row (&rows)[N], std::string_view name) {
    auto it = std::lower_bound(std::begin(rows), std::end(rows), name,
                               [](const Row& r, std::string_view n) { return LessNoCase(r.name, n); });
    // lower_bound gives the first row not less than the name, which may be a different, larger
    // name, so equality still has to be checked.
    if (it != std::end(rows) && EqualsNoCase(it->name, name))
        return &*it;
    return nullptr;
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Finds a whole word in a space-separated list, matching case exactly. Comparing complete words
// keeps IfcWall from matching inside IfcWallStandardCase. For the list "A BC" and the word "BC",
// the first pass compares "A" and moves pos to 2, and the second compares "BC" and succeeds.
bool HasWord(std::string_view list, std::string_view word) {
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(' ', pos);
        if (end == std::string_view::npos)
            end = list.size();
        if (list.substr(pos, end - pos) == word)
            return true;
        // After the last word end equals the list size, so pos becomes size + 1 and the loop ends.
        pos = end + 1;
    }
    return false;
}

// True for the entity itself too, because its chain ends with its own name. The supertype must be
// spelled exactly as in the table, unlike the names given to Entity.
bool IsSubtypeOf(const EntityRow& e, std::string_view super) {
    return HasWord(e.chain, super);
}

// Lookup that ignores letter case and throws for an unknown name, so callers can use the result
// without a check. Output uses the row's own name rather than the caller's spelling.
const EntityRow& Entity(std::string_view name) {
    const EntityRow* e = FindRow(kEntities, name);
    if (!e)
        throw ExportError("unknown IFC4 entity '" + std::string(name) + "'");
    return *e;
}

// A character's position is its 6-bit value: 0 to 9 for the digits, 10 to 35 for upper case, 36 to
// 61 for lower case, then 62 and 63. This differs from common Base64, which starts with the
// letters, so a stock Base64 routine cannot replace it.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

int AlphabetIndex(char c) {
    const char* p = std::strchr(kAlphabet, c);
    // strchr also finds the terminating zero of the string, so without the test for 0 a NUL
    // character would yield index 64.
    return (c != 0 && p) ? static_cast<int>(p - kAlphabet) : -1;
}

// Appends four hex digits, high nibble first, so 0xE9 becomes 00E9. The unit must fit in 16 bits;
// StepString splits larger code points into surrogates beforehand.
void AppendUtf16Hex(std::string& out, std::uint32_t unit) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(hex[(unit >> shift) & 0xF]);
}

// Decodes one UTF-8 sequence at s[i]; answers U+FFFD for a malformed one (consuming one byte).
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // The high bits of the lead byte give the sequence length: 110 for two bytes, 1110 for three,
    // 11110 for four. A stray continuation byte or a lead byte of 0xF8 and above gives 0, which
    // counts as malformed.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            // Skipping just the lead byte lets decoding resume at the next one, so the bytes E2 41
            // give U+FFFD followed by a normal "A".
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Smallest code point that needs each length, indexed by len. It rejects overlong forms: C0 80
    // decodes to 0, which is below 0x80 for two bytes. Surrogate values are refused as well,
    // because they would be mistaken for halves of a UTF-16 pair in the output.
    static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// Deterministic GUIDs for the instances the model does not name (relations, property sets).
class GuidSource {
public:
    // Folds all 16 seed bytes into 64 bits: the first eight are shifted in with the highest first,
    // and the last eight are XORed over them with the lowest first, so byte 8 meets byte 7 in the
    // low bits.
    explicit GuidSource(const GuidBytes& seed) {
        for (int i = 0; i < 8; ++i)
            state_ = (state_ << 8) | seed[static_cast<std::size_t>(i)];
        for (int i = 8; i < 16; ++i)
            state_ ^= static_cast<std::uint64_t>(seed[static_cast<std::size_t>(i)]) << (8 * (i - 8));
    }
    // Draws two 64-bit values per GUID and answers the encoded GlobalId. The result depends on how
    // many calls came before, so adding or reordering a Next call in Writer changes the ids of
    // every generated instance after it.
    std::string Next() {
        GuidBytes g{};
        std::uint64_t a = Mix(), b = Mix();
        for (std::size_t i = 0; i < 8; ++i) {
            g[i] = static_cast<std::uint8_t>(a >> (8 * i));
            g[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
        }
        g[6] = static_cast<std::uint8_t>((g[6] & 0x0F) | 0x40); // version 4
        g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80); // variant 1
        return EncodeGlobalId(g);
    }

private:
    // A SplitMix64 step. The state advances by an odd constant, so it runs through all 64-bit
    // values before repeating, and the shifts and multiplications scatter neighbouring states.
    std::uint64_t Mix() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_ = 0x1234567887654321ull;
};

using Attr = std::pair<std::string_view, std::string>;

// Builds one STEP file in out_ and is meant for a single Run, which moves the text away at the
// end. Attribute texts passed around inside it are finished STEP tokens, already quoted or
// escaped, and "$" stands for an unset value.
class Writer {
public:
    explicit Writer(const Model& m) : model_(m), guids_(m.project.guid) {}

    std::string Run();

private:
    // Lets call sites pass a braced attribute list. Nested Emit calls in such a list finish before
    // the outer body starts, so the inner instance gets the lower id and its line is never mixed
    // into the outer one.
    int Emit(std::string_view entity, std::initializer_list<Attr> attrs) {
        return Emit(entity, std::vector<Attr>(attrs));
    }
    int Emit(std::string_view entityName, const std::vector<Attr>& attrs);
    std::string Enum(const EntityRow& e, std::string_view attribute, std::string_view value);
    std::string ValueText(const Value& v, const std::string& where);
    std::string Optional(const std::optional<std::string>& s) { return s ? StepString(*s) : "$"; }
    std::string Ref(int id) { return "#" + std::to_string(id); }
    std::string RefList(const std::vector<int>& ids);
    void PropertySets(int object, const std::vector<PropertySet>& sets, const std::string& where);
    int Spatial(std::string_view entity, const SpatialItem& item, int placementRelTo, int& placement,
                std::vector<Attr> extra);
    void Validate();

    // Held by reference, so the model must outlive the Writer.
    const Model& model_;
    GuidSource guids_;
    std::string out_;
    // Ids start at 1, which leaves 0 free to mean "no placement" in Spatial.
    int next_ = 1;
    // Id of the shared IfcOwnerHistory. Run has to set it before the first instance that refers to
    // it, which includes everything written by Spatial and PropertySets.
    int owner_ = 0;
};

std::string Writer::RefList(const std::vector<int>& ids) {
    std::string s = "(";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            s += ',';
        s += Ref(ids[i]);
    }
    return s + ")";
}

// Writes one instance line and answers its id. Attributes may come in any order and are matched by
// exact name to the entity's slots; if a name is given twice, the later text wins. An unknown name
// throws, which catches spelling errors and attributes that the chosen entity does not have.
int Writer::Emit(std::string_view entityName, const std::vector<Attr>& attrs) {
    const EntityRow& e = Entity(entityName);
    if (e.abstract)
        throw ExportError("IFC4 entity '" + std::string(e.name) + "' is abstract");
    // The slots point at strings inside attrs, which stays alive for the whole call, so no text is
    // copied before it is appended.
    std::vector<const std::string*> slots(static_cast<std::size_t>(e.count), nullptr);
    for (const auto& [name, text] : attrs) {
        bool found = false;
        for (int i = 0; i < e.count; ++i) {
            if (name == kAttributes[e.first + i].name) {
                slots[static_cast<std::size_t>(i)] = &text;
                found = true;
                break;
            }
        }
        if (!found)
            throw ExportError("IFC4 entity '" + std::string(e.name) + "' has no attribute '" +
                              std::string(name) + "'");
    }
    int id = next_++;
    out_ += '#';
    out_ += std::to_string(id);
    out_ += '=';
    out_ += Upper(e.name);
    out_ += '(';
    for (int i = 0; i < e.count; ++i) {
        const AttributeRow& a = kAttributes[e.first + i];
        if (i)
            out_ += ',';
        // A "$" text is treated like a missing one, so an unset value for a mandatory attribute
        // throws instead of being written. The partly written line does no harm then, because the
        // exception abandons the whole text.
        const std::string* text = slots[static_cast<std::size_t>(i)];
        if (a.derived)
            out_ += '*';
        else if (text && *text != "$")
            out_ += *text;
        else if (a.optional)
            out_ += '$';
        else
            throw ExportError("IFC4 entity '" + std::string(e.name) + "' needs a value for '" + a.name + "'");
    }
    out_ += ");\n";
    return id;
}

// Checks an enumerator against the enumeration type of this entity's attribute and answers its
// STEP form, so "solidwall" for an IfcWall's PredefinedType becomes .SOLIDWALL. with the dots
// included. Throws when the entity lacks the attribute, the attribute is no enumeration or the
// item is unknown.
std::string Writer::Enum(const EntityRow& e, std::string_view attribute, std::string_view value) {
    for (int i = 0; i < e.count; ++i) {
        const AttributeRow& a = kAttributes[e.first + i];
        if (attribute != a.name)
            continue;
        const EnumRow* en = a.enumType[0] ? FindRow(kEnums, a.enumType) : nullptr;
        if (!en)
            break;
        std::string v = Upper(value);
        if (!HasWord(en->items, v))
            throw ExportError("'" + std::string(value) + "' is no " + en->name + " (" + attribute.data() +
                              " of " + e.name + ")");
        return "." + v + ".";
    }
    throw ExportError("IFC4 entity '" + std::string(e.name) + "' has no " + std::string(attribute));
}

// Renders a value with its type name around it, as STEP requires where an attribute accepts
// several types: Value::Length(3.0) gives IFCLENGTHMEASURE(3.). The where text only serves to
// locate the value in error messages.
std::string Writer::ValueText(const Value& v, const std::string& where) {
    const DefinedTypeRow* t = FindRow(kDefinedTypes, v.type);
    if (!t)
        throw ExportError(where + ": unknown IFC4 value type '" + v.type + "'");
    std::string body;
    // Builds the exception without throwing it, so each branch keeps a visible throw.
    auto wrong = [&] { return ExportError(where + ": the value does not fit type " + t->name); };
    switch (t->kind) {
    case 'S':
    case 'X':
        if (!std::holds_alternative<std::string>(v.data))
            throw wrong();
        body = StepString(std::get<std::string>(v.data));
        break;
    case 'B':
        if (!std::holds_alternative<bool>(v.data))
            throw wrong();
        body = std::get<bool>(v.data) ? ".T." : ".F.";
        break;
    // A logical type accepts a plain bool as well as a Logical, but a boolean type does not accept
    // a Logical, since it has no form for Unknown.
    case 'L':
        if (std::holds_alternative<bool>(v.data))
            body = std::get<bool>(v.data) ? ".T." : ".F.";
        else if (std::holds_alternative<Logical>(v.data))
            body = std::get<Logical>(v.data) == Logical::True    ? ".T."
                   : std::get<Logical>(v.data) == Logical::False ? ".F."
                                                                 : ".U.";
        else
            throw wrong();
        break;
    case 'I':
        if (!std::holds_alternative<std::int64_t>(v.data))
            throw wrong();
        body = std::to_string(std::get<std::int64_t>(v.data));
        break;
    default: // R, N
        if (std::holds_alternative<double>(v.data)) {
            // STEP has no notation for infinity or NaN, so they are refused here before StepReal
            // sees them.
            if (!std::isfinite(std::get<double>(v.data)))
                throw ExportError(where + ": a real value must be finite");
            body = StepReal(std::get<double>(v.data));
        } else if (std::holds_alternative<std::int64_t>(v.data)) {
            // An integer given for a real type gets its decimal point here, 5 becoming "5.".
            // Integers beyond 2^53 in magnitude may be rounded by the conversion to double.
            body = StepReal(static_cast<double>(std::get<std::int64_t>(v.data)));
        } else {
            throw wrong();
        }
        break;
    }
    if (t->kind == 'X')
        throw ExportError(where + ": binary values are not exported");
    return Upper(t->name) + "(" + body + ")";
}

// Writes each set as its properties, then the IfcPropertySet, then a relation tying it to the
// object. The object must already have been emitted, because the relation needs its id. An empty
// list of sets writes nothing.
void Writer::PropertySets(int object, const std::vector<PropertySet>& sets, const std::string& where) {
    for (const PropertySet& set : sets) {
        std::vector<int> props;
        for (const Property& p : set.properties) {
            std::string at = where + ", property set '" + set.name + "', property '" + p.name + "'";
            if (p.kind == Property::Kind::SingleValue) {
                props.push_back(
                    Emit("IfcPropertySingleValue",
                         {{"Name", StepString(p.name)},
                          {"NominalValue", p.nominalValue ? ValueText(*p.nominalValue, at) : "$"}}));
                continue;
            }
            // Without chosen values the attribute stays "$" rather than "()", because the schema's
            // list needs at least one entry when present.
            std::string values = "$";
            if (!p.enumerationValues.empty()) {
                values = "(";
                for (std::size_t i = 0; i < p.enumerationValues.size(); ++i) {
                    if (i)
                        values += ',';
                    values += ValueText(p.enumerationValues[i], at);
                }
                values += ")";
            }
            std::string reference = "$";
            if (!p.enumerationName.empty()) {
                if (p.enumerationOptions.empty())
                    throw ExportError(at + ": an enumeration needs at least one option");
                // The options of an enumeration are unique; a repeated option is written once.
                std::string options = "(";
                // Repeats are detected on the rendered text, so two options are the same only if
                // both type and value agree: a label "1" and an integer 1 are both kept.
                std::vector<std::string> written;
                for (const Value& option : p.enumerationOptions) {
                    std::string text = ValueText(option, at);
                    if (std::find(written.begin(), written.end(), text) != written.end())
                        continue;
                    if (!written.empty())
                        options += ',';
                    options += text;
                    written.push_back(std::move(text));
                }
                options += ")";
                // The enumeration is emitted before the property value so that its id is known for
                // the reference.
                reference = Ref(Emit("IfcPropertyEnumeration", {{"Name", StepString(p.enumerationName)},
                                                                {"EnumerationValues", options}}));
            }
            props.push_back(Emit("IfcPropertyEnumeratedValue", {{"Name", StepString(p.name)},
                                                                {"EnumerationValues", values},
                                                                {"EnumerationReference", reference}}));
        }
        // IFC4 requires a property set to hold at least one property, so an empty one is refused
        // instead of being dropped silently.
        if (props.empty())
            throw ExportError(where + ": property set '" + set.name + "' has no properties");
        int pset = Emit("IfcPropertySet", {{"GlobalId", StepString(guids_.Next())},
                                           {"OwnerHistory", Ref(owner_)},
                                           {"Name", StepString(set.name)},
                                           {"HasProperties", RefList(props)}});
        Emit("IfcRelDefinesByProperties", {{"GlobalId", StepString(guids_.Next())},
                                           {"OwnerHistory", Ref(owner_)},
                                           {"RelatedObjects", RefList({object})},
                                           {"RelatingPropertyDefinition", Ref(pset)}});
    }
}

// Writes a site, building or storey with its own placement and property sets, and answers its id.
// The placement id goes back through the reference parameter so that the next level down can be
// placed relative to it; placementRelTo 0 means placed absolutely. Attributes particular to one
// entity, such as Elevation, come in through extra.
int Writer::Spatial(std::string_view entity, const SpatialItem& item, int placementRelTo, int& placement,
                    std::vector<Attr> extra) {
    int origin = Emit("IfcCartesianPoint", {{"Coordinates", "(0.,0.,0.)"}});
    int axis = Emit("IfcAxis2Placement3D", {{"Location", Ref(origin)}});
    placement = Emit("IfcLocalPlacement", {{"PlacementRelTo", placementRelTo ? Ref(placementRelTo) : "$"},
                                           {"RelativePlacement", Ref(axis)}});
    std::vector<Attr> attrs = {{"GlobalId", StepString(EncodeGlobalId(item.guid))},
                               {"OwnerHistory", Ref(owner_)},
                               {"Name", Optional(item.name)},
                               {"Description", Optional(item.description)},
                               {"ObjectPlacement", Ref(placement)},
                               {"CompositionType", ".ELEMENT."}};
    for (auto& a : extra)
        attrs.push_back(std::move(a));
    int id = Emit(entity, attrs);
    PropertySets(id, item.propertySets, std::string(entity));
    return id;
}

// Checks what can be judged from the model alone: unique GUIDs, suitable entities and index
// ranges. Run indexes storeys and elements without further checks, so this has to come first.
// Values, enumerators, elevations and classification names are checked later, while the text is
// being built.
void Writer::Validate() {
    std::set<GuidBytes> seen;
    // One set covers project, spatial items, elements and systems together, because a GlobalId
    // must be unique across the whole file and not just within one kind.
    auto unique = [&](const GuidBytes& g, const std::string& what) {
        if (!seen.insert(g).second)
            throw ExportError(what + ": GUID " + FormatGuidText(g) + " is used twice");
    };
    unique(model_.project.guid, "project");
    unique(model_.site.guid, "site");
    unique(model_.building.guid, "building");
    for (const auto& s : model_.storeys)
        unique(s.guid, "storey");
    for (std::size_t i = 0; i < model_.elements.size(); ++i) {
        const Element& el = model_.elements[i];
        std::string where = "element " + std::to_string(i);
        unique(el.guid, where);
        const EntityRow& e = Entity(el.entity);
        if (!IsSubtypeOf(e, "IfcProduct") || e.abstract)
            throw ExportError(where + ": '" + el.entity + "' is no non-abstract IFC4 product entity");
        // Sites, buildings and storeys have their own places in the model, so they may not also
        // arrive as elements. IfcSpace is the exception, having no list of its own.
        if (IsSubtypeOf(e, "IfcSpatialStructureElement") && !IsSubtypeOf(e, "IfcSpace"))
            throw ExportError(where + ": '" + el.entity + "' is part of the spatial structure");
        if (el.storey && *el.storey >= model_.storeys.size())
            throw ExportError(where + ": storey index out of range");
    }
    for (std::size_t i = 0; i < model_.systems.size(); ++i) {
        const System& sys = model_.systems[i];
        std::string where = "system " + std::to_string(i);
        unique(sys.guid, where);
        const EntityRow& e = Entity(sys.entity);
        if (!IsSubtypeOf(e, "IfcSystem") || e.abstract)
            throw ExportError(where + ": '" + sys.entity + "' is no IFC4 system entity");
        for (std::size_t idx : sys.elements)
            if (idx >= model_.elements.size())
                throw ExportError(where + ": element index out of range");
    }
}

// Writes the header, the shared instances, the spatial tree, then elements, classifications and
// systems. The order matters: each stage uses ids collected by the earlier ones, and changing it
// also changes instance numbers and generated GUIDs.
std::string Writer::Run() {
    Validate();
    const Header& h = model_.header;
    out_ += "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [ReferenceView]'),'2;1');\n";
    out_ += "FILE_NAME(" + StepString(h.fileName) + "," + StepString(h.timeStamp) + ",(" +
            StepString(h.author) + "),(" + StepString(h.organization) + ")," +
            StepString(h.application + " " + h.version) + "," + StepString(h.application) + ",'');\n";
    out_ += "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";

    int person = Emit("IfcPerson", {{"FamilyName", StepString(h.author)}});
    int org = Emit("IfcOrganization", {{"Name", StepString(h.organization)}});
    int pao = Emit("IfcPersonAndOrganization", {{"ThePerson", Ref(person)}, {"TheOrganization", Ref(org)}});
    int app = Emit("IfcApplication", {{"ApplicationDeveloper", Ref(org)},
                                      {"Version", StepString(h.version)},
                                      {"ApplicationFullName", StepString(h.application)},
                                      {"ApplicationIdentifier", StepString(h.application)}});
    owner_ = Emit("IfcOwnerHistory", {{"OwningUser", Ref(pao)},
                                      {"OwningApplication", Ref(app)},
                                      {"ChangeAction", ".NOCHANGE."},
                                      {"CreationDate", std::to_string(h.creationDate)}});
    // Elements of a braced list are evaluated from left to right, so the units get consecutive ids
    // in the order shown. Lengths, areas and volumes in the model are written unconverted and are
    // therefore read as metres, square metres and cubic metres.
    std::vector<int> units = {
        Emit("IfcSIUnit", {{"UnitType", ".LENGTHUNIT."}, {"Name", ".METRE."}}),
        Emit("IfcSIUnit", {{"UnitType", ".AREAUNIT."}, {"Name", ".SQUARE_METRE."}}),
        Emit("IfcSIUnit", {{"UnitType", ".VOLUMEUNIT."}, {"Name", ".CUBIC_METRE."}}),
        Emit("IfcSIUnit", {{"UnitType", ".PLANEANGLEUNIT."}, {"Name", ".RADIAN."}}),
    };
    int unitAssignment = Emit("IfcUnitAssignment", {{"Units", RefList(units)}});
    int origin = Emit("IfcCartesianPoint", {{"Coordinates", "(0.,0.,0.)"}});
    int world = Emit("IfcAxis2Placement3D", {{"Location", Ref(origin)}});
    int context = Emit("IfcGeometricRepresentationContext", {{"ContextType", StepString("Model")},
                                                             {"CoordinateSpaceDimension", "3"},
                                                             {"Precision", "1.E-05"},
                                                             {"WorldCoordinateSystem", Ref(world)}});
    int project = Emit("IfcProject", {{"GlobalId", StepString(EncodeGlobalId(model_.project.guid))},
                                      {"OwnerHistory", Ref(owner_)},
                                      {"Name", Optional(model_.project.name)},
                                      {"Description", Optional(model_.project.description)},
                                      {"RepresentationContexts", RefList({context})},
                                      {"UnitsInContext", Ref(unitAssignment)}});
    PropertySets(project, model_.project.propertySets, "project");

    // The tree is written from the top down, since each placement refers to the one above it. The
    // project has no placement, so the site starts with 0.
    int sitePlacement = 0, buildingPlacement = 0;
    int site = Spatial("IfcSite", model_.site, 0, sitePlacement, {});
    int building = Spatial("IfcBuilding", model_.building, sitePlacement, buildingPlacement, {});
    // Both vectors run parallel to Model::storeys, so an element's storey index selects the
    // container and its placement.
    std::vector<int> storeys, storeyPlacements;
    for (const SpatialItem& s : model_.storeys) {
        int placement = 0;
        std::vector<Attr> extra;
        if (s.elevation) {
            // Checked here because Validate does not look at elevations and StepReal expects a
            // finite number.
            if (!std::isfinite(*s.elevation))
                throw ExportError("storey elevation must be finite");
            extra.push_back({"Elevation", StepReal(*s.elevation)});
        }
        storeys.push_back(Spatial("IfcBuildingStorey", s, buildingPlacement, placement, std::move(extra)));
        storeyPlacements.push_back(placement);
    }
    auto aggregate = [&](int whole, const std::vector<int>& parts) {
        // A relation needs at least one related object, so a building without storeys gets no
        // aggregation at all.
        if (parts.empty())
            return;
        Emit("IfcRelAggregates", {{"GlobalId", StepString(guids_.Next())},
                                  {"OwnerHistory", Ref(owner_)},
                                  {"RelatingObject", Ref(whole)},
                                  {"RelatedObjects", RefList(parts)}});
    };
    aggregate(project, {site});
    aggregate(site, {building});
    aggregate(building, storeys);

    // Elements, with their containment per storey (the building for those without one).
    std::vector<int> elementIds;
    // Spaces belong to the spatial structure and are attached by aggregation, while other products
    // are attached by containment, hence two maps. Keys are instance ids, so iteration follows the
    // order of creation: the building comes before its storeys.
    std::map<int, std::vector<int>> contained, spaces; // container -> elements
    // Collects the element ids for each distinct system, identification and name, so elements that
    // share a classification end up in one relation. References come out in sorted key order.
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<int>> classified;
    // Keeps the order in which systems first appear, which becomes the order of the
    // IfcClassification instances.
    std::vector<std::string> systemNames;
    for (std::size_t i = 0; i < model_.elements.size(); ++i) {
        const Element& el = model_.elements[i];
        const EntityRow& e = Entity(el.entity);
        std::string where = "element " + FormatGuidText(el.guid) + " (" + e.name + ")";
        std::vector<Attr> attrs = {{"GlobalId", StepString(EncodeGlobalId(el.guid))},
                                   {"OwnerHistory", Ref(owner_)},
                                   {"Name", Optional(el.name)},
                                   {"ObjectType", Optional(el.objectType)}};
        if (el.predefinedType)
            attrs.push_back({"PredefinedType", Enum(e, "PredefinedType", *el.predefinedType)});
        // CompositionType exists only on spatial structure elements; passing it for a wall would
        // make Emit throw.
        if (IsSubtypeOf(e, "IfcSpatialStructureElement"))
            attrs.push_back({"CompositionType", ".ELEMENT."});
        // An element without a storey hangs directly under the building, for both containment and
        // placement.
        int container = el.storey ? storeys[*el.storey] : building;
        int placement = el.storey ? storeyPlacements[*el.storey] : buildingPlacement;
        // Spatial elements such as spaces get a placement relative to their container, reusing the
        // shared origin point. Other products get none, and Emit writes $ for it.
        if (IsSubtypeOf(e, "IfcSpatialElement")) {
            int axis = Emit("IfcAxis2Placement3D", {{"Location", Ref(origin)}});
            attrs.push_back(
                {"ObjectPlacement", Ref(Emit("IfcLocalPlacement", {{"PlacementRelTo", Ref(placement)},
                                                                   {"RelativePlacement", Ref(axis)}}))});
        }
        int id = Emit(e.name, attrs);
        // Stays parallel to Model::elements, because systems refer to their members by element
        // index.
        elementIds.push_back(id);
        (IsSubtypeOf(e, "IfcSpatialStructureElement") ? spaces : contained)[container].push_back(id);
        PropertySets(id, el.propertySets, where);
        for (const ClassificationRef& c : el.classifications) {
            if (c.system.empty())
                throw ExportError(where + ": a classification needs a system name");
            classified[{c.system, c.identification, c.name}].push_back(id);
            if (std::find(systemNames.begin(), systemNames.end(), c.system) == systemNames.end())
                systemNames.push_back(c.system);
        }
    }
    for (const auto& [container, ids] : contained)
        Emit("IfcRelContainedInSpatialStructure", {{"GlobalId", StepString(guids_.Next())},
                                                   {"OwnerHistory", Ref(owner_)},
                                                   {"RelatedElements", RefList(ids)},
                                                   {"RelatingStructure", Ref(container)}});
    for (const auto& [container, ids] : spaces)
        aggregate(container, ids);

    // Classifications: one system instance per name, one reference per distinct item.
    std::map<std::string, int> systemIds;
    // Has to run before the references below, which look up their system's id here. Each system in
    // a key was also added to systemNames, so the lookup finds an existing entry.
    for (const std::string& name : systemNames)
        systemIds[name] = Emit("IfcClassification", {{"Name", StepString(name)}});
    for (const auto& [key, ids] : classified) {
        const auto& [system, identification, name] = key;
        int ref = Emit("IfcClassificationReference",
                       {{"Identification", identification.empty() ? "$" : StepString(identification)},
                        {"Name", name.empty() ? "$" : StepString(name)},
                        {"ReferencedSource", Ref(systemIds[system])}});
        Emit("IfcRelAssociatesClassification", {{"GlobalId", StepString(guids_.Next())},
                                                {"OwnerHistory", Ref(owner_)},
                                                {"RelatedObjects", RefList(ids)},
                                                {"RelatingClassification", Ref(ref)}});
    }

    // Systems with their property sets and assigned elements.
    for (const System& sys : model_.systems) {
        const EntityRow& e = Entity(sys.entity);
        std::vector<Attr> attrs = {{"GlobalId", StepString(EncodeGlobalId(sys.guid))},
                                   {"OwnerHistory", Ref(owner_)},
                                   {"Name", Optional(sys.name)},
                                   {"ObjectType", Optional(sys.objectType)}};
        if (sys.predefinedType)
            attrs.push_back({"PredefinedType", Enum(e, "PredefinedType", *sys.predefinedType)});
        int id = Emit(e.name, attrs);
        PropertySets(id, sys.propertySets, "system " + FormatGuidText(sys.guid));
        // Systems without elements are still written, but without a group relation, which would
        // need at least one member.
        if (!sys.elements.empty()) {
            std::vector<int> members;
            for (std::size_t idx : sys.elements)
                members.push_back(elementIds[idx]);
            Emit("IfcRelAssignsToGroup", {{"GlobalId", StepString(guids_.Next())},
                                          {"OwnerHistory", Ref(owner_)},
                                          {"RelatedObjects", RefList(members)},
                                          {"RelatingGroup", Ref(id)}});
        }
    }
    out_ += "ENDSEC;\nEND-ISO-10303-21;\n";
    // A member is not moved implicitly on return, so the explicit move avoids copying the whole
    // file text. It also leaves this Writer used up.
    return std::move(out_);
}

} // namespace

// 128 bits do not divide evenly into 6-bit characters, so the spare bits fall in the first
// character, which is therefore 0 to 3. A first byte of 0xFF is 3 * 64 + 63 and gives "3$"; a
// group 00 00 0A gives "000A". The total is 2 + 5 * 4 = 22 characters.
std::string EncodeGlobalId(const GuidBytes& guid) {
    // The first byte gives two characters, each further group of three bytes four characters.
    std::string s;
    s.reserve(22);
    auto put = [&](std::uint32_t v, int chars) {
        for (int k = chars - 1; k >= 0; --k)
            s.push_back(kAlphabet[(v >> (6 * k)) & 63]);
    };
    put(guid[0], 2);
    for (std::size_t i = 1; i < 16; i += 3)
        put((std::uint32_t(guid[i]) << 16) | (std::uint32_t(guid[i + 1]) << 8) | guid[i + 2], 4);
    return s;
}

std::optional<GuidBytes> DecodeGlobalId(std::string_view text) {
    if (text.size() != 22)
        return std::nullopt;
    int digits[22];
    for (std::size_t i = 0; i < 22; ++i) {
        digits[i] = AlphabetIndex(text[i]);
        if (digits[i] < 0)
            return std::nullopt;
    }
    // Two characters carry 12 bits but the first byte holds 8. A first digit of 4 would mean at
    // least 256 and would be cut off, letting two different texts decode to the same GUID.
    if (digits[0] > 3)
        return std::nullopt;
    GuidBytes g{};
    g[0] = static_cast<std::uint8_t>(digits[0] * 64 + digits[1]);
    for (std::size_t group = 0; group < 5; ++group) {
        std::uint32_t v = 0;
        // Reverses the packing in EncodeGlobalId: four 6-bit digits, highest first, rebuild 24
        // bits, which are then split into three bytes.
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 6) | static_cast<std::uint32_t>(digits[2 + group * 4 + k]);
        g[1 + group * 3] = static_cast<std::uint8_t>(v >> 16);
        g[2 + group * 3] = static_cast<std::uint8_t>(v >> 8);
        g[3 + group * 3] = static_cast<std::uint8_t>(v);
    }
    return g;
}

std::optional<GuidBytes> ParseGuidText(std::string_view text) {
    // Braces are removed only as a matching pair; a single brace leaves a length other than 36 and
    // is refused below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    GuidBytes g{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        // Hyphens are required at exactly these positions. Each group between them has an even
        // number of digits, so the two-digit reads below never cross a hyphen, and the 32 digits
        // fill exactly 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int v = 0;
        for (int k = 0; k < 2; ++k, ++i) {
            char c = text[i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + d;
        }
        g[byte++] = static_cast<std::uint8_t>(v);
    }
    return g;
}

std::string FormatGuidText(const GuidBytes& guid) {
    // The text takes 36 characters plus the terminating zero, so 40 bytes are enough.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  guid[0], guid[1], guid[2], guid[3], guid[4], guid[5], guid[6], guid[7], guid[8], guid[9],
                  guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
    return buf;
}

std::string StepString(std::string_view utf8) {
    std::string out = "'";
    bool inHex = false;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (inHex) {
                out += "\\X0\\";
                inHex = false;
            }
            out += static_cast<char>(c);
            if (c == '\'' || c == '\\')
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Control characters and DEL come here too, so a line break is written as the hex unit
        // 000A and cannot split the STEP line.
        std::uint32_t cp = NextCodePoint(utf8, i);
        if (!inHex) {
            out += "\\X2\\";
            inHex = true;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give
            // D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            AppendUtf16Hex(out, 0xD800 + (cp >> 10));
            AppendUtf16Hex(out, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendUtf16Hex(out, cp);
        }
    }
    if (inHex)
        out += "\\X0\\";
    return out + "'";
}

// Expects a finite value; ValueText and Run check that first. std::to_chars ignores the locale, so
// the decimal separator is a point on every system.
std::string StepReal(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, ec == std::errc() ? end : buf);
    std::size_t e = s.find_first_of("eE");
    std::string mantissa = s.substr(0, e), exponent = e == std::string::npos ? "" : s.substr(e + 1);
    // STEP tells a real from an integer by the decimal point, so it is added even to whole numbers
    // and before an exponent. 1e+22 is split into "1" and "+22", then becomes "1.E22".
    if (mantissa.find('.') == std::string::npos)
        mantissa += '.';
    if (exponent.empty())
        return mantissa;
    if (exponent[0] == '+')
        exponent.erase(0, 1);
    return mantissa + "E" + exponent;
}

// Run finishes before the stream is touched, so an ExportError leaves it as it was. Failures of
// the write itself show up in the stream's state.
void Write(const Model& model, std::ostream& out) {
    std::string text = Writer(model).Run();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string WriteFile(const Model& model, const std::string& path) {
    std::string text;
    try {
        // The text is complete before the file is opened, because opening truncates: a refused
        // model leaves an existing file at that path intact.
        text = Writer(model).Run();
    } catch (const ExportError& e) {
        return e.what();
    }
    // Binary mode keeps the line ends as written, without translation on Windows.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return "cannot create '" + path + "'";
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so an error such as a full disk may appear only now. That is why
    // the stream is tested after close, and a partial file is then removed.
    f.close();
    if (!f) {
        std::remove(path.c_str());
        return "cannot write '" + path + "'";
    }
    return {};
}

} // namespace pelmora::ifcexport
