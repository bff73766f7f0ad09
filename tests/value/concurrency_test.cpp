// Types and function values are shared by rendering threads: interning and
// refcounting must hold up when several threads use them at once (run under
// the TSan build to check for races).
#include <gtest/gtest.h>

#include <atomic>
#include <span>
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

// A deferred completion runs once, before any thread sees the type's fields
// or methods, whichever accessor a thread reaches first.
TEST(Concurrency, DeferredCompletionRunsOnceForAllThreads) {
  Type* rec = NewStructType("main.Lazy", true);
  std::atomic<int> runs{0};
  rec->SetCompleter([&runs](Type& t) {
    ++runs;
    for (int i = 0; i < 12; ++i) t.AddField(Fld("F" + std::to_string(i), IntType()));
    Method m;
    m.name = "String";
    m.result = StringType();
    m.impl = [](const Value&, std::span<const Value>) { return S("lazy"); };
    t.AddMethod(std::move(m));
  });
  EXPECT_EQ(runs.load(), 0);
  const Type* ptr = PointerTo(rec);
  EXPECT_EQ(ptr->name(), "*main.Lazy");
  EXPECT_EQ(runs.load(), 0);  // declaring and naming do not complete it
  constexpr int kThreads = 8;
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread reaches the type through a different accessor first.
      switch (t % 4) {
        case 0:
          got[t] = std::to_string(rec->FieldIndex("F11"));
          break;
        case 1:
          got[t] = std::to_string(rec->fields().size());
          break;
        case 2:
          got[t] = ptr->MethodByName("String") ? "String" : "none";
          break;
        default:
          got[t] = rec->comparable() ? "comparable" : "not";
          break;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(runs.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    const char* want[] = {"11", "12", "String", "comparable"};
    EXPECT_EQ(got[t], want[t % 4]) << t;
  }
  EXPECT_NE(ptr->StringMethod(), nullptr);
}

// A deferred function signature is derived once, whichever thread asks
// first and however (the type's name or its signature).
TEST(Concurrency, DeferredSignatureDerivedOnceForAllThreads) {
  Value f = MakeFunc("odd", [](Int8 a, Uint16 b, float c, Variadic<Int32> d) { return c; });
  constexpr int kThreads = 8;
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (t % 2 == 0) {
        got[t] = f.type()->name();
      } else {
        const Signature& sig = f.AsFunc()->signature();
        got[t] = std::to_string(sig.params.size()) + " " + sig.variadic->name() + " " + sig.result->name();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(got[t], t % 2 == 0 ? "func(int8, uint16, float32, ...int32) float32" : "3 int32 float32") << t;
}

}  // namespace
}  // namespace quarn::value
