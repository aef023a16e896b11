// The project file: JSON read and written with nlohmann-json. A file that is no valid project is
// refused with the reason and the line of the offending value.
#include "Project.hpp"

#include <climits>
#include <cmath>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

namespace pelmora {

using Json = nlohmann::ordered_json;

namespace {

// The limit counts opening brackets: a 64th nested array or object passes, a 65th is refused. It
// also bounds the recursion of ReadItems and ReadNavItem, which go one call deeper for each nested
// "children" array.
constexpr int kMaxDepth = 64;

// A semantic error at a value, named by its path from the document root.
struct PathError {
    // Shown to the user as it stands; ParseProject copies it into the ProjectError.
    std::string reason;
    // Object keys and array positions from the root downwards, the positions as decimal text:
    // {"elements", "3", "name"}. An empty path means the document itself.
    std::vector<std::string> path;
};

int LineOfOffset(const std::string& text, size_t offset) {
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n')
            ++line;
    return line;
}

// The nesting depth of arrays and objects, strings skipped; answers false when it exceeds the limit
// (the offset is that of the bracket that went too deep).
bool CheckDepth(const std::string& text, size_t& where) {
    // This runs before the text is parsed, so the text may be malformed. Brackets are only
    // counted, not matched: a "{" closed by "]" goes through here and is left for the parser to
    // refuse.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so that an escaped quote does not end the
            // string and the brackets behind it are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) {
                where = i;
                return false;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// Finds the line where the value at the given path begins. The text is known to be valid JSON.
int LineOfPath(const std::string& text, const std::vector<std::string>& target) {
    // One open container on the way to the current position. An object uses the key of the member
    // being read, an array the index of its current entry; the other field stays unused.
    struct Level {
        bool isObject;
        size_t index;
        std::string key;
    };
    // The stack of open containers is itself the path of the current value. In
    // {"elements":[{"guid":"x"}]} the stack reads elements, 0, guid when the scan stands before
    // "x".
    std::vector<Level> stack;
    size_t i = 0;
    int line = 1;
    // The only place that counts lines. This is enough because valid JSON has raw line feeds only
    // between tokens; inside a string they are written as escapes.
    auto skipWs = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            if (text[i] == '\n')
                ++line;
            ++i;
        }
    };
    // Starts on the opening quote and leaves i behind the closing one. It returns the decoded
    // text, since path entries come from the parser's decoded keys and a raw key with an escape
    // would not compare equal to them.
    auto readString = [&]() -> std::string {
        size_t start = i;
        ++i;
        while (i < text.size() && text[i] != '"') {
            // Steps over the backslash here and over the escaped character below, so \" does not
            // count as the end of the string.
            if (text[i] == '\\')
                ++i;
            ++i;
        }
        ++i;
        std::string raw = text.substr(start, i - start);
        // Without a backslash the raw text between the quotes is already the decoded text, which
        // spares a parser call for nearly every key.
        if (raw.find('\\') == std::string::npos)
            return raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string();
        try {
            return Json::parse(raw).get<std::string>();
        } catch (...) {
            return raw;
        }
    };
    // Lengths are compared first, so an ancestor or a descendant of the target does not match. An
    // empty target matches at once, at the root value.
    auto atTarget = [&] {
        if (stack.size() != target.size())
            return false;
        for (size_t k = 0; k < stack.size(); ++k)
            if ((stack[k].isObject ? stack[k].key : std::to_string(stack[k].index)) != target[k])
                return false;
        return true;
    };
    // The loop reads one value at a time at the current position.
    bool expectValue = true;
    while (i < text.size()) {
        skipWs();
        if (i >= text.size())
            break;
        if (expectValue) {
            // Tested before the value is consumed and after the white space is skipped, so the
            // line is that of the value's first character and not that of its key.
            if (atTarget())
                return line;
            char c = text[i];
            if (c == '{' || c == '[') {
                ++i;
                skipWs();
                bool isObject = c == '{';
                if (i < text.size() && text[i] == (isObject ? '}' : ']')) {
                    // An empty container has no first member to read, so it is stepped over as a
                    // finished value and never put on the stack.
                    ++i;
                    expectValue = false;
                    continue;
                }
                // Pushed with index 0, the position of an array's first entry. For an object the
                // key is read straight away, because the next value belongs to it.
                stack.push_back({isObject, 0, {}});
                if (isObject) {
                    skipWs();
                    stack.back().key = readString();
                    skipWs();
                    ++i; // ':'
                }
                // A value is still expected: the next turn reads the first member, and tests it
                // against the target.
                continue;
            }
            if (c == '"')
                readString();
            else
                while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
                       text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t')
                    ++i;
            expectValue = false;
            continue;
        }
        // After a value: a separator or the end of a container.
        char c = text[i++];
        // The value just finished was the root, so nothing else can match.
        if (stack.empty())
            break;
        if (c == ',') {
            // A comma moves on within the same container: an object takes its next key and steps
            // over the colon, an array only raises its index.
            if (stack.back().isObject) {
                skipWs();
                stack.back().key = readString();
                skipWs();
                ++i;
            } else {
                ++stack.back().index;
            }
            expectValue = true;
        } else {
            // The closed container is itself a finished value of its parent, so expectValue stays
            // false and a separator or another closing bracket comes next.
            stack.pop_back();
        }
    }
    // The path leads to no value in the text, for example when it names a field that took its
    // default. ProjectError reads 0 as "no line applies".
    return 0;
}

// The answers carry their article because they complete messages of the form "must be an array,
// not a string".
const char* TypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    // The parser stores non-negative integers as unsigned and negative ones as signed; for the
    // reader of a message both are integers.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number";
    default:
        return "a value";
    }
}

// Reads the document into the project. Every failure throws a PathError naming the value.
class Reader {
public:
    // Keeps a reference, so the project must outlive the reader. It is filled step by step and
    // stays partly filled when Read throws, which is why ParseProject hands in a local one.
    explicit Reader(Project& p) : project(p) {}

