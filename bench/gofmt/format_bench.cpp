// In-process cost of formatting: parse, print and align whole files of the
// Go tree, and the tab writer alone on the printer's output size class.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gofmt/format.h"
#include "gofmt/tabwriter.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* kFiles[] = {
    "/usr/share/go-1.19/src/database/sql/sql.go",  // statements and expressions
    "/usr/share/go-1.19/src/unicode/tables.go",    // large composite literals
    "/usr/share/go-1.19/src/net/http/server.go",   // comments and doc comments
};

void BM_FormatFile(benchmark::State& state) {
  std::string src = Read(kFiles[state.range(0)]);
  for (auto _ : state) {
    quarn::gofmt::Formatted r = quarn::gofmt::FormatFile(src);
    benchmark::DoNotOptimize(r.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_FormatFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_AlignCells(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\tname" + std::to_string(i % 97) + "\vint\t// comment\n";
  for (auto _ : state) {
    std::string out = quarn::gofmt::AlignCells(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AlignCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
