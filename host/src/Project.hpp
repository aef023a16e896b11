// The project that the host holds: everything the add-ons read and change through the host operations.
// Plain values, so that a whole-state copy is an undo snapshot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmora {

// The host's 128-bit identifier in its byte order (the layout of API_Guid).
struct HostGuid {
    std::array<uint8_t, 16> bytes{};

    bool IsNull() const;
    // Upper-case 8-4-4-4-12 text, the form the core library writes and reads.
    std::string ToText() const;
    static std::optional<HostGuid> FromText(const std::string& text);
    // The 16 bytes in the order of the text form (the 128-bit number as written), as IFC uses them.
    std::array<uint8_t, 16> TextOrderBytes() const;
    static HostGuid FromTextOrderBytes(const std::array<uint8_t, 16>& textOrder);

    friend bool operator==(const HostGuid&, const HostGuid&) = default;
    friend auto operator<=>(const HostGuid&, const HostGuid&) = default;
};

struct HostGuidHash {
    size_t operator()(const HostGuid& g) const noexcept {
        uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            a = (a << 8) | g.bytes[i];
            b = (b << 8) | g.bytes[8 + i];
        }
        return static_cast<size_t>(a * 0x9E3779B97F4A7C15ULL ^ (b + (a >> 29)));
    }
};

// Where the items of one of the project's lists (the elements, the markups) stand, by GUID: a hint that
// makes a search by GUID take constant time, checked at every use, since the project is plain data that
// undo and redo replace as a whole. Items appended since the last search are added to it; a hint that
// does not hold is built afresh. The first item of a GUID is the one found. It belongs to no project
// value: a copy starts empty and every index compares equal.
class GuidPlaces {
public:
    GuidPlaces() = default;
    GuidPlaces(const GuidPlaces&) {}
    GuidPlaces& operator=(const GuidPlaces&) {
        Restart();
        return *this;
    }
    friend bool operator==(const GuidPlaces&, const GuidPlaces&) { return true; }

    // The position of the item of GUID g in items, or -1.
    template <class Item> long Find(const std::vector<Item>& items, const HostGuid& g) const {
        if (const long hit = Hint(items, g); hit >= 0)
            return hit;
        if (indexed > items.size())
            Restart();
        Append(items);
        if (const long hit = Hint(items, g); hit >= 0)
            return hit;
        Restart();
        Append(items);
        return Hint(items, g);
    }

private:
    template <class Item> long Hint(const std::vector<Item>& items, const HostGuid& g) const {
        const auto it = places.find(g);
        if (it == places.end() || it->second >= items.size() || !(items[it->second].guid == g))
            return -1;
        return static_cast<long>(it->second);
    }
    template <class Item> void Append(const std::vector<Item>& items) const {
        if (indexed == 0)
            places.reserve(items.size());
        for (; indexed < items.size(); ++indexed)
            places.emplace(items[indexed].guid, indexed);
    }
    void Restart() const {
        places.clear();
        indexed = 0;
    }
    mutable std::unordered_map<HostGuid, std::size_t, HostGuidHash> places;
    mutable std::size_t indexed = 0;
};

// A property value as the project stores it.
struct Value {
    enum class Kind { None, Integer, Real, Text, Boolean, Option, OptionList, List };
    Kind kind = Kind::None;
    int64_t integer = 0;
    double real = 0.0;
    bool boolean = false;
    std::string text;
    HostGuid option;               // Option: the option key
    std::vector<HostGuid> options; // OptionList: the option keys
    std::vector<Value> list;       // List: entries of a list collection

    friend bool operator==(const Value&, const Value&) = default;
};

// Entry status of a stored value: 0 null, 1 user undefined (no value), 2 normal.
enum : int { EntryNull = 0, EntryUndefined = 1, EntryNormal = 2 };

struct PropertyOption {
    HostGuid key;
    std::string label;
    friend bool operator==(const PropertyOption&, const PropertyOption&) = default;
};