    // The order of the steps carries the look-ups. Property groups come before everything with
    // "properties", classification systems and elements before whatever names them, and the
    // navigator before "currentView". The order of the fields in the file does not matter, since
    // each is fetched by its key.
    void Read(const Json& root) {
        RequireObject(root, {});
        CheckKeys(root, {},
                  {"format", "version", "name", "spatial", "elements", "systems", "propertyGroups",
                   "classificationSystems", "navigator", "translators", "markups", "selection", "zoomedTo",
                   "currentView", "testFailures"});
        // Both "format" and "version" may be absent; when present they must match exactly. The
        // contains() test comes first here and in the readers below, because operator[] on a const
        // object must not be given a key it lacks.
        if (root.contains("format")) {
            if (!root["format"].is_string() || root["format"].get<std::string>() != "pelmora-project")
                Fail("\"format\" must be \"pelmora-project\"", {"format"});
        }
        if (root.contains("version")) {
            const Json& v = root["version"];
            // The number must be written as an integer: 1 is accepted, 1.0 is a floating-point
            // value to the parser and is refused.
            if (!v.is_number_integer() || v.get<int64_t>() != 1)
                Fail("unsupported project version (this host reads version 1)", {"version"});
        }
        project.name = OptString(root, {}, "name");
        ForEach(root, {}, "propertyGroups", [&](const Json& j, const Path& p) { ReadGroup(j, p); });
        ForEach(root, {}, "classificationSystems", [&](const Json& j, const Path& p) { ReadSystem(j, p); });
        ForEach(root, {}, "spatial", [&](const Json& j, const Path& p) { ReadSpatial(j, p); });
        ForEach(root, {}, "elements", [&](const Json& j, const Path& p) { ReadElement(j, p); });
        ForEach(root, {}, "systems", [&](const Json& j, const Path& p) { ReadGroupSystem(j, p); });
        ForEach(root, {}, "navigator", [&](const Json& j, const Path& p) { ReadMap(j, p); });
        ForEach(root, {}, "translators", [&](const Json& j, const Path& p) { ReadTranslator(j, p); });
        ForEach(root, {}, "markups", [&](const Json& j, const Path& p) { ReadMarkup(j, p); });
        // Selection and zoom are element lists, so they can be read only once all elements stand
        // in the project.
        project.selection = ElementRefs(root, {}, "selection");
        project.zoomedTo = ElementRefs(root, {}, "zoomedTo");
        if (root.contains("currentView")) {
            project.currentView = GuidAt(root["currentView"], {"currentView"});
            if (!project.FindNavigatorItem(project.currentView))
                Fail("\"currentView\" names no navigator item", {"currentView"});
        }
        ForEach(root, {}, "testFailures", [&](const Json& j, const Path& p) { ReadFailure(j, p); });
        // Parents and containers are checked last, since a spatial item may name a parent that
        // stands further down in the list.
        CheckReferences();
    }

private:
    using Path = std::vector<std::string>;
    // Written to as the sections are read and searched by the later ones.
    Project& project;
    // Every identifier that went through Id, whatever kind of record it belongs to: an element and
    // a property group cannot share one. Option keys and second GUIDs are not entered here.
    std::set<HostGuid> ids;
    // Where each identifier was read, for the reference checks at the end.
    std::vector<std::pair<HostGuid, Path>> containerRefs, parentRefs;

    // Being [[noreturn]] lets functions such as CollectionOf and MeasureOf end in a call to Fail
    // without a return value behind it.
    [[noreturn]] static void Fail(const std::string& reason, const Path& path) {
        throw PathError{reason, path};
    }

    // Extends a copy, so the caller's path stays valid for the next field or entry.
    static Path Sub(const Path& p, const std::string& k) {
        Path q = p;
        q.push_back(k);
        return q;
    }
    static Path Sub(const Path& p, size_t i) { return Sub(p, std::to_string(i)); }

    // The readable form of a path for messages: {"elements", "3", "name"} becomes
    // "elements[3].name", quotes included. An entry made only of digits is shown as an index, any
    // other is joined with a dot.
    static std::string Name(const Path& p) {
        if (p.empty())
            return "the document";
        std::string s;
        for (const auto& k : p) {
            bool index = !k.empty() && k.find_first_not_of("0123456789") == std::string::npos;
            s += index ? "[" + k + "]" : (s.empty() ? "" : ".") + k;
        }
        return "\"" + s + "\"";
    }

    static void RequireObject(const Json& j, const Path& p) {
        if (!j.is_object())
            Fail(Name(p) + " must be an object, not " + TypeName(j), p);
    }

