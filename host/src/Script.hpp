// UI scripts: the actions of a user, one per line, read from a file or from the terminal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One argument: a number when it was written as a whole number without quotes, else a text.
struct ScriptArg {
    bool isNumber = false;
    long long number = 0;
    std::string text; // the argument as written (without quotes)
};

struct ScriptAction {
    std::string verb;
    std::vector<ScriptArg> args;
    int line = 0;
    std::string source; // the line as written, for messages and the transcript
};

struct ScriptError {
    int line = 0;
    std::string message;
    std::string source;
};

// The actions a script may hold, with their argument shapes, for parsing and for the help text.
struct VerbInfo {
    const char* verb;
    int minArgs;
    int maxArgs; // -1: any number
    const char* usage;
    const char* help;
};
const std::vector<VerbInfo>& ScriptVerbs();

// Replaces every ${NAME} by its value. Answers false (with the name in `missing`) for an unknown name.
bool SubstituteVariables(const std::string& line, const std::map<std::string, std::string>& vars,
                         std::string& out, std::string& missing);

// Parses one line. Answers nullopt for an empty or comment line; fills `error` and answers nullopt when
// the line is no valid action (error.message is then not empty).
std::optional<ScriptAction> ParseScriptLine(const std::string& line, int lineNumber,
                                            const std::map<std::string, std::string>& vars,
                                            ScriptError& error);

// A source of actions: a whole script file, or the terminal read line by line.
class ScriptSource {
public:
    virtual ~ScriptSource() = default;
    // The next action; nullopt at the end. A line that does not parse fills error and answers nullopt.
    virtual std::optional<ScriptAction> Next(ScriptError& error) = 0;
    virtual bool Interactive() const { return false; }
};

class FileScriptSource : public ScriptSource {
public:
    FileScriptSource(std::vector<std::string> lines, std::map<std::string, std::string> vars);
    static bool Load(const std::string& path, std::vector<std::string>& lines, std::string& error);
    std::optional<ScriptAction> Next(ScriptError& error) override;

private:
    std::vector<std::string> lines;
    std::map<std::string, std::string> vars;
    size_t at = 0;
};

} // namespace pelmora
