#include "ResultFile.hpp"

#include "TextConversion.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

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

// Appends resultField(text) to line.
void appendField(std::string& line, std::string_view text) {
    const std::size_t zero = text.find('\0');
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

void writeResultRecord(std::ostream& out, const ResultRecord& record) {
    std::string line;
    line.reserve(record.globalIdText.size() + record.ElementId.size() + record.IfcType.size() +
                 record.MissingProperties.size() + record.MissingValues.size() +
                 record.ValuesNotAccepted.size() + 16);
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

KV::Array<KV::String> splitText(std::string_view s, char delimiter) {
    KV::Array<KV::String> pieces;
    std::size_t i = 0;
    while (i < s.size()) {
        std::string piece;
        if (delimiter == ',' && s[i] == '"') {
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
        }
        const std::size_t end = std::min(s.find(delimiter, i), s.size());
        piece.append(s, i, end - i);
        i = end;
        pieces.Push(KV::String(std::move(piece)));
        if (i < s.size())
            ++i; // the delimiter
    }
    return pieces;
}

const KV::String& recordField(const KV::Array<KV::String>& fields, ResultField field) {
    return field < fields.GetSize() ? fields[field] : emptyText();
}

std::vector<FindingGroup> findingGroups(const KV::String& field) {
    std::vector<FindingGroup> groups;
    for (const KV::String& group : splitText(field.ToStdString(), '>')) {
        const KV::Array<KV::String> parts = splitText(group.ToStdString(), ':');
        FindingGroup g;
        if (parts.GetSize() > 0)
            g.setName = parts[0];
        if (parts.GetSize() > 1)
            g.propertyNames = splitText(parts[1].ToStdString(), ';');
        groups.push_back(std::move(g));
    }
    return groups;
}

ResultLineReader::ResultLineReader(const std::string& path) : buffer(new char[1 << 16]) {
    in.rdbuf()->pubsetbuf(buffer.get(), 1 << 16);
    in.open(path, std::ios::in | std::ios::binary);
}

bool ResultLineReader::next(std::string& line) {
    return static_cast<bool>(std::getline(in, line));
}

std::string rebuiltLine(const KV::Array<KV::String>& fields, ResultField flag) {
    std::string line;
    for (unsigned f = 0; f < ResultFieldCount; ++f) {
        if (f > 0)
            line += ',';
        if (f == flag)
            line += '1';
        else
            appendQuotedField(line, recordField(fields, static_cast<ResultField>(f)).ToStdString());
    }
    return line;
}

std::string rewritePath(const std::string& resultPath) {
    const std::size_t keep = resultPath.size() >= 4 ? resultPath.size() - 4 : resultPath.size();
    return resultPath.substr(0, keep) + "-.csv";
}

bool rewriteResultFlags(const std::string& resultPath, ResultField flag,
                        const std::unordered_set<std::string>& identifiers) {
    ResultLineReader in(resultPath);
    if (!in.isOpen())
        return false;
    const std::string temporary = rewritePath(resultPath);
    std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
        return false;

    std::string line;
    std::string written;
    while (in.next(line) && out) {
        const KV::Array<KV::String> fields = splitText(line, ',');
        if (!fields.IsEmpty() && identifiers.count(fields[GlobalIdField].ToStdString()) != 0) {
            written = rebuiltLine(fields, flag);
            written += '\n';
            out.write(written.data(), static_cast<std::streamsize>(written.size()));
        } else {
            line += '\n';
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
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