    // Refuses fields that no reader knows, so a misspelt name is reported instead of silently
    // giving a default. A newly supported field must be added to the caller's list as well, or
    // files that use it are refused. The value must already be known to be an object.
    static void CheckKeys(const Json& j, const Path& p, std::initializer_list<const char*> allowed) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool ok = false;
            for (const char* a : allowed)
                if (it.key() == a)
                    ok = true;
            if (!ok)
                Fail("unknown field \"" + it.key() + "\" in " + Name(p), Sub(p, it.key()));
        }
    }

    static std::string OptString(const Json& j, const Path& p, const char* key,
                                 const std::string& dflt = {}) {
        // Only an absent field gives the default. A null counts as present and is refused for its
        // type; the same holds for the other Opt functions.
        if (!j.contains(key))
            return dflt;
        const Json& v = j[key];
        if (!v.is_string())
            Fail(Name(Sub(p, key)) + " must be a string, not " + TypeName(v), Sub(p, key));
        return v.get<std::string>();
    }

    static std::string ReqString(const Json& j, const Path& p, const char* key) {
        // The path is that of the enclosing object, because a missing field has no line of its own
        // in the text.
        if (!j.contains(key))
            Fail(Name(p) + " lacks the field \"" + key + "\"", p);
        return OptString(j, p, key);
    }

    // Both bounds are inclusive, and the default is returned without being checked against them.
    static int OptInt(const Json& j, const Path& p, const char* key, int dflt, int lo, int hi) {
        if (!j.contains(key))
            return dflt;
        const Json& v = j[key];
        if (!v.is_number_integer())
            Fail(Name(Sub(p, key)) + " must be an integer, not " + TypeName(v), Sub(p, key));
        // Non-negative numbers arrive as unsigned and are compared as such, since a value above
        // INT64_MAX would turn negative if read as signed. With hi = -1, as ReadFailure passes it,
        // zero and every positive number are refused at once.
        if (v.is_number_unsigned() ? (hi < 0 || v.get<uint64_t>() > static_cast<uint64_t>(hi))
                                   : (v.get<int64_t>() < lo || v.get<int64_t>() > hi))
            Fail(Name(Sub(p, key)) + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi),
                 Sub(p, key));
        return static_cast<int>(v.get<int64_t>());
    }

    // Integers are accepted too and converted, so an elevation of 3 reads as 3.0.
    static double OptNumber(const Json& j, const Path& p, const char* key, double dflt) {
        if (!j.contains(key))
            return dflt;
        const Json& v = j[key];
        if (!v.is_number())
            Fail(Name(Sub(p, key)) + " must be a number, not " + TypeName(v), Sub(p, key));
        return v.get<double>();
    }

    static bool OptBool(const Json& j, const Path& p, const char* key, bool dflt) {
        if (!j.contains(key))
            return dflt;
        const Json& v = j[key];
        if (!v.is_boolean())
            Fail(Name(Sub(p, key)) + " must be true or false, not " + TypeName(v), Sub(p, key));
        return v.get<bool>();
    }

    // Checks the form only. Whether the GUID names something in the project is for the caller to
    // test, here or at the end of the reading.
    static HostGuid GuidAt(const Json& v, const Path& p) {
        if (!v.is_string())
            Fail(Name(p) + " must be a GUID text, not " + TypeName(v), p);
        auto g = HostGuid::FromText(v.get<std::string>());
        if (!g)
            Fail(Name(p) + " is no GUID (expected the form 01234567-89AB-CDEF-0123-456789ABCDEF)", p);
        return *g;
    }

    // Takes the record's own GUID or derives one from the seed, and enters it in ids. As the same
    // seed gives the same GUID, a record without a "guid" keeps its identity from one load to the
    // next, as long as the names in its seed do not change. The seed is unused when the GUID is
    // required.
    HostGuid Id(const Json& j, const Path& p, bool required, const std::string& seed) {
        HostGuid g;
        if (j.contains("guid"))
            g = GuidAt(j["guid"], Sub(p, "guid"));
        else if (required)
            Fail(Name(p) + " lacks the field \"guid\"", p);
        else
            g = DerivedGuid(seed);
        // A derived GUID has no "guid" field to point at, so the error then names the whole
        // record; the duplicate check below does the same.
        if (g.IsNull())
            Fail(Name(Sub(p, "guid")) + " must not be the null GUID",
                 j.contains("guid") ? Sub(p, "guid") : p);
        if (!ids.insert(g).second)
            Fail("the GUID " + g.ToText() + " is used twice", j.contains("guid") ? Sub(p, "guid") : p);
        return g;
    }

    // An absent field counts as an empty array, while null or any other type is refused. The
    // callback gets each entry with its full path, ready for error messages.
    template <class F> static void ForEach(const Json& j, const Path& p, const char* key, F f) {
        if (!j.contains(key))
            return;
        const Json& a = j[key];
        Path ap = Sub(p, key);
        if (!a.is_array())
            Fail(Name(ap) + " must be an array, not " + TypeName(a), ap);
        for (size_t i = 0; i < a.size(); ++i)
            f(a[i], Sub(ap, i));
    }

    std::vector<HostGuid> GuidList(const Json& j, const Path& p, const char* key) {
        std::vector<HostGuid> out;
        ForEach(j, p, key, [&](const Json& v, const Path& vp) { out.push_back(GuidAt(v, vp)); });
        return out;
    }

    // Can be used only after the elements are read, otherwise every reference would be refused.
    // Order and repeated entries are kept as in the file.
    std::vector<HostGuid> ElementRefs(const Json& j, const Path& p, const char* key) {
        std::vector<HostGuid> out;
        ForEach(j, p, key, [&](const Json& v, const Path& vp) {
            HostGuid g = GuidAt(v, vp);
            if (!project.FindElement(g))
                Fail(Name(vp) + " names no element", vp);
            out.push_back(g);
        });
        return out;
    }

    void ReadSpatial(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"guid", "entity", "name", "elevation", "parent", "properties"});
        SpatialItem s;
        s.guid = Id(j, p, true, "");
        s.entity = ReqString(j, p, "entity");
        static const char* kinds[] = {"IfcProject", "IfcSite", "IfcBuilding", "IfcBuildingStorey"};
        bool ok = false;
        // The comparison is exact, including case: "ifcsite" is refused.
        for (const char* k : kinds)
            ok = ok || s.entity == k;
        if (!ok)
            Fail(Name(Sub(p, "entity")) + " must be IfcProject, IfcSite, IfcBuilding or IfcBuildingStorey",
                 Sub(p, "entity"));
        s.name = OptString(j, p, "name");
        s.elevation = OptNumber(j, p, "elevation", 0.0);
        // A null parent means the same as none. Any other is only noted in parentRefs, as its item
        // may not have been read yet.
        if (j.contains("parent") && !j["parent"].is_null()) {
            s.parent = GuidAt(j["parent"], Sub(p, "parent"));
            parentRefs.emplace_back(s.parent, Sub(p, "parent"));
        }
        s.values = ReadValues(j, p);
        project.spatial.push_back(std::move(s));
    }

    // An absent field means "single". The words are the ones that WriteProject takes from its
    // collections table, so both must change together.
    static int CollectionOf(const Json& j, const Path& p) {
        std::string c = OptString(j, p, "collection", "single");
        if (c == "single")
            return CollectionSingle;
        if (c == "list")
            return CollectionList;
        if (c == "choice")
            return CollectionChoice;
        if (c == "multichoice")
            return CollectionMultiChoice;
        Fail(Name(Sub(p, "collection")) + " must be \"single\", \"list\", \"choice\" or \"multichoice\"",
             Sub(p, "collection"));
    }

    static int ValueKindOf(const Json& j, const Path& p) {
        std::string c = OptString(j, p, "valueKind", "string");
        if (c == "integer")
            return ValueInteger;
        if (c == "real")
            return ValueReal;
        if (c == "string")
            return ValueText;
        if (c == "boolean")
            return ValueBoolean;
        if (c == "guid")
            return ValueGuid;
        Fail(Name(Sub(p, "valueKind")) +
                 " must be \"integer\", \"real\", \"string\", \"boolean\" or \"guid\"",
             Sub(p, "valueKind"));
    }

    static int MeasureOf(const Json& j, const Path& p) {
        std::string c = OptString(j, p, "measure", "default");
        static const char* names[] = {"default", "length", "area", "volume", "angle"};
        // Relies on the Measure constants being numbered from 1 in the order of these names:
        // "area" stands at index 2 and gives 3, which is MeasureArea.
        for (int i = 0; i < 5; ++i)
            if (c == names[i])
                return i + 1;
        Fail(Name(Sub(p, "measure")) + " must be \"default\", \"length\", \"area\", \"volume\" or \"angle\"",
             Sub(p, "measure"));
    }

    // Reads one single value, either the whole value of a property or one entry of a list. Null is
    // not accepted here, so a list cannot hold an entry without a value.
    static Value Scalar(const Json& v, const Path& p, int valueKind) {
        Value out;
        switch (valueKind) {
        case ValueInteger:
            // An unsigned number above INT64_MAX does not fit Value::integer and is refused;
            // converting it would give a negative number.
            if (!v.is_number_integer() ||
                (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
                Fail(Name(p) + " must be an integer, not " + TypeName(v), p);
            out.kind = Value::Kind::Integer;
            out.integer = v.get<int64_t>();
            break;
        case ValueReal:
            // An integer literal is fine for a real property, so 2 is stored as 2.0.
            if (!v.is_number())
                Fail(Name(p) + " must be a number, not " + TypeName(v), p);
            out.kind = Value::Kind::Real;
            out.real = v.get<double>();
            break;
        case ValueBoolean:
            if (!v.is_boolean())
                Fail(Name(p) + " must be true or false, not " + TypeName(v), p);
            out.kind = Value::Kind::Boolean;
            out.boolean = v.get<bool>();
            break;
        case ValueGuid:
            // A GUID is kept as text, there being no GUID kind of Value. Going through HostGuid
            // first checks it and stores it in the form that ToText writes, however the file spelt
            // it.
            out.kind = Value::Kind::Text;
            out.text = GuidAt(v, p).ToText();
            break;
        default:
            if (!v.is_string())
                Fail(Name(p) + " must be a string, not " + TypeName(v), p);
            out.kind = Value::Kind::Text;
            out.text = v.get<std::string>();
            break;
        }
        return out;
    }

    // An option named by its label, or by its key where options share the label.
    static HostGuid OptionKey(const PropertyDefinition& d, const Json& v, const Path& p) {
        if (!v.is_string())
            Fail(Name(p) + " must be the label or key of an option, not " + TypeName(v), p);
        // Keys are tried before labels. A text that reads as a GUID but is no option's key still
        // gets its chance as a label. OptionName depends on this order when it decides what to
        // write.
        const std::string text = v.get<std::string>();
        if (const auto key = HostGuid::FromText(text))
            for (const auto& o : d.options)
                if (o.key == *key)
                    return o.key;
        // The search runs through all options instead of stopping at the first match, because a
        // second match makes the label ambiguous.
        const PropertyOption* found = nullptr;
        for (const auto& o : d.options)
            if (o.label == text) {
                if (found != nullptr)
                    Fail(Name(p) + " names the label \"" + text + "\" that several options of \"" + d.name +
                             "\" share; name the option by its key",
                         p);
                found = &o;
            }
        if (found == nullptr)
            Fail(Name(p) + " names no option of \"" + d.name + "\"", p);
        return found->key;
    }

    // A value of the definition; null means no value (status user undefined).
    static std::pair<Value, int> ValueOf(const PropertyDefinition& d, const Json& v, const Path& p) {
        // Holds for every kind of collection. The status tells this case apart from a stored empty
        // text or empty list, which are normal values.
        if (v.is_null())
            return {Value{}, EntryUndefined};
        Value out;
        switch (d.collection) {
        case CollectionList:
            if (!v.is_array())
                Fail(Name(p) + " must be an array (a list property), not " + TypeName(v), p);
            out.kind = Value::Kind::List;
            // Each entry is read by the definition's value kind and has its own path, so an error
            // in the third entry is reported at index 2.
            for (size_t i = 0; i < v.size(); ++i)
                out.list.push_back(Scalar(v[i], Sub(p, i), d.valueKind));
            break;
        case CollectionChoice:
            out.kind = Value::Kind::Option;
            out.option = OptionKey(d, v, p);
            break;
        case CollectionMultiChoice:
            if (!v.is_array())
                Fail(Name(p) + " must be an array of option labels, not " + TypeName(v), p);
            out.kind = Value::Kind::OptionList;
            for (size_t i = 0; i < v.size(); ++i)
                out.options.push_back(OptionKey(d, v[i], Sub(p, i)));
            break;
        default:
            out = Scalar(v, p, d.valueKind);
            break;
        }
        return {out, EntryNormal};
    }

    // Reads a group with its definitions. The group enters the project only when it is complete,
    // so a definition cannot refer to its own group through the project.
    void ReadGroup(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"guid", "name", "description", "kind", "definitions"});
        PropertyGroup g;
        g.name = ReqString(j, p, "name");
        // Names must be unique because ReadValues finds groups by name; the same goes for the
        // property names within a group below.
        for (const auto& other : project.propertyGroups)
            if (other.name == g.name)
                Fail("the property group \"" + g.name + "\" is defined twice", Sub(p, "name"));
        g.guid = Id(j, p, false, "group:" + g.name);
        g.description = OptString(j, p, "description");
        g.kind = OptInt(j, p, "kind", 2, 0, 1000);
        ForEach(j, p, "definitions", [&](const Json& dj, const Path& dp) {
            RequireObject(dj, dp);
            CheckKeys(dj, dp,
                      {"guid", "name", "description", "kind", "collection", "valueKind", "measure", "default",
                       "expressions", "options", "availability", "editable"});
            PropertyDefinition d;
            d.name = ReqString(dj, dp, "name");
            for (const auto& other : g.definitions)
                if (other.name == d.name)
                    Fail("the property \"" + d.name + "\" is defined twice in \"" + g.name + "\"",
                         Sub(dp, "name"));
            // The group's name is part of the seed, so equally named properties of two groups get
            // different GUIDs.
            d.guid = Id(dj, dp, false, "definition:" + g.name + ":" + d.name);
            d.description = OptString(dj, dp, "description");
            d.kind = OptInt(dj, dp, "kind", 2, 0, 1000);
            // Collection, value kind and options must be set before "default" is read, since
            // ValueOf interprets the default by them.
            d.collection = CollectionOf(dj, dp);
            d.valueKind = ValueKindOf(dj, dp);
            d.measure = MeasureOf(dj, dp);
            d.editable = OptBool(dj, dp, "editable", true);
            ForEach(dj, dp, "expressions", [&](const Json& e, const Path& ep) {
                if (!e.is_string())
                    Fail(Name(ep) + " must be a string, not " + TypeName(e), ep);
                d.expressions.push_back(e.get<std::string>());
            });
            ForEach(dj, dp, "options", [&](const Json& o, const Path& op) {
                PropertyOption opt;
                // The short form, a bare label, derives its key from the label. Two bare options
                // with the same label therefore get the same key and are refused; options that
                // share a label need explicit keys.
                if (o.is_string()) {
                    opt.label = o.get<std::string>();
                    opt.key = DerivedGuid("option:" + g.name + ":" + d.name + ":" + opt.label);
                } else {
                    RequireObject(o, op);
                    CheckKeys(o, op, {"key", "label"});
                    opt.label = ReqString(o, op, "label");
                    opt.key = o.contains("key")
                                  ? GuidAt(o["key"], Sub(op, "key"))
                                  : DerivedGuid("option:" + g.name + ":" + d.name + ":" + opt.label);
                }
                // Options may share a label; each has a key of its own.
                for (const auto& other : d.options)
                    if (other.key == opt.key)
                        Fail("the option \"" + opt.label + "\" is given twice", op);
                d.options.push_back(opt);
            });
            // Without options no value of a choice could be valid, so the definition is refused
            // rather than each value later.
            if ((d.collection == CollectionChoice || d.collection == CollectionMultiChoice) &&
                d.options.empty())
                Fail(Name(dp) + " is a choice without \"options\"", dp);
            // A null default gives EntryUndefined, the same as leaving the field out.
            if (dj.contains("default"))
                std::tie(d.defaultValue, d.defaultStatus) = ValueOf(d, dj["default"], Sub(dp, "default"));
            // Only the form of these GUIDs is checked: the classification systems are read after
            // the groups and cannot be searched yet.
            for (const auto& a : GuidList(dj, dp, "availability"))
                d.availability.push_back(a);
            g.definitions.push_back(std::move(d));
        });
        project.propertyGroups.push_back(std::move(g));
    }

    void ReadItems(const Json& j, const Path& p, const char* key, std::vector<ClassificationItem>& out,
                   const std::string& seed, int depth) {
        ForEach(j, p, key, [&](const Json& ij, const Path& ip) {
            RequireObject(ij, ip);
            CheckKeys(ij, ip, {"guid", "id", "name", "description", "children"});
            ClassificationItem it;
            it.id = ReqString(ij, ip, "id");
            // The seed grows with the path of ids, so item B under A in system S, version 1,
            // derives from "classification:S:1/A/B". The same id may thus recur under different
            // parents, but among siblings without GUIDs it is refused as a duplicate.
            it.guid = Id(ij, ip, false, seed + "/" + it.id);
            it.name = OptString(ij, ip, "name");
            it.description = OptString(ij, ip, "description");
            ReadItems(ij, ip, "children", it.children, seed + "/" + it.id, depth + 1);
            out.push_back(std::move(it));
        });
    }

    // Reads a classification system. The systems that group elements are read by ReadGroupSystem.
    void ReadSystem(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"guid", "name", "version", "source", "items"});
        ClassificationSystem s;
        s.name = ReqString(j, p, "name");
        s.version = OptString(j, p, "version");
        s.guid = Id(j, p, false, "classification:" + s.name + ":" + s.version);
        s.source = OptString(j, p, "source");
        // The same text that seeds the system's own GUID begins the seeds of all its items.
        ReadItems(j, p, "items", s.items, "classification:" + s.name + ":" + s.version, 0);
        project.classificationSystems.push_back(std::move(s));
    }

    // "properties": {"Group": {"Property": value}} against the project's definitions.
    std::vector<PropertyValue> ReadValues(const Json& j, const Path& p) {
        std::vector<PropertyValue> out;
        if (!j.contains("properties"))
            return out;
        const Json& groups = j["properties"];
        Path gp = Sub(p, "properties");
        RequireObject(groups, gp);
        // Values are kept in the order of the file, because ordered_json keeps the order of its
        // keys.
        for (auto git = groups.begin(); git != groups.end(); ++git) {
            Path pp = Sub(gp, git.key());
            // Points into project.propertyGroups, which is sound as long as nothing is appended to
            // that vector during the loop.
            const PropertyGroup* group = nullptr;
            for (const auto& g : project.propertyGroups)
                if (g.name == git.key())
                    group = &g;
            if (!group)
                Fail("no property group is named \"" + git.key() + "\"", pp);
            RequireObject(git.value(), pp);
            for (auto pit = git.value().begin(); pit != git.value().end(); ++pit) {
                Path vp = Sub(pp, pit.key());
                const PropertyDefinition* def = nullptr;
                for (const auto& d : group->definitions)
                    if (d.name == pit.key())
                        def = &d;
                if (!def)
                    Fail("the group \"" + group->name + "\" has no property \"" + pit.key() + "\"", vp);
                PropertyValue pv;
                pv.definition = def->guid;
                // A null is stored as a value with the status EntryUndefined and is not dropped.
                // The element then has an entry of its own for the property, unlike one that does
                // not mention it.
                std::tie(pv.value, pv.status) = ValueOf(*def, pit.value(), vp);
                out.push_back(std::move(pv));
            }
        }
        return out;
    }

    void ReadElement(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p,
                  {"guid", "secondGuid", "type", "ifcEntity", "predefinedType", "objectType", "name",
                   "container", "properties", "classifications"});
        Element e;
        e.guid = Id(j, p, true, "");
        // The second GUID does not go through Id, so it takes no part in the check for duplicates.
        if (j.contains("secondGuid") && !j["secondGuid"].is_null())
            e.secondGuid = GuidAt(j["secondGuid"], Sub(p, "secondGuid"));
        e.type = ReqString(j, p, "type");
        e.ifcEntity = ReqString(j, p, "ifcEntity");
        // A prefix test: rfind from position 0 can match only at the very beginning. The rest of
        // the entity name is not checked.
        if (e.ifcEntity.rfind("Ifc", 0) != 0)
            Fail(Name(Sub(p, "ifcEntity")) + " must be an IFC entity name beginning with \"Ifc\"",
                 Sub(p, "ifcEntity"));
        e.predefinedType = OptString(j, p, "predefinedType");
        e.objectType = OptString(j, p, "objectType");
        e.name = OptString(j, p, "name");
        if (j.contains("container") && !j["container"].is_null()) {
            e.container = GuidAt(j["container"], Sub(p, "container"));
            // Checked in CheckReferences together with the parents.
            containerRefs.emplace_back(e.container, Sub(p, "container"));
        }
        e.values = ReadValues(j, p);
        ForEach(j, p, "classifications", [&](const Json& v, const Path& vp) {
            HostGuid g = GuidAt(v, vp);
            if (!project.FindClassificationItem(g))
                Fail(Name(vp) + " names no classification item", vp);
            e.classifications.push_back(g);
        });
        project.elements.push_back(std::move(e));
    }

    void ReadGroupSystem(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"guid", "entity", "name", "predefinedType", "objectType", "members", "properties"});
        System s;
        s.guid = Id(j, p, true, "");
        s.entity = ReqString(j, p, "entity");
        if (s.entity != "IfcDistributionSystem" && s.entity != "IfcBuildingSystem")
            Fail(Name(Sub(p, "entity")) + " must be IfcDistributionSystem or IfcBuildingSystem",
                 Sub(p, "entity"));
        s.name = OptString(j, p, "name");
        s.predefinedType = OptString(j, p, "predefinedType");
        s.objectType = OptString(j, p, "objectType");
        // The members must be elements that are already read, so a system cannot be a member of
        // another one.
        s.members = ElementRefs(j, p, "members");
        s.values = ReadValues(j, p);
        project.systems.push_back(std::move(s));
    }

    // Reads an item with everything below it. The GUID is required at every level, and since Id
    // enters them all in one set, an item cannot occur in two maps.
    NavigatorItem ReadNavItem(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"guid", "kind", "name", "idText", "elements", "children"});
        NavigatorItem it;
        it.guid = Id(j, p, true, "");
        it.kind = OptInt(j, p, "kind", 0, 0, 1000);
        it.name = OptString(j, p, "name");
        it.idText = OptString(j, p, "idText");
        it.elements = ElementRefs(j, p, "elements");
        ForEach(j, p, "children",
                [&](const Json& c, const Path& cp) { it.children.push_back(ReadNavItem(c, cp)); });
        return it;
    }

    void ReadMap(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"mapKind", "root"});
        NavigatorMap m;
        m.mapKind = OptInt(j, p, "mapKind", 0, 0, 100);
        // One map per kind. A missing "mapKind" counts as 0, so two maps that both leave it out
        // collide here.
        for (const auto& other : project.navigator)
            if (other.mapKind == m.mapKind)
                Fail("the navigator map " + std::to_string(m.mapKind) + " is given twice", Sub(p, "mapKind"));
        if (!j.contains("root"))
            Fail(Name(p) + " lacks the field \"root\"", p);
        m.root = ReadNavItem(j["root"], Sub(p, "root"));
        project.navigator.push_back(std::move(m));
    }

    void ReadTranslator(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"guid", "name", "ifcFile", "parentTable"});
        Translator t;
        t.name = ReqString(j, p, "name");
        // The position in the list is part of the seed, so translators may share a name. A derived
        // GUID therefore changes when the translator moves to another place in the list.
        t.guid = Id(j, p, false, "translator:" + t.name + ":" + std::to_string(project.translators.size()));
        t.ifcFile = OptString(j, p, "ifcFile");
        // A table that is present but empty differs from an absent one: only without a table are
        // the containers derived from the spatial structure.
        if (j.contains("parentTable")) {
            Path tp = Sub(p, "parentTable");
            const Json& tab = j["parentTable"];
            RequireObject(tab, tp);
            std::vector<std::pair<HostGuid, HostGuid>> table;
            std::set<HostGuid> keys;
            for (auto it = tab.begin(); it != tab.end(); ++it) {
                Path ep = Sub(tp, it.key());
                auto k = HostGuid::FromText(it.key());
                if (!k)
                    Fail("the key \"" + it.key() + "\" of " + Name(tp) + " is no GUID", ep);
                // Compares the parsed GUIDs and not the key texts, so two spellings of one GUID
                // count as the same key.
                if (!keys.insert(*k).second)
                    Fail("the key " + k->ToText() + " is given twice in " + Name(tp), ep);
                table.emplace_back(*k, GuidAt(it.value(), ep));
            }
            t.parentTable = std::move(table);
        }
        project.translators.push_back(std::move(t));
    }

    void ReadMarkup(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"guid", "name", "elements", "comments"});
        Markup m;
        // Must be read before the comments, whose derived GUIDs contain it.
        m.guid = Id(j, p, true, "");
        m.name = OptString(j, p, "name");
        m.elements = ElementRefs(j, p, "elements");
        ForEach(j, p, "comments", [&](const Json& c, const Path& cp) {
            RequireObject(c, cp);
            CheckKeys(c, cp, {"guid", "author", "text", "status"});
            MarkupComment mc;
            // Uses the number of comments already read, so the first comment derives from
            // "comment:<markup GUID>:0", the next from ":1".
            mc.guid =
                Id(c, cp, false, "comment:" + m.guid.ToText() + ":" + std::to_string(m.comments.size()));
            mc.author = OptString(c, cp, "author");
            mc.text = OptString(c, cp, "text");
            mc.status = OptInt(c, cp, "status", 0, -1000000, 1000000);
            m.comments.push_back(std::move(mc));
        });
        project.markups.push_back(std::move(m));
    }

    void ReadFailure(const Json& j, const Path& p) {
        RequireObject(j, p);
        CheckKeys(j, p, {"operation", "target", "error"});
        InjectedFailure f;
        f.operation = ReqString(j, p, "operation");
        f.target = ReqString(j, p, "target");
        if (f.operation.empty() || f.target.empty())
            Fail(Name(p) + " needs a non-empty \"operation\" and \"target\"", p);
        // Error codes are negative 32-bit numbers, so zero and positive values are refused. The
        // default is the one set in InjectedFailure: 0x81060001 as a signed number is -2130313215.
        f.error = OptInt(j, p, "error", f.error, INT32_MIN, -1);
        project.testFailures.push_back(std::move(f));
    }

    void CheckReferences() {
        auto isSpatial = [&](const HostGuid& g) {
            for (const auto& s : project.spatial)
                if (s.guid == g)
                    return true;
            return false;
        };
        // Once these loops have passed, every non-null parent is the GUID of an item that exists,
        // which the walk below builds on.
        for (const auto& [g, path] : parentRefs)
            if (!isSpatial(g))
                Fail(Name(path) + " names no spatial structure item", path);
        for (const auto& [g, path] : containerRefs)
            if (!isSpatial(g))
                Fail(Name(path) + " names no spatial structure item", path);
        // The spatial structure must be a tree: no item may reach itself through its parents.
        for (size_t i = 0; i < project.spatial.size(); ++i) {
            HostGuid at = project.spatial[i].parent;
            // Walks up from item i until an item without a parent ends the loop. The step limit is
            // for a cycle that lies above the item: if A has the parent B, and B and C are each
            // other's parents, the walk from A never returns to A and would not end.
            for (size_t steps = 0; !at.IsNull(); ++steps) {
                if (at == project.spatial[i].guid || steps > project.spatial.size())
                    Fail("the spatial structure item " + project.spatial[i].guid.ToText() +
                             " contains itself",
                         {"spatial", std::to_string(i), "parent"});
                // Stays null when the item found has no parent, and that ends the walk.
                HostGuid next;
                for (const auto& s : project.spatial)
                    if (s.guid == at)
                        next = s.parent;
                at = next;
            }
        }
    }
};

