// Parses and executes bench.tmpl (ranges, conditionals, printf, nested
// templates) over a data set of 1,000 records decoded from JSON, the same
// shape Go's encoding/json gives. Counters: bytes allocated per iteration
// and the output size.
//
// tmpl_bench --write-data=FILE writes the data set for the Go side
// (bench/tmpl/run) and exits; --print-output prints the rendered output.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include <pthread.h>
#include <sstream>
#include <string>

#include "json_data.h"
#include "tmpl/template.h"
#include "value/func.h"

// Counts every allocation of the process. None of them is inlined:
// inlined into a caller, malloc() and free() would meet operator delete and
// operator new there, and the compiler would report a mismatch.
static std::atomic<uint64_t> g_allocated{0};

// Adds the size asked for, not what malloc() really reserves. Relaxed order is enough because the
// counter guards no other data. A request for zero bytes still asks for one, since malloc(0) may
// return null and that would be taken for exhaustion.
[[gnu::noinline]] void* operator new(size_t n) {
  g_allocated.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Frees are not subtracted: the counter is the running total of bytes requested, not the bytes in
// use.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Derives every value from the record index, so the file written for the Go side and the data
// decoded here are the same text. Strings are pasted in without JSON escaping, so names, tags and
// cities must hold no quotes or backslashes.
std::string DataJson() {
  static const char* kTags[] = {"alpha", "beta", "gamma", "delta", "omega", "sigma"};
  static const char* kCities[] = {"Oslo", "Lima", "Kyiv", "Pune", "Bern"};
  std::ostringstream o;
  o << "{\"title\":\"Customer records\",\"source\":\"bench.json\",\"version\":\"1.4.2\",\"package\":\"records\",";
  o << "\"fields\":[";
  const char* fields[][3] = {{"ID", "int", "id"},          {"Name", "string", "name"},     {"Email", "string", "email"},
                             {"Active", "bool", "active"}, {"Score", "float64", "score"},  {"Tags", "[]string", "tags"},
                             {"City", "string", "city"},   {"Orders", "[]Order", "orders"}};
  for (int i = 0; i < 8; ++i) {
    o << (i ? "," : "") << "{\"name\":\"" << fields[i][0] << "\",\"type\":\"" << fields[i][1] << "\",\"json\":\""
      << fields[i][2] << "\",\"omit\":" << (i % 3 == 2 ? "true" : "false") << "}";
  }
  o << "],\"records\":[";
  std::string tagIndex[6];
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "user%04d", i);
    o << (i ? "," : "") << "{\"id\":" << i + 1 << ",\"index\":" << i << ",\"name\":\"" << name << "\"";
    o << ",\"email\":\"" << (i % 7 == 0 ? "" : std::string(name) + "@example.com") << "\"";
    o << ",\"active\":" << (i % 3 != 0 ? "true" : "false");
    // Record 30 scores 1110 % 1000 / 10.0 + 0.25 = 11.25. The largest value, 100.15, still fits
    // the stream's default six significant digits.
    o << ",\"score\":" << (i * 37 % 1000) / 10.0 + 0.25;
    o << ",\"kind\":\""
      << "abcd"[i % 4] << "\"";
    o << ",\"tags\":[";
    // Record 7 gets 7 % 4 = 3 tags, starting at index 7 % 6 = 1: beta, gamma, delta. At most three
    // in a row out of six means no tag repeats within a record.
    for (int t = 0; t < i % 4; ++t) {
      const char* tag = kTags[(i + t) % 6];
      o << (t ? "," : "") << "\"" << tag << "\"";
      std::string& idx = tagIndex[(i + t) % 6];
      // Collects the reverse mapping while the records are written, since tagIndex follows them in
      // the text. The comma goes in front of each name but the first.
      idx += (idx.empty() ? "\"" : ",\"") + std::string(name) + "\"";
    }
    o << "]";
    if (i % 5 == 0) {
      o << ",\"address\":null";
    } else {
      o << ",\"address\":{\"city\":\"" << kCities[i % 5] << "\",\"zip\":" << 10000 + i * 7 << "}";
    }
    o << ",\"orders\":[";
    // Record 7 has two orders: SKU-91, quantity 8, price 49 / 4.0 = 12.25, then SKU-92, quantity
    // 9, price 13. Records with a null address have no orders either, as both depend on i % 5.
    for (int k = 0; k < i % 5; ++k) {
      o << (k ? "," : "") << "{\"sku\":\"SKU-" << (i * 13 + k) % 997 << "\",\"qty\":" << 1 + (i + k) % 9
        << ",\"price\":" << ((i * 7 + k * 3) % 500) / 4.0 << "}";
    }
    o << "]}";
  }
  o << "],\"tagIndex\":{";
  for (int t = 0; t < 6; ++t) o << (t ? "," : "") << "\"" << kTags[t] << "\":[" << tagIndex[t] << "]";
  o << "}}";
  return o.str();
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The inputs the benchmarks share: template text, decoded data and the two extra functions. Data
// that fails to decode ends the process, as no result would mean anything.
struct Setup {
  std::string text;
  quarn::value::Value data;
  quarn::tmpl::FuncMap funcs;
  Setup() {
    text = ReadFile(QUARN_BENCH_TMPL);
    std::string err;
    if (!quarn::jsondata::Decode(DataJson(), data, err)) {
      std::fprintf(stderr, "bench data: %s\n", err.c_str());
      std::exit(1);
    }
    funcs["add"] = quarn::value::MakeFunc("add", [](int a, int b) { return a + b; });
    funcs["mul"] = quarn::value::MakeFunc("mul", [](double a, double b) { return a * b; });
  }
};

