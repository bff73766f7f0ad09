/*
 * Holds one process-wide settings object, built on the first call.
 */
#include "base/settings.h"

namespace quarn::base {

RunSettings& Settings() {
  static RunSettings settings;
  return settings;
}

}  // namespace quarn::base