// Writing.

Json GuidJson(const HostGuid& g) {
    return g.ToText();
}

// How a value names an option: by its label, or by its key when other options share the label or the
// label reads as the key of an option.
std::string OptionName(const PropertyDefinition& d, const HostGuid& key) {
    const PropertyOption* option = nullptr;
    for (const auto& o : d.options)
        if (o.key == key)
            option = &o;
    if (option == nullptr)
        return {};
    // OptionKey tries keys first, so a label that reads as the key of an option would be taken for
    // that option. If option A carries the text of B's key as its label, writing the label would
    // read back as B; A is then written by its key.
    const auto labelKey = HostGuid::FromText(option->label);
    for (const auto& o : d.options)
        if ((o.key != key && o.label == option->label) || (labelKey && o.key == *labelKey))
            return key.ToText();
    return option->label;
}

Json ScalarJson(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Integer:
        return v.integer;
    case Value::Kind::Real:
        // JSON has no form for infinity or NaN, and the library would write null for them, which a
        // list entry cannot be read back from. Zero keeps the field a number.
        return std::isfinite(v.real) ? Json(v.real) : Json(0.0);
    case Value::Kind::Boolean:
        return v.boolean;
    case Value::Kind::Text:
        return v.text;
    default:
        // A value of kind None, and any kind that cannot stand as a single value.
        return nullptr;
    }
}

