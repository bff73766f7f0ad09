// Truth, deep equality, the comparison built-ins and map-key order.
#include "value/access.h"

namespace quarn::value {

Truth IsTrue(const Value& v) { return {}; }
bool DeepEqual(const Value& a, const Value& b) { return false; }
Compare Eq(const Value& a, std::span<const Value> others) { return {}; }
Compare Ne(const Value& a, const Value& b) { return {}; }
Compare Lt(const Value& a, const Value& b) { return {}; }
Compare Le(const Value& a, const Value& b) { return {}; }
Compare Gt(const Value& a, const Value& b) { return {}; }
Compare Ge(const Value& a, const Value& b) { return {}; }
int CompareKeys(const Value& a, const Value& b) { return 0; }

}  // namespace quarn::value
