#include "Expression.hpp"

#include <cctype>
#include <cstring>

namespace pelmora {

namespace {

struct Function {
    const char* name;
    int minArgs;
    int maxArgs; // -1: any number from minArgs on
};

constexpr Function kFunctions[] = {
    {"IF", 3, 3},   {"AND", 1, -1}, {"OR", 1, -1},     {"NOT", 1, 1}, {"ABS", 1, 1}, {"ROUND", 1, 2},
    {"MIN", 1, -1}, {"MAX", 1, -1}, {"CONCAT", 1, -1}, {"STR", 1, 2}, {"LEN", 1, 1}, {"SQRT", 1, 1},
};

constexpr int kMaxDepth = 64;
constexpr size_t kMaxLength = 64 * 1024;

class Parser {
public:
    Parser(const std::string& text, const Project& project) : s(text), project(project) {}

    bool Parse(std::string& reason) {
        if (s.size() > kMaxLength)
            return Error("the expression is longer than 65,536 characters", reason);
        Blank();
        if (at == s.size())
            return Error("the expression is empty", reason);
        if (!Comparison()) {
            reason = why;
            return false;
        }
        Blank();
        if (at != s.size())
            return Error("unexpected \"" + s.substr(at, 1) + "\" at " + std::to_string(at + 1), reason);
        return true;
    }

private:
    const std::string& s;
    const Project& project;
    size_t at = 0;
    int depth = 0;
    std::string why;

    static bool Error(const std::string& text, std::string& reason) {
        reason = text;
        return false;
    }
    bool Fail(const std::string& text) {
        if (why.empty())
            why = text;
        return false;
    }
    void Blank() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
            ++at;
    }
    bool Take(const char* token) {
        Blank();
        const size_t n = std::strlen(token);
        if (s.compare(at, n, token) != 0)
            return false;
        at += n;
        return true;
    }
    std::string Where() const { return at < s.size() ? "at " + std::to_string(at + 1) : "at the end"; }

    bool Comparison() {
        if (!Additive())
            return false;
        for (const char* op : {"<=", ">=", "<>", "=", "<", ">"})
            if (Take(op))
                return Additive();
        return true;
    }
    bool Additive() {
        if (!Term())
            return false;
        while (Take("+") || Take("-") || Take("&"))
            if (!Term())
                return false;
        return true;
    }
    bool Term() {
        if (!Unary())
            return false;
        while (Take("*") || Take("/") || Take("^"))
            if (!Unary())
                return false;
        return true;
    }
    bool Unary() {
        if (++depth > kMaxDepth)
            return Fail("the expression is nested deeper than 64");
        bool ok = (Take("-") || Take("+")) ? Unary() : Primary();
        --depth;
        return ok;
    }
    bool Primary() {
        Blank();
        if (at == s.size())
            return Fail("a value is missing at the end");
        const char c = s[at];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
            return Number();
        if (c == '"')
            return Text();
        if (c == '{')
            return Reference();
        if (c == '(') {
            ++at;
            if (!Comparison())
                return false;
            return Take(")") || Fail("\")\" is missing " + Where());
        }
        if (std::isalpha(static_cast<unsigned char>(c)))
            return Call();
        return Fail("unexpected \"" + s.substr(at, 1) + "\" " + Where());
    }
    bool Number() {
        const size_t start = at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
            ++at;
        if (at < s.size() && s[at] == '.')
            ++at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
            ++at;
        if (at - start == 1 && s[start] == '.')
            return Fail("a number has digits");
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-'))
                ++at;
            if (at == s.size() || !std::isdigit(static_cast<unsigned char>(s[at])))
                return Fail("a number's exponent has digits");
            while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
                ++at;
        }
        return true;
    }
    bool Text() {
        for (++at; at < s.size(); ++at)
            if (s[at] == '"') {
                if (at + 1 < s.size() && s[at + 1] == '"') {
                    ++at;
                    continue;
                }
                ++at;
                return true;
            }
        return Fail("a quoted text is not closed");
    }
    bool Reference() {
        const size_t close = s.find('}', at);
        if (close == std::string::npos)
            return Fail("a property reference is not closed with \"}\"");
        const std::string ref = s.substr(at + 1, close - at - 1);
        const size_t colon = ref.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == ref.size())
            return Fail("the reference {" + ref + "} is not {Group:Property}");
        const std::string group = ref.substr(0, colon), property = ref.substr(colon + 1);
        bool found = false;
        for (const auto& g : project.propertyGroups)
            if (g.name == group)
                for (const auto& d : g.definitions)
                    found = found || d.name == property;
        if (!found)
            return Fail("the reference {" + ref + "} names no property of the project");
        at = close + 1;
        return true;
    }
    bool Call() {
        const size_t start = at;
        while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_'))
            ++at;
        std::string name = s.substr(start, at - start);
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (name == "TRUE" || name == "FALSE")
            return true;
        const Function* f = nullptr;
        for (const auto& k : kFunctions)
            if (name == k.name)
                f = &k;
        if (!f)
            return Fail("\"" + s.substr(start, at - start) + "\" is no function");
        if (!Take("("))
            return Fail("\"(\" is missing after " + name);
        int args = 0;
        if (!Take(")")) {
            do {
                if (!Comparison())
                    return false;
                ++args;
            } while (Take(","));
            if (!Take(")"))
                return Fail("\")\" is missing " + Where());
        }
        if (args < f->minArgs || (f->maxArgs >= 0 && args > f->maxArgs))
            return Fail(name + " takes " + std::to_string(f->minArgs) +
                        (f->maxArgs == f->minArgs ? ""
                         : f->maxArgs < 0         ? " or more"
                                                  : " to " + std::to_string(f->maxArgs)) +
                        " arguments, not " + std::to_string(args));
        return true;
    }
};

} // namespace

bool ExpressionIsValid(const std::string& text, const Project& project, std::string& reason) {
    return Parser(text, project).Parse(reason);
}

std::string InterfaceExpression(const std::string& text) {
    std::string out;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == '{' || c == '}'))
            out += "###";
        else
            out += c;
    }
    return out;
}

std::string ExpressionFromInterface(const std::string& text) {
    std::string out;
    bool quoted = false, open = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        if (!quoted && text.compare(i, 3, "###") == 0) {
            out += open ? '{' : '}';
            open = !open;
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace pelmora
