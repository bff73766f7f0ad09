// Types and function values are shared by rendering threads: interning and
// refcounting must hold up when several threads use them at once (run under
// the TSan build to check for races).
#include <gtest/gtest.h>

#include <thread>

#include "fixtures.h"

namespace quarn::value {
namespace {

using namespace fx;

TEST(Concurrency, SharedTypesAndFunctions) {
  Type* rec = NewStructType("main.Shared", false);
  rec->AddField(Fld("A", IntType()));
  Value join = MakeFunc("join", [](std::string sep, Variadic<std::string> xs) {
    std::string out;
    for (size_t i = 0; i < xs.size(); ++i) out += (i ? sep : "") + xs[i];
    return out;
  });
  Value shared = SL({"a", "b", "c"});  // counted, shared by all threads
  Value frozen = SL({"x"});
  frozen.SetImmortal();
  constexpr int kThreads = 8;
  std::vector<const Type*> seen(kThreads);
  std::vector<std::string> outs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string out;
      for (int i = 0; i < 2000; ++i) {
        seen[t] = MapOf(StringType(), SliceOf(PointerTo(rec)));
        Value copy = shared;
        Value f = frozen.Index(0);
        std::vector<Value> args = {S("-"), copy.Index(0), copy.Index(2), f};
        out = join.AsFunc()->Call(args).AsString();
      }
      outs[t] = out;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(outs[t], "a-c-x");
  }
  EXPECT_EQ(seen[0]->name(), "map[string][]*main.Shared");
}

}  // namespace
}  // namespace quarn::value
