/*
 * Checks the IFC4 exporter at three levels: GUID and GlobalId conversion, STEP literals for
 * strings and reals, and whole models written out. The model tests start from one sample building
 * made by SampleModel, so element, property and system positions in that sample are part of what
 * they expect. One test searches the written text for exact entity lines, another breaks one
 * detail per case and expects a refusal that leaves no output. When the IfcOpenShell parser is
 * available, a last test parses a written file and compares what it finds with the model.
 */
#include "IfcExport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifdef IFCEXPORT_HAVE_IFCPARSE
#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>
#endif

namespace ie = pelmora::ifcexport;
namespace fs = std::filesystem;

namespace {

// Parses a GUID literal for a test. A malformed one is recorded as a failure and replaced by the
// all-zero GUID, because gtest's ASSERT macros cannot be used in a function that returns a value.
ie::GuidBytes G(const char* text) {
    auto g = ie::ParseGuidText(text);
    EXPECT_TRUE(g.has_value()) << text;
    return g.value_or(ie::GuidBytes{});
}

// Builds a GUID from a small number, distinct for n from 0 to 65535 because only the low 16 bits
// are kept, high byte first: 300 (0x012C) gives bytes 14 and 15 as 01 and 2C. The non-zero first
// byte fixes how the GlobalId starts: 0x5A is 01 011010 in bits, so it begins with "1Q". Two items
// with the same number would make the model invalid, since GUIDs must be unique.
ie::GuidBytes Numbered(int n) {
    ie::GuidBytes g{};
    g[0] = 0x5A;
    g[14] = static_cast<std::uint8_t>(n >> 8);
    g[15] = static_cast<std::uint8_t>(n);
    return g;
}

// Counts the occurrences of a text. The search resumes one character after each hit, so
// overlapping matches count too, and `what` must not be empty. Callers include the leading "=" and
// the "(" so that a longer entity name sharing the same beginning is not counted.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// A small building: two storeys, a wall with two sets, a proxy with the host classification, a
// space, a pipe in a distribution system and a building system.
ie::Model SampleModel() {
    ie::Model m;
    m.header.fileName = "sample.ifc";
    // The braces follow the field order of SpatialItem: guid, name, description, elevation,
    // property sets. Only the storeys below get an elevation.
    m.project = {Numbered(1), "Sample project", std::nullopt, std::nullopt, {}};
    m.site = {Numbered(2), "Site", std::nullopt, std::nullopt, {}};
    m.building = {Numbered(3), "Building", std::nullopt, std::nullopt, {}};
    m.storeys.push_back({Numbered(4), "Level 1", std::nullopt, 0.0, {}});
    m.storeys.push_back({Numbered(5), "Level 2", std::nullopt, 3.5, {}});

    // Elements are referred to by position: 0 is the wall, 1 the proxy, 2 the space and 3 the
    // pipe. The systems below, the invalid-model cases and the read-back test all rely on this
    // order, so add new elements at the end and adjust the expected counts.
    ie::Element wall;
    wall.guid = Numbered(10);
    wall.entity = "IfcWall";
    // The apostrophes make the name exercise quote doubling in the STEP output.
    wall.name = "Wall 'A'";
    wall.objectType = "Basic Wall";
    wall.predefinedType = "SOLIDWALL";
    wall.storey = 0;
    ie::PropertySet sg{"SGPset_Wall", {}};
    // The order of these properties matters: other tests reach FireRating, IsExternal and Width as
    // properties 0, 1 and 2. The three trailing empty braces are the enumeration fields, unused by
    // a single value.
    sg.properties.push_back(
        {"FireRating", ie::Property::Kind::SingleValue, ie::Value::Label("2 HR"), {}, {}, {}});
    sg.properties.push_back(
        {"IsExternal", ie::Property::Kind::SingleValue, ie::Value::Boolean(true), {}, {}, {}});
    sg.properties.push_back({"Width", ie::Property::Kind::SingleValue, ie::Value::Length(0.2), {}, {}, {}});
    // Zero is a real value and must be written as IFCINTEGER(0), unlike the unset AcousticRating
    // after it, which must come out as $.
    sg.properties.push_back({"Count", ie::Property::Kind::SingleValue, ie::Value::Integer(0), {}, {}, {}});
    sg.properties.push_back({"AcousticRating", ie::Property::Kind::SingleValue, std::nullopt, {}, {}, {}});
    // The option list names Paint twice on purpose. The written IfcPropertyEnumeration is expected
    // to hold it once, giving ('Paint','Tile') in order of first appearance.
    ie::Property finish{
        "Finish",     ie::Property::Kind::EnumeratedValue,
        std::nullopt, {ie::Value::Label("Paint")},
        "Finishes",   {ie::Value::Label("Paint"), ie::Value::Label("Tile"), ie::Value::Label("Paint")}};
    sg.properties.push_back(finish);
    wall.propertySets.push_back(sg);
    wall.propertySets.push_back(
        {"Pset_WallCommon",
         {{"LoadBearing", ie::Property::Kind::SingleValue, ie::Value::Boolean(false), {}, {}, {}}}});
    m.elements.push_back(wall);

    ie::Element proxy;
    proxy.guid = Numbered(11);
    proxy.entity = "IfcBuildingElementProxy";
    // The literal is split after the last \xA4 because a C++ hex escape takes every hex digit that
    // follows, and the "de" of "der" would be read as part of it. The earlier \xA4 needs no split,
    // since "n" is not a hex digit.
    proxy.name = "Radst\xC3\xA4nder - 04:3000, 5 R\xC3\xA4"
                 "der";
    // In IFC4 a USERDEFINED type is named by ObjectType, so these two fields belong together.
    proxy.predefinedType = "USERDEFINED";
    proxy.objectType = "Bench";
    proxy.storey = 1;
    proxy.classifications.push_back({"Pelmora Classification", "P-01", "Furniture"});
    m.elements.push_back(proxy);

    ie::Element space;
    space.guid = Numbered(12);
    space.entity = "IfcSpace";
    space.name = "Room 1";
    space.predefinedType = "INTERNAL";
    space.storey = 0;
    m.elements.push_back(space);

    // No storey is set, so this element must end up contained in the building itself.
    ie::Element pipe;
    pipe.guid = Numbered(13);
    pipe.entity = "IfcPipeSegment";
    pipe.name = "Pipe";
    pipe.predefinedType = "RIGIDSEGMENT";
    m.elements.push_back(pipe);

    ie::System water;
    water.guid = Numbered(20);
    water.entity = "IfcDistributionSystem";
    water.name = "Cold water";
    water.predefinedType = "DOMESTICCOLDWATER";
    // Index 3 is the pipe; the building system further down takes index 0, the wall.
    water.elements = {3};
    water.propertySets.push_back(
        {"Pset_DistributionSystemCommon",
         {{"Reference", ie::Property::Kind::SingleValue, ie::Value::Identifier("CW"), {}, {}, {}}}});
    m.systems.push_back(water);
    ie::System facade;
    facade.guid = Numbered(21);
    facade.entity = "IfcBuildingSystem";
    facade.name = "Facade";
    facade.predefinedType = "OUTERSHELL";
    facade.elements = {0};
    m.systems.push_back(facade);
    return m;
}

// Returns the exported text of a model. An ExportError is not caught here, so an unexpectedly
// refused model fails the calling test.
std::string Written(const ie::Model& m) {
    std::ostringstream out;
    ie::Write(m, out);
    return out.str();
}

} // namespace

