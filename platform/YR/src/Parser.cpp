/*
 * Turns the text of a resource file into entries of a ModuleData, one line at a time. A line is
 * checked for UTF-8, split into tokens and then read according to the open block: outside a block
 * it has to start a resource, inside one it is an entry or 'end'. The helpers throw a LineError on
 * bad input; the line loop catches it, adds file name and line number, and stops at that first
 * problem. The block state, including pointers into the target maps, is local to the call, so
 * calls share nothing but the ModuleData passed in.
 */
#include "Parser.hpp"

#include <unicode/utf8.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace YR::detail {
namespace {

// Keeps quoted and bare pieces apart, so that a quoted 12 is no number and a quoted end closes no
// block. The value has its quotes removed and its escapes resolved.
struct Token {
    enum Kind { Word, Text } kind = Word;
    std::string value;
};

// Holds the reason alone, as the helpers know neither file nor line. It does not derive from
// std::exception, so a handler for that type would not catch it.
class LineError {
public:
    explicit LineError(std::string r) : reason(std::move(r)) {}
    std::string reason;
};

// U8_NEXT moves i past one character and makes c negative for an ill-formed sequence, such as C3
// 28, where 28 is no continuation byte. The int32_t cast cannot overflow because ParseInto refuses
// texts above MaxFileBytes beforehand.
bool ValidUtf8(std::string_view s) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::vector<Token> Tokenize(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        if (c == '"') {
            Token t{Token::Text, {}};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i >= line.size())
                        throw LineError("unfinished escape in text");
                    char e = line[i++];
                    switch (e) {
                    case '"':
                        t.value += '"';
                        break;
                    case '\\':
                        t.value += '\\';
                        break;
                    case 'n':
                        t.value += '\n';
                        break;
                    case 't':
                        t.value += '\t';
                        break;
                    default:
                        throw LineError(std::string("unknown escape \\") + e + " in text");
                    }
                    continue;
                }
                // Where char is signed, bytes from 0x80 up are negative and would pass for control
                // characters without the cast, which would refuse every non-ASCII letter. A raw
                // tab is accepted.
                if (static_cast<unsigned char>(d) < 0x20 && d != '\t')
                    throw LineError("control character in text");
                t.value += d;
            }
            if (!closed)
                throw LineError("text without closing quote");
            tokens.push_back(std::move(t));
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                throw LineError("missing space after text");
            continue;
        }
        Token t{Token::Word, {}};
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
            if (line[i] == '"')
                throw LineError("quote inside a word");
            t.value += line[i++];
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

long long Number(const Token& t, const char* what, long long lo, long long hi) {
    if (t.kind != Token::Word)
        throw LineError(std::string(what) + " must be a number, not a text");
    long long v = 0;
    const char* b = t.value.data();
    const char* e = b + t.value.size();
    auto [p, ec] = std::from_chars(b, e, v);
    // p != e catches trailing characters, as in 12x. A value too big for long long sets ec and so
    // counts as no number, while 40000 as an id gets through here and fails the range check below.
    // An option such as grow= with nothing after it arrives with an empty value.
    if (ec != std::errc() || p != e || t.value.empty())
        throw LineError(std::string(what) + " must be a number: '" + t.value + "'");
    if (v < lo || v > hi)
        throw LineError(std::string(what) + " " + t.value + " is out of range " + std::to_string(lo) + ".." +
                        std::to_string(hi));
    return v;
}

// The range fits a signed 16-bit short, so the casts to short in ParseInto keep the value. Zero is
// excluded, which the menu code needs when it computes index - 1.
int Id(const Token& t, const char* what) {
    return static_cast<int>(Number(t, what, 1, 32767));
}

const std::string& Text(const Token& t, const char* what) {
    if (t.kind != Token::Text)
        throw LineError(std::string(what) + " must be a quoted text");
    return t.value;
}

// Matches the exact spelling given by ControlKindName. A new kind has to be added to this array
// and to that function before a dialog can use it.
std::optional<ControlKind> KindFromName(const std::string& s) {
    static const ControlKind all[] = {
        ControlKind::Button,          ControlKind::LeftText,    ControlKind::CenterText,
        ControlKind::RightText,       ControlKind::TextEdit,    ControlKind::SingleSelTreeView,
        ControlKind::PopUp,           ControlKind::SplitButton, ControlKind::SingleSelListBox,
        ControlKind::MultiSelListBox, ControlKind::Splitter,    ControlKind::Separator,
        ControlKind::GroupBox};
    for (ControlKind k : all)
        if (s == ControlKindName(k))
            return k;
    return std::nullopt;
}

bool IsList(ControlKind k) {
    return k == ControlKind::SingleSelListBox || k == ControlKind::MultiSelListBox;
}

enum class Block { None, Strings, FixStrings, Menu, Dialog };

} // namespace

