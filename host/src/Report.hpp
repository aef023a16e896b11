// The session report: the lines that add-ons and the host write during a session.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pelmora {

class SessionReport {
public:
    // Every new line is also printed to this stream (null: not printed).
    void SetEcho(std::FILE* stream) { echo = stream; }
    // Every new line is also appended to this file; false when it cannot be created.
    bool SetFile(const std::string& path);

    void Add(const std::string& line);
    const std::vector<std::string>& Lines() const { return lines; }

private:
    std::vector<std::string> lines;
    std::FILE* echo = nullptr;
    std::string file;
};

} // namespace pelmora
