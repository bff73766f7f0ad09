// The run context: everything one generation run shares, owned by the
// driver and handed down to what renders. Nothing below the driver keeps
// run state of its own in process-wide variables.
#pragma once

#include <memory>

#include "base/settings.h"
#include "base/tempdir.h"

namespace quarn::registry {
class Registry;
}
namespace quarn::helpers {
class GoPackages;
}

namespace quarn::base {

class Pool;

struct RunContext {
  // Parsed once from the parameter string; the driver points templateDir at
  // the temporary directory when it fetches a repository. Read-only once
  // template work starts.
  RunSettings settings;

  // The temporary template directory of a repository fetch (empty
  // otherwise); removed when the context goes away, or explicitly by the
  // driver where a failed removal must be reported.
  TempDir tempDir;

  // The descriptor registry of single-package mode, built and loaded once
  // before the first encoder and read-only afterwards; null otherwise (the
  // lookup helpers then fall back to their registry-free behaviour). Only
  // its users need the complete type.
  std::shared_ptr<const registry::Registry> registry;

  // The Go packages of the request's proto files and the messages they
  // declare, built once before the first encoder (every run, from the whole
  // request) and read-only afterwards; the default templates name other
  // packages' message types through it. Null: every type is written bare.
  std::shared_ptr<const helpers::GoPackages> goPackages;

  // The run's worker pool: every rendering and formatting task of the run
  // goes to it. Null: whoever needs workers makes a pool of its own. The
  // parsed templates are shared by the encoders of the run within the one
  // call that renders them all (encoder::RenderAll).
  std::shared_ptr<Pool> pool;
};

}  // namespace quarn::base
