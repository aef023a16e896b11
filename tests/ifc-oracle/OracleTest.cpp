// Our IFC4 reader and our IFC4 export checked against Debian's IFC++: both sides write the same
// comparison dump (OracleDump.hpp) and the dumps must be equal line for line.
//
// Where IFC++ itself departs from ISO 10303-21, its side is corrected in ifcpp_dump before the
// comparison, each for a reason of IFC++'s own:
// - it keeps a doubled apostrophe ('') and a doubled backslash (\\) of a string undecoded in its
//   texts; both stand for one character, so they are undoubled;
// - it keeps each UTF-16 unit of an \X2\ run as one wchar_t, so a surrogate pair is joined;
// - it writes reals with the stream's precision (6 digits unless set), so its stream is given 15
//   and both sides' numbers are compared at 12 significant digits.
// IFC++ is run in a process of its own because it changes the process locale.
#include "OracleDump.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#ifdef ORACLE_HAVE_IFCPARSE
#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>
#endif
#ifdef ORACLE_HAVE_IFCEXPORT
#include "IfcExport.hpp"
#endif

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
    // A file that cannot be opened gives an empty string and no error, so a missing dump looks
    // like one without lines.
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

fs::path TempPath(const std::string& name) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    return fs::temp_directory_path() / ("ifc-oracle-" + std::to_string(::getpid()) + "-" + name);
}

// Runs the IFC++ side in its own process; answers its dump, or an error text beginning with "!".
std::string IfcppDump(const fs::path& ifc) {
    fs::path out = TempPath(ifc.filename().string() + ".ifcpp.txt");
    // The tool gets the model and the output path as arguments and writes the dump to that file.
    // Its own output, with stderr joined in, comes back through the pipe and serves as the error
    // text.
    std::string cmd = std::string("'") + IFCPP_DUMP + "' '" + ifc.string() + "' '" + out.string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return "!cannot start " + cmd;
    std::string messages;
    char buf[4096];
    // Reads until the end even when enough text is held, because a child writing to a full pipe
    // would block and pclose would then wait for it without end. Text is added while fewer than
    // 4096 bytes are held, so at most 4095 + 4096 = 8191 are kept.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        if (messages.size() < 4096)
            messages.append(buf, n);
    int status = ::pclose(p);
    // The exit code has a meaning just when the process ended by itself, so WIFEXITED comes first;
    // a crash by signal also counts as failure. The number in the message is the raw wait status:
    // on Linux, exit code 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fs::remove(out);
        return "!IFC++ failed (" + std::to_string(status) + "): " + messages;
    }
    std::string dump = Slurp(out);
    fs::remove(out);
    return dump;
}

// Lines only one side has, at most `limit` of each, for the failure message.
std::string Difference(const std::string& ours, const std::string& theirs, std::size_t limit = 15) {
    // Lines sorts its result, which set_difference requires. Repeats count: a line that occurs
    // three times in ours and once in theirs is listed twice, so a lost duplicate is noticed.
    auto a = oracle::Lines(ours), b = oracle::Lines(theirs);
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    if (onlyA.empty() && onlyB.empty())
        return "";
    std::ostringstream s;
    // These are the full counts, whereas the lists below stop at limit.
    s << onlyA.size() << " lines only in ours, " << onlyB.size() << " only in IFC++'s\n";
    for (std::size_t i = 0; i < onlyA.size() && i < limit; ++i)
        s << "  ours:  " << onlyA[i] << "\n";
    for (std::size_t i = 0; i < onlyB.size() && i < limit; ++i)
        s << "  IFC++: " << onlyB[i] << "\n";
    return s.str();
}