// The counterpart of ValueOf. It goes by the kind of the value itself and needs the definition
// only to name the options.
Json ValueJson(const PropertyDefinition& d, const Value& v, int status) {
    // EntryNull and EntryUndefined both become null, which ValueOf reads as EntryUndefined.
    if (status != EntryNormal)
        return nullptr;
    switch (v.kind) {
    case Value::Kind::Option:
        return OptionName(d, v.option);
    case Value::Kind::OptionList: {
        Json a = Json::array();
        for (const auto& k : v.options)
            a.push_back(OptionName(d, k));
        return a;
    }
    case Value::Kind::List: {
        Json a = Json::array();
        for (const auto& e : v.list)
            a.push_back(ScalarJson(e));
        return a;
    }
    default:
        return ScalarJson(v);
    }
}

Json ValuesJson(const Project& p, const std::vector<PropertyValue>& values) {
    // Starts as an empty object, so that without any values the callers see empty() and leave
    // "properties" out.
    Json props = Json::object();
    for (const auto& pv : values) {
        const PropertyGroup* g = nullptr;
        const PropertyDefinition* d = p.FindDefinition(pv.definition, &g);
        // A value whose definition the project no longer has is left out: there is no name to
        // write it under, and the reader refuses unknown names.
        if (!d)
            continue;
        // The first value of a group creates its object. When a list holds two values of one
        // definition, the later one is written.
        props[g->name][d->name] = ValueJson(*d, pv.value, pv.status);
    }
    return props;
}