TEST(GlobalId, KnownEncodings) {
    struct Case {
        const char* guid;
        const char* globalId;
    } cases[] = {
        {"00000000-0000-0000-0000-000000000000", "0000000000000000000000"},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "3$$$$$$$$$$$$$$$$$$$$$"},
        // The first character carries the top two bits, each further one six bits.
        {"40000000-0000-0000-0000-000000000000", "1000000000000000000000"},
        {"00000000-0000-0000-0000-000000000001", "0000000000000000000001"},
        {"00000000-0000-0000-0000-00000000003F", "000000000000000000000$"},
        {"01000000-0000-0000-0000-000000000000", "0100000000000000000000"},
    };
    // Checks both directions for each pair. A GlobalId splits 128 bits as 2 + 21 * 6: a first byte
    // of 0x40 is 01 000000 and yields "10", while 0x01 is 00 000001 and yields "01". A last byte
    // of 0x3F fills the last six bits, value 63, which is "$". The GUID texts must be upper case,
    // as that is what FormatGuidText answers.
    for (const auto& c : cases) {
        EXPECT_EQ(ie::EncodeGlobalId(G(c.guid)), c.globalId) << c.guid;
        auto back = ie::DecodeGlobalId(c.globalId);
        ASSERT_TRUE(back) << c.globalId;
        EXPECT_EQ(ie::FormatGuidText(*back), c.guid);
    }
}

