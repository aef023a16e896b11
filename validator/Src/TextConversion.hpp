#ifndef SENTREL_TEXTCONVERSION_HPP
#define SENTREL_TEXTCONVERSION_HPP

#include "KVRoot.hpp"

#include <optional>
#include <string>
#include <string_view>

// Conversions between 8-bit text (character code 0) and host strings. Text is taken up to its first
// zero byte. ASCII text, the common case of IFC names and identifiers, is copied unit by unit; any
// other text goes through the host string's own conversion, so both ways give the same result.
KV::UniString TextFromBytes(std::string_view bytes);
std::string TextToBytes(const KV::UniString& text);

// Appends TextToBytes(text) to bytes.
void AppendTextBytes(std::string& bytes, const KV::UniString& text);

// The part of 8-bit text that a host string made from it holds (the bytes up to the first zero byte)
// when that part is ASCII, else nothing. A host string made from ASCII bytes holds exactly these
// characters, so such bytes equal the 8-bit text of an ASCII host string exactly when the two strings
// are equal.
std::optional<std::string_view> AsciiTextPart(std::string_view bytes);

// Whether a host string holds only ASCII characters and no zero: its 8-bit text then holds exactly its
// characters.
bool IsAsciiText(const KV::UniString& text);

// The 8-bit text that a round trip through a host string gives, TextToBytes(TextFromBytes(bytes)):
// ASCII text up to its first zero byte as it is, other text as the host string writes it back.
std::string BytesThroughText(std::string bytes);

// Text for a session-report line that shows as it is: every "%" doubled, so that the host's formatting
// reads no directive from names, paths or identifiers, whatever they hold.
KV::UniString ReportText(const KV::UniString& text);

#endif