Json NavJson(const NavigatorItem& it) {
    Json j;
    j["guid"] = GuidJson(it.guid);
    j["kind"] = it.kind;
    j["name"] = it.name;
    j["idText"] = it.idText;
    // Left out when empty; the reader takes an absent list as an empty one.
    if (!it.elements.empty()) {
        j["elements"] = Json::array();
        for (const auto& e : it.elements)
            j["elements"].push_back(GuidJson(e));
    }
    if (!it.children.empty()) {
        j["children"] = Json::array();
        for (const auto& c : it.children)
            j["children"].push_back(NavJson(c));
    }
    return j;
}

Json ItemsJson(const std::vector<ClassificationItem>& items) {
    Json a = Json::array();
    for (const auto& it : items) {
        Json j;
        j["guid"] = GuidJson(it.guid);
        j["id"] = it.id;
        if (!it.name.empty())
            j["name"] = it.name;
        if (!it.description.empty())
            j["description"] = it.description;
        if (!it.children.empty())
            j["children"] = ItemsJson(it.children);
        a.push_back(std::move(j));
    }
    return a;
}

// An empty list gives [] and not null, which ForEach would refuse.
Json GuidArray(const std::vector<HostGuid>& gs) {
    Json a = Json::array();
    for (const auto& g : gs)
        a.push_back(GuidJson(g));
    return a;
}

} // namespace

