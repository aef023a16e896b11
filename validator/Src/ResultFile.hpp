#ifndef SENTREL_RESULTFILE_HPP
#define SENTREL_RESULTFILE_HPP

// "SentrelResult.csv", the hand-over between a validation run and the results palette: its name, its
// records and their fields, the quoting of a field, reading a line back into its fields and finding
// groups, rebuilding a line with a flag set, the run's writer and the palette's rewrite.

#include "MappingWorkbook.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The result file's name in the work folder.
inline constexpr const char* ResultFileName = "SentrelResult.csv";

// Property set name to property names: one kind of finding of one element.
using FindingMap = PropertyListTable;

// The fields of a record, by their index in a line.
enum ResultField : unsigned {
    GlobalIdField = 0,
    ElementIdField = 1,
    IfcTypeField = 2,
    MissingPropertiesField = 3,
    MissingValuesField = 4,
    ValuesNotAcceptedField = 5,
    HiddenFlagField = 6,
    IssueFlagField = 7,
    ResultFieldCount = 8
};

// One line of "SentrelResult.csv", its fields as 8-bit text (character code 0).
struct ResultRecord {
    std::string globalIdText;
    std::string ElementId; // the element's Name as the IFC reader delivers it, unconverted
    std::string IfcType;
    std::string MissingProperties;
    std::string MissingValues;
    std::string ValuesNotAccepted;
    char HiddenFlag = '0';
    char IssueFlag = '0';
};

// ---------------------------------------------------------------------------------------------------
// Writing

// The text form of a finding map as 8-bit text: "A:p1;p2;>B:q" (empty text for an empty map): each set
// as ">", its name, ":" and every property name followed by ";", then the last ";" and the first ">"
// removed.
std::string findingText(const FindingMap& findings);

// Writes the text form of findings (as findingText writes a map) set by set at the end of a text.
class FindingTextWriter {
public:
    explicit FindingTextWriter(std::string& text) : text(text), start(text.size()) {}
    // Begins the names of one set (8-bit texts, as TextToBytes gives them).
    void set(std::string_view setName);
    void name(std::string_view propertyName);
    // Removes the last ";" and the first ">" of what was written.
    void finish();

private:
    std::string& text;
    std::size_t start;
};

// One field as written into the result file. Text without "," that does not begin with a double quote
// is written as it is; other text is put between double quotes with inner double quotes doubled. A line
// break inside a field is written as one space, so that every record stays on one line. Text ends at
// its first zero byte.
std::string resultField(std::string_view text);

// Writes the record as one line ended by "\n".
void writeResultRecord(std::ostream& out, const ResultRecord& record);
// Appends the line that writeResultRecord writes to text.
void appendResultRecord(std::string& text, const ResultRecord& record);

// ---------------------------------------------------------------------------------------------------
// Reading

// Splits text at the delimiter, dropping the delimiters: empty text gives no piece, text without the
// delimiter gives itself, two delimiters in a row give an empty piece, a leading delimiter an empty
// first piece, and a delimiter at the very end no empty last piece. Split at ",", a piece that begins
// with a double quote runs to the closing quote (a doubled quote inside stands for one) and is one
// piece without its quotes; what follows the closing quote up to the next "," stays with the piece.
KV::Array<KV::String> splitText(std::string_view text, char delimiter);

// A field of a record split from a line at ","; empty text for a field that a short line lacks.
const KV::String& recordField(const KV::Array<KV::String>& fields, ResultField field);

// The fields of one line, split at "," by the rule of splitText, read in place: views into the line,
// or into a text of its own for a quoted field. Valid while the line is unchanged and until the next
// read.
class ResultLine {
public:
    explicit ResultLine(std::string_view line = {}) { read(line); }
    ResultLine(const ResultLine&) = delete;
    ResultLine& operator=(const ResultLine&) = delete;
    void read(std::string_view line);
    std::size_t size() const { return fields.size(); }
    bool empty() const { return fields.empty(); }
    // A field; empty text for one that the line lacks.
    std::string_view operator[](std::size_t index) const {
        return index < fields.size() ? fields[index] : std::string_view();
    }
    std::string_view field(ResultField f) const { return (*this)[f]; }
    // Whether any field equals the text.
    bool hasField(std::string_view text) const;

private:
    std::vector<std::string_view> fields;
    std::deque<std::string> unquoted; // the texts of quoted fields
};

// A set of texts (GlobalIds) to look views up in: the texts in one buffer, found through an open
// addressing table of their hashes, so that a lookup touches little memory.
class TextSet {
public:
    void reserve(std::size_t count);
    // Adds a text; false when it is there already.
    bool insert(std::string_view text);
    bool contains(std::string_view text) const;
    std::size_t size() const { return count; }

private:
    static constexpr std::uint32_t Unused = 0xFFFFFFFFu;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = Unused; // where the text begins in `texts`; Unused for a free slot
        std::uint32_t length = 0;
    };
    static std::uint64_t hashOf(std::string_view text) noexcept;
    const Slot* find(std::string_view text, std::uint64_t hash) const;
    void grow();

    std::vector<Slot> slots; // a power of two of them, at most three quarters used
    std::string texts;
    std::size_t count = 0;
};