#ifdef ORACLE_HAVE_IFCPARSE
// The parser's optional texts are boost ones and the dump takes std ones; an unset value stays
// unset and does not turn into an empty text.
std::optional<std::string> Opt(const boost::optional<std::string>& s) {
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

// One object of our reader, reached the way the validator reaches it: the type designator by
// attribute name, the classification chain, the relating definition's data copied and viewed as a
// property set, the nominal value printed through its instance data.
void DumpObject(oracle::Dump& dump, Ifc4::IfcObject* object) {
    std::string gid = object->GlobalId();
    dump.Product(gid, object->declaration().name(), Opt(object->Name()));
    dump.ObjectType(gid, Opt(object->ObjectType()));
    try {
        // Three outcomes: an entity without the attribute throws and gets no D line, an unset
        // attribute gives "$", and a set one is wrapped in dots, so SOLIDWALL becomes .SOLIDWALL.
        AttributeValue type = object->get("PredefinedType");
        dump.PredefinedType(gid, type.isNull() ? "$" : "." + std::string(type) + ".");
    } catch (const IfcParse::IfcException&) {
        // the entity has no PredefinedType
    }
    for (IfcUtil::IfcBaseClass* association : *object->HasAssociations()) {
        // HasAssociations also yields other kinds of association, such as materials; as<> answers
        // null for those and they are passed over.
        auto* rel = association ? association->as<Ifc4::IfcRelAssociatesClassification>() : nullptr;
        if (!rel)
            continue;
        // Each step may be missing or of another type, and a null then runs through to the end of
        // the chain. The C line is still written, with "$" for the system, so the number of lines
        // equals the number of classification associations.
        auto* relating = rel->RelatingClassification();
        auto* reference = relating ? relating->as<Ifc4::IfcClassificationReference>() : nullptr;
        auto* source = reference ? reference->ReferencedSource() : nullptr;
        auto* system = source ? source->as<Ifc4::IfcClassification>() : nullptr;
        dump.Classification(gid, system ? std::optional<std::string>(system->Name()) : std::nullopt);
    }
    for (Ifc4::IfcRelDefinesByProperties* rel : *object->IsDefinedBy()) {
        auto* definition = rel ? rel->RelatingPropertyDefinition() : nullptr;
        // Other definitions, such as quantity sets, have no place in the dump and are left out on
        // this side.
        if (!definition || !definition->declaration().is(Ifc4::IfcPropertySet::Class()))
            continue;
        IfcEntityInstanceData copy(definition->data());
        Ifc4::IfcPropertySet set(copy);
        auto setName = Opt(set.Name());
        dump.Set(gid, setName);
        for (Ifc4::IfcProperty* property : *set.HasProperties()) {
            if (!property->declaration().is(Ifc4::IfcPropertySingleValue::Class()))
                continue;
            auto* single = property->as<Ifc4::IfcPropertySingleValue>();
            Ifc4::IfcValue* value = single->NominalValue();
            // An unset nominal value keeps an empty type and "$". ExpectedDump writes the same
            // pair, and the two must change together.
            std::string type, literal = "$";
            if (value) {
                type = value->declaration().name();
                std::ostringstream printed;
                value->data().toString(printed, false, nullptr);
                literal = printed.str();
                // Strips one parenthesis at each end, those around the printed argument list:
                // "(0.2)" becomes "0.2". Parentheses inside a text stay, because its quotes stand
                // between them and the ends.
                if (!literal.empty() && literal.front() == '(')
                    literal.erase(0, 1);
                if (!literal.empty() && literal.back() == ')')
                    literal.pop_back();
            }
            dump.Value(gid, setName, property->Name(), type, literal);
        }
    }
}

// On a failed open the text goes into error and the result is empty. error is not cleared on
// success, so callers must pass in an empty string.
std::string OurDump(const fs::path& ifc, std::string& error) {
    IfcParse::IfcFile file(ifc.string());
    if (file.good().value() != 0) {
        error = "open status " + std::to_string(file.good().value()) + ": " + file.error_message();
        return "";
    }
    oracle::Dump dump;
    for (auto* p : *file.instances_by_type<Ifc4::IfcProduct>())
        DumpObject(dump, p);
    // Systems are groups and not products in IFC4, so the loop over IfcProduct does not reach
    // them. The two system types are siblings, so no object is dumped twice.
    for (auto* s : *file.instances_by_type<Ifc4::IfcDistributionSystem>())
        DumpObject(dump, s);
    for (auto* s : *file.instances_by_type<Ifc4::IfcBuildingSystem>())
        DumpObject(dump, s);
    return dump.Text();
}
#endif

bool IsIfc4(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::string head(4096, '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 4096 bytes ends the read early; cutting to gcount drops the unused zero
    // bytes.
    head.resize(static_cast<std::size_t>(f.gcount()));
    auto at = head.find("FILE_SCHEMA");
    // The search for the schema name starts at FILE_SCHEMA, so a mention earlier in the header
    // does not count. Both quotes are part of the pattern, which keeps out longer names such as
    // 'IFC4X3'.
    return at != std::string::npos && head.find("'IFC4'", at) != std::string::npos;
}

std::vector<std::string> SharedModels() {
    std::vector<std::string> files;
    fs::path dir = fs::path(QX_SHARED_DIR) / "data" / "ifc";
    // With an error code, a missing folder gives an empty range instead of an exception. That
    // matters because this function also runs while the tests are being registered, before any
    // test could report the failure.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".ifc" && IsIfc4(e.path()))
            files.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting keeps the order of the test instances the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// --- The real models of the shared data: our reader against IFC++. ---

class SharedModel : public testing::TestWithParam<std::string> {};

TEST_P(SharedModel, ObjectsAndSingleValuesMatchIfcpp) {
#ifndef ORACLE_HAVE_IFCPARSE
    GTEST_SKIP() << "our IFC reader (target ifcparse) is not part of this build";
#else
    fs::path file = fs::path(QX_SHARED_DIR) / "data" / "ifc" / GetParam();
    std::string theirs = IfcppDump(file);
    // A "!" marks an error text from IfcppDump. It cannot be mistaken for a dump, whose lines
    // begin with one of the letters P, O, D, C, S and V.
    ASSERT_FALSE(!theirs.empty() && theirs[0] == '!') << theirs;
    std::string error;
    std::string ours = OurDump(file, error);
    ASSERT_TRUE(error.empty()) << error;
    // Two empty dumps would be equal, so a reader that finds no objects must fail here.
    EXPECT_FALSE(oracle::Lines(ours).empty());
    std::string diff = Difference(ours, theirs);
    EXPECT_TRUE(diff.empty()) << GetParam() << ": " << diff;
#endif
}

INSTANTIATE_TEST_SUITE_P(Ifc4, SharedModel, testing::ValuesIn(SharedModels()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // gtest allows just letters, digits and underscores in these names,
                             // so "a-b.ifc" becomes a_b. Names must also be unique: a second model
                             // called "a b.ifc" would collide with it.
                             std::string n = fs::path(info.param).stem().string();
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });
// gtest reports a parameterized suite without instances as a failure. This permits it for a
// checkout without models, and the test below then shows the gap as a skip.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SharedModel);

TEST(SharedModels, Present) {
    if (SharedModels().empty())
        GTEST_SKIP() << "no IFC4 models in " << QX_SHARED_DIR << "/data/ifc: reader comparisons skipped";
    SUCCEED();
}

// --- Our export read by IFC++. ---

#ifdef ORACLE_HAVE_IFCEXPORT
namespace ie = pelmora::ifcexport;

namespace {

// The number fills one byte, so values from 0 to 255 give distinct ids. Each object of the model
// needs its own, since the dump lines are keyed by it.
ie::GuidBytes Numbered(int n) {
    ie::GuidBytes g{};
    g[0] = 0xA7;
    g[7] = 0x11;
    g[15] = static_cast<std::uint8_t>(n);
    return g;
}

ie::Property Single(std::string name, std::optional<ie::Value> v) {
    ie::Property p;
    p.name = std::move(name);
    p.nominalValue = std::move(v);
    return p;
}

// Texts and values where a writer's escaping and number printing go wrong.
ie::Model ExportModel() {
    // The positions in m.elements matter: wall 0, proxy 1, door 2, pipe 3. The systems refer to
    // them by index, so new elements belong at the end.
    ie::Model m;
    m.project.guid = Numbered(1);
    m.project.name = "Oracle";
    m.site = {Numbered(2), "Site", std::nullopt, std::nullopt, {}};
    m.building = {Numbered(3), "B\xC3\xBCro 'Nord'", std::nullopt, std::nullopt, {}};
    m.storeys.push_back({Numbered(4),
                         "Level 1",
                         std::nullopt,
                         0.0,
                         {{"Pset_BuildingStoreyCommon",
                           {Single("AboveGround", ie::Value::LogicalValue(ie::Logical::Unknown))}}}});
    ie::Element wall;
    wall.guid = Numbered(10);
    wall.entity = "IfcWall";
    wall.name = "Wall \\ back\\slash";
    wall.predefinedType = "SOLIDWALL";
    wall.storey = 0;
    // Apostrophes, quotation marks, two-byte and three-byte characters and one beyond the 16-bit
    // range test the escaping; 1e-20, 0 and a large negative integer test the number printing.
    // "R\xC3\xA4" and "der" are separate literals because the escape would otherwise take in the d
    // and e as hex digits.
    wall.propertySets.push_back(
        {"SGPset_Wall",
         {Single("FireRating", ie::Value::Label("2 HR")),
          Single("Quote", ie::Value::Label("it's \"quoted\"")), Single("Empty", ie::Value::Label("")),
          Single("Umlaut", ie::Value::Label("Radst\xC3\xA4nder - 04:3000, 5 R\xC3\xA4"
                                            "der")),
          Single("Euro", ie::Value::Text("\xE2\x82\xAC 100")),
          Single("Emoji", ie::Value::Text("\xF0\x9F\x98\x80")),
          Single("IsExternal", ie::Value::Boolean(false)), Single("Width", ie::Value::Length(0.2)),
          Single("Height", ie::Value::Length(3.0)), Single("Tiny", ie::Value::Real(1e-20)),
          Single("Count", ie::Value::Integer(0)), Single("Big", ie::Value::Integer(-2147483647)),
          Single("Unset", std::nullopt)}});
    m.elements.push_back(wall);
    ie::Element proxy;
    // Has no name and no predefined type, so its P and D lines must both show "$". Its two
    // classifications must come back as two C lines.
    proxy.guid = Numbered(11);
    proxy.entity = "IfcBuildingElementProxy";
    proxy.classifications.push_back({"Pelmora Classification", "P1", "Bench"});
    proxy.classifications.push_back({"Uniformat", "B2010", "Exterior Walls"});
    m.elements.push_back(proxy);
    ie::Element door;
    door.guid = Numbered(12);
    door.entity = "IfcDoor";
    door.name = "Door";
    door.predefinedType = "DOOR";
    door.objectType = "Single";
    m.elements.push_back(door);
    ie::Element pipe;
    pipe.guid = Numbered(13);
    pipe.entity = "IfcPipeSegment";
    pipe.name = "Pipe";
    m.elements.push_back(pipe);
    ie::System water;
    water.guid = Numbered(20);
    water.name = "Cold water";
    water.objectType = "DCW";
    water.predefinedType = "DOMESTICCOLDWATER";
    water.elements = {3};
    water.propertySets.push_back(
        {"SGPset_DistributionSystem", {Single("SystemName", ie::Value::Label("DCW-01"))}});
    m.systems.push_back(water);
    // Sets its entity explicitly, whereas the water system above keeps the default of ie::System.
    ie::System facade;
    facade.guid = Numbered(21);
    facade.entity = "IfcBuildingSystem";
    facade.name = "Facade";
    facade.elements = {0};
    m.systems.push_back(facade);
    return m;
}

// The dump the model must read back as: what the writer was given, not what it wrote.
std::string ExpectedDump(const ie::Model& m) {
    // Filled from the model in memory, so a mistake in the writer cannot hide in the expectation.
    // The project gets no line because it is not a product, and the dump has no line for storeys
    // or system membership, so those go uncompared.
    oracle::Dump d;
    auto literal = [](const ie::Value& v) -> std::string {
        return std::visit(
            [](const auto& x) -> std::string {
                using T = std::decay_t<decltype(x)>;
                // Texts stay unescaped between their quotes, as the dump format wants them. Reals
                // pass through StepReal and then through Dump's Literal, which rewrites them to 12
                // significant digits, so 0.2 ends as 0.2 however it was printed.
                if constexpr (std::is_same_v<T, std::string>)
                    return "'" + x + "'";
                else if constexpr (std::is_same_v<T, bool>)
                    return x ? ".T." : ".F.";
                else if constexpr (std::is_same_v<T, ie::Logical>)
                    return x == ie::Logical::True ? ".T." : x == ie::Logical::False ? ".F." : ".U.";
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return std::to_string(x);
                else
                    return ie::StepReal(x);
            },
            v.data);
    };
    auto sets = [&](const std::string& gid, const std::vector<ie::PropertySet>& sets) {
        for (const auto& s : sets) {
            d.Set(gid, s.name);
            for (const auto& p : s.properties)
                d.Value(gid, s.name, p.name, p.nominalValue ? p.nominalValue->type : "",
                        p.nominalValue ? literal(*p.nominalValue) : "$");
        }
    };
    // Spatial items have no object type in the model, so an O line with "$" is expected. They get
    // no D line.
    auto spatial = [&](const char* entity, const ie::SpatialItem& s) {
        std::string gid = ie::EncodeGlobalId(s.guid);
        d.Product(gid, entity, s.name);
        d.ObjectType(gid, std::nullopt);
        sets(gid, s.propertySets);
    };
    // Every entity of the model but the spatial ones has a PredefinedType attribute.
    auto typed = [&](const std::string& gid, const std::optional<std::string>& type) {
        // Unlike for spatial items, an unset type still gives a D line, with "$" as its literal.
        d.PredefinedType(gid, type ? "." + *type + "." : "$");
    };
    spatial("IfcSite", m.site);
    spatial("IfcBuilding", m.building);
    for (const auto& s : m.storeys)
        spatial("IfcBuildingStorey", s);
    for (const auto& e : m.elements) {
        std::string gid = ie::EncodeGlobalId(e.guid);
        d.Product(gid, e.entity, e.name);
        d.ObjectType(gid, e.objectType);
        typed(gid, e.predefinedType);
        for (const auto& c : e.classifications)
            d.Classification(gid, c.system);
        sets(gid, e.propertySets);
    }
    for (const auto& sys : m.systems) {
        std::string gid = ie::EncodeGlobalId(sys.guid);
        d.Product(gid, sys.entity, sys.name);
        d.ObjectType(gid, sys.objectType);
        typed(gid, sys.predefinedType);
        sets(gid, sys.propertySets);
    }
    return d.Text();
}

} // namespace

TEST(ExportReadBack, IfcppReadsWhatWasExported) {
    ie::Model m = ExportModel();
    fs::path file = TempPath("export.ifc");
    ASSERT_EQ(ie::WriteFile(m, file.string()), "");
    std::string theirs = IfcppDump(file);
    ASSERT_FALSE(!theirs.empty() && theirs[0] == '!') << theirs;
    // The first comparison holds the model against what IFC++ reads and so tests the writer. The
    // second, where our reader is built in, holds both readers against each other on the same
    // file.
    std::string diff = Difference(ExpectedDump(m), theirs);
    EXPECT_TRUE(diff.empty()) << diff;
#ifdef ORACLE_HAVE_IFCPARSE
    std::string error;
    std::string ours = OurDump(file, error);
    // EXPECT instead of ASSERT, so that the test goes on to the comparison and to the removal of
    // the temporary file.
    EXPECT_TRUE(error.empty()) << error;
    diff = Difference(ours, theirs);
    EXPECT_TRUE(diff.empty()) << diff;
#endif
    fs::remove(file);
}
#endif