// Works in three steps: the depth check on the raw text, the parser, then the Reader on the parsed
// document. Each failure fills error and returns false, with out left as it was.
bool ParseProject(const std::string& text, Project& out, ProjectError& error) {
    size_t deep = 0;
    if (!CheckDepth(text, deep)) {
        error = {"the document nests deeper than " + std::to_string(kMaxDepth) + " levels",
                 LineOfOffset(text, deep)};
        return false;
    }
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // The library's message names the byte; the reason after "parse error ...: " is what matters.
        std::string what = e.what();
        auto pos = what.find(": ", what.find("parse error"));
        std::string reason = pos == std::string::npos ? what : what.substr(pos + 2);
        // The library counts bytes from 1 and LineOfOffset from 0. A byte of 0 must be kept from
        // wrapping around in the subtraction.
        error = {"malformed JSON: " + reason, LineOfOffset(text, e.byte == 0 ? 0 : e.byte - 1)};
        return false;
    } catch (const std::exception& e) {
        error = {std::string("malformed JSON: ") + e.what(), 0};
        return false;
    }
    Project p;
    try {
        Reader(p).Read(root);
    } catch (const PathError& e) {
        // PathError is not derived from std::exception and needs this handler of its own. The text
        // has been parsed by now, so LineOfPath may rely on its being valid JSON.
        error = {e.reason, LineOfPath(text, e.path)};
        return false;
    } catch (const std::exception& e) {
        // Anything else thrown while reading carries no path, so no line can be given.
        error = {std::string("invalid project: ") + e.what(), 0};
        return false;
    }
    // The caller's project is replaced only here, after all checks have passed.
    out = std::move(p);
    return true;
}

