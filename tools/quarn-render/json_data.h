// JSON text to template data, shaped as Go's encoding/json decodes into
// interface{}: objects map[string]interface {}, arrays []interface {},
// numbers float64, strings, bools, null a nil interface.
#pragma once

#include <string>
#include <string_view>

#include "value/value.h"

namespace quarn::jsondata {

// Returns false with a message in `error` on malformed input.
bool Decode(std::string_view text, value::Value& out, std::string& error);

}  // namespace quarn::jsondata
