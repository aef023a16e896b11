// The reader on small texts: syntax, escapes, printing, schemas, relations and bad input.
#include <ifcparse/Ifc4.h>
#include <ifcparse/IfcFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds exchange-file texts, opens them with IfcParse::IfcFile and checks what the reader makes
// of them, from single attribute values to files of many megabytes. Tests that need only a data
// section pass it through open, which wraps it in a fixed header and names the schema; the others
// hand over a whole text or a path. Control then goes from good() to instance_by_id or
// instances_by_type, and on to typed getters or raw attribute data. The opened file is kept in a
// local for as long as its instances and lists are used. with_header puts ENDSEC straight after
// the data, so a string left open there runs on into the trailer.
std::string with_header(const std::string& data, const std::string& schema = "IFC4") {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t.ifc','',(''),(''),'','','');"
           "\n"
           "FILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Does not check the result: a text that cannot be read still gives an object, and the caller has
// to ask good() before using instances.
std::unique_ptr<IfcParse::IfcFile> open(const std::string& data, const std::string& schema = "IFC4") {
    return IfcParse::IfcFile::from_text(with_header(data, schema));
}

// A file of its own in the temporary folder, holding text, so that test runs side by side do not share
// it. The caller removes it.
std::string temporary_file(const std::string& text) {
    // mkstemp wants the six X at the end of the name and overwrites them in place, so path holds
    // the real file name afterwards.
    std::string path = testing::TempDir() + "ifc-reader-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        // ADD_FAILURE marks the test as failed without leaving the function; the ASSERT macros
        // return without a value and cannot be used in a function that returns a string.
        ADD_FAILURE() << "cannot create a temporary file in " << testing::TempDir();
        return path;
    }
    // Only the name is needed from here on; the file is written through a stream of its own.
    close(fd);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // text is on file before the path is returned. Binary mode keeps line breaks as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Gives only the bracketed attribute list, without number or class name. With false as second
// argument strings come out decoded and unescaped, so the file text 'it''s' prints as 'it's'.
std::string printed(const IfcEntityInstanceData& d) {
    std::ostringstream out;
    d.toString(out, false, nullptr);
    return out.str();
}

// A single-value property whose nominal value is the given text.
struct ValueCase {
    // Put into the third attribute of an IFCPROPERTYSINGLEVALUE, so it has to be a complete typed
    // value, such as IFCREAL(3.).
    const char* nominal;
    // The kind of the value inside the wrapper, not of the wrapper itself.
    IfcUtil::ArgumentType type;
    const char* printed;
};

// Each text goes through the whole reader inside one property, and both the kind of the value and
// its printed form are compared. A change in number formatting therefore shows up here as well as
// a change in parsing.
TEST(IfcReader, NominalValuesKeepTheirKindAndPrintInFileNotation) {
    const ValueCase cases[] = {
        {"IFCLABEL('x')", IfcUtil::Argument_STRING, "('x')"},
        {"IFCLABEL('')", IfcUtil::Argument_STRING, "('')"},
        {"IFCLABEL('it''s')", IfcUtil::Argument_STRING, "('it's')"},
        {"IFCLABEL('a\\\\b')", IfcUtil::Argument_STRING, "('a\\b')"},
        {"IFCLABEL('\\X2\\00E9\\X0\\t\\X2\\00FC00DF\\X0\\')", IfcUtil::Argument_STRING,
         "('\xC3\xA9t\xC3\xBC\xC3\x9F')"},
        {"IFCLABEL('\\X2\\D83DDE00\\X0\\')", IfcUtil::Argument_STRING, "('\xF0\x9F\x98\x80')"},
        {"IFCLABEL('\\X4\\0001F600\\X0\\')", IfcUtil::Argument_STRING, "('\xF0\x9F\x98\x80')"},
        {"IFCLABEL('\\X\\E9')", IfcUtil::Argument_STRING, "('\xC3\xA9')"},
        // Hexadecimal digits of either case; a sign is no digit.
        {"IFCLABEL('\\X\\e9\\X2\\00e4\\X0\\')", IfcUtil::Argument_STRING, "('\xC3\xA9\xC3\xA4')"},
        {"IFCLABEL('\\X\\+9')", IfcUtil::Argument_STRING, "('\\X\\+9')"},
        {"IFCLABEL('\\S\\i')", IfcUtil::Argument_STRING, "('\xC3\xA9')"},
        {"IFCLABEL('\\PA\\x')", IfcUtil::Argument_STRING, "('x')"},
        {"IFCLABEL('\\X2\\00E\\X0\\')", IfcUtil::Argument_STRING, "('\\X2\\00E\\X0\\')"},
        {"IFCLABEL('\\X2\\DC00\\X0\\')", IfcUtil::Argument_STRING, "('\xEF\xBF\xBD')"},
        // A run that the end of the string closes is read once, as if \X0\ closed it; a run with a
        // group that is not whole or not hexadecimal stays as written.
        {"IFCLABEL('\\X2\\00E4')", IfcUtil::Argument_STRING, "('\xC3\xA4')"},
        {"IFCLABEL('a\\X2\\00E4\\X0\\b\\X4\\0001F600')", IfcUtil::Argument_STRING,
         "('a\xC3\xA4"
         "b\xF0\x9F\x98\x80')"},
        {"IFCLABEL('\\X2\\D83D')", IfcUtil::Argument_STRING, "('\xEF\xBF\xBD')"},
        {"IFCLABEL('\\X2\\00E400G\\X0\\')", IfcUtil::Argument_STRING, "('\\X2\\00E400G\\X0\\')"},
        {"IFCLABEL('\\X2\\00E400E')", IfcUtil::Argument_STRING, "('\\X2\\00E400E')"},
        {"IFCLABEL(/* note */ 'y' )", IfcUtil::Argument_STRING, "('y')"},
        {"IFCTEXT('semi;colon (paren')", IfcUtil::Argument_STRING, "('semi;colon (paren')"},
        {"IFCIDENTIFIER('A')", IfcUtil::Argument_STRING, "('A')"},
        {"IFCREAL(3.)", IfcUtil::Argument_DOUBLE, "(3.)"},
        {"IFCREAL(3)", IfcUtil::Argument_DOUBLE, "(3.)"},
        {"IFCREAL(0.1)", IfcUtil::Argument_DOUBLE, "(0.1)"},
        {"IFCREAL(-2.5)", IfcUtil::Argument_DOUBLE, "(-2.5)"},
        {"IFCREAL(1.E-20)", IfcUtil::Argument_DOUBLE, "(1.E-20)"},
        {"IFCREAL(1.5e20)", IfcUtil::Argument_DOUBLE, "(1.5E20)"},
        {"IFCREAL(0.)", IfcUtil::Argument_DOUBLE, "(0.)"},
        {"IFCREAL(-0.)", IfcUtil::Argument_DOUBLE, "(-0.)"},
        {"IFCREAL(123456789.123456789)", IfcUtil::Argument_DOUBLE, "(123456789.123457)"},
        {"IFCLENGTHMEASURE(2500.)", IfcUtil::Argument_DOUBLE, "(2500.)"},
        {"IFCINTEGER(7)", IfcUtil::Argument_INT, "(7)"},
        {"IFCINTEGER(-42)", IfcUtil::Argument_INT, "(-42)"},
        {"IFCINTEGER(0)", IfcUtil::Argument_INT, "(0)"},
        {"IFCINTEGER(70368744177663)", IfcUtil::Argument_INT, "(70368744177663)"},
        {"IFCINTEGER(-70368744177664)", IfcUtil::Argument_INT, "(-70368744177664)"},
        {"IFCINTEGER(70368744177664)", IfcUtil::Argument_INT, "(70368744177664)"},
        {"IFCINTEGER(-9223372036854775808)", IfcUtil::Argument_INT, "(-9223372036854775808)"},
        {"IFCINTEGER(9223372036854775807)", IfcUtil::Argument_INT, "(9223372036854775807)"},
        {"IFCBOOLEAN(.T.)", IfcUtil::Argument_BOOL, "(.T.)"},
        {"IFCBOOLEAN(.F.)", IfcUtil::Argument_BOOL, "(.F.)"},
        {"IFCLOGICAL(.U.)", IfcUtil::Argument_LOGICAL, "(.U.)"},
        {"IFCLOGICAL(.T.)", IfcUtil::Argument_LOGICAL, "(.T.)"},
        {"IFCBINARY(\"0F\")", IfcUtil::Argument_BINARY, "(\"0F\")"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.nominal);
        auto file = open(std::string("#1=IFCPROPERTYSINGLEVALUE('P',$,") + c.nominal + ",$);\n");
        ASSERT_TRUE(file->good()) << file->error_message();
        auto* prop = file->instance_by_id(1)->as<Ifc4::IfcPropertySingleValue>();
        ASSERT_NE(prop, nullptr);
        // NominalValue gives an instance for the wrapper, such as IFCLABEL(...); the value proper
        // is attribute 0 of that instance's data.
        Ifc4::IfcValue* nominal = prop->NominalValue();
        ASSERT_NE(nominal, nullptr);
        AttributeValue v = nominal->data().get_attribute_value(0);
        EXPECT_FALSE(v.isNull());
        EXPECT_EQ(v.type(), c.type);
        EXPECT_EQ(printed(nominal->data()), c.printed);
    }
}

// The same wall is written five ways, with extra blanks, comments between tokens, a mixed-case
// class name and CR LF line ends. Each has to give one wall with equal attributes.
TEST(IfcReader, SpacingCommentsAndLetterCaseOfNames) {
    const char* const cases[] = {
        "#1=IFCWALL('g',$,'N',$,$,$,$,$,.SOLIDWALL.);\n",
        "#1 = IFCWALL ( 'g' , $ , 'N' , $ , $ , $ , $ , $ , .SOLIDWALL. ) ;\n",
        "/* before */ #1=/* between */IFCWALL('g',$,/* inside */'N',$,$,$,$,$,.SOLIDWALL.)/* after */;\n",
        "#1=IfcWall('g',$,'N',$,$,$,$,$,.SOLIDWALL.);\n",
        "#1=\r\n\tIFCWALL('g',\r\n$,'N',$,$,$,$,$,.SOLIDWALL.);\r\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto file = open(text);
        ASSERT_TRUE(file->good()) << file->error_message();
        auto walls = file->instances_by_type<Ifc4::IfcWall>();
        ASSERT_EQ(walls->size(), 1u);
        EXPECT_EQ((*walls)[0]->Name().value_or(""), "N");
        // get returns an attribute value of no fixed type; the cast picks the string form, in
        // which an enumeration has no dots.
        EXPECT_EQ(static_cast<std::string>((*walls)[0]->get("PredefinedType")), "SOLIDWALL");
    }
}

// A $ in place of the value and a $ inside a wrapper are different: the first gives no instance at
// all, the second gives an IfcValue whose attribute 0 is null.
TEST(IfcReader, UnsetNominalValueAndNullWrappedValue) {
    auto file =
        open("#1=IFCPROPERTYSINGLEVALUE('P',$,$,$);\n#2=IFCPROPERTYSINGLEVALUE('Q',$,IFCLABEL($),$);\n");
    ASSERT_TRUE(file->good());
    EXPECT_EQ(file->instance_by_id(1)->as<Ifc4::IfcPropertySingleValue>()->NominalValue(), nullptr);
    Ifc4::IfcValue* q = file->instance_by_id(2)->as<Ifc4::IfcPropertySingleValue>()->NominalValue();
    ASSERT_NE(q, nullptr);
    AttributeValue v = q->data().get_attribute_value(0);
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.type(), IfcUtil::Argument_NULL);
    // Code that reads a value has to ask isNull() first, since a null value converted to a string
    // throws instead of giving an empty one.
    EXPECT_THROW((void)static_cast<std::string>(v), IfcParse::IfcException);
}