// Writes what Reader reads, with the same field names. Many fields are left out where they equal
// the reader's default, so changing a default there changes what such files mean.
std::string WriteProject(const Project& p) {
    Json root;
    root["format"] = "pelmora-project";
    root["version"] = 1;
    root["name"] = p.name;
    root["spatial"] = Json::array();
    for (const auto& s : p.spatial) {
        Json j;
        j["guid"] = GuidJson(s.guid);
        j["entity"] = s.entity;
        j["name"] = s.name;
        // Zero is the reader's default, and a non-finite number could not be written as one.
        if (s.elevation != 0.0 && std::isfinite(s.elevation))
            j["elevation"] = s.elevation;
        if (!s.parent.IsNull())
            j["parent"] = GuidJson(s.parent);
        Json props = ValuesJson(p, s.values);
        if (!props.empty())
            j["properties"] = std::move(props);
        root["spatial"].push_back(std::move(j));
    }
    root["propertyGroups"] = Json::array();
    // Indexed by the interface's numbers, which begin at 1; the empty first entry fills place 0.
    // The words must match those in CollectionOf, ValueKindOf and MeasureOf.
    static const char* collections[] = {"", "single", "list", "choice", "multichoice"};
    static const char* valueKinds[] = {"", "integer", "real", "string", "boolean", "guid"};
    static const char* measures[] = {"", "default", "length", "area", "volume", "angle"};
    for (const auto& g : p.propertyGroups) {
        Json gj;
        gj["guid"] = GuidJson(g.guid);
        gj["name"] = g.name;
        if (!g.description.empty())
            gj["description"] = g.description;
        gj["kind"] = g.kind;
        gj["definitions"] = Json::array();
        for (const auto& d : g.definitions) {
            Json dj;
            dj["guid"] = GuidJson(d.guid);
            dj["name"] = d.name;
            if (!d.description.empty())
                dj["description"] = d.description;
            dj["kind"] = d.kind;
            // A number outside the table falls back to the reader's default, so a collection of 7
            // is written as "single". Value kind and measure fall back to "string" and "default"
            // in the same way.
            dj["collection"] = collections[d.collection >= 1 && d.collection <= 4 ? d.collection : 1];
            dj["valueKind"] = valueKinds[d.valueKind >= 1 && d.valueKind <= 5 ? d.valueKind : 3];
            dj["measure"] = measures[d.measure >= 1 && d.measure <= 5 ? d.measure : 1];
            if (!d.options.empty()) {
                dj["options"] = Json::array();
                // Always the long form with the key, so the options keep their keys even when they
                // share a label or are given a new one.
                for (const auto& o : d.options)
                    dj["options"].push_back(Json{{"key", GuidJson(o.key)}, {"label", o.label}});
            }
            // A default without a value is left out, which reads back as EntryUndefined.
            if (d.defaultStatus == EntryNormal)
                dj["default"] = ValueJson(d, d.defaultValue, d.defaultStatus);
            if (!d.expressions.empty())
                dj["expressions"] = d.expressions;
            if (!d.availability.empty())
                dj["availability"] = GuidArray(d.availability);
            // Only false is written, as the reader takes an absent field as true.
            if (!d.editable)
                dj["editable"] = false;
            gj["definitions"].push_back(std::move(dj));
        }
        root["propertyGroups"].push_back(std::move(gj));
    }
    root["classificationSystems"] = Json::array();
    for (const auto& s : p.classificationSystems) {
        Json j;
        j["guid"] = GuidJson(s.guid);
        j["name"] = s.name;
        if (!s.version.empty())
            j["version"] = s.version;
        if (!s.source.empty())
            j["source"] = s.source;
        j["items"] = ItemsJson(s.items);
        root["classificationSystems"].push_back(std::move(j));
    }
    root["elements"] = Json::array();
    for (const auto& e : p.elements) {
        Json j;
        j["guid"] = GuidJson(e.guid);
        if (!e.secondGuid.IsNull())
            j["secondGuid"] = GuidJson(e.secondGuid);
        j["type"] = e.type;
        j["ifcEntity"] = e.ifcEntity;
        if (!e.predefinedType.empty())
            j["predefinedType"] = e.predefinedType;
        if (!e.objectType.empty())
            j["objectType"] = e.objectType;
        j["name"] = e.name;
        if (!e.container.IsNull())
            j["container"] = GuidJson(e.container);
        Json props = ValuesJson(p, e.values);
        if (!props.empty())
            j["properties"] = std::move(props);
        if (!e.classifications.empty())
            j["classifications"] = GuidArray(e.classifications);
        root["elements"].push_back(std::move(j));
    }
    root["systems"] = Json::array();
    for (const auto& s : p.systems) {
        Json j;
        j["guid"] = GuidJson(s.guid);
        j["entity"] = s.entity;
        j["name"] = s.name;
        if (!s.predefinedType.empty())
            j["predefinedType"] = s.predefinedType;
        if (!s.objectType.empty())
            j["objectType"] = s.objectType;
        j["members"] = GuidArray(s.members);
        Json props = ValuesJson(p, s.values);
        if (!props.empty())
            j["properties"] = std::move(props);
        root["systems"].push_back(std::move(j));
    }
    root["navigator"] = Json::array();
    for (const auto& m : p.navigator)
        root["navigator"].push_back(Json{{"mapKind", m.mapKind}, {"root", NavJson(m.root)}});
    root["translators"] = Json::array();
    for (const auto& t : p.translators) {
        Json j;
        j["guid"] = GuidJson(t.guid);
        j["name"] = t.name;
        if (!t.ifcFile.empty())
            j["ifcFile"] = t.ifcFile;
        // Tests whether the table exists, not whether it has entries: an empty one is written as
        // {} and stays a table when read back.
        if (t.parentTable) {
            Json tab = Json::object();
            for (const auto& [k, v] : *t.parentTable)
                tab[k.ToText()] = GuidJson(v);
            j["parentTable"] = std::move(tab);
        }
        root["translators"].push_back(std::move(j));
    }
    root["markups"] = Json::array();
    for (const auto& m : p.markups) {
        Json j;
        j["guid"] = GuidJson(m.guid);
        j["name"] = m.name;
        j["elements"] = GuidArray(m.elements);
        j["comments"] = Json::array();
        for (const auto& c : m.comments) {
            Json cj;
            cj["guid"] = GuidJson(c.guid);
            if (!c.author.empty())
                cj["author"] = c.author;
            cj["text"] = c.text;
            cj["status"] = c.status;
            j["comments"].push_back(std::move(cj));
        }
        root["markups"].push_back(std::move(j));
    }
    root["selection"] = GuidArray(p.selection);
    root["zoomedTo"] = GuidArray(p.zoomedTo);
    // A null GUID means no current view. Written out, it would be looked up by the reader and
    // match no navigator item.
    if (!p.currentView.IsNull())
        root["currentView"] = GuidJson(p.currentView);
    if (!p.testFailures.empty()) {
        root["testFailures"] = Json::array();
        // The error is written as a signed number, the form in which ReadFailure expects it.
        for (const auto& f : p.testFailures)
            root["testFailures"].push_back(
                {{"operation", f.operation}, {"target", f.target}, {"error", f.error}});
    }
    // Indents by two spaces and leaves non-ASCII characters as UTF-8. With the replace handler, a
    // string that is not valid UTF-8 gets replacement characters, where the library's default
    // would throw and nothing would be written.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace pelmora
