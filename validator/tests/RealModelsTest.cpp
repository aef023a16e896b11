// The validation phases on real models from other tools, against the demo mapping workbook.
#include "ResultFile.hpp"
#include "TestSupport.hpp"
#include "ValidationPhases.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sentreltest;

namespace {

// Looks only at files directly in the folder whose extension is exactly ".ifc". With the error
// code form a missing folder gives an empty list instead of an exception, and the test then skips.
std::vector<std::filesystem::path> realModels() {
    std::vector<std::filesystem::path> models;
    const std::filesystem::path dir = std::filesystem::path(QX_SHARED_DIR) / "data" / "ifc";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".ifc")
            models.push_back(entry.path());
    }
    // Directory iteration has no set order; sorting makes the runs and their failure messages come
    // in the same order each time.
    std::sort(models.begin(), models.end());
    return models;
}

TEST(RealModels, RunCompletesWithEightFieldsPerRecord) {
    const std::vector<std::filesystem::path> models = realModels();
    if (models.empty())
        GTEST_SKIP() << "no IFC models in " << QX_SHARED_DIR << "/data/ifc";
    for (const std::filesystem::path& model : models) {
        SCOPED_TRACE(model.filename().string());
        TempDir dir;
        const std::filesystem::path result = dir.file("SentrelResult.csv");
        EXPECT_EQ(RunValidationPhases(SENTREL_DEMO_MAPPING, "All", model.string(), result.string()),
                  ValidationOutcome::Completed);
        const std::string text = readFile(result);
        // A model without findings may leave the file empty; otherwise a missing final line break
        // would mean that the last record was cut off.
        EXPECT_TRUE(text.empty() || text.back() == '\n');
        for (const std::string& line : lines(text)) {
            const KV::Array<KV::String> fields = splitText(line, ',');
            // Must be an ASSERT, because the checks below index up to field 7 of this array.
            ASSERT_EQ(fields.GetSize(), 8u) << line;
            EXPECT_FALSE(fields[0].IsEmpty()) << line;
            EXPECT_EQ(fields[6], "0") << line;
            EXPECT_EQ(fields[7], "0") << line;
        }
    }
}

} // namespace

namespace {

// The IFC file holds no IFC text either, so the outcome tells which file was looked at first:
// IfcUnreadable here would mean that the order of the phases had changed.
TEST(ValidationPhases, UnreadableWorkbookStopsBeforeTheIfcFile) {
    TempDir dir;
    writeFile(dir.file("ZOROR.ifc"), "not read");
    EXPECT_EQ(RunValidationPhases(dir.file("missing.xlsx").c_str(), "ARC", dir.file("ZOROR.ifc").string(),
                                  dir.file("SentrelResult.csv").string()),
              ValidationOutcome::WorkbookUnreadable);
    EXPECT_FALSE(std::filesystem::exists(dir.file("SentrelResult.csv")));
}

TEST(ValidationPhases, UnreadableIfcFileLeavesTheResultFile) {
    TempDir dir;
    writeFile(dir.file("ZOROR.ifc"), "not an IFC file");
    // The record has its first flag set to 1, so a result file that was emptied or written anew
    // would differ from it.
    writeFile(dir.file("SentrelResult.csv"), "earlier,run,IfcWall,S:p,,,1,0\n");
    EXPECT_EQ(RunValidationPhases(SENTREL_DEMO_MAPPING, "ARC", dir.file("ZOROR.ifc").string(),
                                  dir.file("SentrelResult.csv").string()),
              ValidationOutcome::IfcUnreadable);
    EXPECT_EQ(readFile(dir.file("SentrelResult.csv")), "earlier,run,IfcWall,S:p,,,1,0\n");
}

} // namespace