// #1 has a name and an unset ObjectType, #2 has it the other way round, and #3 is no product. The
// $ inside the identifiers is part of a quoted string and does not mean unset.
const char* const wall_text = "#1=IFCWALL('2O2Fr$t4X7Zf8NOew3FLOH',$,'Wall A',$,$,$,$,$,.SOLIDWALL.);\n"
                              "#2=IFCWALL('3O2Fr$t4X7Zf8NOew3FLOH',$,$,$,'Curtain',$,$,$,.USERDEFINED.);\n"
                              "#3=IFCPROJECT('4O2Fr$t4X7Zf8NOew3FLOH',$,'P',$,$,$,$,$,$);\n";

// Compares the typed getters with get by name, and shows the two outcomes get has for an attribute
// without a value: null if the class has the attribute, an exception if it does not.
TEST(IfcReader, AttributesByName) {
    auto file = open(wall_text);
    ASSERT_TRUE(file->good());
    auto* wall = file->instance_by_id(1)->as<Ifc4::IfcWall>();
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->declaration().name(), "IfcWall");
    EXPECT_EQ(wall->GlobalId(), "2O2Fr$t4X7Zf8NOew3FLOH");
    EXPECT_EQ(wall->Name().value_or(""), "Wall A");
    AttributeValue type = wall->get("PredefinedType");
    EXPECT_EQ(type.type(), IfcUtil::Argument_ENUMERATION);
    EXPECT_EQ(static_cast<std::string>(type), "SOLIDWALL");
    // toString keeps the notation of the file, with dots, while the cast to a string above leaves
    // them out.
    EXPECT_EQ(type.toString(), ".SOLIDWALL.");
    EXPECT_EQ(wall->PredefinedType().value(), Ifc4::IfcWallTypeEnum::IfcWallType_SOLIDWALL);
    EXPECT_TRUE(wall->get("ObjectType").isNull());
    EXPECT_THROW((void)static_cast<std::string>(wall->get("ObjectType")), IfcParse::IfcException);
    EXPECT_THROW(wall->get("NoSuchAttribute"), IfcParse::IfcException);

    auto* other = file->instance_by_id(2)->as<Ifc4::IfcWall>();
    EXPECT_FALSE(other->Name().has_value());
    EXPECT_EQ(static_cast<std::string>(other->get("ObjectType")), "Curtain");
    // A name attribute converted to text of another kind throws.
    EXPECT_THROW((void)static_cast<int>(wall->get("Name")), IfcParse::IfcException);

    // IfcProject has no PredefinedType.
    auto* project = file->instance_by_id(3)->as<Ifc4::IfcProject>();
    ASSERT_NE(project, nullptr);
    EXPECT_THROW(project->get("PredefinedType"), IfcParse::IfcException);
    // as gives a null pointer for an instance of another class; it does not throw.
    EXPECT_EQ(project->as<Ifc4::IfcProduct>(), nullptr);
}

