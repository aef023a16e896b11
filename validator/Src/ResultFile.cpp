#include "ResultFile.hpp"

#include <cstring>

KV::UniString findingText(const FindingMap& findings) {
    KV::UniString text;
    for (const auto& entry : findings) {
        text.Append(">");
        text.Append(entry.key);
        text.Append(":");
        for (const KV::UniString& name : entry.value) {
            text.Append(name);
            text.Append(";");
        }
    }
    text.ReplaceLast(";", "");
    text.ReplaceFirst(">", "");
    return text;
}

std::string resultField(std::string_view text) {
    // Text ends at its first zero byte.
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);

    std::string field;
    field.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            field.push_back(' ');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            field.push_back(' ');
        } else {
            field.push_back(c);
        }
    }
    if (field.find(',') == std::string::npos && (field.empty() || field.front() != '"'))
        return field;

    std::string quoted;
    quoted.reserve(field.size() + 2);
    quoted.push_back('"');
    for (const char c : field) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

namespace {

void putText(std::ostream& out, const KV::UniString& text) {
    auto bytes = text.ToCStr(0);
    const char* s = bytes.Get();
    out << resultField(std::string_view(s, std::strlen(s)));
}

} // namespace

void writeResultRecord(std::ostream& out, const ResultRecord& record) {
    putText(out, record.globalIdText);
    out << ',' << resultField(record.ElementId) << ',';
    putText(out, record.IfcType);
    out << ',';
    putText(out, record.MissingProperties);
    out << ',';
    putText(out, record.MissingValues);
    out << ',';
    putText(out, record.ValuesNotAccepted);
    out << ',' << record.HiddenFlag << ',' << record.IssueFlag << '\n';
}
