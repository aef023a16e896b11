#include "ResultFile.hpp"

#include "TextConversion.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

void FindingTextWriter::set(std::string_view setName) {
    text += '>';
    text += setName;
    text += ':';
}

void FindingTextWriter::name(std::string_view propertyName) {
    text += propertyName;
    text += ';';
}

void FindingTextWriter::finish() {
    const std::size_t lastSemicolon = text.rfind(';');
    if (lastSemicolon != std::string::npos && lastSemicolon >= start)
        text.erase(lastSemicolon, 1);
    const std::size_t firstArrow = text.find('>', start);
    if (firstArrow != std::string::npos)
        text.erase(firstArrow, 1);
}

std::string findingText(const FindingMap& findings) {
    std::string text;
    FindingTextWriter writer(text);
    for (const auto& entry : findings) {
        writer.set(TextToBytes(entry.key));
        for (const KV::UniString& name : entry.value)
            writer.name(TextToBytes(name));
    }
    writer.finish();
    return text;
}

namespace {

// Whether a field must go between double quotes: it holds "," or begins with a double quote.
bool needsQuotes(std::string_view text) {
    return (!text.empty() && text.front() == '"') || text.find(',') != std::string_view::npos;
}

void appendQuoted(std::string& line, std::string_view text) {
    line += '"';
    for (const char c : text) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

// Appends a field with the quoting rule alone: the bytes are kept as they are.
void appendQuotedField(std::string& line, std::string_view text) {
    if (needsQuotes(text))
        appendQuoted(line, text);
    else
        line += text;
}

// The bytes that make a field other than a copy of its text: its end, a line break, a comma.
constexpr std::array<bool, 256> fieldChangingBytes = [] {
    std::array<bool, 256> changing{};
    for (const unsigned char c : {'\0', '\r', '\n', ','})
        changing[c] = true;
    return changing;
}();

// Appends resultField(text) to line.
void appendField(std::string& line, std::string_view text) {
    // Most fields hold none of the bytes that change them and are copied as they are, found in one
    // pass.
    std::size_t plain = 0;
    while (plain < text.size() && !fieldChangingBytes[static_cast<unsigned char>(text[plain])])
        ++plain;
    if (plain == text.size() && (text.empty() || text.front() != '"')) {
        line += text;
        return;
    }
    const std::size_t zero = text.find('\0', plain);
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        appendQuotedField(line, text);
        return;
    }
    std::string oneLine;
    oneLine.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            oneLine.push_back(' ');
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            oneLine.push_back(c);
        }
    }
    appendQuotedField(line, oneLine);
}

const KV::String& emptyText() {
    static const KV::String empty;
    return empty;
}

} // namespace

std::string resultField(std::string_view text) {
    std::string field;
    appendField(field, text);
    return field;
}

void appendResultRecord(std::string& line, const ResultRecord& record) {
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
}

void writeResultRecord(std::ostream& out, const ResultRecord& record) {
    std::string line;
    appendResultRecord(line, record);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void ResultLine::read(std::string_view s) {
    fields.clear();
    unquoted.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '"') {
            // The common case: the field up to the next ",".
            const std::size_t end = std::min(s.find(',', i), s.size());
            fields.push_back(s.substr(i, end - i));
            i = end < s.size() ? end + 1 : end;
            continue;
        }
        // A quoted field: up to the closing quote, a doubled quote standing for one; what follows the
        // closing quote up to the next "," stays with the field.
        std::string& piece = unquoted.emplace_back();
        ++i;
        while (i < s.size()) {
            if (s[i] == '"') {
                if (i + 1 < s.size() && s[i + 1] == '"') {
                    piece += '"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            piece += s[i++];
        }
        const std::size_t end = std::min(s.find(',', i), s.size());
        piece.append(s, i, end - i);
        fields.push_back(piece);
        i = end < s.size() ? end + 1 : end;
    }
}

bool ResultLine::hasField(std::string_view text) const {
    return std::find(fields.begin(), fields.end(), text) != fields.end();
}

std::uint64_t TextSet::hashOf(std::string_view text) noexcept {
    // Eight bytes at a time, each word mixed in by a multiply and a shift.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    std::uint64_t tail = 0;
    if (i < text.size())
        std::memcpy(&tail, text.data() + i, text.size() - i);
    h ^= tail;
    // The finishing mix of every bit into the low ones, which pick the slot.
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

void TextSet::reserve(std::size_t wanted) {
    while (4 * wanted >= 3 * slots.size())
        grow();
}

const TextSet::Slot* TextSet::find(std::string_view text, std::uint64_t hash) const {
    if (slots.empty())
        return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.offset == Unused)
            return &slot;
        if (slot.hash == hash && slot.length == text.size() &&
            std::memcmp(texts.data() + slot.offset, text.data(), text.size()) == 0)
            return &slot;
    }
}