// The numbers are out of order on purpose: the file order is 5, 2, 9, 3, 4, 7, 8, so a list sorted
// by number would give "4 5 9 " for the products and not "5 9 4 ".
TEST(IfcReader, InstancesByTypeIncludeSubtypesInFileOrder) {
    auto file = open("#5=IFCSLAB('a',$,$,$,$,$,$,$,$);\n"
                     "#2=IFCPROJECT('b',$,$,$,$,$,$,$,$);\n"
                     "#9=IFCWALLSTANDARDCASE('c',$,$,$,$,$,$,$,$);\n"
                     "#3=IFCDISTRIBUTIONCIRCUIT('d',$,$,$,$,$,$);\n"
                     "#4=IFCWALL('e',$,$,$,$,$,$,$,$);\n"
                     "#7=IFCBUILDINGSYSTEM('f',$,$,$,$,$,$);\n"
                     "#8=IFCDISTRIBUTIONSYSTEM('g',$,$,$,$,$,$);\n");
    ASSERT_TRUE(file->good()) << file->error_message();
    // Generic, since the lists have different element types. Each number is followed by a blank,
    // so an empty list gives an empty string and the expected texts end in a blank.
    auto ids = [](const auto& list) {
        std::string s;
        for (auto* e : *list) {
            s += std::to_string(e->id()) + " ";
        }
        return s;
    };
    EXPECT_EQ(ids(file->instances_by_type<Ifc4::IfcProduct>()), "5 9 4 ");
    EXPECT_EQ(ids(file->instances_by_type<Ifc4::IfcWall>()), "9 4 ");
    // The circuit #3 is a subtype of the distribution system and is listed with it; the building
    // system #7 is not.
    EXPECT_EQ(ids(file->instances_by_type<Ifc4::IfcDistributionSystem>()), "3 8 ");
    EXPECT_EQ(ids(file->instances_by_type<Ifc4::IfcBuildingSystem>()), "7 ");
    EXPECT_EQ(ids(file->instances_by_type<Ifc4::IfcSpace>()), "");
    EXPECT_EQ(file->instance_by_id(9)->declaration().name(), "IfcWallStandardCase");
    EXPECT_TRUE(file->instance_by_id(9)->declaration().is(Ifc4::IfcWall::Class()));
    // The relation goes one way: a subtype is its base class, but the base class is not the
    // subtype.
    EXPECT_FALSE(Ifc4::IfcWall::Class().is(Ifc4::IfcWallStandardCase::Class()));
}

