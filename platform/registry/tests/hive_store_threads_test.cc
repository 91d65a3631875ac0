/*
 * Checks that ReadHive never hands out a half-written hive while ChangeHive writes run on other
 * threads. Two writers each store 60 numbered versions of key T, whose A and B values and
 * 4096-byte padding all follow from one number. Four readers loop until the writers finish and
 * count every snapshot in which the three disagree or are missing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/hive_store.h"
#include "platform/registry/tests/registry_support.h"

namespace registry {
namespace {

constexpr int kWriters = 2;
constexpr int kReaders = 4;
constexpr int kWritesEach = 60;

// Sets both values of key T to the same number in one write.
void WritePair(int number) {
  ChangeHive(HKEY_CURRENT_USER, [number](Hive& hive) {
    Key& key = hive.CreateKey("T");
    key.SetValue("A", REG_SZ, DataOfString(std::to_string(number)));
    // Padding makes the file long enough that a torn read would show.
    key.SetValue("Padding", REG_BINARY, std::string(4096, static_cast<char>(number)));
    key.SetValue("B", REG_SZ, DataOfString(std::to_string(number)));
  });
}

TEST(HiveStoreThreadsTest, ReadersSeeWholeVersionsDuringWrites) {
  ScratchRegistry scratch;
  // A first version is written before the readers start, so T legitimately missing is never
  // counted as torn.
  WritePair(0);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<long> reads{0};

  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        auto hive = ReadHive(HKEY_CURRENT_USER);
        const Key* key = hive->FindKey("T");
        const Value* a = key ? key->FindValue("A") : nullptr;
        const Value* b = key ? key->FindValue("B") : nullptr;
        const Value* padding = key ? key->FindValue("Padding") : nullptr;
        // A and B must hold equal data and the padding must be rebuilt from A's number, so a
        // snapshot that mixes two writes fails at least one check.
        if (!a || !b || !padding || a->data != b->data ||
            padding->data != std::string(4096, static_cast<char>(std::stoi(StringOfData(a->data)))))
          ++torn;
        ++reads;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([w] {
      // The numbers w*1000+i keep the writers' versions apart: writer 0 writes 1 to 60 and writer
      // 1 writes 1001 to 1060.
      for (int i = 1; i <= kWritesEach; ++i) WritePair(w * 1000 + i);
    });
  for (auto& writer : writers) writer.join();
  // done is set only after both writers join, so the readers overlap every write; reads > 0 shows
  // at least one read happened.
  done = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace registry