// Value kinds and measures are numbered as the host interface numbers them.
enum : int { ValueInteger = 1, ValueReal = 2, ValueText = 3, ValueBoolean = 4, ValueGuid = 5 };
enum : int { MeasureDefault = 1, MeasureLength = 2, MeasureArea = 3, MeasureVolume = 4, MeasureAngle = 5 };
enum : int { CollectionSingle = 1, CollectionList = 2, CollectionChoice = 3, CollectionMultiChoice = 4 };

struct PropertyDefinition {
    HostGuid guid;
    std::string name;
    std::string description;
    int kind = 2; // definition kind: 2 for the user's own definitions
    int collection = CollectionSingle;
    int valueKind = ValueText;
    int measure = MeasureDefault;
    Value defaultValue;
    int defaultStatus = EntryUndefined;
    std::vector<std::string> expressions; // non-empty: the default is computed from these
    std::vector<PropertyOption> options;
    std::vector<HostGuid> availability; // classification items; empty: available for every element
    bool editable = true;

    friend bool operator==(const PropertyDefinition&, const PropertyDefinition&) = default;
};

struct PropertyGroup {
    HostGuid guid;
    std::string name;
    std::string description;
    int kind = 2; // group kind: 2 for the user's own groups
    std::vector<PropertyDefinition> definitions;
    friend bool operator==(const PropertyGroup&, const PropertyGroup&) = default;
};

// An element's own value of one definition.
struct PropertyValue {
    HostGuid definition;
    Value value;
    int status = EntryNormal;
    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

struct Element {
    HostGuid guid;
    HostGuid secondGuid;
    std::string type; // host element type: Wall, Slab, Door, Window, Zone, Object, Pipe, ...
    std::string ifcEntity;
    std::string predefinedType; // empty: not set
    std::string objectType;
    std::string name;
    HostGuid container; // spatial structure item (storey) holding it; null when none
    std::vector<PropertyValue> values;
    std::vector<HostGuid> classifications; // classification items
    friend bool operator==(const Element&, const Element&) = default;
};

struct SpatialItem {
    HostGuid guid;
    std::string entity; // IfcProject, IfcSite, IfcBuilding, IfcBuildingStorey
    std::string name;
    double elevation = 0.0;
    HostGuid parent;
    std::vector<PropertyValue> values;
    friend bool operator==(const SpatialItem&, const SpatialItem&) = default;
};

// A distribution system or a building system: a group of elements with its own property values.
struct System {
    HostGuid guid;
    std::string entity; // IfcDistributionSystem or IfcBuildingSystem
    std::string name;
    std::string predefinedType;
    std::string objectType;
    std::vector<HostGuid> members;
    std::vector<PropertyValue> values;
    friend bool operator==(const System&, const System&) = default;
};

struct ClassificationItem {
    HostGuid guid;
    std::string id;
    std::string name;
    std::string description;
    std::vector<ClassificationItem> children;
    friend bool operator==(const ClassificationItem&, const ClassificationItem&) = default;
};

struct ClassificationSystem {
    HostGuid guid;
    std::string name;
    std::string version;
    std::string source;
    std::vector<ClassificationItem> items;
    friend bool operator==(const ClassificationSystem&, const ClassificationSystem&) = default;
};

struct NavigatorItem {
    HostGuid guid;
    int kind = 0; // navigator item kind as the host interface numbers it
    std::string name;
    std::string idText;
    std::vector<HostGuid> elements; // a view: the elements it shows; empty: every element
    std::vector<NavigatorItem> children;
    friend bool operator==(const NavigatorItem&, const NavigatorItem&) = default;
};

struct NavigatorMap {
    int mapKind = 0;
    NavigatorItem root;
    friend bool operator==(const NavigatorMap&, const NavigatorMap&) = default;
};

struct Translator {
    HostGuid guid;
    std::string name;
    std::string ifcFile; // non-empty: the export copies this IFC file (resolved against the project)
    // Element GUID -> GUID of what contains it. Absent: derived from the spatial structure.
    std::optional<std::vector<std::pair<HostGuid, HostGuid>>> parentTable;
    friend bool operator==(const Translator&, const Translator&) = default;
};

struct MarkupComment {
    HostGuid guid;
    std::string author;
    std::string text;
    int status = 0;
    friend bool operator==(const MarkupComment&, const MarkupComment&) = default;
};

struct Markup {
    HostGuid guid;
    std::string name;
    std::vector<HostGuid> elements;
    std::vector<MarkupComment> comments;
    friend bool operator==(const Markup&, const Markup&) = default;
};

// A test setting: the host operation `operation` (the interface's name without "QXAPI_", for example
// "Markup_AddComment") fails for the item named `target` (its name or GUID text; "*" for every item) and
// answers `error`.
struct InjectedFailure {
    std::string operation;
    std::string target;
    int32_t error = static_cast<int32_t>(0x81060001); // the host's general error
    friend bool operator==(const InjectedFailure&, const InjectedFailure&) = default;
};

struct Project {
    std::string name;
    std::vector<SpatialItem> spatial;
    std::vector<Element> elements;
    std::vector<System> systems;
    std::vector<PropertyGroup> propertyGroups;
    std::vector<ClassificationSystem> classificationSystems;
    std::vector<NavigatorMap> navigator;
    std::vector<Translator> translators;
    std::vector<Markup> markups;
    std::vector<HostGuid> selection;
    std::vector<HostGuid> zoomedTo; // the elements the view last zoomed to
    HostGuid currentView;
    std::vector<InjectedFailure> testFailures;
    GuidPlaces elementPlaces; // for FindElement
    GuidPlaces markupPlaces;  // for FindMarkup

