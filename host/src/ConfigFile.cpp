/*
 * Reads an XML configuration text and brings its classification systems or its property groups
 * into a project. Both imports run in the same order: the text is parsed and checked into plain
 * records, these are combined with a copy of what the project holds according to a conflict
 * policy, and the copy then takes the place of the original. Any objection is thrown as a Refusal
 * and becomes an error with a line number at the outer edge, so a refused text leaves the project
 * as it was. Identifiers are derived from names, and one set of used identifiers is handed through
 * each import so that added records do not collide with present ones.
 */
#include "ConfigFile.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace pelmora {

namespace {

// The limit is inclusive: a text of exactly this many bytes is still parsed.
constexpr size_t kMaxText = 64u * 1024 * 1024;
// Bounds the recursion of ReadItems. Items directly below a system are at depth 0, so 64 levels
// are accepted and an item on the 65th is refused.
constexpr int kMaxDepth = 64;

// A refusal while the file is read: the reason and the node it is about.
struct Refusal {
    std::string reason;
    ptrdiff_t offset = -1;
};

// A null node is allowed and gives a refusal without a line. The throw ends the whole import, so
// callers need no code for the failed case.
[[noreturn]] void Refuse(const std::string& reason, const pugi::xml_node& at) {
    throw Refusal{reason, at ? at.offset_debug() : -1};
}

int LineOf(const std::string& text, ptrdiff_t offset) {
    if (offset < 0)
        return 0;
    const auto end = text.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(text.size()));
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string What(const pugi::xml_node& n) {
    return "<" + std::string(n.name()) + ">";
}

// Only the attributes and child elements a node may have; text only where it is the node's value.
void CheckNode(const pugi::xml_node& n, std::initializer_list<const char*> attributes,
               std::initializer_list<const char*> children, bool text = false) {
    for (const pugi::xml_attribute& a : n.attributes()) {
        bool known = false;
        for (const char* k : attributes)
            known = known || std::string(a.name()) == k;
        if (!known)
            Refuse(What(n) + " has an unknown attribute " + Quoted(a.name()), n);
    }
    for (const pugi::xml_node& c : n.children()) {
        if (c.type() == pugi::node_element) {
            bool known = false;
            for (const char* k : children)
                known = known || std::string(c.name()) == k;
            if (!known)
                Refuse(What(n) + " may not hold " + What(c), c);
        } else if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && !text) {
            // Indentation between elements can arrive as a text node, so blank text passes and
            // only other characters are refused.
            const std::string t = c.value();
            if (t.find_first_not_of(" \t\r\n") != std::string::npos)
                Refuse(What(n) + " holds text outside its elements", n);
        }
    }
}

// Tells a missing attribute from an empty one in the message, but refuses both, so callers can
// rely on a non-empty result.
std::string Required(const pugi::xml_node& n, const char* attribute) {
    const pugi::xml_attribute a = n.attribute(attribute);
    if (!a)
        Refuse(What(n) + " lacks the attribute " + Quoted(attribute), n);
    const std::string v = a.value();
    if (v.empty())
        Refuse(What(n) + " has an empty " + Quoted(attribute), n);
    return v;
}

// pugixml gives an empty string for an attribute that is not there, so absent and empty look the
// same to the caller.
std::string Optional(const pugi::xml_node& n, const char* attribute) {
    return n.attribute(attribute).value();
}

// Returns the position of the value in the list, counted from 1, and callers use that number
// directly as one of the named constants. The order of the names in a call therefore has to follow
// the numbering of those constants: in the valueKind list "real" is second and gives 2. The
// fallback applies when the attribute is absent; one that is present but empty matches no name and
// is refused.
int Choice(const pugi::xml_node& n, const char* attribute, std::initializer_list<const char*> names,
           int fallback) {
    const pugi::xml_attribute a = n.attribute(attribute);
    if (!a)
        return fallback;
    int i = 1;
    std::string list;
    for (const char* k : names) {
        if (std::string(a.value()) == k)
            return i;
        list += (list.empty() ? "" : ", ") + Quoted(k);
        ++i;
    }
    Refuse(What(n) + " has the unknown " + attribute + " " + Quoted(a.value()) + " (one of " + list + ")", n);
}

