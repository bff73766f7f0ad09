// Go fmt: default format, Sprint/Sprintln/Sprintf, quoting, float formatting.
#include "value/access.h"

namespace quarn::value {

void AppendDefault(std::string& out, const Value& v) {}
std::string FormatDefault(const Value& v) { return {}; }
std::string Sprint(std::span<const Value> args) { return {}; }
std::string Sprintln(std::span<const Value> args) { return {}; }
std::string Sprintf(std::string_view format, std::span<const Value> args) { return {}; }
void AppendSprintf(std::string& out, std::string_view format, std::span<const Value> args) {}
std::string Quote(std::string_view s) { return {}; }
void AppendQuote(std::string& out, std::string_view s) {}
std::string QuoteRune(char32_t r) { return {}; }
std::string FormatFloat(double f, char fmt, int prec, int bit_size) { return {}; }
std::string FormatRuneU(char32_t r, bool with_char) { return {}; }
bool CallTextMethod(const Value& v, bool include_addr, std::string& out) { return false; }

}  // namespace quarn::value
