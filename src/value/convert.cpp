// The catalogue's conversions: text form, string-list form, numbers, emptiness.
#include "value/access.h"

namespace quarn::value {

std::string ToText(const Value& v) { return {}; }
std::vector<std::string> ToStringList(const Value& v) { return {}; }
int64_t ToInt64(const Value& v) { return 0; }
double ToFloat64(const Value& v) { return 0; }
bool IsEmpty(const Value& v) { return false; }

}  // namespace quarn::value
