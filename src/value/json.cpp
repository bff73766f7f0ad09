// encoding/json for Values.
#include "value/access.h"

namespace quarn::value {

bool EncodeJson(const Value& v, bool indent, std::string& out, std::string& error) { return false; }

}  // namespace quarn::value
