// The sweep's rules on a folder in memory: which entries a run's start removes, and which stay.

#include "stray_sweep.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_swept_folder.h"
#include "temporary_name.h"

namespace chordsiphonator {
namespace {

using testing::MemorySweptFolder;
using Entry = MemorySweptFolder::Entry;
using Kind = SweptEntry::Kind;

struct SweptCase {
  const char* what;
  std::string name;
  Entry entry;
  bool stays;
};

const SweptCase kCases[] = {
    {"a stray of this version", temporaryName("music01.wav", 1, 0xfeed), {}, false},
    {"a stray of an earlier version", ".chordsiphonator-1-music02.wav", {}, false},
    {"a stray of Windows' numbered files", ".chordsiphonator-12-7", {}, false},
    {"a player's file named like a stray", ".chordsiphonator-7-notes.txt", {}, true},
    {"a track", "music01.wav", {}, true},
    // Fails where the sweep takes any kind of file, not only a regular one.
    {"a FIFO", temporaryName("music03.wav", 2, 1), {.kind = Kind::kOther}, true},
    {"a link, opened as itself", temporaryName("music04.wav", 3, 2), {.kind = Kind::kLink}, true},
    {"a link, not opened", temporaryName("music05.wav", 4, 3), {.opens = false}, true},
    // Fails where the sweep removes the archive under a temporary name.
    {"the archive", temporaryName("music06.wav", 5, 4), {.isArchive = true}, true},
    // Fails where the sweep removes a file whose lock a live run holds.
    {"a live run's file", temporaryName("music07.wav", 6, 5), {.heldByLiveRun = true}, true},
    // Fails where the sweep removes a name that another file took once it was opened.
    {"another file once taken",
     temporaryName("music08.wav", 7, 6),
     {.replacedOnceTaken = true},
     true},
};

// Every entry of the table in one folder, swept once: each goes or stays by its own rule, and
// one that stays stops none after it.
TEST(StraySweepTest, RemovesOnlyRegularStraysNoLiveRunHolds) {
  MemorySweptFolder folder;
  for (const SweptCase& c : kCases) folder.add(c.name, c.entry);
  sweepStrays(folder, MemorySweptFolder::kArchive);
  for (const SweptCase& c : kCases) EXPECT_EQ(folder.has(c.name), c.stays) << c.what;
  EXPECT_EQ(folder.misuse(), "");
  EXPECT_EQ(folder.openEntries(), 0) << "an entry left open";
  // Fails where the sweep keeps each entry open until the end rather than one at a time.
  EXPECT_EQ(folder.mostOpenAtOnce(), 1);
}

}  // namespace
}  // namespace chordsiphonator