// The document element of a configuration text.
pugi::xml_node Root(pugi::xml_document& doc, const std::string& text) {
    if (text.size() > kMaxText)
        throw Refusal{"the configuration is larger than 64 MB", -1};
    // parse_ws_pcdata_single keeps text made of blanks when it is the sole content of an element.
    // Without it a string default of one space would be read as empty.
    const pugi::xml_parse_result r = doc.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!r)
        throw Refusal{std::string("the configuration is no well-formed XML: ") + r.description(), r.offset};
    const pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "configuration")
        Refuse("the document element is " + What(root) + ", not <configuration>", root);
    if (Optional(root, "version") != "1")
        Refuse("<configuration> needs version=\"1\"", root);
    // Both kinds of content are accepted whichever import runs, so one text can serve both. Each
    // import then reads its own kind and does not look inside the other.
    CheckNode(root, {"version"}, {"classificationSystem", "propertyGroup"});
    return root;
}

// ---- Classifications ----------------------------------------------------------------------------------

void ReadItems(const pugi::xml_node& parent, std::vector<ClassificationItem>& out, const std::string& seed,
               std::set<std::string>& ids, int depth) {
    for (const pugi::xml_node& n : parent.children("item")) {
        if (depth >= kMaxDepth)
            Refuse("classification items are nested deeper than " + std::to_string(kMaxDepth), n);
        CheckNode(n, {"id", "name", "description"}, {"item"});
        ClassificationItem it;
        it.id = Required(n, "id");
        if (!ids.insert(it.id).second)
            Refuse("the classification item " + Quoted(it.id) + " is given twice", n);
        it.name = Optional(n, "name");
        it.description = Optional(n, "description");
        it.guid = DerivedGuid(seed + "/" + it.id);
        ReadItems(n, it.children, seed + "/" + it.id, ids, depth + 1);
        out.push_back(std::move(it));
    }
}

std::vector<ClassificationSystem> ReadSystems(const pugi::xml_node& root) {
    std::vector<ClassificationSystem> systems;
    std::set<std::string> names;
    for (const pugi::xml_node& n : root.children("classificationSystem")) {
        CheckNode(n, {"name", "version", "source"}, {"item"});
        ClassificationSystem s;
        s.name = Required(n, "name");
        // The name alone decides here: two systems of one name are refused even when their
        // versions differ, because the import later looks systems up by name.
        if (!names.insert(s.name).second)
            Refuse("the classification system " + Quoted(s.name) + " is given twice", n);
        s.version = Optional(n, "version");
        s.source = Optional(n, "source");
        // An absent version leaves the seed ending in a colon. A new version changes the derived
        // identifiers of the system and of all items below it.
        const std::string seed = "classification:" + s.name + ":" + s.version;
        s.guid = DerivedGuid(seed);
        // A fresh set for each system, so different systems may use the same item ids.
        std::set<std::string> ids;
        ReadItems(n, s.items, seed, ids, 0);
        systems.push_back(std::move(s));
    }
    return systems;
}

using GuidSet = std::unordered_set<HostGuid, HostGuidHash>;

// Every identifier the project uses, so that imported records get identifiers of their own.
void CollectItemGuids(const std::vector<ClassificationItem>& items, GuidSet& out) {
    for (const auto& it : items) {
        out.insert(it.guid);
        CollectItemGuids(it.children, out);
    }
}