bool TextSet::contains(std::string_view text) const {
    const Slot* slot = find(text, hashOf(text));
    return slot != nullptr && slot->offset != Unused;
}

bool TextSet::insert(std::string_view text) {
    if (texts.size() + text.size() >= Unused)
        throw std::length_error("too many texts");
    if (4 * (count + 1) >= 3 * slots.size())
        grow();
    const std::uint64_t hash = hashOf(text);
    Slot* slot = const_cast<Slot*>(find(text, hash));
    if (slot->offset != Unused)
        return false;
    *slot = Slot{hash, static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(text.size())};
    texts.append(text);
    ++count;
    return true;
}

void TextSet::grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.offset == Unused)
            continue;
        std::size_t at = slot.hash & mask;
        while (slots[at].offset != Unused)
            at = (at + 1) & mask;
        slots[at] = slot;
    }
}

KV::Array<KV::String> splitText(std::string_view s, char delimiter) {
    KV::Array<KV::String> pieces;
    if (delimiter == ',') {
        const ResultLine line(s);
        pieces.Reserve(static_cast<KV::USize>(line.size()));
        for (std::size_t f = 0; f < line.size(); ++f)
            pieces.PushNew(std::string(line[f]));
        return pieces;
    }
    forEachPiece(s, delimiter, [&](std::string_view piece) { pieces.PushNew(std::string(piece)); });
    return pieces;
}

const KV::String& recordField(const KV::Array<KV::String>& fields, ResultField field) {
    return field < fields.GetSize() ? fields[field] : emptyText();
}

std::vector<FindingGroup> findingGroups(std::string_view field) {
    std::vector<FindingGroup> groups;
    forEachGroup(field, [&](std::string_view setName, std::string_view names) {
        FindingGroup& group = groups.emplace_back();
        group.setName = std::string(setName);
        group.propertyNames = splitText(names, ';');
    });
    return groups;
}

ResultLineReader::ResultLineReader(const std::string& path) : buffer(new char[1 << 16]) {
    in.rdbuf()->pubsetbuf(buffer.get(), 1 << 16);
    in.open(path, std::ios::in | std::ios::binary);
}

bool ResultLineReader::next(std::string& line) {
    return static_cast<bool>(std::getline(in, line));
}

namespace {

void appendRebuiltLine(std::string& line, const ResultLine& fields, ResultField flag) {
    for (unsigned f = 0; f < ResultFieldCount; ++f) {
        if (f > 0)
            line += ',';
        if (f == flag)
            line += '1';
        else
            appendQuotedField(line, fields[f]);
    }
}

// The first field of a line that does not begin with a double quote: up to the first ",".
std::string_view plainFirstField(std::string_view line) {
    return line.substr(0, std::min(line.find(','), line.size()));
}

} // namespace

std::string rebuiltLine(const ResultLine& fields, ResultField flag) {
    std::string line;
    appendRebuiltLine(line, fields, flag);
    return line;
}

std::string rewritePath(const std::string& resultPath) {
    const std::size_t keep = resultPath.size() >= 4 ? resultPath.size() - 4 : resultPath.size();
    return resultPath.substr(0, keep) + "-.csv";
}

