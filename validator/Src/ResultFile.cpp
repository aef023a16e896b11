/*
 * Turns validation findings into one line of comma-separated text per record. findingText flattens
 * a finding map into a single string; writeResultRecord sends the text fields through appendField,
 * which cuts each at its first zero byte and then either copies it or has rewrittenField replace
 * line breaks and add quotes. ZORORResultPalette::split undoes the quoting on reading, so the two
 * must change together.
 */
#include "ResultFile.hpp"

#include "TextConversion.hpp"

#include <cstring>

// Each name is written with its marks and the two surplus ones are cut afterwards: sets A (p1, p2)
// and B (q) first give ">A:p1;p2;>B:q;". For an empty map both searches find nothing and erase is
// not called.
std::string findingText(const FindingMap& findings) {
    std::string text;
    for (const auto& entry : findings) {
        text += '>';
        AppendTextBytes(text, entry.key);
        text += ':';
        for (const KV::UniString& name : entry.value) {
            AppendTextBytes(text, name);
            text += ';';
        }
    }
    const std::size_t lastSemicolon = text.rfind(';');
    if (lastSemicolon != std::string::npos)
        text.erase(lastSemicolon, 1);
    const std::size_t firstArrow = text.find('>');
    if (firstArrow != std::string::npos)
        text.erase(firstArrow, 1);
    return text;
}

namespace {

// Whether text (without zero bytes) is written into the result file as it is: it has no "," and no
// line break, and it does not begin with a double quote.
bool writtenAsItIs(std::string_view text) {
    // split takes a leading double quote as the start of a quoted field; a quote further in, as in
    // a"b, has no such meaning there.
    if (!text.empty() && text.front() == '"')
        return false;
    return text.find(',') == std::string_view::npos && text.find('\r') == std::string_view::npos &&
           text.find('\n') == std::string_view::npos;
}

// resultField(text) for text without zero bytes that is not written as it is.
std::string rewrittenField(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            field.push_back(' ');
            // CR and LF together count as one break, so "a\r\nb" gets a single space.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            field.push_back(' ');
        } else {
            field.push_back(c);
        }
    }
    // With the line breaks gone the field may need no quotes: "a\nb" ends as plain a b.
    if (field.find(',') == std::string::npos && (field.empty() || field.front() != '"'))
        return field;

    std::string quoted;
    quoted.reserve(field.size() + 2);
    quoted.push_back('"');
    for (const char c : field) {
        // For example, "a,b with its leading quote comes out as """a,b".
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// Appends resultField(text) to line.
void appendField(std::string& line, std::string_view text) {
    // Text ends at its first zero byte.
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    if (writtenAsItIs(text))
        line += text;
    else
        line += rewrittenField(text);
}

} // namespace

std::string resultField(std::string_view text) {
    std::string field;
    appendField(field, text);
    return field;
}

void writeResultRecord(std::ostream& out, const ResultRecord& record) {
    std::string line;
    line.reserve(record.globalIdText.size() + record.ElementId.size() + record.IfcType.size() +
                 record.MissingProperties.size() + record.MissingValues.size() +
                 record.ValuesNotAccepted.size() + 16);
    // The palette picks fields by index, so this order is part of the file format.
    for (const std::string* field :
         {&record.globalIdText, &record.ElementId, &record.IfcType, &record.MissingProperties,
          &record.MissingValues, &record.ValuesNotAccepted}) {
        appendField(line, *field);
        line += ',';
    }
    line += record.HiddenFlag;
    line += ',';
    line += record.IssueFlag;
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}