// An inverse list is found from the relations that name the wall. It has to follow the order of
// those relations in the file, name each relation once, and be empty, not null, where there is
// none.
TEST(IfcReader, InverseRelationsFollowTheRelationsInFileOrder) {
    // Relation #31 stands before #30, so the expected order is 31, 30. #30 names wall #1 twice and
    // still counts once, which is why the list has two entries and not three.
    auto file = open("#1=IFCWALL('w1',$,$,$,$,$,$,$,$);\n"
                     "#2=IFCWALL('w2',$,$,$,$,$,$,$,$);\n"
                     "#3=IFCWALL('w3',$,$,$,$,$,$,$,$);\n"
                     "#10=IFCPROPERTYSET('s1',$,'SGPset_A',$,(#20));\n"
                     "#11=IFCPROPERTYSET('s2',$,'Pset_B',$,(#20));\n"
                     "#20=IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('v'),$);\n"
                     "#31=IFCRELDEFINESBYPROPERTIES('r1',$,$,$,(#2,#1),#11);\n"
                     "#30=IFCRELDEFINESBYPROPERTIES('r2',$,$,$,(#1,#1),#10);\n"
                     "#40=IFCCLASSIFICATION($,$,$,'Pelmora Classification',$,$,$);\n"
                     "#41=IFCCLASSIFICATIONREFERENCE($,'A1',$,#40,$,$);\n"
                     "#42=IFCRELASSOCIATESCLASSIFICATION('r3',$,$,$,(#1),#41);\n");
    ASSERT_TRUE(file->good()) << file->error_message();
    auto* w1 = file->instance_by_id(1)->as<Ifc4::IfcWall>();
    // Lists stay valid while the file lives, also when only a temporary pointer held them.
    std::string names;
    // Before C++23 the pointer returned by IsDefinedBy is destroyed before the first pass of the
    // loop; only the list it pointed to is bound. The loop therefore relies on the file keeping
    // that list.
    for (auto* rel : *w1->IsDefinedBy()) {
        IfcEntityInstanceData copy(rel->RelatingPropertyDefinition()->data());
        // A property set built over copied data can still follow the reference to #20 in the file.
        Ifc4::IfcPropertySet set(copy);
        for (auto* prop : *set.HasProperties()) {
            names += set.Name().value_or("") + "." + prop->Name() + " ";
        }
    }
    EXPECT_EQ(names, "Pset_B.P SGPset_A.P ");
    auto defs = w1->IsDefinedBy();
    ASSERT_EQ(defs->size(), 2u);
    EXPECT_EQ((*defs)[0]->id(), 31u);
    EXPECT_EQ((*defs)[1]->id(), 30u);
    EXPECT_EQ(file->instance_by_id(2)->as<Ifc4::IfcWall>()->IsDefinedBy()->size(), 1u);
    EXPECT_TRUE(file->instance_by_id(3)->as<Ifc4::IfcWall>()->IsDefinedBy()->empty());
    EXPECT_TRUE(file->instance_by_id(3)->as<Ifc4::IfcWall>()->HasAssociations()->empty());

    // The property set view over a copy of the definition's data.
    IfcEntityInstanceData copy((*defs)[0]->RelatingPropertyDefinition()->data());
    Ifc4::IfcPropertySet set(copy);
    EXPECT_EQ(set.Name().value_or(""), "Pset_B");
    ASSERT_EQ(set.HasProperties()->size(), 1u);
    EXPECT_EQ((*set.HasProperties())[0]->Name(), "P");

    auto assoc = w1->HasAssociations();
    ASSERT_EQ(assoc->size(), 1u);
    // The association list holds a more general class, so each step down the chain from relation
    // to reference to source needs its own as and its own null check.
    auto* rel = (*assoc)[0]->as<Ifc4::IfcRelAssociatesClassification>();
    ASSERT_NE(rel, nullptr);
    auto* ref = rel->RelatingClassification()->as<Ifc4::IfcClassificationReference>();
    ASSERT_NE(ref, nullptr);
    auto* source = ref->ReferencedSource()->as<Ifc4::IfcClassification>();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Name(), "Pelmora Classification");
    // The lookup by name has to find the same relations as the typed getter.
    EXPECT_EQ(w1->get_inverse("IsDefinedBy")->size(), 2u);
}

// A file of a schema other than IFC4 opens with success, even with an unknown entity name in it.
// Its lists stay empty although it holds an IFCWALL, so a caller tells this case from an empty
// IFC4 file by schema() being null.
TEST(IfcReader, OtherSchemaOpensWithEmptyLists) {
    for (const char* schema : {"IFC2X3", "IFC4X3_ADD2", "CONFIG_CONTROL_DESIGN"}) {
        SCOPED_TRACE(schema);
        auto file = open("#1=IFCWALL('w1',$,$,$,$,$,$,$);\n#2=SOMETHING(#1,(1,2.,'x'));\n", schema);
        EXPECT_TRUE(file->good()) << file->error_message();
        EXPECT_EQ(file->good().value(), IfcParse::file_open_status::SUCCESS);
        EXPECT_EQ(file->schema_name(), schema);
        EXPECT_EQ(file->schema(), nullptr);
        EXPECT_TRUE(file->instances_by_type<Ifc4::IfcProduct>()->empty());
        EXPECT_TRUE(file->instances_by_type<Ifc4::IfcDistributionSystem>()->empty());
        EXPECT_TRUE(file->instances_by_type<Ifc4::IfcBuildingSystem>()->empty());
    }
}

// The attributes of a complex instance are spread over its parts: UnitType is the second value of
// the IFCNAMEDUNIT part and Prefix the first of the IFCSIUNIT part. Both are found by name on the
// one IfcSIUnit.
TEST(IfcReader, ComplexInstanceReadsAsItsMostSpecificEntity) {
    auto file = open("#10=(IFCNAMEDUNIT(*,.LENGTHUNIT.)IFCSIUNIT(.MILLI.,.METRE.));\n");
    ASSERT_TRUE(file->good()) << file->error_message();
    auto* unit = file->instance_by_id(10)->as<Ifc4::IfcSIUnit>();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(static_cast<std::string>(unit->get("UnitType")), "LENGTHUNIT");
    EXPECT_EQ(static_cast<std::string>(unit->get("Prefix")), "MILLI");
    // The * in the first place is kept as a kind of its own, distinct from the null that $ gives.
    EXPECT_EQ(unit->get("Dimensions").type(), IfcUtil::Argument_DERIVED);
}

// The constructor does not throw for a path that cannot be read. The object reports the error, and
// asking it for lists still works and gives empty ones.
TEST(IfcReader, MissingFileIsAReadError) {
    IfcParse::IfcFile file("/nonexistent/folder/ZOROR.ifc");
    EXPECT_FALSE(file.good());
    EXPECT_EQ(file.good().value(), IfcParse::file_open_status::READ_ERROR);
    EXPECT_FALSE(file.error_message().empty());
    EXPECT_TRUE(file.instances_by_type<Ifc4::IfcProduct>()->empty());
}

struct BadOpen {
    const char* name;
    // A std::string and not a char pointer, because the texts are put together or cut at run time
    // and the array has to own them.
    std::string text;
};