// Built on the first call and deliberately never deleted, so references to it stay valid until the
// process ends.
const Setup& S() {
  static const Setup* s = new Setup();
  return *s;
}

quarn::tmpl::Template Parsed() {
  quarn::tmpl::Template t("bench.tmpl");
  // Both calls return something true on error. Funcs comes first, the order Go's text/template
  // asks for, so that names are known when the text is parsed.
  if (t.Funcs(S().funcs) || t.Parse(S().text)) std::abort();
  return t;
}

// `allocated` is the growth of g_allocated over the whole loop; dividing by the iterations gives
// the average per operation.
void Report(benchmark::State& state, uint64_t allocated, size_t outSize) {
  state.counters["bytes_per_op"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
  state.counters["output_bytes"] = static_cast<double>(outSize);
}

void BM_ParseExecute(benchmark::State& state) {
  std::string out;
  uint64_t before = g_allocated.load();
  for (auto _ : state) {
    quarn::tmpl::Template t("bench.tmpl");
    if (t.Funcs(S().funcs) || t.Parse(S().text)) std::abort();
    // clear() keeps the buffer's capacity, so later iterations reuse it and the cost of growing it
    // falls mostly on the first.
    out.clear();
    if (auto err = t.Execute(S().data, out)) {
      state.SkipWithError(err->c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, g_allocated.load() - before, out.size());
}
BENCHMARK(BM_ParseExecute)->Unit(benchmark::kMicrosecond);

void BM_Execute(benchmark::State& state) {
  quarn::tmpl::Template t = Parsed();
  std::string out;
  // Read after Parsed(), so neither the shared setup nor the parse counts towards the bytes of
  // execution.
  uint64_t before = g_allocated.load();
  for (auto _ : state) {
    out.clear();
    if (auto err = t.Execute(S().data, out)) {
      state.SkipWithError(err->c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, g_allocated.load() - before, out.size());
}
BENCHMARK(BM_Execute)->Unit(benchmark::kMicrosecond);

void BM_Parse(benchmark::State& state) {
  uint64_t before = g_allocated.load();
  for (auto _ : state) {
    quarn::tmpl::Template t = Parsed();
    benchmark::DoNotOptimize(&t);
  }
  Report(state, g_allocated.load() - before, 0);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

// Template invocations nested to the depth limit: time and bytes per level.
void BM_DeepInvocation(benchmark::State& state) {
  quarn::tmpl::Template t("deep");
  // Template x invokes itself with no condition to stop it, so execution can end only in an error.
  // That is why the loop below keeps `err` without treating it as a failure.
  if (t.Parse("{{define \"x\"}}{{template \"x\" .}}{{end}}{{template \"x\"}}")) std::abort();
  uint64_t before = g_allocated.load();
  for (auto _ : state) {
    std::string out;
    auto err = t.Execute(quarn::value::Value(), out);
    benchmark::DoNotOptimize(err);
  }
  state.counters["bytes_per_level"] = static_cast<double>(g_allocated.load() - before) /
                                      static_cast<double>(state.iterations()) / quarn::tmpl::kMaxExecDepth;
}
BENCHMARK(BM_DeepInvocation)->Unit(benchmark::kMillisecond);

// Machine stack used by parse plus execute of `text`: runs on a thread
// whose stack is painted first, then finds the deepest byte written.
size_t StackHighWater(const std::string& text) {
  constexpr size_t kSize = 64 << 20;
  void* mem = nullptr;
  if (posix_memalign(&mem, 4096, kSize) != 0) std::abort();
  std::memset(mem, 0xA5, kSize);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, mem, kSize);
  struct Job {
    std::string text;
  } job{text};
  pthread_t th;
  pthread_create(
      &th, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        quarn::tmpl::Template t("stack");
        std::string out;
        if (!t.Parse(j->text)) t.Execute(quarn::value::Value(), out);
        return nullptr;
      },
      &job);
  // The thread uses `job` and runs on `mem`, so it must be finished before the block is scanned
  // and freed.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  const unsigned char* b = static_cast<const unsigned char*>(mem);
  size_t untouched = 0;
  while (untouched < kSize && b[untouched] == 0xA5) ++untouched;
  std::free(mem);
  return kSize - untouched;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Stack high-water marks: nesting template invocations costs no stack per
// level; parentheses and structures (bounded by the parser) do.
void BM_StackUse(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string shallow = "{{define \"x\"}}{{template \"x\" .}}{{end}}{{template \"x\"}}";
  // For n = 2 this is {{(print (print 1))}}, and the next line gives {{if 1}}{{if
  // 1}}x{{end}}{{end}}.
  std::string parens = "{{" + Repeat("(print ", n) + "1" + Repeat(")", n) + "}}";
  std::string ifs = Repeat("{{if 1}}", n) + "x" + Repeat("{{end}}", n);
  size_t base = 0, invoke = 0, paren = 0, ifn = 0;
  for (auto _ : state) {
    base = StackHighWater("x");
    invoke = StackHighWater(shallow);
    paren = StackHighWater(parens);
    ifn = StackHighWater(ifs);
  }
  state.counters["base_bytes"] = static_cast<double>(base);
  state.counters["invoke_100000_bytes"] = static_cast<double>(invoke);
  // Subtracting the base run leaves the cost of the nesting: 490,000 bytes above base at n = 490
  // would be 1,000 per level.
  state.counters["paren_per_level"] = static_cast<double>(paren - base) / n;
  state.counters["if_per_level"] = static_cast<double>(ifn - base) / n;
}
BENCHMARK(BM_StackUse)->Arg(490)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Looks for this program's own options before the library sees the arguments; the first one
    // found does its work and no benchmark runs. 13 is the length of the prefix, so argv[i] + 13
    // is the file name.
    if (std::strncmp(argv[i], "--write-data=", 13) == 0) {
      std::ofstream(argv[i] + 13, std::ios::binary) << DataJson();
      return 0;
    }
    if (std::strcmp(argv[i], "--print-output") == 0) {
      quarn::tmpl::Template t = Parsed();
      std::string out;
      if (auto err = t.Execute(S().data, out)) {
        std::fprintf(stderr, "%s\n", err->c_str());
        return 1;
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