bool rewriteResultFlags(const std::string& resultPath, ResultField flag, const TextSet& identifiers) {
    ResultLineReader in(resultPath);
    if (!in.isOpen())
        return false;
    const std::string temporary = rewritePath(resultPath);
    std::ofstream out;
    std::unique_ptr<char[]> buffer(new char[1 << 18]);
    out.rdbuf()->pubsetbuf(buffer.get(), 1 << 18);
    out.open(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
        return false;

    std::string line;
    std::string written;
    ResultLine fields;
    while (in.next(line) && out) {
        // A line whose first field is plain text and no identifier is copied without reading it further.
        const bool quoted = !line.empty() && line.front() == '"';
        if (!quoted && !identifiers.contains(plainFirstField(line))) {
            line += '\n';
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            continue;
        }
        // A line of eight fields without double quotes is rebuilt as it stands with the flag replaced:
        // each of its fields is written as it is.
        if (line.find('"') == std::string::npos) {
            std::size_t commas[ResultFieldCount];
            std::size_t count = 0;
            for (std::size_t at = line.find(','); at != std::string::npos && count < ResultFieldCount;
                 at = line.find(',', at + 1))
                commas[count++] = at;
            if (count == ResultFieldCount - 1) {
                const std::size_t begin = commas[flag - 1] + 1;
                const std::size_t end = flag + 1 < ResultFieldCount ? commas[flag] : line.size();
                written.assign(line, 0, begin);
                written += '1';
                written.append(line, end, std::string::npos);
                written += '\n';
                out.write(written.data(), static_cast<std::streamsize>(written.size()));
                continue;
            }
        }
        fields.read(line);
        written.clear();
        if (!fields.empty() && identifiers.contains(fields[GlobalIdField]))
            appendRebuiltLine(written, fields, flag);
        else
            written = line;
        written += '\n';
        out.write(written.data(), static_cast<std::streamsize>(written.size()));
    }
    out.close();
    if (!out || std::rename(temporary.c_str(), resultPath.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// ResultFileWriter

namespace {
std::optional<std::size_t> writeLimitForTests;
} // namespace

// A stream buffer on the sibling file's descriptor that keeps the first failure of a write.
class ResultFileWriter::Buffer : public std::streambuf {
public:
    Buffer(int fd, std::optional<std::size_t> limit) : fd(fd), limit(limit) {
        setp(data, data + sizeof data);
    }
    ~Buffer() override {
        if (fd >= 0)
            ::close(fd);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Writes what is buffered and closes the file; the first failure's error number, 0 when none.
    int close() {
        drain();
        if (fd >= 0 && ::close(fd) != 0 && error == 0)
            error = errno;
        fd = -1;
        return error;
    }
    int failure() const { return error; }

protected:
    int_type overflow(int_type c) override {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const char* p = pbase();
        std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        while (n > 0 && error == 0 && fd >= 0) {
            std::size_t chunk = n;
            if (limit) {
                if (written >= *limit) {
                    error = ENOSPC;
                    break;
                }
                chunk = std::min(chunk, *limit - written);
            }
            const ssize_t w = ::write(fd, p, chunk);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
            written += static_cast<std::size_t>(w);
        }
        setp(data, data + sizeof data);
        return error == 0;
    }

    int fd;
    std::optional<std::size_t> limit;
    std::size_t written = 0;
    int error = 0;
    char data[1 << 16];
};

void ResultFileWriter::setWriteLimitForTests(std::optional<std::size_t> bytes) {
    writeLimitForTests = bytes;
}

ResultFileWriter::ResultFileWriter(std::string path)
    : resultFilePath(std::move(path)), partPath(resultFilePath + ".part") {}

ResultFileWriter::~ResultFileWriter() {
    discard();
}

void ResultFileWriter::fail(int error) {
    if (reason.empty())
        reason = std::strerror(error);
}

void ResultFileWriter::discard() {
    if (!buffer)
        return;
    out.reset();
    buffer->close();
    buffer.reset();
    std::remove(partPath.c_str());
}

bool ResultFileWriter::open() {
    struct stat st {};
    if (::stat(resultFilePath.c_str(), &st) == 0) {
        // What stands in the result file's place must be a file that could be emptied.
        if (S_ISDIR(st.st_mode)) {
            fail(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            reason = "not a regular file";
            return false;
        }
        if (::access(resultFilePath.c_str(), W_OK) != 0) {
            fail(errno);
            return false;
        }
    }
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const std::size_t slash = partPath.rfind('/');
        reason = partPath.substr(slash == std::string::npos ? 0 : slash + 1) + ": " + std::strerror(errno);
        return false;
    }
    buffer = std::make_unique<Buffer>(fd, writeLimitForTests);
    out = std::make_unique<std::ostream>(buffer.get());
    return true;
}

std::ostream& ResultFileWriter::stream() {
    if (!out) {
        // Not open: a stream that takes nothing.
        out = std::make_unique<std::ostream>(nullptr);
        out->setstate(std::ios::badbit);
    }
    return *out;
}

bool ResultFileWriter::commit() {
    if (!buffer) {
        if (reason.empty())
            reason = "the file was not opened";
        return false;
    }
    out->flush();
    const bool streamFailed = out->bad();
    const int error = buffer->close();
    if (error != 0 || streamFailed) {
        fail(error != 0 ? error : EIO);
        discard();
        return false;
    }
    buffer.reset();
    out.reset();
    if (std::rename(partPath.c_str(), resultFilePath.c_str()) != 0) {
        fail(errno);
        std::remove(partPath.c_str());
        return false;
    }
    return true;
}