TEST(GlobalId, RoundTripOfRandomGuids) {
    // The fixed seed gives the same 2000 GUIDs on each run, so a failure can be repeated. ASSERT
    // stops at the first bad one instead of reporting thousands.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        ie::GuidBytes g;
        for (auto& b : g)
            b = static_cast<std::uint8_t>(rng());
        std::string id = ie::EncodeGlobalId(g);
        ASSERT_EQ(id.size(), 22u);
        ASSERT_LE(id[0], '3');
        ASSERT_EQ(ie::DecodeGlobalId(id), g) << id;
        ASSERT_EQ(ie::ParseGuidText(ie::FormatGuidText(g)), g);
    }
}

// The first character has room for two bits only, so "4" and "$" are refused there although both
// are in the alphabet.
TEST(GlobalId, InvalidTextsAreRefused) {
    const char* bad[] = {
        "",
        "000000000000000000000",   // 21 characters
        "00000000000000000000000", // 23 characters
        "4000000000000000000000",  // above 128 bits
        "$000000000000000000000",
        "000000000000000000000-", // not in the alphabet
        "00000000000 0000000000",
        "0000000000+00000000000",
    };
    for (const char* b : bad)
        EXPECT_FALSE(ie::DecodeGlobalId(b)) << b;
    // A string_view made from a C string would end at the NUL and be refused for its length.
    // Building a std::string keeps all 22 characters, so the NUL itself has to be refused.
    std::string withNul(22, '0');
    withNul[5] = '\0';
    EXPECT_FALSE(ie::DecodeGlobalId(withNul));
}

// Lower case and a complete pair of braces are accepted, and the output is upper case without
// braces. The refused texts have no dashes, one digit too few, a non-hex digit, an underscore in
// place of a dash, and an opening brace with no closing one.
TEST(GuidText, ParsesAndRefuses) {
    EXPECT_EQ(ie::FormatGuidText(G("{a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90}")),
              "A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90");
    const char* bad[] = {"",
                         "A1B2C3D4E5F60718293A4B5C6D7E8F90",
                         "A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F9",
                         "A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F9G",
                         "A1B2C3D4-E5F6-0718_293A-4B5C6D7E8F90",
                         "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90"};
    for (const char* b : bad)
        EXPECT_FALSE(ie::ParseGuidText(b)) << b;
}

