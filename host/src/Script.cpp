/*
 * Turns script text into checked actions, one line at a time. A line first has its ${name}
 * variables replaced, is then split into words and numbers, and its first word is looked up in the
 * verb table, which sets how many arguments may follow. The file source gets its lines up front
 * and hands out one action per call, skipping lines that hold none. No action with an empty error
 * message means nothing to run; a filled message means the line was rejected.
 */
#include "Script.hpp"

#include <cctype>
#include <fstream>

namespace pelmora {

// Built on the first call and shared afterwards. The two numbers are the least and most arguments
// after the verb; -1 as the most means no upper limit, so click-rows takes 2 or more.
const std::vector<VerbInfo>& ScriptVerbs() {
    static const std::vector<VerbInfo> verbs = {
        {"menu", 1, 2, "menu <menu id> <item> | menu \"<caption>\"", "pick an add-on's menu item"},
        {"window", 1, 1, "window <dialog id> | window \"<title>\"",
         "act on this open dialog or palette from now on"},
        {"select", 2, 2, "select <control> <item number | \"item text\">", "select a tree or list item"},
        {"choose", 2, 2, "choose <control> <item number | \"item text\">",
         "choose a pop-up or split-button item"},
        {"type", 2, 2, "type <control> \"<text>\"", "replace the text of a text field"},
        {"click", 1, 1, "click <control>", "click a button (by item number or caption)"},
        {"click-rows", 2, -1, "click-rows <list> <row> [<row> ...]", "select list rows (multi-selection)"},
        {"double-click", 2, 2, "double-click <list> <row>", "double-click a list row"},
        {"resize", 2, 2, "resize <dh> <dv>", "grow or shrink the dialog or palette"},
        {"close", 0, 0, "close", "close the palette"},
        {"file", 1, 1, "file \"<path>\" | file cancel", "answer the open file dialog"},
        {"alert", 0, 1, "alert [<button>]", "press a button of the open alert (default 1)"},
        {"show", 0, 1, "show [all | <dialog id> | \"<title>\"]", "print a dialog or palette as text"},
        {"windows", 0, 0, "windows", "list the open dialogs and palettes"},
        {"undo", 0, 0, "undo", "undo the last step"},
        {"redo", 0, 0, "redo", "redo the last undone step"},
        {"save", 0, 1, "save [\"<project file>\"]", "save the project"},
        {"selection", 0, 0, "selection", "print the selected elements and the zoom"},
        {"markups", 0, 0, "markups", "print the project's markups with their comments"},
        {"history", 0, 0, "history", "print the undo history"},
        {"echo", 0, -1, "echo <text>", "print a line into the transcript"},
        {"help", 0, 0, "help", "list the actions"},
        {"quit", 0, 0, "quit", "end the session"},
    };
    return verbs;
}

// Works in one pass and does not rescan inserted values, so a value containing ${x} stays literal.
// On an unknown name, out holds only the text before it.
bool SubstituteVariables(const std::string& line, const std::map<std::string, std::string>& vars,
                         std::string& out, std::string& missing) {
    out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '$' && i + 1 < line.size() && line[i + 1] == '{') {
            size_t end = line.find('}', i + 2);
            // Without a closing brace the text is no variable and is copied as it stands.
            if (end != std::string::npos) {
                std::string name = line.substr(i + 2, end - i - 2);
                auto it = vars.find(name);
                if (it == vars.end()) {
                    missing = name;
                    return false;
                }
                out += it->second;
                // Lands on the brace, and the loop's ++i steps past it: for ${ab} at 0, end is 4
                // and copying resumes at 5.
                i = end;
                continue;
            }
        }
        out += line[i];
    }
    return true;
}

std::optional<ScriptAction> ParseScriptLine(const std::string& rawLine, int lineNumber,
                                            const std::map<std::string, std::string>& vars,
                                            ScriptError& error) {
    error = {};
    std::string line;
    std::string missing;
    std::string raw = rawLine;
    // Script files are read in binary, so lines with Windows endings still carry a carriage return
    // here.
    if (!raw.empty() && raw.back() == '\r')
        raw.pop_back();
    // Runs before the split, so a value with a space becomes two words unless the script line puts
    // it in quotes.
    if (!SubstituteVariables(raw, vars, line, missing)) {
        error = {lineNumber, "unknown variable ${" + missing + "} (give it with --var " + missing + "=VALUE)",
                 raw};
        return std::nullopt;
    }
    std::vector<ScriptArg> words;
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        // Starts a comment only where a word would begin: in a#b or inside quotes it is ordinary
        // text.
        if (c == '#')
            break;
        ScriptArg a;
        // Quoted words never become numbers, so "12" stays text while a bare 12 is a number. Empty
        // quotes still count as an argument.
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    // \n and \t become newline and tab; any other escaped character stands for
                    // itself, which lets a quote or backslash into the text.
                    a.text += e == 'n' ? '\n' : (e == 't' ? '\t' : e);
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    a.text += d;
                }
            }
            if (!closed) {
                error = {lineNumber, "unterminated quoted text", raw};
                return std::nullopt;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                a.text += line[i++];
            // Up to 18 characters, sign included, fit a long long, so stoll cannot go out of
            // range; longer digit runs stay text.
            bool digits = !a.text.empty() && a.text.size() <= 18;
            for (size_t k = 0; k < a.text.size() && digits; ++k)
                digits = std::isdigit(static_cast<unsigned char>(a.text[k])) ||
                         (k == 0 && a.text[k] == '-' && a.text.size() > 1);
            if (digits) {
                a.isNumber = true;
                a.number = std::stoll(a.text);
            }
        }
        words.push_back(std::move(a));
    }
    if (words.empty())
        return std::nullopt;
    ScriptAction act;
    act.line = lineNumber;
    act.source = raw;
    act.verb = words[0].text;
    if (words[0].isNumber) {
        error = {lineNumber, "a line must begin with an action, not a number", raw};
        return std::nullopt;
    }
    act.args.assign(words.begin() + 1, words.end());
    for (const auto& v : ScriptVerbs()) {
        if (act.verb != v.verb)
            continue;
        int n = static_cast<int>(act.args.size());
        if (n < v.minArgs || (v.maxArgs >= 0 && n > v.maxArgs)) {
            error = {lineNumber, "wrong arguments for \"" + act.verb + "\"; usage: " + v.usage, raw};
            return std::nullopt;
        }
        return act;
    }
    error = {lineNumber, "unknown action \"" + act.verb + "\" (\"help\" lists the actions)", raw};
    return std::nullopt;
}

FileScriptSource::FileScriptSource(std::vector<std::string> l, std::map<std::string, std::string> v)
    : lines(std::move(l)), vars(std::move(v)) {}

// Appends to lines without clearing it; when the line limit is hit, those already read stay in it.
bool FileScriptSource::Load(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the script " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 16LL * 1024 * 1024) {
        error = "the script " + path + " is larger than 16 MB";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (lines.size() >= 1000000) {
            error = "the script " + path + " has more than a million lines";
            return false;
        }
        lines.push_back(line);
    }
    return true;
}

std::optional<ScriptAction> FileScriptSource::Next(ScriptError& error) {
    error = {};
    while (at < lines.size()) {
        int number = static_cast<int>(at) + 1;
        // The position advances before the result is known, so a call after an error goes on with
        // the next line instead of repeating the bad one.
        auto act = ParseScriptLine(lines[at++], number, vars, error);
        if (act || !error.message.empty())
            return act;
    }
    return std::nullopt;
}

} // namespace pelmora