// These faults break the structure of the file, so they are found while opening. Each has to give
// a status other than success, a message and empty lists, so that no half-read wall is handed out.
TEST(IfcReader, MalformedFilesFailToOpenWithAMessage) {
    // A well-formed text from which the truncated cases are cut. Searching for "ENDSEC;\nEND"
    // finds the end of the data section, because the ENDSEC of the header is followed by DATA. The
    // cut at "'w1'" plus 2 leaves the string open after 'w.
    const std::string good = with_header("#1=IFCWALL('w1',$,$,$,$,$,$,$,$);\n");
    const BadOpen cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02garbage\xff\xfe"},
        {"no header", "ISO-10303-21;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"},
        {"truncated in an instance", good.substr(0, good.find("'w1'") + 2)},
        {"truncated after an instance", good.substr(0, good.find("ENDSEC;\nEND"))},
        {"no end", good.substr(0, good.rfind("END-ISO"))},
        {"unbalanced open", with_header("#1=IFCWALL('w1',($,$,$,$,$,$,$,$);\n")},
        {"unbalanced close", with_header("#1=IFCWALL('w1'),$,$,$,$,$,$,$,$);\n")},
        {"unterminated string", with_header("#1=IFCWALL('w1,$,$,$,$,$,$,$,$);\n")},
        {"unterminated comment", with_header("/* never closed\n#1=IFCWALL('w1',$,$,$,$,$,$,$,$);\n")},
        {"duplicate id", with_header("#1=IFCWALL('a',$,$,$,$,$,$,$,$);\n#1=IFCWALL('b',$,$,$,$,$,$,$,$);\n")},
        {"id too large", with_header("#99999999999=IFCWALL('a',$,$,$,$,$,$,$,$);\n")},
        {"no equals", with_header("#1 IFCWALL('a');\n")},
        {"missing semicolon", with_header("#1=IFCWALL('a',$,$,$,$,$,$,$,$)\n#2=IFCWALL('b');\n")},
    };
    for (const BadOpen& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls from_text directly, as the cases already bring their own header or leave it out on
        // purpose.
        auto file = IfcParse::IfcFile::from_text(c.text);
        EXPECT_FALSE(file->good());
        EXPECT_NE(file->good().value(), IfcParse::file_open_status::SUCCESS);
        EXPECT_FALSE(file->error_message().empty());
        EXPECT_TRUE(file->instances_by_type<Ifc4::IfcProduct>()->empty());
    }
}

// The counterpart of the malformed files: a fault between the brackets of one instance does not
// stop the file from opening. It is raised when that instance, or the reference concerned, is
// used, and the other instances stay readable.
TEST(IfcReader, FaultsInsideAnInstanceRaiseOnUse) {
    // 100000 nested brackets are balanced, so the file opens. Reading the instance has to end in
    // an exception and must not run out of stack.
    const std::string deep =
        "#3=IFCPROPERTYSINGLEVALUE('D',$," + std::string(100000, '(') + std::string(100000, ')') + ",$);\n";
    auto file = open("#1=IFCWALL('w1',#99,$,$,$,$,$,$,$);\n"
                     "#2=IFCWALL('w2',$,@@,$,$,$,$,$,$);\n" +
                     deep + "#4=IFCPROPERTYSINGLEVALUE('U',$,IFCNOSUCHTYPE(1),$);\n");
    ASSERT_TRUE(file->good()) << file->error_message();
    auto products = file->instances_by_type<Ifc4::IfcProduct>();
    // Wall #2 is listed although its attributes cannot be read: the class name before the bracket
    // is enough to sort it by type.
    ASSERT_EQ(products->size(), 2u);
    auto* w1 = (*products)[0];
    EXPECT_EQ(w1->GlobalId(), "w1");
    // Only the reference to #99, which no instance defines, fails; the identifier of the same wall
    // was read just before.
    EXPECT_THROW(w1->OwnerHistory(), IfcParse::IfcException);

    auto* w2 = (*products)[1];
    // The fault stands in the third attribute, but the attributes are read together, so the first
    // one fails too.
    EXPECT_THROW(w2->GlobalId(), IfcParse::IfcException);
    EXPECT_THROW(w2->get("Name"), IfcParse::IfcException);
    // Copying and printing the data of an instance that cannot be read.
    IfcEntityInstanceData copy(w2->data());
    // Making the copy does not throw; each access that needs the attributes does, even asking for
    // their count.
    EXPECT_THROW(copy.getArgumentCount(), IfcParse::IfcException);
    EXPECT_THROW(copy.get_attribute_value(0), IfcParse::IfcException);
    std::ostringstream out;
    EXPECT_THROW(copy.toString(out, false), IfcParse::IfcException);
    Ifc4::IfcPropertySet view(copy);
    EXPECT_THROW(view.HasProperties(), IfcParse::IfcException);
    // Data made without an instance is not an error: it has no attributes, prints as an empty list
    // and can be copied. Asking for attribute 0 still throws.
    IfcEntityInstanceData empty;
    EXPECT_EQ(empty.getArgumentCount(), 0u);
    EXPECT_THROW(empty.get_attribute_value(0), IfcParse::IfcException);
    IfcEntityInstanceData empty_copy(empty);
    EXPECT_EQ(printed(empty_copy), "()");

    EXPECT_THROW(file->instance_by_id(3)->data().getArgumentCount(), IfcParse::IfcException);
    EXPECT_THROW(file->instance_by_id(4)->data().getArgumentCount(), IfcParse::IfcException);
    // An unknown number throws, so a result of instance_by_id needs no null check.
    EXPECT_THROW(file->instance_by_id(12345), IfcParse::IfcException);
}

// #1 and #2 refer to each other. A reader that followed references while reading would not come to
// an end; here each step is resolved only when PlacementRelTo is called.
TEST(IfcReader, ReferenceCycleIsReadLazily) {
    auto file = open("#1=IFCLOCALPLACEMENT(#2,#3);\n#2=IFCLOCALPLACEMENT(#1,#3);\n"
                     "#3=IFCAXIS2PLACEMENT3D(#4,$,$);\n#4=IFCCARTESIANPOINT((0.,0.,0.));\n");
    ASSERT_TRUE(file->good()) << file->error_message();
    auto* p = file->instance_by_id(1)->as<Ifc4::IfcLocalPlacement>();
    // An even number of steps round a cycle of two leads back to the start, so ten steps from #1
    // end at #1.
    for (int i = 0; i < 10; ++i) {
        p = p->PlacementRelTo()->as<Ifc4::IfcLocalPlacement>();
        ASSERT_NE(p, nullptr);
    }
    EXPECT_EQ(p->id(), 1u);
    std::ostringstream out;
    // References print as numbers and are not followed, so the cycle does no harm here. The class
    // name appears in the spelling of the schema, not in capitals.
    p->toString(out);
    EXPECT_EQ(out.str(), "#1=IfcLocalPlacement(#2,#3)");
}

