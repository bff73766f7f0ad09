// Loading the registry in one process, on an already decoded request (the
// whole-process comparison is bench/registry/run).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/registry/request.h"
#include "registry/registry.h"

namespace {

// `services`: with the services of the files to generate, else the index of
// files, messages and enums alone.
void Load(benchmark::State& state, bool services) {
  auto req = quarn::bench::RegistryRequest(static_cast<int>(state.range(0)), "single-package-mode=true");
  if (!services) {
    for (auto& f : *req.mutable_proto_file()) f.clear_service();
  }
  for (auto _ : state) {
    auto r = std::make_unique<quarn::registry::Registry>();
    if (auto err = r->Load(req)) state.SkipWithError(err->c_str());
    benchmark::DoNotOptimize(r->FindFile(req.file_to_generate(0)));
    // The run never frees its registry: it lives until the process exits.
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(Load, everything, true)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, index_only, false)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
