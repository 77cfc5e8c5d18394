#include "write_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace chordsiphonator {
namespace {

// Checks that a write ending at `end` waits for room until the write in `firstSlot` lands, then
// gets it: a wait that returns early fails (a slow machine may only miss it), one that never
// returns runs into the test's time limit.
void expectWaitsUntilLanded(WriteWindow& window, std::uint64_t end, unsigned firstSlot,
                            const char* what) {
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    window.waitForRoom(end);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned) << what << ": room without a landing";
  window.landed(firstSlot);
  waiter.join();
}

// Room ends where the window holds its most writes, or where the first write not landed lies
// too far behind the new one's end; writes that land behind an earlier one free nothing.
TEST(WriteWindowTest, HasRoomWithinItsBoundsOnly) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> positions;  // handed over, in order
    std::vector<std::size_t> landed;       // of those, by index
    std::uint64_t end;                     // of the next write
    bool room;
  };
  // At most 3 writes, the first not landed at most 100 bytes behind.
  const Case cases[] = {
      {"empty", {}, {}, 1000, true},
      {"within both", {0, 10}, {}, 100, true},
      {"too far ahead", {0, 10}, {}, 101, false},
      {"full", {0, 10, 20}, {}, 30, false},
      {"the first landed: the second is first", {0, 10, 20}, {0}, 110, true},
      {"a later one landed behind the first", {0, 10, 20}, {1}, 30, false},
  };
  for (const Case& c : cases) {
    WriteWindow window(3, 100);
    std::vector<unsigned> slots;
    for (const std::uint64_t position : c.positions) {
      window.waitForRoom(position + 1);
      slots.push_back(window.handOver(position));
    }
    for (const std::size_t index : c.landed) window.landed(slots[index]);
    if (c.room) {
      window.waitForRoom(c.end);  // at once
    } else {
      std::size_t first = 0;
      while (std::find(c.landed.begin(), c.landed.end(), first) != c.landed.end()) ++first;
      expectWaitsUntilLanded(window, c.end, slots[first], c.what);
    }
  }
}

// A slot is given to one write on its way at a time, and every slot comes back.
TEST(WriteWindowTest, GivesEachWriteOnItsWayASlotOfItsOwn) {
  WriteWindow window(4, 1000);
  std::vector<unsigned> slots;
  for (std::uint64_t position = 0; position < 4; ++position) {
    window.waitForRoom(position + 1);
    slots.push_back(window.handOver(position));
  }
  EXPECT_EQ(std::set<unsigned>(slots.begin(), slots.end()).size(), 4u);
  for (const unsigned slot : slots) EXPECT_LT(slot, window.mostWrites());
  // They land in another order than they came; then four more fit again.
  for (const std::size_t index : {2, 0, 3, 1}) window.landed(slots[index]);
  std::set<unsigned> again;
  for (std::uint64_t position = 4; position < 8; ++position) {
    window.waitForRoom(position + 1);
    again.insert(window.handOver(position));
  }
  EXPECT_EQ(again.size(), 4u);
}

}  // namespace
}  // namespace chordsiphonator
