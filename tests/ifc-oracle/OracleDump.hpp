// The comparison format of the oracle tests: for every product and every distribution or building
// system, lines for the object itself, its type designators, its classification links, its property
// sets and their single values, so that two readers of the same file can be compared line by line.
// Lines are tab separated and sorted; the readers' own orders do not matter.
//
//   P <GlobalId> <ENTITY> <name>
//   O <GlobalId> <object type>
//   D <GlobalId> <predefined type literal>            (entities with a PredefinedType attribute)
//   C <GlobalId> <classification system name>         (one per IfcRelAssociatesClassification;
//                                                       "$" unless it leads through a reference to
//                                                       an IfcClassification)
//   S <GlobalId> <set name>
//   V <GlobalId> <set name> <property name> <VALUE TYPE> <literal>
//
// An unset name is "$", a set one "=" followed by the text. A literal is "$" for an unset nominal
// value, a string between single quotes with its characters as they are (not escaped), and every
// other kind as the reader prints it in STEP form; numbers are rewritten to 12 significant digits
// so that the readers' ways of printing reals do not matter.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace oracle {

inline std::string Field(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

inline std::string Name(const std::optional<std::string>& s) {
    if (!s)
        return "$";
    std::string out(1, '=');
    out += Field(*s);
    return out;
}

// The fields joined with tabs (appended piece by piece: GCC 12 warns falsely about chains of +).
inline std::string Line(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) {
        if (!out.empty())
            out += '\t';
        out += f;
    }
    return out;
}

inline std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

inline std::string Literal(const std::string& literal) {
    if (literal.empty() || literal[0] == '\'' || literal[0] == '.' || literal[0] == '$')
        return Field(literal);
    const char* begin = literal.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    if (end == begin || *end != '\0')
        return Field(literal);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.12g", d);
    return buf;
}

class Dump {
public:
    void Product(const std::string& gid, std::string_view entity, const std::optional<std::string>& name) {
        lines_.push_back(Line({"P", Field(gid), Upper(entity), Name(name)}));
    }
    void ObjectType(const std::string& gid, const std::optional<std::string>& type) {
        lines_.push_back(Line({"O", Field(gid), Name(type)}));
    }
    void PredefinedType(const std::string& gid, const std::string& literal) {
        lines_.push_back(Line({"D", Field(gid), Field(literal)}));
    }
    void Classification(const std::string& gid, const std::optional<std::string>& system) {
        lines_.push_back(Line({"C", Field(gid), Name(system)}));
    }
    void Set(const std::string& gid, const std::optional<std::string>& name) {
        lines_.push_back(Line({"S", Field(gid), Name(name)}));
    }
    void Value(const std::string& gid, const std::optional<std::string>& set, const std::string& property,
               std::string_view type, const std::string& literal) {
        lines_.push_back(Line({"V", Field(gid), Name(set), Field(property), Upper(type), Literal(literal)}));
    }
    std::string Text() const {
        std::vector<std::string> sorted = lines_;
        std::sort(sorted.begin(), sorted.end());
        std::string out;
        for (const auto& l : sorted)
            out += l + "\n";
        return out;
    }

private:
    std::vector<std::string> lines_;
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace oracle
