/*
 * Keeps the session's lines in memory and copies each new one to an optional stream and an
 * optional file.
 */
#include "Report.hpp"

#include <fstream>

namespace pelmora {

bool SessionReport::SetFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    for (const auto& l : lines)
        out << l << '\n';
    // Set only after the open succeeds, so a failure keeps the earlier file.
    file = path;
    return true;
}

void SessionReport::Add(const std::string& line) {
    lines.push_back(line);
    if (echo) {
        std::fprintf(echo, "report: %s\n", line.c_str());
        std::fflush(echo);
    }
    if (!file.empty()) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << line << '\n';
    }
}

} // namespace pelmora