// One group of a finding field: the property set name and the property names. A group without ":"
// has no names; a missing piece reads as empty text.
struct FindingGroup {
    KV::String setName;
    KV::Array<KV::String> propertyNames;
};
// The groups of a finding field (split at ">", each group at ":" and its names at ";").
std::vector<FindingGroup> findingGroups(std::string_view field);

// Calls fn(piece) for each piece of the text split at the delimiter by the rule of splitText (no
// quoting): views into the text.
template <class Fn> void forEachPiece(std::string_view text, char delimiter, Fn&& fn) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.find(delimiter, i), text.size());
        fn(text.substr(i, end - i));
        i = end < text.size() ? end + 1 : end;
    }
}

// The set name and the names of one group of a finding field, as findingGroups reads them.
template <class Fn> void forEachGroup(std::string_view field, Fn&& fn) {
    forEachPiece(field, '>', [&](std::string_view group) {
        std::string_view setName, names;
        int piece = 0;
        forEachPiece(group, ':', [&](std::string_view part) {
            if (piece == 0)
                setName = part;
            else if (piece == 1)
                names = part;
            ++piece;
        });
        fn(setName, names);
    });
}

// Calls fn(setName, propertyName) for each property name of a finding field, in order.
template <class Fn> void forEachFinding(std::string_view field, Fn&& fn) {
    forEachGroup(field, [&](std::string_view setName, std::string_view names) {
        forEachPiece(names, ';', [&](std::string_view name) { fn(setName, name); });
    });
}

// Reads a result file line by line: each line up to "\n", without it; a last line without "\n"
// counts too.
class ResultLineReader {
public:
    explicit ResultLineReader(const std::string& path);
    bool isOpen() const { return in.is_open(); }
    bool next(std::string& line);

private:
    std::ifstream in;
    std::unique_ptr<char[]> buffer;
};

// ---------------------------------------------------------------------------------------------------
// Rebuilding and rewriting

// A line whose record has "1" in the given flag field: fields 0 to 7 of the split line, the flag field
// replaced, a field that a short line lacks written empty, fields after field 7 dropped, joined by ","
// with each field quoted as the writer quotes it (a field holding "," or beginning with a double quote
// goes between double quotes with inner quotes doubled). No "\n" at the end.
std::string rebuiltLine(const ResultLine& fields, ResultField flag);

// The temporary file of a rewrite: the result file's path without its last four bytes, followed by
// "-.csv" (a path shorter than four bytes is used whole): "SentrelResult.csv" gives "SentrelResult-.csv".
std::string rewritePath(const std::string& resultPath);

// Rewrites the result file through its temporary file: every line whose first field is one of the
// identifiers (byte for byte) is rebuilt with "1" in the flag field, every other line is copied as
// read; every line written ends with "\n". The temporary file then replaces the result file in one
// step, so that the old or the new file is there at every moment. When the result file cannot be
// read, or the temporary file cannot be created, written, closed or put in place, the result file stays
// as it was and no temporary file is left; the answer is then false.
bool rewriteResultFlags(const std::string& resultPath, ResultField flag, const TextSet& identifiers);

// ---------------------------------------------------------------------------------------------------
// The run's writer

// The records of a run go to a sibling file ("SentrelResult.csv.part") that replaces the result file
// only when every record has been written and the file closed, so that a run that ends early, or whose
// records cannot all be written, leaves the previous result file as it was and nothing partial behind.
class ResultFileWriter {
public:
    explicit ResultFileWriter(std::string resultFilePath);
    ~ResultFileWriter();
    ResultFileWriter(const ResultFileWriter&) = delete;
    ResultFileWriter& operator=(const ResultFileWriter&) = delete;

    // Creates the sibling file. False when the result file's place cannot take the records (a folder
    // or a file that cannot be written stands there) or the sibling cannot be created; failure() then
    // says why.
    bool open();
    // Where the records go; a failed write is remembered and reported by commit().
    std::ostream& stream();
    // Closes the sibling file and puts it in place of the result file. False, with the sibling removed
    // and the result file as it was, when a write, the close or the replacement failed.
    bool commit();
    // Why the records could not be written: the system's reason ("No space left on device").
    const std::string& failure() const { return reason; }
    const std::string& path() const { return resultFilePath; }

    // Test hook: from the next writer on, writes fail as on a full disk once this many bytes have been
    // written (nullopt: no limit).
    static void setWriteLimitForTests(std::optional<std::size_t> bytes);

private:
    class Buffer;
    void fail(int error);
    void discard();

    const std::string resultFilePath;
    const std::string partPath;
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<std::ostream> out;
    std::string reason;
};

#endif
