/*
 * Checks locations, folder and file opening, deletion and the file-type registry against expected
 * results. Location and file-type tests work on text and memory alone, while the others run in a
 * fresh temporary directory. Most cases sit in tables run by a loop, and the disk tests compare
 * the returned status with what std::filesystem then finds. The type registry outlives a single
 * test, so its test makes no assumption about earlier contents.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Portway.hpp"

namespace fs = std::filesystem;

namespace {

// Gives each test its own directory, so leftovers of one test cannot change the outcome of
// another.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a literal.
        char pattern[] = "/tmp/portway-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // A directory without write permission could not be emptied, so the owner's rights are
        // restored first. Errors go to ec, so cleanup cannot throw.
        fs::permissions(root, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    VF::Location At(const std::string& relative = "") const {
        // With the default argument the joined path ends in a slash, which Location drops, so At()
        // is the root itself.
        return VF::Location((root / relative).string().c_str());
    }
    fs::path root;
};

std::string Text(const VF::Location& l) {
    return l.ToDisplayText().ToCStr().ToStdString();
}

TEST(Location, BuiltFromPathsNamesAndRelativePaths) {
    struct Case {
        const char* path;
        const char* appended; // a name, or a relative path when it contains "/"
        const char* expected; // "" for an invalid location
    };
    // The name with the two-byte UTF-8 letter is split into several literals because a hex escape
    // swallows all hex digits after it, and the d and e of "der" are hex digits.
    const Case cases[] = {
        {"/data/docs", "", "/data/docs"},
        {"/data//docs/./", "", "/data/docs"},
        {"/data/x/../docs", "", "/data/docs"},
        {"/", "Sentrel", "/Sentrel"},
        {"/data",
         "R\xC3\xA4"
         "der",
         "/data/R\xC3\xA4"
         "der"},
        {"/data", "IFC+SG_Properties.csv", "/data/IFC+SG_Properties.csv"},
        {"/data", "a/b.csv", "/data/a/b.csv"},
        {"/data", "./a//b.csv", "/data/a/b.csv"},
        {"/data", "../etc/passwd", ""}, // never leaves the folder
        {"/data", "/etc/passwd", ""},
        {"/data", "..", ""},
        {"", "", ""},
        {"relative/path", "", ""},
        {"", "name", ""}, // appending keeps an invalid location invalid
    };
    for (const Case& c : cases) {
        VF::Location l = VF::MacImplementationBridge::CreateLocationFromPosixPath(c.path);
        const std::string appended = c.appended;
        // The slash decides which overload runs: ".." is tested as a name, "../etc/passwd" as a
        // relative path. Both must end up invalid.
        if (appended.find('/') != std::string::npos) {
            l.AppendToLocal(VF::RelativeLocation(c.appended));
        } else {
            l.AppendToLocal(VF::Name(c.appended));
        }
        EXPECT_EQ(Text(l), c.expected) << c.path << " + " << c.appended;
        // Validity follows from the expected text, because an invalid location shows as empty.
        EXPECT_EQ(l.IsValid(), *c.expected != '\0') << c.path << " + " << c.appended;
        EXPECT_EQ(l.ToPosixPath().ToStdString(), c.expected);
    }

    VF::Location l("/data/docs/file.csv");
    EXPECT_TRUE(l.GetLastLocalName() == VF::Name("file.csv"));
    // The three calls remove "file.csv", "docs" and "data" in turn; the last one must leave the
    // root slash.
    l.DeleteLastLocalName().DeleteLastLocalName().DeleteLastLocalName();
    EXPECT_EQ(Text(l), "/");
    VF::Location copy;
    copy = VF::Location(VF::Location("/data"), VF::Name("x"));
    EXPECT_EQ(Text(copy), "/data/x");
    copy.Clear();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_TRUE(copy.ToDisplayText().IsEmpty());
}

TEST_F(TempDir, FolderPolicies) {
    fs::create_directory(root / "existing");
    std::ofstream(root / "plain.txt") << "x";
    struct Case {
        const char* relative;
        VF::Folder::OnNotFound policy;
        GSErrCode status;
        bool existsAfter;
    };
    // The policies are given as numbers: 0 fails on a missing folder and 1 creates it.
    // "deep/er/still" needs two missing parents made first, and "plain.txt" shows that creation
    // does not replace a file.
    const Case cases[] = {
        {"existing", VF::Folder::OnNotFound(0), NoError, true},
        {"missing", VF::Folder::OnNotFound(0), VF::ErrNotFound, false},
        {"created", VF::Folder::OnNotFound(1), NoError, true},
        {"deep/er/still", VF::Folder::OnNotFound(1), NoError, true},
        {"plain.txt", VF::Folder::OnNotFound(1), VF::ErrWrongKind, true},
    };
    for (const Case& c : cases) {
        VF::Folder f(At(c.relative), c.policy);
        EXPECT_EQ(f.GetStatus(), c.status) << c.relative;
        EXPECT_EQ(fs::exists(root / c.relative), c.existsAfter) << c.relative;
        // Holds for failed cases too, since a folder keeps the location it was asked for.
        EXPECT_EQ(Text(f.GetLocation()), (root / c.relative).string());
    }
}

TEST_F(TempDir, SubFoldersAreMadeOnlyInsideAValidParent) {
    VF::Folder base(At(), VF::Folder::OnNotFound(0));
    ASSERT_TRUE(base.IsValid());
    VF::Folder sentrel(base, VF::Name("Sentrel"), VF::Folder::OnNotFound(1));
    VF::Folder work(sentrel, VF::Name("6F9619FF-8B86-D011-B42D-00C04FC964FF"), VF::Folder::OnNotFound(1));
    // Also covers the folder in between, because a failed parent would have passed its status on.
    EXPECT_TRUE(work.IsValid());
    EXPECT_TRUE(fs::is_directory(root / "Sentrel" / "6F9619FF-8B86-D011-B42D-00C04FC964FF"));

    // An empty name stands for the parent itself.
    VF::Folder same(sentrel, VF::Name(""), VF::Folder::OnNotFound(1));
    EXPECT_TRUE(same.IsValid());
    EXPECT_EQ(same.GetLocation(), sentrel.GetLocation());

    // A missing base creates nothing below it.
    VF::Folder missing(At("gone"), VF::Folder::OnNotFound(0));
    VF::Folder below(missing, VF::Name("Sentrel"), VF::Folder::OnNotFound(1));
    // The status comes from the parent, whose policy was to fail; the child's own create policy
    // must not bring the parent into being.
    EXPECT_EQ(below.GetStatus(), VF::ErrNotFound);
    EXPECT_FALSE(fs::exists(root / "gone"));

    // A name that would leave the parent is refused.
    VF::Folder escape(base, VF::Name(".."), VF::Folder::OnNotFound(1));
    // The name ".." clears the location while it is appended, so Open stops before reaching the
    // disk.
    EXPECT_EQ(escape.GetStatus(), VF::ErrInvalidLocation);
    VF::Folder none(VF::Location(), VF::Folder::OnNotFound(1));
    EXPECT_EQ(none.GetStatus(), VF::ErrInvalidLocation);
}

TEST_F(TempDir, ReadOnlyParentGivesAnErrorNotACrash) {
    // The superuser may write despite the mode bits, so the expected failures would not occur.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    fs::create_directory(root / "locked");
    // Without execute permission the lookup inside the folder would fail; without write permission
    // just the creation does. That isolates the denied creation, which is reported as ErrIO.
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    VF::Folder f(At("locked/sub"), VF::Folder::OnNotFound(1));
    EXPECT_EQ(f.GetStatus(), VF::ErrIO);
    VF::File file(At("locked/x.csv"), VF::File::OnNotFound(1));
    EXPECT_EQ(file.GetStatus(), VF::ErrIO);
    fs::permissions(root / "locked", fs::perms::owner_all);
}

TEST_F(TempDir, FileCreationKeepsExistingContent) {
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // File looks at it.
    std::ofstream(root / "kept.csv") << "line\n";
    VF::File kept(At("kept.csv"), VF::File::OnNotFound(1));
    EXPECT_TRUE(kept.IsValid());
    // "line" and the newline make 5 bytes; a truncating open would leave 0.
    EXPECT_EQ(fs::file_size(root / "kept.csv"), 5u);

    VF::File made(At("IFC+SG_Properties.csv"), VF::File::OnNotFound(1));
    EXPECT_TRUE(made.IsValid());
    EXPECT_EQ(fs::file_size(root / "IFC+SG_Properties.csv"), 0u);

    VF::File absent(At("absent.csv"), VF::File::OnNotFound(0));
    EXPECT_EQ(absent.GetStatus(), VF::ErrNotFound);
    EXPECT_FALSE(fs::exists(root / "absent.csv"));
    VF::File noFolder(At("no/such.csv"), VF::File::OnNotFound(1));
    // Unlike a folder, a file does not create missing parents, so the system's answer for the
    // absent folder becomes ErrNotFound.
    EXPECT_EQ(noFolder.GetStatus(), VF::ErrNotFound);
    VF::File folder(At(), VF::File::OnNotFound(1));
    EXPECT_EQ(folder.GetStatus(), VF::ErrWrongKind);
}

TEST_F(TempDir, DeleteByKind) {
    fs::create_directories(root / "full" / "inner");
    fs::create_directory(root / "empty");
    std::ofstream(root / "file.csv") << "x";
    struct Case {
        const char* relative;
        int what;
        GSErrCode result;
        bool existsAfter;
    };
    // The order matters, since rows share the same objects. "empty" and "file.csv" are first
    // refused for the wrong kind and must survive to be deleted later; the second deletion of
    // "file.csv" then finds nothing. Kind 7 is refused before the disk is consulted, although
    // "full/inner" exists.
    const Case cases[] = {
        {"empty", VF::FileSystem::DeleteFileOnly, VF::ErrWrongKind, true},
        {"file.csv", VF::FileSystem::DeleteFolderOnly, VF::ErrWrongKind, true},
        {"full", VF::FileSystem::DeleteFileOrFolder, VF::ErrNotEmpty, true},
        {"file.csv", 2, NoError, false},
        {"file.csv", 2, VF::ErrNotFound, false},
        {"empty", VF::FileSystem::DeleteFolderOnly, NoError, false},
        {"full/inner", 7, VF::ErrParam, true},
    };
    for (const Case& c : cases) {
        // The kind 2 in the table equals DeleteFileOnly; mode 0 is DeleteNow.
        EXPECT_EQ(VF::fileSystem.Delete(At(c.relative), 0, c.what), c.result) << c.relative;
        EXPECT_EQ(fs::exists(root / c.relative), c.existsAfter) << c.relative;
    }
    EXPECT_EQ(VF::FileSystem::Delete(VF::Location(), 0, 2), VF::ErrInvalidLocation);
}

TEST(FileTypes, AddingIsStableAndTypesServeAsFilters) {
    FTM::FileTypeManager manager("IFC+SG Industry Mapping File");
    FTM::FileType type("IFC+SG Industry Mapping File", "xlsx", 0, 0, 0, nullptr, nullptr, true);
    // The type may already be registered, for example when the tests are repeated in one process,
    // so a known id is compared with the new one instead of expecting UnknownType.
    const FTM::TypeID before = manager.SearchForType(FTM::FileType(type), FTM::RootGroup);
    const FTM::TypeID id = manager.AddType(type, FTM::RootGroup);
    EXPECT_NE(id, FTM::UnknownType);
    if (before != FTM::UnknownType) {
        EXPECT_EQ(before, id);
    }
    {
        // Another manager adding the same type again (as every browse does) gets the same id.
        FTM::FileTypeManager again("IFC+SG Industry Mapping File");
        EXPECT_EQ(again.AddType(type, FTM::RootGroup), id);
        EXPECT_EQ(again.SearchForType(type, FTM::RootGroup), id);
    }
    FTM::FileType found;
    ASSERT_TRUE(FTM::FileTypeManager::GetType(id, found));
    EXPECT_TRUE(found.GetDescription() == "IFC+SG Industry Mapping File");
    // Ids start at 1, so 0 and negative values must be refused without indexing the list.
    EXPECT_FALSE(FTM::FileTypeManager::GetType(FTM::UnknownType, found));
    EXPECT_FALSE(FTM::FileTypeManager::GetType(-5, found));

    // The space, the dot and the capitals check that the extension list is tidied and that
    // matching ignores case.
    FTM::FileType other("Tables", "csv; .TXT", 0, 0, 0, nullptr, nullptr, true);
    EXPECT_NE(manager.AddType(other, FTM::RootGroup), id);
    // The type is already registered in the root group, yet group 99 must still be refused,
    // because the group is tested before the search.
    EXPECT_EQ(manager.AddType(other, 99), FTM::UnknownType);

    struct Case {
        const FTM::FileType* type;
        const char* fileName;
        bool matches;
    };
    // ".xls" must not match "xlsx", and "xlsx" without a dot is no extension. The last row shows
    // that one type's extensions do not leak into another.
    const Case cases[] = {
        {&type, "/m/ifcsg-mapping.xlsx", true},
        {&type, "/m/MAPPING.XLSX", true},
        {&type, "/m/mapping.xls", false},
        {&type, "xlsx", false},
        {&other, "a.txt", true},
        {&other, "a.csv", true},
        {&other, "a.xlsx", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type->Matches(c.fileName), c.matches) << c.fileName;
    }
}

} // namespace