// Checks the whole text first, then reads the lines, then looks for a block left open. error is
// written on failure only; on success it keeps what it held.
bool ParseInto(std::string_view text, const std::string& fileName, ModuleData& into, std::string& error) {
    int lineNo = 0;
    auto fail = [&](const std::string& reason) {
        error = fileName + ":" + std::to_string(lineNo) + ": " + reason;
        return false;
    };
    if (text.size() > MaxFileBytes)
        return fail("file is larger than " + std::to_string(MaxFileBytes) + " bytes");
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        std::size_t at = static_cast<const char*>(std::memchr(text.data(), '\0', text.size())) - text.data();
        for (std::size_t k = 0; k < at; ++k)
            if (text[k] == '\n')
                ++lineNo;
        ++lineNo;
        return fail("NUL byte in resource text");
    }

    Block block = Block::None;
    int blockLine = 0;
    // Point to the entry of the open block. They survive later insertions because std::map does
    // not move its nodes. Use just the one that belongs to block; the others can be null or left
    // over from an earlier block.
    StringList* list = nullptr;
    MenuLayout* menu = nullptr;
    DialogLayout* dialog = nullptr;
    std::string blockName;

    std::size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    // With <= an empty text, or one ending in a newline, still gives a last empty line. For
    // "end\n" of 4 bytes, the second round starts at pos 4 and find answers npos, so end is 4 and
    // last is true.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        ++lineNo;
        bool last = end >= text.size();
        pos = end + 1;
        try {
            if (!ValidUtf8(line))
                throw LineError("text is not UTF-8");
            std::vector<Token> t = Tokenize(line);
            if (t.empty()) {
                if (last)
                    break;
                continue;
            }
            const bool firstIsWord = t[0].kind == Token::Word;
            // Empty for a quoted first token, so no keyword below matches it.
            const std::string head = firstIsWord ? t[0].value : std::string();
            if (block == Block::None) {
                std::string origin = fileName + ":" + std::to_string(lineNo);
                if (head == "strings" || head == "fixstrings") {
                    if (t.size() != 2)
                        throw LineError("expected: " + head + " <id>");
                    int id = Id(t[1], "string list id");
                    int type = head == "strings" ? 0 : 1;
                    // Each type has its own map, so strings 5 and fixstrings 5 can both exist. For
                    // a known id try_emplace changes nothing and it leads to the first definition,
                    // whose origin goes into the message.
                    auto [it, added] = into.strings[type].try_emplace(id);
                    if (!added)
                        throw LineError(head + " " + std::to_string(id) + " is defined twice (first at " +
                                        it->second.origin + ")");
                    it->second.origin = origin;
                    list = &it->second;
                    block = type == 0 ? Block::Strings : Block::FixStrings;
                } else if (head == "menu") {
                    if (t.size() != 3)
                        throw LineError("expected: menu <id> \"<title>\"");
                    int id = Id(t[1], "menu id");
                    const std::string& title = Text(t[2], "menu title");
                    auto [it, added] = into.menus.try_emplace(id);
                    if (!added)
                        throw LineError("menu " + std::to_string(id) + " is defined twice (first at " +
                                        it->second.origin + ")");
                    it->second.id = static_cast<short>(id);
                    it->second.title = title;
                    it->second.origin = origin;
                    menu = &it->second;
                    block = Block::Menu;
                } else if (head == "dialog" || head == "palette") {
                    if (t.size() < 5 || t.size() > 6)
                        throw LineError("expected: " + head +
                                        " <id> \"<title>\" <width> <height> [grow=<0..3>]");
                    int id = Id(t[1], "dialog id");
                    // Filled completely before it enters the map, so a bad title, size or grow
                    // value leaves no partial dialog behind.
                    DialogLayout layout;
                    layout.id = static_cast<short>(id);
                    layout.palette = head == "palette";
                    layout.title = Text(t[2], "dialog title");
                    layout.width = static_cast<int>(Number(t[3], "width", 0, 32767));
                    layout.height = static_cast<int>(Number(t[4], "height", 0, 32767));
                    if (t.size() == 6) {
                        if (t[5].kind != Token::Word || t[5].value.rfind("grow=", 0) != 0)
                            throw LineError("expected grow=<0..3> after the size");
                        Token v{Token::Word, t[5].value.substr(5)};
                        layout.grow = static_cast<int>(Number(v, "grow type", 0, 3));
                    }
                    layout.origin = origin;
                    // Dialogs and palettes share one map, so palette 1 after dialog 1 is a
                    // duplicate.
                    auto [it, added] = into.dialogs.try_emplace(id);
                    if (!added)
                        throw LineError("dialog " + std::to_string(id) + " is defined twice (first at " +
                                        it->second.origin + ")");
                    it->second = std::move(layout);
                    dialog = &it->second;
                    block = Block::Dialog;
                } else if (head == "icon") {
                    if (t.size() != 3)
                        throw LineError("expected: icon <number> \"<name>\"");
                    int n = Id(t[1], "icon number");
                    const std::string& name = Text(t[2], "icon name");
                    // icons holds bare names, so the place of definition needs a second map with
                    // the same keys. block stays None, as no 'end' follows an icon.
                    auto [it, added] = into.iconOrigins.try_emplace(n, origin);
                    if (!added)
                        throw LineError("icon " + std::to_string(n) + " is defined twice (first at " +
                                        it->second + ")");
                    into.icons[n] = name;
                } else if (head == "end") {
                    throw LineError("'end' without an open block");
                } else {
                    throw LineError("unknown resource kind '" + (firstIsWord ? head : t[0].value) +
                                    "' (expected strings, fixstrings, menu, dialog, palette or icon)");
                }
                blockLine = lineNo;
                blockName = head;
            } else if (head == "end") {
                if (t.size() != 1)
                    throw LineError("nothing may follow 'end'");
                block = Block::None;
            } else if (block == Block::Strings || block == Block::FixStrings || block == Block::Menu) {
                if (t.size() != 2)
                    throw LineError("expected: <index> \"<text>\" (or 'end')");
                int index = Id(t[0], "index");
                const std::string& s = Text(t[1], "entry");
                if (block == Block::Menu) {
                    // Items can come in any order with gaps, and a gap is an empty string: after
                    // items 1 and 3 the vector has 3 entries, the second one empty. Empty
                    // therefore means not given yet, which is why an empty text is refused below.
                    if (static_cast<std::size_t>(index) <= menu->items.size() &&
                        !menu->items[index - 1].empty())
                        throw LineError("menu item " + std::to_string(index) + " is given twice");
                    if (s.empty())
                        throw LineError("menu item text is empty");
                    // Without this test a lower index coming later would cut off items stored
                    // before.
                    if (menu->items.size() < static_cast<std::size_t>(index))
                        menu->items.resize(index);
                    menu->items[index - 1] = s;
                } else {
                    if (!list->entries.try_emplace(index, s).second)
                        throw LineError("index " + std::to_string(index) + " is given twice");
                }
            } else { // dialog items
                if (t.size() < 6)
                    throw LineError(
                        "expected: <item> <Kind> <x> <y> <width> <height> [\"<text>\"] [options]");
                ItemLayout item;
                int n = Id(t[0], "item number");
                // Numbers must run 1, 2, 3 without gaps, so item n is found at position n - 1.
                if (static_cast<std::size_t>(n) != dialog->items.size() + 1)
                    throw LineError("item " + std::to_string(n) + " out of order: expected item " +
                                    std::to_string(dialog->items.size() + 1));
                item.item = static_cast<short>(n);
                if (t[1].kind != Token::Word)
                    throw LineError("control kind must be a word");
                auto kind = KindFromName(t[1].value);
                if (!kind)
                    throw LineError("unknown control kind '" + t[1].value + "'");
                item.kind = *kind;
                item.x = static_cast<int>(Number(t[2], "x", -32768, 32767));
                item.y = static_cast<int>(Number(t[3], "y", -32768, 32767));
                item.width = static_cast<int>(Number(t[4], "width", 0, 32767));
                item.height = static_cast<int>(Number(t[5], "height", 0, 32767));
                // A text is optional and has to come directly after the height. One found later,
                // even behind an option, ends in the error below.
                std::size_t k = 6;
                if (k < t.size() && t[k].kind == Token::Text)
                    item.text = t[k++].value;
                for (; k < t.size(); ++k) {
                    if (t[k].kind != Token::Word)
                        throw LineError("only one text per item");
                    const std::string& o = t[k].value;
                    if (o == "disabled") {
                        item.disabled = true;
                    } else if (o == "hidden") {
                        item.hidden = true;
                    } else if (o.rfind("icon=", 0) == 0) {
                        if (item.kind != ControlKind::Button && item.kind != ControlKind::SplitButton)
                            throw LineError("icon= is only for Button and SplitButton");
                        item.icon =
                            static_cast<int>(Number(Token{Token::Word, o.substr(5)}, "icon", 1, 32767));
                    } else if (o.rfind("header=", 0) == 0) {
                        if (!IsList(item.kind))
                            throw LineError("header= is only for list boxes");
                        item.header =
                            static_cast<int>(Number(Token{Token::Word, o.substr(7)}, "header", 0, 32767));
                    } else {
                        throw LineError("unknown option '" + o + "'");
                    }
                }
                dialog->items.push_back(std::move(item));
            }
        } catch (const LineError& e) {
            return fail(e.reason);
        }
        if (last)
            break;
    }
    if (block != Block::None) {
        lineNo = blockLine;
        return fail(blockName + " block has no 'end'");
    }
    return true;
}

} // namespace YR::detail
