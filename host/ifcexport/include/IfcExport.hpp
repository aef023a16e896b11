// IFC4 export of a neutral building model: the host's IFC save converts its project into a Model and
// writes it as an ISO 10303-21 (STEP) file with schema IFC4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmora::ifcexport {

// A 128-bit GUID as 16 bytes in the order of its text form 8-4-4-4-12 (the first byte holds the
// first two hex digits).
using GuidBytes = std::array<std::uint8_t, 16>;

// The 22-character IFC GlobalId of a GUID (IFC base-64 alphabet "0-9A-Za-z_$").
std::string EncodeGlobalId(const GuidBytes& guid);
// The GUID of a GlobalId; nullopt unless the text is 22 characters of the alphabet whose first one
// is 0 to 3.
std::optional<GuidBytes> DecodeGlobalId(std::string_view globalId);

// GUID text 8-4-4-4-12 (hex digits of either case, optionally in braces) to bytes; nullopt when
// malformed.
std::optional<GuidBytes> ParseGuidText(std::string_view text);
// Upper-case 8-4-4-4-12 text of a GUID.
std::string FormatGuidText(const GuidBytes& guid);

enum class Logical { False, True, Unknown };

// A typed value: an IFC4 defined type such as IfcLabel, IfcBoolean, IfcLengthMeasure or IfcInteger
// (any letter case; written upper case) and a payload matching the type's underlying kind (text for
// string types, bool for IfcBoolean, Logical for IfcLogical, an integer for integer types, a double
// for real and number types; an integer is accepted for a real type too).
struct Value {
    std::string type;
    std::variant<std::string, bool, Logical, std::int64_t, double> data;

    static Value Label(std::string text) { return {"IfcLabel", std::move(text)}; }
    static Value Text(std::string text) { return {"IfcText", std::move(text)}; }
    static Value Identifier(std::string text) { return {"IfcIdentifier", std::move(text)}; }
    static Value Boolean(bool b) { return {"IfcBoolean", b}; }
    static Value LogicalValue(Logical l) { return {"IfcLogical", l}; }
    static Value Integer(std::int64_t i) { return {"IfcInteger", i}; }
    static Value Real(double d) { return {"IfcReal", d}; }
    static Value Length(double d) { return {"IfcLengthMeasure", d}; }
    static Value Area(double d) { return {"IfcAreaMeasure", d}; }
    static Value Volume(double d) { return {"IfcVolumeMeasure", d}; }
};

struct Property {
    enum class Kind {
        SingleValue,    // IfcPropertySingleValue with nominalValue (unset: written as $)
        EnumeratedValue // IfcPropertyEnumeratedValue with the chosen values
    };
    std::string name;
    Kind kind = Kind::SingleValue;
    std::optional<Value> nominalValue;
    std::vector<Value> enumerationValues;
    // Optional IfcPropertyEnumeration of the enumerated value: its name and its options (written
    // when the name is not empty).
    std::string enumerationName;
    std::vector<Value> enumerationOptions;
};

struct PropertySet {
    std::string name;
    std::vector<Property> properties;
};

// A classification item: an IfcClassificationReference of the IfcClassification named `system`
// (the host's own system is "Pelmora Classification"). One IfcClassification is written per
// distinct system name, one reference per distinct (system, identification, name).
struct ClassificationRef {
    std::string system;
    std::string identification;
    std::string name;
};

// Project, site, building or storey.
struct SpatialItem {
    GuidBytes guid{};
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<double> elevation; // storeys only (IfcBuildingStorey.Elevation)
    std::vector<PropertySet> propertySets;
};

struct Element {
    GuidBytes guid{};
    std::string entity; // a non-abstract IFC4 IfcProduct subtype, e.g. IfcWall, IfcSpace
    std::optional<std::string> name;
    std::optional<std::string> objectType;
    std::optional<std::string> predefinedType; // enumerator of the entity's PredefinedType
    std::optional<std::size_t> storey;         // index into Model::storeys; unset: the building
    std::vector<PropertySet> propertySets;
    std::vector<ClassificationRef> classifications;
};

// IfcDistributionSystem, IfcBuildingSystem or another IfcSystem subtype with its assigned elements
// (IfcRelAssignsToGroup).
struct System {
    GuidBytes guid{};
    std::string entity = "IfcDistributionSystem";
    std::optional<std::string> name;
    std::optional<std::string> objectType;
    std::optional<std::string> predefinedType;
    std::vector<PropertySet> propertySets;
    std::vector<std::size_t> elements; // indices into Model::elements
};

struct Header {
    std::string fileName = "export.ifc";
    std::string timeStamp = "2026-01-01T00:00:00"; // FILE_NAME time stamp
    std::int64_t creationDate = 0;                 // IfcOwnerHistory.CreationDate, seconds since 1970
    std::string author = "Pelmora";
    std::string organization = "Pelmora";
    std::string application = "Pelmora";
    std::string version = "1.0";
};

struct Model {
    Header header;
    SpatialItem project;
    SpatialItem site;
    SpatialItem building;
    std::vector<SpatialItem> storeys;
    std::vector<Element> elements;
    std::vector<System> systems;
};

// A model that cannot be written as valid IFC4 (unknown or abstract entity, unknown enumerator,
// unknown value type or a payload of the wrong kind, a bad index, a non-finite real).
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the model; throws ExportError before anything is written when the model is not valid.
void Write(const Model& model, std::ostream& out);
// Writes the model to a file; answers an empty text on success, otherwise the reason (no file is
// left behind).
std::string WriteFile(const Model& model, const std::string& path);

// STEP string literal of UTF-8 text, quotes included: ' and \ doubled, characters outside printable
// ASCII as \X2\hhhh...\X0\ (UTF-16, upper-case hex); malformed UTF-8 bytes become U+FFFD.
std::string StepString(std::string_view utf8);
// STEP real: shortest round-trip digits with a decimal point (3.0 -> "3.", 1e-20 -> "1.E-20").
std::string StepReal(double value);

} // namespace pelmora::ifcexport