TEST(IfcReader, HugeStringIsHeldOnce) {
    std::string big(100u * 1024u * 1024u, 'x');
    auto file = open("#1=IFCPROPERTYSINGLEVALUE('P',$,IFCTEXT('" + big + "'),$);\n");
    // clear alone keeps the buffer; shrink_to_fit asks for it to be released, so that the test's
    // own 100 MiB need not stay next to what the file holds.
    big.clear();
    big.shrink_to_fit();
    ASSERT_TRUE(file->good());
    auto* nominal = file->instance_by_id(1)->as<Ifc4::IfcPropertySingleValue>()->NominalValue();
    std::string s = nominal->data().get_attribute_value(0);
    EXPECT_EQ(s.size(), 100u * 1024u * 1024u);
}

// A data section of some 30 MB, which is read in pieces: every wall's name holds a line that looks like
// the start of an instance, and comments hold whole instances, so that wherever the text is cut
// some pieces start inside a string or a comment.
std::string many_walls(int walls) {
    // Wall n has number n, which lets callers compute the expected values from the position in the
    // list. In the name the quotes are doubled, so the look-alike line stays inside the string.
    std::string data;
    const std::string pad(120, 'p');
    for (int i = 1; i <= walls; ++i) {
        const std::string n = std::to_string(i);
        data += "#" + n + "=IFCWALL('g" + n + "',$,'w" + n + "\n#" + n + "=IFCWALL(''x'');\n','" + pad +
                "',$,$,$,$,$);\n";
        // The comment repeats the number of the wall just written. Taken for data it would be a
        // duplicate and the open would fail. 180000 walls give 180 such comments.
        if (i % 997 == 0) {
            data += "/* old\n#" + n + "=IFCWALL('c',$,$,$,$,$,$,$,$);\n*/\n";
        }
    }
    return data;
}

