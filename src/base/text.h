// Small text codecs and lexical path rules shared by several modules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::base {

// Standard base64 (RFC 4648 alphabet, "=" padding).
std::string Base64Encode(std::string_view data);
// Decodes standard padded base64 as Go's standard encoding does (line
// breaks skipped, bits after the last byte not checked); nullopt when
// `text` is not valid base64.
std::optional<std::string> Base64Decode(std::string_view text);
// The same with Go's error text ("illegal base64 data at input byte N") in
// `error`; the bytes decoded before the problem are returned.
std::string Base64DecodeGo(std::string_view src, std::string& error);

// Lexical cleaning of a slash-separated path: repeated slashes collapse,
// "." elements drop, ".." removes the element before it (never above the
// root of a rooted path), a trailing slash drops; "" becomes ".".
std::string CleanPath(std::string_view path);

// Why `name` may not name a file inside an output directory: it is
// absolute, has a ".." element or an empty one, or holds a NUL byte; null
// when it is a plain relative path.
const char* UnsafeOutputName(std::string_view name);

// The extension of a slash-separated path: the text from the last "." of
// its last element, "" when that element has none.
std::string_view PathExtension(std::string_view path);

// The relative path from `base` to `target`, lexically, or an error text
// ("Rel: can't make T relative to B") when one is rooted and the other not,
// or when `base` would need ".." elements that cannot be resolved.
struct RelResult {
  bool ok = false;
  std::string path;
  std::string error;
};
RelResult RelPath(std::string_view base, std::string_view target);

// Unescapes a URL query component: "+" is a space, "%XY" the byte 0xXY.
// On a bad escape returns the error text `invalid URL escape "%.t"`.
struct UnescapeResult {
  bool ok = false;
  std::string text;
  std::string error;
};
UnescapeResult QueryUnescape(std::string_view s);

// A system error's text in the lower-case form Go programs print it ("no
// such file or directory"); an all-capitals first word stays as it is.
std::string ErrnoText(int err);

}  // namespace quarn::base
