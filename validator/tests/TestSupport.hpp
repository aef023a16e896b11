#ifndef SENTREL_TESTS_TESTSUPPORT_HPP
#define SENTREL_TESTS_TESTSUPPORT_HPP

#include "MappingWorkbook.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace sentreltest {

// A fresh folder below the system's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path file(const std::string& name) const { return dir / name; }

private:
    std::filesystem::path dir;
};

// Writes text to a file (binary, as given).
void writeFile(const std::filesystem::path& path, const std::string& text);
std::string readFile(const std::filesystem::path& path);

// Builds an .xlsx workbook from the description format of the mapping_xlsx tool. Answers "" on
// success, otherwise the tool's message.
std::string buildWorkbook(const std::filesystem::path& description, const std::filesystem::path& xlsx);

// One cell of a description row: empty text gives no cell, text beginning with "{" is passed as a
// typed cell ({num:1}, {bool:1}, {blank}), any other text is written exactly as given.
std::string cell(const std::string& text);

// A row of the mapping sheet: columns I (discipline), J (entity), K (types), L (set), M (property)
// and Q (accepted values); the other columns stay empty.
std::string mappingRow(const std::string& discipline, const std::string& entity, const std::string& types,
                       const std::string& set, const std::string& property, const std::string& values);

// The tables as text, one line per inner entry: "key > inner: a | b".
std::string dump(const RequiredPropertyTable& table);

// The lines of a text (without their "\n").
std::vector<std::string> lines(const std::string& text);

} // namespace sentreltest

#endif
