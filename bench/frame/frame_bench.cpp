// The driver's frame in one process: decode the request, dispatch with a
// renderer that returns nothing, encode and write the response.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <google/protobuf/compiler/importer.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "base/pool.h"
#include "bench/frame/request.h"
#include "driver/params.h"
#include "driver/run.h"
#include "driver/wire_check.h"

namespace {

using namespace quarn::driver;

class NothingRenderer final : public Renderer {
 public:
  Rendered RenderFile(const quarn::base::RunContext&, const FileDescriptorProto&) override { return {}; }
  Rendered RenderService(const quarn::base::RunContext&, const ServiceDescriptorProto&,
                         const FileDescriptorProto&) override {
    return {};
  }
};

// `lazy`: the run's decoder, which keeps whole only the files it renders;
// otherwise the plain decoder, for comparison.
void Frame(benchmark::State& state, bool lazy, quarn::base::Pool* pool = nullptr) {
  std::string bytes = quarn::bench::FrameRequest(static_cast<int>(state.range(0))).SerializeAsString();
  int devnull = ::open("/dev/null", O_WRONLY);
  NothingRenderer renderer;
  for (auto _ : state) {
    CodeGeneratorRequest req;
    if (lazy ? DecodeRequest(bytes, req, RunFileNeed(), pool) : DecodeRequest(bytes, req)) {
      state.SkipWithError("decode failed");
    }
    quarn::base::RunContext run;
    for (const std::string& line : ApplyParameters(req.parameter(), run.settings)) benchmark::DoNotOptimize(line);
    ResponseAssembly response;
    Dispatch(req, run, renderer, response);
    std::string out;
    if (response.Serialize(out)) state.SkipWithError("serialize failed");
    if (WriteAll(devnull, out)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  ::close(devnull);
}
void BM_Frame(benchmark::State& state) { Frame(state, true); }
void BM_FrameFullDecode(benchmark::State& state) { Frame(state, false); }
// With the run's pool, whose threads check a large request side by side.
void BM_FramePool(benchmark::State& state) {
  quarn::base::Pool pool(0, 1 << 20, false);
  Frame(state, true, &pool);
}
BENCHMARK(BM_Frame)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePool)->Arg(1000)->Unit(benchmark::kMillisecond);

// The wire checker alone over every proto_file entry, on one thread.
void BM_WireCheck(benchmark::State& state) {
  CodeGeneratorRequest req = quarn::bench::FrameRequest(static_cast<int>(state.range(0)));
  std::vector<std::string> entries;
  size_t total = 0;
  for (const auto& f : req.proto_file()) total += entries.emplace_back(f.SerializeAsString()).size();
  EntryFacts facts;
  for (auto _ : state) {
    for (const std::string& e : entries) {
      if (!CheckFileEntry(e, 99, facts)) state.SkipWithError("entry not accepted");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_WireCheck)->Arg(1000)->Unit(benchmark::kMillisecond);

// The files protoc sends along with examples/greeter/greeter.proto, which a
// run checks without rendering: descriptor.proto (mostly source info) and
// the google.api annotations, compiled with source info and JSON names.
void BM_WireCheckGreeterImports(benchmark::State& state) {
  namespace compiler = google::protobuf::compiler;
  struct Errors : compiler::MultiFileErrorCollector {
    void AddError(const std::string& file, int line, int, const std::string& message) override {
      std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    }
  } errors;
  compiler::DiskSourceTree tree;
  tree.MapPath("", QUARN_SOURCE_DIR "/examples/greeter");
  tree.MapPath("", QUARN_SOURCE_DIR "/proto");
  tree.MapPath("", "/usr/include");
  compiler::Importer importer(&tree, &errors);
  const google::protobuf::FileDescriptor* greeter = importer.Import("greeter.proto");
  if (greeter == nullptr) {
    state.SkipWithError("greeter.proto does not compile");
    return;
  }
  std::vector<std::string> entries;
  size_t total = 0;
  std::set<const google::protobuf::FileDescriptor*> added;
  std::function<void(const google::protobuf::FileDescriptor*)> add = [&](const auto* file) {
    for (int i = 0; i < file->dependency_count(); i++) {
      const google::protobuf::FileDescriptor* dep = file->dependency(i);
      if (!added.insert(dep).second) continue;
      add(dep);
      FileDescriptorProto proto;
      dep->CopyTo(&proto);
      dep->CopySourceCodeInfoTo(&proto);
      dep->CopyJsonNameTo(&proto);
      total += entries.emplace_back(proto.SerializeAsString()).size();
    }
  };
  add(greeter);
  EntryFacts facts;
  for (auto _ : state) {
    for (const std::string& e : entries) {
      if (!CheckFileEntry(e, 99, facts)) state.SkipWithError("entry not accepted");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_WireCheckGreeterImports)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameFullDecode)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
