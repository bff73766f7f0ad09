// The run's worker pool: ordered delivery, stopping, the caller's share of
// the work, and the large stack the run's thread switches to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/pool.h"

namespace {

using quarn::base::Pool;

TEST(Pool, DeliversInIndexOrderWhateverOrderTasksFinish) {
  for (bool callerHelps : {false, true}) {
    Pool pool(4, size_t{1} << 20, callerHelps);
    // Twice on one pool: the workers stay and serve the next batch.
    for (int round = 0; round < 2; round++) {
      const size_t n = 200;
      std::vector<int> done(n, 0);
      std::vector<size_t> delivered;
      std::mt19937 rng(round);
      std::vector<int> sleepUs(n);
      for (int& s : sleepUs) s = static_cast<int>(rng() % 300);
      pool.RunOrdered(
          n,
          [&](size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds(sleepUs[i]));
            done[i] = 1;
          },
          [&](size_t i) {
            EXPECT_EQ(done[i], 1) << i;
            delivered.push_back(i);
            return true;
          });
      ASSERT_EQ(delivered.size(), n);
      for (size_t i = 0; i < n; i++) EXPECT_EQ(delivered[i], i);
    }
  }
}

TEST(Pool, StopsWhenDeliveryRefusesAndWaitsForStartedTasks) {
  Pool pool(4, size_t{1} << 20);
  std::atomic<int> started{0}, running{0};
  int deliveries = 0;
  pool.RunOrdered(
      1000,
      [&](size_t) {
        started++;
        running++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        running--;
      },
      [&](size_t i) {
        deliveries++;
        return i < 9;
      });
  EXPECT_EQ(deliveries, 10);
  EXPECT_EQ(running.load(), 0) << "returned while tasks were still running";
  // Tasks start in index order: only those the workers had taken go on.
  EXPECT_LT(started.load(), 100);
}

TEST(Pool, ASingleTaskRunsOnTheCallerThatHelps) {
  Pool helping(4, size_t{1} << 20, true);
  std::thread::id ran;
  helping.Run(1, [&](size_t) { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, std::this_thread::get_id());

  Pool workersOnly(4, size_t{1} << 20, false);
  workersOnly.Run(1, [&](size_t) { ran = std::this_thread::get_id(); });
  EXPECT_NE(ran, std::this_thread::get_id());
  // Nothing to do: no call at all.
  int calls = 0;
  workersOnly.Run(0, [&](size_t) { calls++; });
  EXPECT_EQ(calls, 0);
}

// Recursion that needs far more than a default 8 MiB stack.
int Deep(int n) {
  volatile char frame[16 << 10];
  frame[0] = static_cast<char>(n);
  return n == 0 ? frame[0] : Deep(n - 1) + 1;
}

TEST(RunOnLargeStack, DeepRecursionAndTheSwitchedStacksBounds) {
  EXPECT_EQ(quarn::base::SwitchedStackLow(), 0u);
  int depth = 0;
  uintptr_t low = 0, here = 0;
  quarn::base::RunOnLargeStack(size_t{64} << 20, [&] {
    low = quarn::base::SwitchedStackLow();
    char c;
    here = reinterpret_cast<uintptr_t>(&c);
    depth = Deep(2000);  // about 32 MiB
  });
  EXPECT_EQ(depth, 2000);
  EXPECT_EQ(quarn::base::SwitchedStackLow(), 0u);
#if !defined(QUARN_SANITIZE_THREAD) && !defined(__SANITIZE_ADDRESS__)
  EXPECT_NE(low, 0u);
  EXPECT_GT(here, low);
  EXPECT_LT(here, low + (size_t{64} << 20));
#endif
}

TEST(LogCapture, LinesOfTheCapturingThreadAreKept) {
  std::string kept;
  {
    quarn::base::LogCapture capture(&kept);
    quarn::base::LogLine("first");
    {
      std::string inner;
      quarn::base::LogCapture nested(&inner);
      quarn::base::LogLine("inner");
      EXPECT_NE(inner.find("inner\n"), std::string::npos);
    }
    quarn::base::LogLine("second");
  }
  // "YYYY/MM/DD HH:MM:SS first\n" and the same for "second".
  ASSERT_EQ(kept.size(), 2 * 20 + 6 + 7) << kept;
  EXPECT_EQ(kept.substr(20, 6), "first\n");
  EXPECT_EQ(kept.substr(kept.size() - 7), "second\n");
}

}  // namespace
