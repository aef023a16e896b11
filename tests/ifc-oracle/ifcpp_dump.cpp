// Reads an IFC4 file with IFC++ (Debian's libifcplusplus) and writes its products and systems in the
// comparison format of the oracle tests (see OracleDump.hpp).
//
//   ifcpp_dump <file.ifc> <out.txt>     write the dump
//   ifcpp_dump --load-only <file.ifc>   only load (for the benchmark): print the load time and the
//                                       entity count
//   ifcpp_dump --count <file.ifc>       load, then walk every product's property sets and single
//                                       values as the benchmark's walk does and print their numbers
//
// IFC++ changes the process locale and its file loader depends on a locale being installed, so this
// runs as a process of its own and hands IFC++ the file content as a string.
#include "OracleDump.hpp"

#include <ifcpp/IFC4/include/IfcBuildingSystem.h>
#include <ifcpp/IFC4/include/IfcClassification.h>
#include <ifcpp/IFC4/include/IfcClassificationReference.h>
#include <ifcpp/IFC4/include/IfcDistributionSystem.h>
#include <ifcpp/IFC4/include/IfcGloballyUniqueId.h>
#include <ifcpp/IFC4/include/IfcIdentifier.h>
#include <ifcpp/IFC4/include/IfcLabel.h>
#include <ifcpp/IFC4/include/IfcObject.h>
#include <ifcpp/IFC4/include/IfcProduct.h>
#include <ifcpp/IFC4/include/IfcPropertySet.h>
#include <ifcpp/IFC4/include/IfcPropertySingleValue.h>
#include <ifcpp/IFC4/include/IfcRelAssociatesClassification.h>
#include <ifcpp/IFC4/include/IfcRelDefinesByProperties.h>
#include <ifcpp/IFC4/include/IfcValue.h>
#include <ifcpp/model/BuildingModel.h>
#include <ifcpp/reader/ReaderSTEP.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// wchar_t text to UTF-8. IFC++ keeps each code unit of an \X2\ run as one character, so a surrogate pair
// written for a character outside the BMP is joined here.
std::string Utf8(const std::wstring& w) {
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        auto c = static_cast<std::uint32_t>(w[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
            auto low = static_cast<std::uint32_t>(w[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// IFC++ decodes the \X2\ and \S\ escapes of STEP strings but keeps a doubled apostrophe and a
// doubled backslash as they are written. Both stand for one character in ISO 10303-21, so they are
// undoubled here; the comparison is about the characters a text holds.
std::string Undouble(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if ((s[i] == '\'' || s[i] == '\\') && i + 1 < s.size() && s[i + 1] == s[i])
            ++i;
    }
    return out;
}

template <typename T> std::optional<std::string> Text(const shared_ptr<T>& p) {
    if (!p)
        return std::nullopt;
    return Undouble(Utf8(p->m_value));
}

// The nominal value as its type name and literal: strings as their decoded characters between
// quotes, other kinds as IFC++ writes them.
void NominalValue(const shared_ptr<IfcValue>& v, std::string& type, std::string& literal) {
    if (!v) {
        type.clear();
        literal.assign(1, '$');
        return;
    }
    std::stringstream step;
    step.precision(15); // IFC++ writes reals with the stream's precision, 6 digits by default
    v->getStepParameter(step, true);
    std::string s = step.str();
    std::size_t open = s.find('('), close = s.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        type = s;
        literal = "";
        return;
    }
    type = s.substr(0, open);
    literal = s.substr(open + 1, close - open - 1);
    if (!literal.empty() && literal[0] == '\'') {
        auto object = std::dynamic_pointer_cast<BuildingObject>(v);
        std::string text = object ? Undouble(Utf8(object->toString())) : std::string();
        literal.assign(1, '\'');
        literal += text;
        literal += '\'';
    }
}

void DumpObject(oracle::Dump& dump, const shared_ptr<IfcObject>& object) {
    std::string gid = Text(object->m_GlobalId).value_or("");
    dump.Product(gid, object->className(), Text(object->m_Name));
    dump.ObjectType(gid, Text(object->m_ObjectType));
    std::vector<std::pair<std::string, shared_ptr<BuildingObject>>> attributes;
    object->getAttributes(attributes);
    for (const auto& [name, value] : attributes) {
        if (name != "PredefinedType")
            continue;
        std::stringstream step;
        if (value)
            value->getStepParameter(step, false);
        dump.PredefinedType(gid, value ? step.str() : "$");
    }
    for (const auto& weak : object->m_HasAssociations_inverse) {
        auto rel = std::dynamic_pointer_cast<IfcRelAssociatesClassification>(weak.lock());
        if (!rel)
            continue;
        auto reference = std::dynamic_pointer_cast<IfcClassificationReference>(rel->m_RelatingClassification);
        auto source =
            reference ? std::dynamic_pointer_cast<IfcClassification>(reference->m_ReferencedSource) : nullptr;
        dump.Classification(gid, source ? Text(source->m_Name) : std::nullopt);
    }
    for (const auto& weak : object->m_IsDefinedBy_inverse) {
        auto rel = weak.lock();
        auto set =
            rel ? std::dynamic_pointer_cast<IfcPropertySet>(rel->m_RelatingPropertyDefinition) : nullptr;
        if (!set)
            continue;
        auto setName = Text(set->m_Name);
        dump.Set(gid, setName);
        for (const auto& property : set->m_HasProperties) {
            auto single = std::dynamic_pointer_cast<IfcPropertySingleValue>(property);
            if (!single)
                continue;
            std::string type, literal;
            NominalValue(single->m_NominalValue, type, literal);
            dump.Value(gid, setName, Text(single->m_Name).value_or(""), type, literal);
        }
    }
}

// The numbers of products, of their property sets and of the sets' single values with a nominal value.
void PrintCounts(const shared_ptr<BuildingModel>& model) {
    std::size_t products = 0, sets = 0, values = 0;
    for (const auto& [id, entity] : model->getMapIfcEntities()) {
        auto product = std::dynamic_pointer_cast<IfcProduct>(entity);
        if (!product)
            continue;
        ++products;
        for (const auto& weak : product->m_IsDefinedBy_inverse) {
            auto rel = weak.lock();
            auto set =
                rel ? std::dynamic_pointer_cast<IfcPropertySet>(rel->m_RelatingPropertyDefinition) : nullptr;
            if (!set)
                continue;
            ++sets;
            for (const auto& property : set->m_HasProperties) {
                auto single = std::dynamic_pointer_cast<IfcPropertySingleValue>(property);
                if (single && single->m_NominalValue)
                    ++values;
            }
        }
    }
    std::printf("products %zu sets %zu values %zu\n", products, sets, values);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    const bool loadOnly = mode == "--load-only", count = mode == "--count";
    if (argc != 3) {
        std::cerr << "usage: ifcpp_dump <file.ifc> <out.txt> | --load-only <file.ifc> | --count <file.ifc>\n";
        return 2;
    }
    const char* input = loadOnly || count ? argv[2] : argv[1];
    auto start = std::chrono::steady_clock::now();
    std::ifstream f(input, std::ios::binary);
    if (!f) {
        std::cerr << "cannot open " << input << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << f.rdbuf();
    std::string content = buffer.str();
    auto model = std::make_shared<BuildingModel>();
    try {
        auto reader = std::make_shared<ReaderSTEP>();
        reader->loadModelFromString(content, model);
    } catch (const std::exception& e) {
        std::cerr << "IFC++ failed: " << e.what() << "\n";
        return 1;
    }
    if (loadOnly || count) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("load_seconds %.4f entities %zu\n", seconds, model->getMapIfcEntities().size());
        if (count)
            PrintCounts(model);
        std::fflush(stdout);
        std::_Exit(0); // the model's teardown is not part of the measurement
    }
    oracle::Dump dump;
    for (const auto& [id, entity] : model->getMapIfcEntities()) {
        auto object = std::dynamic_pointer_cast<IfcObject>(entity);
        if (object && (std::dynamic_pointer_cast<IfcProduct>(object) ||
                       std::dynamic_pointer_cast<IfcDistributionSystem>(object) ||
                       std::dynamic_pointer_cast<IfcBuildingSystem>(object)))
            DumpObject(dump, object);
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << dump.Text();
    return out ? 0 : 1;
}