    friend bool operator==(const Project&, const Project&) = default;

    Element* FindElement(const HostGuid& g);
    const Element* FindElement(const HostGuid& g) const;
    Markup* FindMarkup(const HostGuid& g);
    PropertyGroup* FindGroup(const HostGuid& g);
    // The definition and its group.
    PropertyDefinition* FindDefinition(const HostGuid& g, PropertyGroup** group = nullptr);
    const PropertyDefinition* FindDefinition(const HostGuid& g, const PropertyGroup** group = nullptr) const;
    const ClassificationItem* FindClassificationItem(const HostGuid& g,
                                                     const ClassificationSystem** system = nullptr) const;
    const NavigatorItem* FindNavigatorItem(const HostGuid& g) const;
    // Element GUID -> container GUID for a translator: its own table, else the spatial structure.
    std::vector<std::pair<HostGuid, HostGuid>> ParentTable(const Translator& t) const;
    // Removes the values for which gone answers true from every element, system and spatial item.
    void EraseValues(const std::function<bool(const PropertyValue&)>& gone);
    // The test setting that makes an operation fail for one of the names of an item; null when none does.
    const InjectedFailure* FailureFor(const std::string& operation,
                                      std::initializer_list<std::string> targets) const;
};

// A refused project file: what is wrong and on which line (1-based; 0 when no line applies).
struct ProjectError {
    std::string reason;
    int line = 0;
    std::string ToText(const std::string& file) const;
};

// Reads a project from JSON text. Answers false and fills the error when the text is no valid project.
bool ParseProject(const std::string& text, Project& out, ProjectError& error);
std::string WriteProject(const Project& project);

bool LoadProjectFile(const std::string& path, Project& out, ProjectError& error);
bool SaveProjectFile(const std::string& path, const Project& project, std::string& error);

// A fresh random identifier.
HostGuid NewGuid();
// A derived identifier for records that may omit theirs: the same text gives the same GUID.
HostGuid DerivedGuid(const std::string& seed);

} // namespace pelmora