// Systems, items, groups, definitions and option keys share one set, so an identifier taken by one
// kind of record also counts as taken for the others.
GuidSet UsedGuids(const Project& p) {
    GuidSet used;
    for (const auto& s : p.classificationSystems) {
        used.insert(s.guid);
        CollectItemGuids(s.items, used);
    }
    for (const auto& g : p.propertyGroups) {
        used.insert(g.guid);
        for (const auto& d : g.definitions) {
            used.insert(d.guid);
            for (const auto& o : d.options)
                used.insert(o.key);
        }
    }
    return used;
}

// The derived identifier, or the first variant of it that the project does not use yet.
HostGuid Unused(const HostGuid& wanted, const std::string& seed, GuidSet& used) {
    HostGuid g = wanted;
    for (int n = 2; used.count(g) != 0; ++n)
        g = DerivedGuid(seed + "#" + std::to_string(n));
    used.insert(g);
    return g;
}

// Each item uses the text of its own derived identifier as the seed for variants, since the path
// it came from is no longer at hand. An identifier that is still free stays as it is.
void Reidentify(std::vector<ClassificationItem>& items, GuidSet& used) {
    for (auto& it : items) {
        it.guid = Unused(it.guid, it.guid.ToText(), used);
        Reidentify(it.children, used);
    }
}

// The position of the first item of each id.
std::map<std::string, size_t> PositionsById(const std::vector<ClassificationItem>& items) {
    std::map<std::string, size_t> positions;
    for (size_t i = 0; i < items.size(); ++i)
        positions.emplace(items[i].id, i);
    return positions;
}

// Items are matched by id among siblings, level by level. An id that the project has in another
// branch does not match, and the item is added as a new one. Items that exist only in the project
// are left alone, and matched ones keep their identifier.
void MergeItems(std::vector<ClassificationItem>& into, std::vector<ClassificationItem> from, int itemPolicy,
                GuidSet& used) {
    std::map<std::string, size_t> positions = PositionsById(into);
    for (auto& item : from) {
        const auto at = positions.find(item.id);
        if (at == positions.end()) {
            // Wrapped in a vector of one so that Reidentify covers the item together with its
            // whole subtree.
            std::vector<ClassificationItem> one{std::move(item)};
            Reidentify(one, used);
            // The size before the push is the index the item is about to get. Indexes are stored
            // rather than pointers because the push may move the elements.
            positions.emplace(one.front().id, into.size());
            into.push_back(std::move(one.front()));
            continue;
        }
        ClassificationItem& it = into[at->second];
        // The policy decides about name and description of a matched item; its children are merged
        // under either policy.
        if (itemPolicy == ItemsReplace) {
            it.name = item.name;
            it.description = item.description;
        }
        MergeItems(it.children, std::move(item.children), itemPolicy, used);
    }
}

// Item identifiers that survive a replaced system: the old item of the same id keeps its identifier.
void KeepIdentifiers(std::vector<ClassificationItem>& items, const std::vector<ClassificationItem>& old,
                     GuidSet& used) {
    const std::map<std::string, size_t> positions = PositionsById(old);
    for (auto& it : items) {
        const auto at = positions.find(it.id);
        if (at != positions.end()) {
            const ClassificationItem& o = old[at->second];
            it.guid = o.guid;
            KeepIdentifiers(it.children, o.children, used);
        } else {
            // The set still holds the identifiers of the system being replaced, so an item without
            // a counterpart cannot take over one of those.
            it.guid = Unused(it.guid, it.guid.ToText(), used);
            // Nothing below an unmatched item can have a counterpart either; the empty list sends
            // the whole subtree through this branch.
            std::vector<ClassificationItem> none;
            KeepIdentifiers(it.children, none, used);
        }
    }
}

// ---- Property groups ----------------------------------------------------------------------------------

struct ImportedDefinition {
    PropertyDefinition definition;
    std::vector<std::pair<std::string, std::string>> availability; // item id, system name (may be empty)
    // Kept so that a failed lookup can still name the line; valid as long as the parsed document
    // lives.
    pugi::xml_node node;
};

