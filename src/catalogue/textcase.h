// The case conversions shared by the catalogue and the plug-in's own helpers
// (camel conversion, connector conversion, first-letter rules), on the
// character classes and the simple case mapping of base/unicode.h. Everything
// works on UTF-8 text the way Go strings do: an invalid byte decodes as
// U+FFFD with width 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::catalogue {

// "-", "_" or white space.
bool IsConnector(char32_t r);

// Camel conversion: "some_words" -> "SomeWords", "HTTPServer" -> "Httpserver".
std::string CamelConvert(std::string_view s);

// Connector conversion with connector `k` ('_' for snake case, '-' for kebab
// case): "HTTPServer" -> "http_server", "Bld4Floor3rd" -> "bld4_floor_3rd".
std::string ConnectorConvert(std::string_view s, char32_t k);

// The first character lowered when it is an upper-case letter; otherwise the
// string unchanged.
std::string LowerFirstLetter(std::string_view s);

// The first character upper- or lower-cased (simple mapping), the rest
// unchanged; an invalid first byte stays as it is. Empty stays empty.
std::string UpperFirst(std::string_view s);
std::string LowerFirst(std::string_view s);

// Every non-overlapping `old` replaced by `repl`, left to right; an empty
// `old` inserts `repl` before every UTF-8 character and at the end.
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl);

// Removes from both ends every character that occurs in cutset.
std::string TrimCutset(std::string_view cutset, std::string_view s);

}  // namespace quarn::catalogue