TEST(IfcReader, LargeFileReadsAsInOneGo) {
    const int walls = 180000;
    auto file = open(many_walls(walls));
    ASSERT_TRUE(file->good()) << file->error_message();
    // Exact equality matters: a look-alike line or a commented wall counted as an instance would
    // raise the number, and one lost at a cut would lower it.
    EXPECT_EQ(file->size(), static_cast<std::size_t>(walls));
    auto list = file->instances_by_type<Ifc4::IfcWall>();
    ASSERT_EQ(list->size(), static_cast<std::size_t>(walls));
    // Takes the first and last walls, those on either side of the first comment, and some from the
    // middle.
    for (int i : {1, 2, 997, 998, walls / 3, walls / 2, walls - 1, walls}) {
        SCOPED_TRACE(i);
        // The list is in file order and wall i is the i-th instance, hence index i - 1.
        Ifc4::IfcWall* w = (*list)[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(w->id(), static_cast<unsigned>(i));
        EXPECT_EQ(w->GlobalId(), "g" + std::to_string(i));
        EXPECT_EQ(*w->Name(), "w" + std::to_string(i) + "\n#" + std::to_string(i) + "=IFCWALL('x');\n");
    }
}

// An error found in a later piece must still carry the line number of the whole text, and a clash
// between numbers far apart must still be noticed. The messages are compared in full, so a change
// of wording has to be made here too.
TEST(IfcReader, FaultsFarIntoALargeFileAreThoseOfReadingInOneGo) {
    const int walls = 180000;
    const std::string data = many_walls(walls);
    const std::string header = with_header("");
    // The place where with_header inserts the data, so the text up to here is what the reader sees
    // before it.
    const std::size_t before = header.find("ENDSEC;\nEND-ISO");
    // Turns an offset in the undamaged data into a line of the complete file: the line breaks
    // before it, header included, plus one.
    auto line_of = [&](std::size_t at_in_data) {
        const std::string text = header.substr(0, before) + data.substr(0, at_in_data);
        return 1 + std::count(text.begin(), text.end(), '\n');
    };
    {
        // The ';' of a wall three quarters in is missing: the fault is reported where the next one starts.
        std::string bad = data;
        const std::size_t at = bad.find("#135000=IFCWALL");
        // The searched text has ten characters of ",$" pairs and then the bracket, so the
        // semicolon is at offset 11. The assertion below guards this count if many_walls changes.
        const std::size_t semi = bad.find(",$,$,$,$,$);\n", at) + 11;
        ASSERT_EQ(bad[semi], ';');
        bad.erase(semi, 1);
        auto file = open(bad);
        EXPECT_EQ(file->good().value(), IfcParse::file_open_status::SYNTAX_ERROR);
        // semi + 1 is the line break and semi + 2 the # of the next wall. Taking the offset in the
        // unchanged data is right, since the erased character was no line break.
        EXPECT_EQ(file->error_message(),
                  "Expected ';' after an instance at line " + std::to_string(line_of(semi + 2)));
    }
    {
        // A number used twice, once near the start and once near the end.
        std::string bad = data;
        const std::size_t at = bad.find("#170000=IFCWALL");
        // Replaces the seven characters of #170000 at the start of the instance. The same number
        // inside the wall's name is left alone, as it is only text.
        bad.replace(at, 7, "#77");
        auto file = open(bad);
        EXPECT_EQ(file->good().value(), IfcParse::file_open_status::SYNTAX_ERROR);
        EXPECT_EQ(file->error_message(), "Instance #77 is defined twice");
    }
    {
        // A string left open near the end swallows the rest of the file.
        const std::string bad = data.substr(0, data.find("'g179990'") + 5);
        auto file = open(bad);
        EXPECT_EQ(file->good().value(), IfcParse::file_open_status::SYNTAX_ERROR);
        // The line expected is that of the opening quote, which is where the instance starts, and
        // not the end of the file where the reader gives up.
        EXPECT_EQ(file->error_message(),
                  "Unterminated string at line " + std::to_string(line_of(bad.rfind("#179990"))));
    }
}

TEST(IfcReader, SeveralDataSectionsReadAsOne) {
    // A small section, a large one (read in pieces), then small ones again.
    const int walls = 90000;
    // The single walls are numbered from 900001, above the 90000 of many_walls, so no number is
    // used twice across the sections.
    std::string text = with_header("#900001=IFCWALL('a',$,$,$,$,$,$,$,$);\n");
    // Closes the section before it and opens a new one. Inserted in front of the first section's
    // ENDSEC, the pieces leave that ENDSEC to close the last section.
    const std::string next = "ENDSEC;\nDATA;\n";
    const std::size_t end = text.find("ENDSEC;\nEND-ISO");
    std::string rest = next + many_walls(walls);
    for (int k = 0; k < 50; ++k) {
        rest += next + "#" + std::to_string(900002 + k) + "=IFCWALL('b',$,$,$,$,$,$,$,$);\n";
    }
    text.insert(end, rest);
    auto file = IfcParse::IfcFile::from_text(text);
    ASSERT_TRUE(file->good()) << file->error_message();
    // One wall in the first section and 50 in the last ones add 51 to the large section; the last
    // number is 900002 + 49 = 900051.
    EXPECT_EQ(file->size(), static_cast<std::size_t>(walls + 51));
    EXPECT_EQ(file->instance_by_id(900001)->as<Ifc4::IfcWall>()->GlobalId(), "a");
    EXPECT_EQ(file->instance_by_id(walls)->as<Ifc4::IfcWall>()->GlobalId(), "g" + std::to_string(walls));
    EXPECT_EQ(file->instance_by_id(900051)->as<Ifc4::IfcWall>()->GlobalId(), "b");
}

// The instances of a large file are read ahead while it is indexed, and the pages of the file
// behind the index are given back. What each instance reads as, or the fault it raises on use, is
// what the same instance reads as in a small file, which is read when it is used.
TEST(IfcReader, ValuesReadAheadAreThoseReadOnUse) {
    // Holds readable instances and faulty ones side by side, as a fault met while reading ahead
    // must be kept for the use of that instance and must not fail the open.
    const std::string instances[] = {
        "IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('it''s \\X2\\00E4\\X0\\'),$)",
        "IFCPROPERTYSINGLEVALUE('P','d',IFCBOOLEAN(.T.),$)",
        "IFCPROPERTYSINGLEVALUE('P',$,IFCBINARY(\"0F\"),$)",
        "IFCPROPERTYSINGLEVALUE('P',$,IFCREAL(-2.5E-3),$)",
        "IFCPROPERTYSINGLEVALUE('P',$,IFCINTEGER(9223372036854775807),$)",
        "IFCWALL('g',$,'n',/* c */ 'd',$,$,$,$,.SOLIDWALL.)",
        "IFCWALL('g',$,$,$,$,$,$,$,.NOTAVALUE.)",
        "IFCPROPERTYENUMERATEDVALUE('E',$,(IFCLABEL('a'),IFCLABEL('b')),$)",
        "IFCCARTESIANPOINT((1.,2.,3.))",
        "IFCPROPERTYSINGLEVALUE('P',$,IFCNOSUCHTYPE(1),$)",
        "IFCPROPERTYSINGLEVALUE('P',$,IFCLABEL('x'),@)",
        "IFCPROPERTYSINGLEVALUE('P',$," + std::string(70, '(') + "1" + std::string(70, ')') + ",$)",
        "IFCNOSUCHENTITY(1)",
        "(IFCREPRESENTATIONITEM()IFCSTYLEDITEM($,(),'s'))",
    };
    // What an instance reads as: its text in both notations, or its fault without the instance
    // number and the line, which differ between the files.
    auto reading = [](IfcParse::IfcFile& file, int id) -> std::string {
        try {
            std::ostringstream out;
            IfcUtil::IfcBaseClass* instance = file.instance_by_id(id);
            // Written only when the number is wrong, so that a mix-up between instances shows as a
            // difference in the compared text.
            if (instance->id() != static_cast<unsigned>(id)) {
                out << "numbered " << instance->id() << ": ";
            }
            instance->data().toString(out, false, nullptr);
            instance->data().toString(out, true, nullptr);
            return out.str();
        } catch (const IfcParse::IfcException& e) {
            std::string what;
            // Drops the digits that follow a #. The # stays the last character kept, so the whole
            // run goes: #1 and #300010 both become a bare #.
            for (const char* c = e.what(); *c != '\0'; ++c) {
                if (!(std::isdigit(static_cast<unsigned char>(*c)) && !what.empty() && what.back() == '#')) {
                    what += *c;
                }
            }
            // Without " at line " in the message find gives npos and substr keeps all of it.
            return "fault: " + what.substr(0, what.find(" at line "));
        }
    };
    const int walls = 300000;
    std::string filler;
    for (int i = 1; i <= walls; ++i) {
        const std::string n = std::to_string(i);
        filler += "#" + n + "=IFCWALL('g" + n + "',$,'w" + n + "',$,$,$,$,$,.SOLIDWALL.);\n";
    }
    std::string data;
    const std::size_t places[] = {0, filler.size() / 3, filler.size() * 2 / 3, filler.size()};
    std::size_t from = 0;
    int id = walls;
    for (std::size_t at : places) {
        // Between two walls: after the end of one, where the next starts.
        const std::size_t cut = at == 0 || at == filler.size() ? at : filler.find(");\n#", at) + 3;
        data += filler.substr(from, cut - from);
        from = cut;
        for (const std::string& instance : instances) {
            // The numbers go on from 300000; 14 instances at four places end at 300056.
            data += "#" + std::to_string(++id) + "=" + instance + ";\n";
        }
    }
    // Opened by path and not from text, so that the reading goes through a real file whose pages
    // can be given back.
    const std::string path = temporary_file(with_header(data));
    IfcParse::IfcFile large(path);
    ASSERT_TRUE(large.good()) << large.error_message();
    EXPECT_EQ(large.instance_by_id(walls / 2)->as<Ifc4::IfcWall>()->GlobalId(),
              "g" + std::to_string(walls / 2));
    // Starts again at the same number and runs the same loops as the writing did, so each number
    // meets the text it was written with.
    id = walls;
    for (std::size_t k = 0; k < std::size(places); ++k) {
        for (const std::string& instance : instances) {
            SCOPED_TRACE(instance);
            auto small = open("#1=" + instance + ";\n");
            ASSERT_TRUE(small->good()) << small->error_message();
            // Four copies of each instance are compared with a file that holds it alone, so the
            // place in the large file must make no difference, neither to the value nor to the
            // fault.
            EXPECT_EQ(reading(large, ++id), reading(*small, 1));
        }
    }
    std::remove(path.c_str());
}

// Opening a large file in a process short of memory ends with an exception or a failed open, never an
// abort, whatever the point where the memory runs out.
TEST(IfcReader, NoMemoryWhileReadingIsAnExceptionNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address space limits do not work with the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "address space limits do not work with the address sanitizer";
#endif
#endif
    // Written before the memory is measured, so that what building the text leaves behind counts
    // towards the base and not towards the room given to the reader.
    const std::string path = temporary_file(with_header(many_walls(120000)));
    long pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        // The first number in statm is the size of the address space in pages, the quantity that
        // RLIMIT_AS limits.
        statm >> pages;
    }
    const rlim_t base = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // Moves the point where memory runs out through the reader, from 8 MiB of room to 160 MiB in
    // steps of 8, which makes 20 children.
    for (rlim_t extra = 8u << 20; extra <= (160u << 20); extra += 8u << 20) {
        SCOPED_TRACE(extra >> 20);
        // Each limit is set in a child, as the parent could not raise a lowered hard limit again
        // and would have to finish the other tests under it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit limit{base + extra, base + extra};
            setrlimit(RLIMIT_AS, &limit);
            // The exit codes: 0 opened with all walls, 1 bad_alloc, 2 reader exception, 3 failed
            // open, 5 opened as good but with walls lost. 4 stands only until one of these is set.
            int code = 4;
            try {
                IfcParse::IfcFile file(path);
                code = file.good() ? 0 : 3;
                if (code == 0) {
                    code = file.instances_by_type<Ifc4::IfcWall>()->size() == 120000 ? 0 : 5;
                }
            } catch (const std::bad_alloc&) {
                code = 1;
            } catch (const IfcParse::IfcException&) {
                code = 2;
            }
            // _exit leaves without running exit handlers or flushing the output buffers copied
            // from the parent, which would otherwise be written twice.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An abort, or an exception of another type that nobody catches, ends the child by a
        // signal and is caught here.
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        // Running out of memory may end in any of the codes 0 to 3; a file that claims to be good
        // with walls lost gives 5 and fails.
        EXPECT_LE(WEXITSTATUS(status), 3);
    }
    std::remove(path.c_str());
}