// The definitions wait here while group.definitions stays empty. A new group can thus be added to
// the project's list as it is and then be filled the same way as an existing one.
struct ImportedGroup {
    PropertyGroup group;
    std::vector<ImportedDefinition> definitions;
};

// Turns the text of a default into a value of the given kind, or refuses it on the line of its
// element. For numbers the whole text has to be used up: "12" is an integer, "12mm" and "1.5" are
// not.
Value Scalar(const std::string& text, int valueKind, const pugi::xml_node& at) {
    Value v;
    switch (valueKind) {
    case ValueInteger: {
        // strtoll reports overflow through errno and does not clear it on success, so an old error
        // has to be removed first.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE)
            Refuse("the default " + Quoted(text) + " is no integer", at);
        v.kind = Value::Kind::Integer;
        v.integer = n;
        break;
    }
    case ValueReal: {
        errno = 0;
        char* end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        // strtod also accepts words such as "inf" and "nan"; the last test keeps them out.
        if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(d))
            Refuse("the default " + Quoted(text) + " is no number", at);
        v.kind = Value::Kind::Real;
        v.real = d;
        break;
    }
    case ValueBoolean:
        if (text != "true" && text != "false")
            Refuse("the default " + Quoted(text) + " is neither \"true\" nor \"false\"", at);
        v.kind = Value::Kind::Boolean;
        v.boolean = text == "true";
        break;
    case ValueGuid:
        if (!HostGuid::FromText(text))
            Refuse("the default " + Quoted(text) + " is no GUID", at);
        v.kind = Value::Kind::Text;
        // Stored in the form ToText writes, so that different spellings the parser accepts end up
        // as the same text.
        v.text = HostGuid::FromText(text)->ToText();
        break;
    // Strings are taken unchanged, and an empty one is a valid default.
    default:
        v.kind = Value::Kind::Text;
        v.text = text;
        break;
    }
    return v;
}

// The text names an option by its label, while the value stores the key. The label has to match
// exactly.
HostGuid OptionNamed(const PropertyDefinition& d, const std::map<std::string, HostGuid>& keys,
                     const std::string& label, const pugi::xml_node& at) {
    const auto key = keys.find(label);
    if (key == keys.end())
        Refuse("the default " + Quoted(label) + " names no option of " + Quoted(d.name), at);
    return key->second;
}

// Depends on valueKind, collection and options of the definition, so it has to run after they are
// read. Without a <default> the status and value stay as the definition was created.
void ReadDefault(PropertyDefinition& d, const pugi::xml_node& n) {
    std::vector<pugi::xml_node> defaults;
    for (const pugi::xml_node& c : n.children("default")) {
        CheckNode(c, {}, {}, true);
        defaults.push_back(c);
    }
    if (defaults.empty())
        return;
    // These two collections take several <default> elements, one for each entry; the others take
    // one at most, and the refusal points at the second.
    const bool many = d.collection == CollectionList || d.collection == CollectionMultiChoice;
    if (!many && defaults.size() > 1)
        Refuse("a property of one value has one <default>", defaults[1]);
    std::map<std::string, HostGuid> keys; // option label to key
    for (const auto& o : d.options)
        keys.emplace(o.label, o.key);
    d.defaultStatus = EntryNormal;
    switch (d.collection) {
    case CollectionList:
        d.defaultValue.kind = Value::Kind::List;
        for (const auto& c : defaults)
            d.defaultValue.list.push_back(Scalar(c.text().get(), d.valueKind, c));
        break;
    case CollectionChoice:
        d.defaultValue.kind = Value::Kind::Option;
        d.defaultValue.option = OptionNamed(d, keys, defaults[0].text().get(), defaults[0]);
        break;
    case CollectionMultiChoice:
        d.defaultValue.kind = Value::Kind::OptionList;
        for (const auto& c : defaults)
            d.defaultValue.options.push_back(OptionNamed(d, keys, c.text().get(), c));
        break;
    // For a single value; the choice cases above ignore valueKind and work with option keys
    // instead.
    default:
        d.defaultValue = Scalar(defaults[0].text().get(), d.valueKind, defaults[0]);
        break;
    }
}