// Both columns of the string table are std::string so that the entry with an embedded NUL keeps
// its length of 3. U+1F600 becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten
// bits 0x3D give D83D and lower ten bits 0x200 give DE00. An overlong sequence yields one FFFD per
// byte, a truncated one a single FFFD.
TEST(StepText, StringsAndReals) {
    struct S {
        std::string in, out;
    } strings[] = {
        {"", "''"},
        {"plain text 123", "'plain text 123'"},
        {"it's", "'it''s'"},
        {"a\\b", "'a\\\\b'"},
        {"R\xC3\xA4"
         "der",
         "'R\\X2\\00E4\\X0\\der'"},
        {"\xC3\xA4\xC3\xB6", "'\\X2\\00E400F6\\X0\\'"}, // one run for neighbours
        {"\xE2\x82\xAC", "'\\X2\\20AC\\X0\\'"},         // euro sign
        {"\xF0\x9F\x98\x80", "'\\X2\\D83DDE00\\X0\\'"}, // outside the BMP
        {"line\nbreak", "'line\\X2\\000A\\X0\\break'"}, // control characters
        {"bad\xFF", "'bad\\X2\\FFFD\\X0\\'"},           // malformed UTF-8
        {"\xC3", "'\\X2\\FFFD\\X0\\'"},                 // truncated sequence
        {"\xC0\xAF", "'\\X2\\FFFDFFFD\\X0\\'"},         // overlong
        {std::string("a\0b", 3), "'a\\X2\\0000\\X0\\b'"},
    };
    for (const auto& s : strings)
        EXPECT_EQ(ie::StepString(s.in), s.out) << s.in;

    // STEP requires the decimal point even in front of an exponent, hence "1.E-20". The sign of
    // negative zero is kept, and 0.1 + 0.2 needs all 17 digits to read back as the same double.
    struct R {
        double in;
        const char* out;
    } reals[] = {
        {3.0, "3."},      {0.0, "0."},       {-0.0, "-0."},        {0.2, "0.2"},
        {-12.5, "-12.5"}, {1e-20, "1.E-20"}, {1.5e300, "1.5E300"}, {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& r : reals)
        EXPECT_EQ(ie::StepReal(r.in), r.out) << r.in;
}

TEST(Write, SampleModelHasTheExpectedStructure) {
    std::string text = Written(SampleModel());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("ISO-10303-21;\nHEADER;\n", 0), 0u);
    EXPECT_NE(text.find("FILE_SCHEMA(('IFC4'));"), std::string::npos);
    // The attributes run GlobalId, OwnerHistory, Name, Description, ObjectType, ObjectPlacement,
    // Representation, Tag, PredefinedType. The number #5 is pinned, so writing another instance
    // ahead of the owner history breaks this and the two system checks below.
    EXPECT_NE(text.find("=IFCWALL('" + ie::EncodeGlobalId(Numbered(10)) +
                        "',#5,'Wall ''A''',$,'Basic Wall',$,$,$,"
                        ".SOLIDWALL.);"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("IFCPROPERTYSINGLEVALUE('AcousticRating',$,$,$);"), std::string::npos);
    EXPECT_NE(text.find("IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(0.2),$);"), std::string::npos);
    EXPECT_NE(text.find("IFCPROPERTYSINGLEVALUE('Count',$,IFCINTEGER(0),$);"), std::string::npos);
    EXPECT_NE(text.find("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);"), std::string::npos);
    // The text stops at "#" because the instance number of the linked enumeration is not part of
    // the expectation.
    EXPECT_NE(text.find("IFCPROPERTYENUMERATEDVALUE('Finish',$,(IFCLABEL('Paint')),#"), std::string::npos);
    EXPECT_NE(text.find("IFCPROPERTYENUMERATION('Finishes',(IFCLABEL('Paint'),IFCLABEL('Tile')),$);"),
              std::string::npos);
    // The unit has no prefix, so the Width of 0.2 above means 0.2 metres. The "*" stands for an
    // attribute that the schema derives.
    EXPECT_NE(text.find("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);"), std::string::npos);
    EXPECT_NE(text.find("IFCCLASSIFICATION($,$,$,'Pelmora Classification',$,$,$);"), std::string::npos);
    EXPECT_NE(text.find("Radst\\X2\\00E4\\X0\\nder - 04:3000, 5 R\\X2\\00E4\\X0\\der"), std::string::npos);
    // Two storeys with contents: two containment relations (the pipe goes to the building: three);
    // spaces are aggregated, not contained.
    EXPECT_EQ(Count(text, "=IFCRELCONTAINEDINSPATIALSTRUCTURE("), 3u);
    // The four are project to site, site to building, building to its storeys, and Level 1 to the
    // space. The three property relations after it are the wall's two sets and the water system's
    // one.
    EXPECT_EQ(Count(text, "=IFCRELAGGREGATES("), 4u);
    EXPECT_EQ(Count(text, "=IFCRELDEFINESBYPROPERTIES("), 3u);
    EXPECT_EQ(Count(text, "=IFCRELASSIGNSTOGROUP("), 2u);
    EXPECT_EQ(Count(text, "=IFCRELASSOCIATESCLASSIFICATION("), 1u);
    // The two system entities order their last attributes differently: IfcDistributionSystem has
    // LongName before PredefinedType, IfcBuildingSystem has it after. That is why the $ changes
    // sides between these two checks.
    EXPECT_NE(text.find("IFCDISTRIBUTIONSYSTEM('" + ie::EncodeGlobalId(Numbered(20)) +
                        "',#5,'Cold water',$,$,$,.DOMESTICCOLDWATER.);"),
              std::string::npos);
    EXPECT_NE(text.find("IFCBUILDINGSYSTEM('" + ie::EncodeGlobalId(Numbered(21)) +
                        "',#5,'Facade',$,$,.OUTERSHELL.,$);"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 26), "ENDSEC;\nEND-ISO-10303-21;\n");
    // Writing is deterministic, so exports can be compared byte for byte.
    EXPECT_EQ(text, Written(SampleModel()));
}

// Each case applies one change to a fresh sample and names a part of the expected reason; an empty
// message marks a model that must be accepted. The changes address items by position, so they
// depend on the order in SampleModel.
TEST(Write, InvalidModelsAreRefusedWithReason) {
    struct Case {
        const char* what;
        void (*change)(ie::Model&);
        const char* message;
    } cases[] = {
        {"unknown entity", [](ie::Model& m) { m.elements[0].entity = "IfcWal"; },
         "unknown IFC4 entity 'IfcWal'"},
        {"abstract entity", [](ie::Model& m) { m.elements[0].entity = "IfcBuildingElement"; },
         "no non-abstract IFC4 product"},
        {"not a product", [](ie::Model& m) { m.elements[0].entity = "IfcPropertySet"; },
         "no non-abstract IFC4 product"},
        {"spatial structure", [](ie::Model& m) { m.elements[0].entity = "IfcBuildingStorey"; },
         "part of the spatial structure"},
        {"bad predefined type", [](ie::Model& m) { m.elements[0].predefinedType = "RIGIDSEGMENT"; },
         "'RIGIDSEGMENT' is no IfcWallTypeEnum"},
        {"entity without predefined type", [](ie::Model& m) { m.elements[0].entity = "IfcWallStandardCase"; },
         ""}, // IfcWallStandardCase inherits PredefinedType: accepted
        {"unknown value type",
         [](ie::Model& m) { m.elements[0].propertySets[0].properties[0].nominalValue->type = "IfcLabels"; },
         "unknown IFC4 value type 'IfcLabels'"},
        {"payload of the wrong kind",
         [](ie::Model& m) {
             // Property 1 is IsExternal. Its type name stays IfcBoolean and only the payload
             // changes, so the refusal must come from comparing the two.
             m.elements[0].propertySets[0].properties[1].nominalValue->data = std::string("yes");
         },
         "does not fit type IfcBoolean"},
        {"non-finite real",
         [](ie::Model& m) { m.elements[0].propertySets[0].properties[2].nominalValue->data = 1.0 / 0.0; },
         "must be finite"},
        {"storey out of range", [](ie::Model& m) { m.elements[0].storey = 7; }, "storey index out of range"},
        {"system element out of range", [](ie::Model& m) { m.systems[0].elements = {99}; },
         "element index out of range"},
        {"system of another kind", [](ie::Model& m) { m.systems[0].entity = "IfcWall"; }, "no IFC4 system"},
        {"duplicate GUID", [](ie::Model& m) { m.elements[1].guid = m.elements[0].guid; }, "is used twice"},
        {"empty property set", [](ie::Model& m) { m.elements[0].propertySets[1].properties.clear(); },
         "has no properties"},
        {"classification without system",
         [](ie::Model& m) { m.elements[1].classifications[0].system.clear(); }, "needs a system name"},
    };
    // The process id keeps test runs at the same time from sharing a folder.
    fs::path dir = fs::temp_directory_path() / ("ifcexport-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        ie::Model m = SampleModel();
        c.change(m);
        std::string path = (dir / "out.ifc").string();
        std::string error = ie::WriteFile(m, path);
        if (std::string(c.message).empty()) {
            EXPECT_EQ(error, "") << c.what;
            // All cases write to the same path, so the file of an accepted model has to go, or the
            // next case would find it and fail its check that none exists.
            fs::remove(path);
            continue;
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(fs::exists(path)) << c.what;
        // The stream variant must refuse the same model by throwing, with the stream still empty,
        // which shows that validation comes before the first byte.
        std::ostringstream out;
        EXPECT_THROW(ie::Write(m, out), ie::ExportError) << c.what;
        EXPECT_TRUE(out.str().empty()) << c.what;
    }
    // The model is valid here, so the failure comes from the missing parent folder.
    EXPECT_NE(ie::WriteFile(SampleModel(), (dir / "no-such-folder" / "x.ifc").string()).find("cannot create"),
              std::string::npos);
    fs::remove_all(dir);
}

#ifdef IFCEXPORT_HAVE_IFCPARSE
namespace {

// Prints a value in STEP form, with $ for an unset one. The result is the argument list without
// the type name, so a label reads ('2 HR') and a true boolean (.T.).
std::string Printed(IfcUtil::IfcBaseClass* value) {
    if (!value)
        return "$";
    std::ostringstream s;
    value->data().toString(s, false, nullptr);
    return s.str();
}

} // namespace

// The written file read with our reader the way the validator reads it: the product list in file
// order, type designators by attribute name, the classification chain, property sets and printed
// values, and the systems.
TEST(ReadBack, OurReaderSeesTheModel) {
    ie::Model m = SampleModel();
    fs::path path = fs::temp_directory_path() / ("ifcexport-readback-" + std::to_string(::getpid()) + ".ifc");
    ASSERT_EQ(ie::WriteFile(m, path.string()), "");
    IfcParse::IfcFile file(path.string());
    ASSERT_EQ(file.good().value(), 0) << file.error_message();

    auto products = file.instances_by_type<Ifc4::IfcProduct>();
    std::vector<std::pair<std::string, std::string>> seen;
    for (Ifc4::IfcProduct* p : *products)
        seen.push_back({p->declaration().name(), p->GlobalId()});
    std::vector<std::pair<std::string, std::string>> expected = {
        {"IfcSite", ie::EncodeGlobalId(m.site.guid)},
        {"IfcBuilding", ie::EncodeGlobalId(m.building.guid)},
        {"IfcBuildingStorey", ie::EncodeGlobalId(m.storeys[0].guid)},
        {"IfcBuildingStorey", ie::EncodeGlobalId(m.storeys[1].guid)},
        {"IfcWall", ie::EncodeGlobalId(m.elements[0].guid)},
        {"IfcBuildingElementProxy", ie::EncodeGlobalId(m.elements[1].guid)},
        {"IfcSpace", ie::EncodeGlobalId(m.elements[2].guid)},
        {"IfcPipeSegment", ie::EncodeGlobalId(m.elements[3].guid)},
    };
    // IfcProject is not an IfcProduct, so the list begins with the site. The match is asserted
    // because the code below takes products by index: 4 is the wall, 5 the proxy, 6 the space.
    ASSERT_EQ(seen, expected);

    auto* wall = (*products)[4];
    EXPECT_EQ(wall->Name().value_or("<unset>"), "Wall 'A'");
    EXPECT_EQ(std::string(wall->get("PredefinedType")), "SOLIDWALL");
    EXPECT_EQ(std::string(wall->get("ObjectType")), "Basic Wall");
    auto rels = wall->IsDefinedBy();
    ASSERT_EQ(rels->size(), 2u);
    // In IFC4 the relation's target is typed as a select of property set definitions, so a
    // property set is built over a copy of its data to reach Name and HasProperties.
    IfcEntityInstanceData copy((*rels)[0]->RelatingPropertyDefinition()->data());
    Ifc4::IfcPropertySet set(copy);
    EXPECT_EQ(set.Name().value_or(""), "SGPset_Wall");
    std::vector<std::string> values;
    for (Ifc4::IfcProperty* p : *set.HasProperties()) {
        // The cast gives null for the enumerated Finish, which is therefore listed by a marker
        // instead of a value.
        auto* single = p->as<Ifc4::IfcPropertySingleValue>();
        values.push_back(p->Name() + "=" + (single ? Printed(single->NominalValue()) : "<enumerated>"));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"FireRating=('2 HR')", "IsExternal=(.T.)", "Width=(0.2)",
                                                "Count=(0)", "AcousticRating=$", "Finish=<enumerated>"}));

    auto* proxy = (*products)[5];
    EXPECT_EQ(proxy->Name().value_or(""), *m.elements[1].name); // \X2\ decoded back to UTF-8
    EXPECT_EQ(std::string(proxy->get("PredefinedType")), "USERDEFINED");
    auto associations = proxy->HasAssociations();
    ASSERT_EQ(associations->size(), 1u);
    // Follows the chain from the proxy: association, reference, then the classification it belongs
    // to. Each cast is asserted before the next step dereferences it.
    auto* rel = (*associations)[0]->as<Ifc4::IfcRelAssociatesClassification>();
    ASSERT_NE(rel, nullptr);
    auto* reference = rel->RelatingClassification()->as<Ifc4::IfcClassificationReference>();
    ASSERT_NE(reference, nullptr);
    auto* source = reference->ReferencedSource()->as<Ifc4::IfcClassification>();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Name(), "Pelmora Classification");
    EXPECT_TRUE(wall->HasAssociations()->empty());
    EXPECT_TRUE((*products)[6]->get("ObjectType").isNull()); // the space has no object type

    auto distribution = file.instances_by_type<Ifc4::IfcDistributionSystem>();
    ASSERT_EQ(distribution->size(), 1u);
    EXPECT_EQ((*distribution)[0]->Name().value_or(""), "Cold water");
    EXPECT_EQ(std::string((*distribution)[0]->get("PredefinedType")), "DOMESTICCOLDWATER");
    ASSERT_EQ((*distribution)[0]->IsDefinedBy()->size(), 1u);
    auto building = file.instances_by_type<Ifc4::IfcBuildingSystem>();
    ASSERT_EQ(building->size(), 1u);
    EXPECT_EQ(std::string((*building)[0]->get("PredefinedType")), "OUTERSHELL");
    // The facade was given no property sets, so no relation may point to it.
    EXPECT_TRUE((*building)[0]->IsDefinedBy()->empty());
    fs::remove(path);
}
#endif
