/*
 * Gives the tests their scratch folders, whole-file reading and writing, mapping workbooks built
 * from text, and printable forms of the property tables. A workbook test joins rows from
 * mappingRow, which passes its texts through cell, saves them with writeFile and hands that file
 * to buildWorkbook, which runs an external tool. Failures to set up a folder or file throw,
 * whereas buildWorkbook reports its failure as text.
 */
#include "TestSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace sentreltest {

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern holds the
    // real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "sentrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    dir = pattern;
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that is empty or cannot be opened gives "" here, so a caller that must tell them
    // apart has to check for existence itself.
    text << in.rdbuf();
    return text.str();
}

std::string buildWorkbook(const std::filesystem::path& description, const std::filesystem::path& xlsx) {
    const std::filesystem::path log = xlsx.string() + ".log";
    const std::string command = std::string("'") + MAPPING_XLSX_TOOL + "' '" + description.string() + "' '" +
                                xlsx.string() + "' >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    if (status == 0)
        return "";
    const std::string message = readFile(log);
    // A failure must never answer "", which stands for success, so a silent tool gets a fixed
    // message.
    return message.empty() ? "mapping_xlsx failed" : message;
}

std::string cell(const std::string& text) {
    if (text.empty())
        return "";
    if (text.front() == '{')
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // Doubles inner quotes: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string mappingRow(const std::string& discipline, const std::string& entity, const std::string& types,
                       const std::string& set, const std::string& property, const std::string& values) {
    // Eight bars leave A to H empty and put the discipline in I; the four after the property skip
    // N to P and put the values in Q.
    return "||||||||" + cell(discipline) + "|" + cell(entity) + "|" + cell(types) + "|" + cell(set) + "|" +
           cell(property) + "||||" + cell(values) + "\n";
}

std::string dump(const RequiredPropertyTable& table) {
    std::string text;
    for (const auto& outer : table) {
        for (const auto& inner : outer.value) {
            text += outer.key.ToCStr(0).Get();
            text += " > ";
            text += inner.key.ToCStr(0).Get();
            text += ":";
            // The first item follows a space, later ones " | "; an empty list leaves just "key >
            // inner:".
            const char* separator = " ";
            for (const KV::UniString& item : inner.value) {
                text += separator;
                text += item.ToCStr(0).Get();
                separator = " | ";
            }
            text += "\n";
        }
    }
    return text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

} // namespace sentreltest