// The class belongs to the instance and not to its data: a wall given the data of a property still
// answers as a wall to declaration and as.
TEST(IfcReader, AssignedDataKeepsTheClassOfItsInstance) {
    auto file = open("#1=IFCWALL('w',$,$,$,$,$,$,$,$);\n#2=IFCPROPERTYSINGLEVALUE('P',$,$,$);\n");
    ASSERT_TRUE(file->good());
    IfcUtil::IfcBaseClass* wall = file->instance_by_id(1);
    wall->data() = IfcEntityInstanceData(file->instance_by_id(2)->data());
    EXPECT_EQ(wall->declaration().name(), "IfcWall");
    EXPECT_NE(wall->as<Ifc4::IfcWall>(), nullptr);
    EXPECT_EQ(wall->as<Ifc4::IfcPropertySingleValue>(), nullptr);
}

// A list handed out by the file is shared by later calls, so changing it throws. A copy is the
// caller's own and can be changed.
TEST(IfcReader, ListsOfTheFileAreReadOnlyAndFailedListsFailAgain) {
    // #3 names #99, which is not defined, and #4 names a property set where a property is
    // expected.
    auto file = open("#1=IFCPROPERTYSINGLEVALUE('A',$,$,$);\n"
                     "#2=IFCPROPERTYSET('s',$,'S',$,(#1));\n"
                     "#3=IFCPROPERTYSET('t',$,'T',$,(#1,#99));\n"
                     "#4=IFCPROPERTYSET('u',$,'U',$,(#1,#2));\n");
    ASSERT_TRUE(file->good());
    auto* set = file->instance_by_id(2)->as<Ifc4::IfcPropertySet>();
    auto list = set->HasProperties();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_THROW(list->push(nullptr), IfcParse::IfcException);
    EXPECT_THROW(*list = aggregate_of<Ifc4::IfcProperty>(), IfcParse::IfcException);
    EXPECT_EQ(set->HasProperties()->size(), 1u);
    aggregate_of<Ifc4::IfcProperty> copy(*list);
    copy.push(nullptr);
    EXPECT_EQ(copy.size(), 2u);
    // The second call gives the very same list, not an equal one.
    EXPECT_EQ(set->HasProperties().get(), list.get());

    // A missing member and a member of another class fail on every call, with the same message.
    for (int id : {3, 4}) {
        SCOPED_TRACE(id);
        auto* bad = file->instance_by_id(id)->as<Ifc4::IfcPropertySet>();
        // Both start empty, so a call that does not throw leaves its string empty. First must not
        // be empty and the two must match, so both calls are known to have thrown.
        std::string first, second;
        try {
            bad->HasProperties();
        } catch (const IfcParse::IfcException& e) {
            first = e.what();
        }
        try {
            bad->HasProperties();
        } catch (const IfcParse::IfcException& e) {
            second = e.what();
        }
        EXPECT_FALSE(first.empty());
        EXPECT_EQ(first, second);
    }
}

// Code may view whatever definition a relation names as a property set. The name can then be asked
// for without an exception, while the properties raise one.
TEST(IfcReader, NonPropertySetDefinitionViewedAsSet) {
    // In #3 the fifth attribute, where a property set has its list, is the text 'method'. The
    // definition in #6 is a wrapper whose only attribute is a list, so there is no third attribute
    // to take a name from.
    auto file = open("#1=IFCWALL('w1',$,$,$,$,$,$,$,$);\n"
                     "#2=IFCQUANTITYLENGTH('L',$,$,1.,$);\n"
                     "#3=IFCELEMENTQUANTITY('q',$,'Qto',$,'method',(#2));\n"
                     "#4=IFCRELDEFINESBYPROPERTIES('r',$,$,$,(#1),#3);\n"
                     "#5=IFCPROPERTYSET('s',$,'Pset_A',$,(#2));\n"
                     "#6=IFCRELDEFINESBYPROPERTIES('r2',$,$,$,(#1),IFCPROPERTYSETDEFINITIONSET((#5)));\n");
    ASSERT_TRUE(file->good()) << file->error_message();
    auto defs = file->instance_by_id(1)->as<Ifc4::IfcWall>()->IsDefinedBy();
    ASSERT_EQ(defs->size(), 2u);
    for (auto* rel : *defs) {
        IfcEntityInstanceData copy(rel->RelatingPropertyDefinition()->data());
        Ifc4::IfcPropertySet set(copy);
        EXPECT_NO_THROW((void)set.Name());
        EXPECT_THROW(set.HasProperties(), IfcParse::IfcException);
    }
}

} // namespace