// Reads groups and properties in document order and checks everything that can be judged without
// the project. Property names have to be unique within their group, so two groups may both have a
// property "Width"; its seed, such as "definition:Doors:Width", contains the group name and keeps
// the two apart.
std::vector<ImportedGroup> ReadGroups(const pugi::xml_node& root) {
    std::vector<ImportedGroup> groups;
    std::set<std::string> groupNames;
    for (const pugi::xml_node& gn : root.children("propertyGroup")) {
        CheckNode(gn, {"name", "description"}, {"property"});
        ImportedGroup g;
        g.group.name = Required(gn, "name");
        if (!groupNames.insert(g.group.name).second)
            Refuse("the property group " + Quoted(g.group.name) + " is given twice", gn);
        g.group.description = Optional(gn, "description");
        g.group.guid = DerivedGuid("group:" + g.group.name);
        std::set<std::string> names;
        for (const pugi::xml_node& n : gn.children("property")) {
            CheckNode(n, {"name", "description", "valueKind", "collection", "measure", "editable"},
                      {"option", "default", "availableFor"});
            ImportedDefinition imp;
            imp.node = n;
            PropertyDefinition& d = imp.definition;
            d.name = Required(n, "name");
            if (!names.insert(d.name).second)
                Refuse("the property " + Quoted(d.name) + " is given twice in " + Quoted(g.group.name), n);
            d.guid = DerivedGuid("definition:" + g.group.name + ":" + d.name);
            d.description = Optional(n, "description");
            // Called for its check alone: Choice would otherwise answer a missing kind with its
            // fallback, and the property would silently become text.
            Required(n, "valueKind");
            d.valueKind = Choice(n, "valueKind", {"integer", "real", "string", "boolean", "guid"}, ValueText);
            d.collection =
                Choice(n, "collection", {"single", "list", "choice", "multichoice"}, CollectionSingle);
            d.measure =
                Choice(n, "measure", {"default", "length", "area", "volume", "angle"}, MeasureDefault);
            const std::string editable = Optional(n, "editable");
            if (!editable.empty() && editable != "true" && editable != "false")
                Refuse("<property> has editable " + Quoted(editable) + " (\"true\" or \"false\")", n);
            // Editable unless the text says "false"; an absent or empty attribute counts as true.
            d.editable = editable != "false";
            if (d.measure != MeasureDefault && d.valueKind != ValueReal)
                Refuse("the property " + Quoted(d.name) + " has a measure but no real values", n);
            // Keys and labels are both unique within a property, because stored values find an
            // option by key and defaults find it by label.
            GuidSet keys;
            std::set<std::string> labels;
            for (const pugi::xml_node& on : n.children("option")) {
                CheckNode(on, {"key", "label"}, {});
                PropertyOption o;
                o.label = Required(on, "label");
                const std::string key = Optional(on, "key");
                if (key.empty()) {
                    o.key = DerivedGuid("option:" + g.group.name + ":" + d.name + ":" + o.label);
                } else if (auto k = HostGuid::FromText(key); k && !k->IsNull()) {
                    o.key = *k;
                } else {
                    Refuse("the option key " + Quoted(key) + " is no GUID", on);
                }
                if (keys.count(o.key) != 0 || labels.count(o.label) != 0)
                    Refuse("the option " + Quoted(o.label) + " is given twice in " + Quoted(d.name), on);
                keys.insert(o.key);
                labels.insert(o.label);
                d.options.push_back(o);
            }
            // Options and a choice collection require each other: neither may appear without the
            // other.
            const bool choice = d.collection == CollectionChoice || d.collection == CollectionMultiChoice;
            if (choice && d.options.empty())
                Refuse("the property " + Quoted(d.name) + " is a choice without <option>", n);
            if (!choice && !d.options.empty())
                Refuse("the property " + Quoted(d.name) + " has options but is no choice", n);
            // After the option loop, since a default of a choice is looked up among d.options.
            ReadDefault(d, n);
            for (const pugi::xml_node& an : n.children("availableFor")) {
                CheckNode(an, {"item", "system"}, {});
                imp.availability.emplace_back(Required(an, "item"), Optional(an, "system"));
            }
            g.definitions.push_back(std::move(imp));
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

// The classification items of the project by id: for each system (in order) that has the id, the system's
// name and its first item of that id.
using ItemIndex = std::map<std::string, std::vector<std::pair<const std::string*, HostGuid>>>;

void IndexItems(const std::vector<ClassificationItem>& items, const std::string& system, size_t systemIndex,
                ItemIndex& index, std::set<std::pair<std::string, size_t>>& seen) {
    for (const auto& it : items) {
        // Keyed by the position of the system, not its name, because a project can hold several
        // systems of one name after an append. Later items of the same id in one system are passed
        // over.
        if (seen.emplace(it.id, systemIndex).second)
            index[it.id].emplace_back(&system, it.guid);
        IndexItems(it.children, system, systemIndex, index, seen);
    }
}

ItemIndex IndexItems(const Project& p) {
    ItemIndex index;
    std::set<std::pair<std::string, size_t>> seen;
    for (size_t i = 0; i < p.classificationSystems.size(); ++i)
        IndexItems(p.classificationSystems[i].items, p.classificationSystems[i].name, i, index, seen);
    return index;
}

// Without a system name the id has to lead to one single item in the project. If "A1" exists in
// Rooms and in Doors, the plain id is refused, and system="Doors" selects the second. Two systems
// of the same name remain ambiguous even then, unless the identifiers are equal.
HostGuid ResolveItem(const ItemIndex& index, const std::string& id, const std::string& system,
                     const pugi::xml_node& at) {
    const HostGuid* found = nullptr;
    if (const auto entries = index.find(id); entries != index.end())
        for (const auto& [name, guid] : entries->second) {
            if (!system.empty() && *name != system)
                continue;
            if (found != nullptr && *found != guid)
                Refuse("the classification item " + Quoted(id) +
                           " is in several systems; name the one meant with system=\"...\"",
                       at);
            found = &guid;
        }
    if (found == nullptr)
        Refuse("the availability names no classification item " + Quoted(id) +
                   (system.empty() ? std::string() : " of " + Quoted(system)),
               at);
    return *found;
}

// Whether a stored value still fits a definition.
bool Fits(const Value& v, int status, const PropertyDefinition& d) {
    if (status != EntryNormal)
        return true;
    auto scalar = [&](const Value& s) {
        switch (d.valueKind) {
        case ValueInteger:
            return s.kind == Value::Kind::Integer;
        case ValueReal:
            return s.kind == Value::Kind::Real;
        case ValueBoolean:
            return s.kind == Value::Kind::Boolean;
        // Strings and GUIDs are both stored as text, as in Scalar.
        default:
            return s.kind == Value::Kind::Text;
        }
    };
    auto option = [&](const HostGuid& k) {
        return std::any_of(d.options.begin(), d.options.end(),
                           [&](const PropertyOption& o) { return o.key == k; });
    };
    // An empty list fits, since there is no entry in it that could fail.
    switch (d.collection) {
    case CollectionList:
        return v.kind == Value::Kind::List && std::all_of(v.list.begin(), v.list.end(), scalar);
    case CollectionChoice:
        return v.kind == Value::Kind::Option && option(v.option);
    case CollectionMultiChoice:
        return v.kind == Value::Kind::OptionList && std::all_of(v.options.begin(), v.options.end(), option);
    default:
        return scalar(v);
    }
}

// Runs the body and turns a Refusal or a lack of memory into an error and false. Other exceptions
// pass through. The text is needed again here to work out the line from the offset.
template <class F> bool Guarded(const std::string& text, ProjectError& error, F body) {
    try {
        body();
        return true;
    } catch (const Refusal& r) {
        error = {r.reason, LineOf(text, r.offset)};
    } catch (const std::bad_alloc&) {
        error = {"the configuration does not fit into memory", 0};
    }
    return false;
}

} // namespace

// Systems are matched by name. Append adds each one beside what is there, merge adds to the items
// of the system of that name, and replace puts the new content in its place; a system whose name
// is not yet present is added under every policy.
bool ImportClassifications(Project& project, const std::string& text, int systemPolicy, int itemPolicy,
                           ProjectError& error) {
    return Guarded(text, error, [&] {
        // A range test, so it relies on append being the lowest and replace the highest of the
        // policy constants.
        if (systemPolicy < SystemsAppend || systemPolicy > SystemsReplace)
            throw Refusal{"unknown classification system conflict policy " + std::to_string(systemPolicy),
                          -1};
        if (itemPolicy < ItemsSkip || itemPolicy > ItemsReplace)
            throw Refusal{"unknown classification item conflict policy " + std::to_string(itemPolicy), -1};
        pugi::xml_document doc;
        std::vector<ClassificationSystem> imported = ReadSystems(Root(doc, text));

        // All work happens on this copy, because a refusal may still come while the text is being
        // handled.
        std::vector<ClassificationSystem> systems = project.classificationSystems;
        GuidSet used = UsedGuids(project);
        std::map<std::string, size_t> positions; // the first system of each name
        for (size_t i = 0; i < systems.size(); ++i)
            positions.emplace(systems[i].name, i);
        for (auto& s : imported) {
            const auto at = positions.find(s.name);
            if (at == positions.end() || systemPolicy == SystemsAppend) {
                s.guid = Unused(s.guid, s.guid.ToText(), used);
                Reidentify(s.items, used);
                // Has no effect when the name is already there, so the map keeps pointing at the
                // first system of that name.
                positions.emplace(s.name, systems.size());
                systems.push_back(std::move(s));
            } else if (systemPolicy == SystemsMerge) {
                // The present system keeps its identifier, version and source; only its items take
                // part.
                MergeItems(systems[at->second].items, std::move(s.items), itemPolicy, used);
            } else {
                ClassificationSystem& same = systems[at->second];
                // Has to come before the assignment below, which discards the old items it reads.
                KeepIdentifiers(s.items, same.items, used);
                s.guid = same.guid;
                same = std::move(s);
            }
        }
        // Everything is checked: the project changes from here on. Items that a replaced system no longer
        // has leave the elements and availabilities that named them.
        const bool replacing = systemPolicy == SystemsReplace;
        project.classificationSystems = std::move(systems);
        if (replacing) {
            // Gathered from all systems of the project, so references into systems that the import
            // did not touch survive.
            GuidSet items;
            for (const auto& s : project.classificationSystems)
                CollectItemGuids(s.items, items);
            auto gone = [&](const HostGuid& g) { return items.count(g) == 0; };
            for (auto& e : project.elements)
                std::erase_if(e.classifications, gone);
            for (auto& g : project.propertyGroups)
                for (auto& d : g.definitions)
                    std::erase_if(d.availability, gone);
        }
    });
}

// Groups are matched by name and definitions by name within their group. An existing group keeps
// its identifier and description under every policy; what changes are its definitions.
bool ImportProperties(Project& project, const std::string& text, int policy, ProjectError& error) {
    return Guarded(text, error, [&] {
        if (policy < PropertiesAppend || policy > PropertiesReplace)
            throw Refusal{"unknown property conflict policy " + std::to_string(policy), -1};
        pugi::xml_document doc;
        std::vector<ImportedGroup> imported = ReadGroups(Root(doc, text));

        std::vector<PropertyGroup> groups = project.propertyGroups;
        GuidSet used = UsedGuids(project);
        GuidSet replaced; // definitions whose settings an import replaced
        const ItemIndex items = IndexItems(project);
        std::map<std::string, size_t> groupPositions; // the first group of each name
        for (size_t i = 0; i < groups.size(); ++i)
            groupPositions.emplace(groups[i].name, i);
        for (auto& ig : imported) {
            // Resolved against the project's present classifications. Those in the same text are
            // not considered, so they have to be imported first.
            for (auto& id : ig.definitions)
                for (const auto& [item, system] : id.availability)
                    id.definition.availability.push_back(ResolveItem(items, item, system, id.node));
            auto at = groupPositions.find(ig.group.name);
            if (at == groupPositions.end()) {
                // The group is pushed still without definitions; the loop below fills it through
                // the same path as an existing group.
                ig.group.guid = Unused(ig.group.guid, "group:" + ig.group.name, used);
                at = groupPositions.emplace(ig.group.name, groups.size()).first;
                groups.push_back(ig.group);
            }
            // Taken after the push above, which may move the groups. The list does not grow again
            // before the pointer is last used.
            PropertyGroup* group = &groups[at->second];
            std::map<std::string, size_t> positions; // the first definition of each name
            for (size_t i = 0; i < group->definitions.size(); ++i)
                positions.emplace(group->definitions[i].name, i);
            for (auto& id : ig.definitions) {
                PropertyDefinition d = std::move(id.definition);
                const auto same = positions.find(d.name);
                if (same != positions.end() && policy == PropertiesReplace) {
                    PropertyDefinition& old = group->definitions[same->second];
                    // Keeping the identifier keeps stored values attached to the definition. The
                    // kind is carried over because the text has no attribute for it.
                    d.guid = old.guid;
                    d.kind = old.kind;
                    old = std::move(d);
                    // old now holds the new settings, but with the identifier kept above, so this
                    // records the definition under which values are stored.
                    replaced.insert(old.guid);
                    continue;
                }
                if (same != positions.end()) {
                    const std::string base = d.name;
                    // Counts up to the first free name in the group: with "Width" and "Width (2)"
                    // present, an imported "Width" becomes "Width (3)".
                    for (int n = 2; positions.count(d.name) != 0; ++n)
                        d.name = base + " (" + std::to_string(n) + ")";
                }
                positions.emplace(d.name, group->definitions.size());
                const std::string seed = "definition:" + group->name + ":" + d.name;
                // The wanted identifier still comes from the name in the text, whereas the seed
                // for variants uses the name after renaming.
                d.guid = Unused(d.guid, seed, used);
                for (auto& o : d.options)
                    if (used.count(o.key) != 0)
                        o.key = Unused(o.key, seed + ":" + o.label, used);
                    else
                        used.insert(o.key);
                group->definitions.push_back(std::move(d));
            }
        }
        // Everything is checked: the project changes from here on. Values of replaced definitions stay
        // where they still fit, on elements, systems and spatial items alike.
        project.propertyGroups = std::move(groups);
        if (!replaced.empty()) {
            // The pointers refer to definitions inside the project's groups, which therefore must
            // stay in place until the values have been gone through.
            std::map<HostGuid, const PropertyDefinition*> settings;
            for (const auto& g : project.propertyGroups)
                for (const auto& d : g.definitions)
                    if (replaced.count(d.guid) != 0)
                        settings[d.guid] = &d;
            // The test is true for values to be dropped: those of a replaced definition that no
            // longer fit. Values of other definitions are not in the map and stay.
            project.EraseValues([&](const PropertyValue& v) {
                const auto d = settings.find(v.definition);
                return d != settings.end() && !Fits(v.value, v.status, *d->second);
            });
        }
    });
}

} // namespace pelmora
