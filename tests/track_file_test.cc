#include "track_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "memory_sink.h"
#include "memory_track_files.h"

namespace chordsiphonator {
namespace {

using testing::MemoryTrackFiles;

// However a track's file ends its way, it ends it once: kept (closed and named), discarded, or
// discarded as it goes when it was neither; a file moved away ends it where it went.
TEST(TrackFileTest, EndsItsWayOnceHoweverItEnds) {
  enum class End { kKept, kDiscarded, kLetGo, kMovedThenLetGo, kDiscardedThenLetGo };
  struct Case {
    const char* what;
    End end;
    bool temporary;
  };
  for (const Case c :
       {Case{"kept", End::kKept, false}, Case{"kept", End::kKept, true},
        Case{"discarded", End::kDiscarded, false}, Case{"let go", End::kLetGo, false},
        Case{"let go", End::kLetGo, true}, Case{"moved, then let go", End::kMovedThenLetGo, true},
        Case{"discarded, then let go", End::kDiscardedThenLetGo, false}}) {
    MemoryTrackFiles files;
    {
      TrackFile file;
      if (c.temporary) {
        ASSERT_EQ(TrackFile::makeTemporary(files, "music01.wav", file), Outcome::kOk);
      } else {
        ASSERT_EQ(TrackFile::makeAnonymous(files, file), Outcome::kOk);
      }
      ASSERT_TRUE(file.isOpen());
      std::size_t landed = 0;
      ASSERT_EQ(files.writeAt(file.file(), testing::bytesOf("RIFF"), 0, landed), Outcome::kOk);
      TrackFile other;
      switch (c.end) {
        case End::kKept:
          EXPECT_EQ(file.keep("music01.wav", 4, InTheWay::kReplaced).outcome, Outcome::kOk)
              << c.what;
          break;
        case End::kDiscarded:
        case End::kDiscardedThenLetGo:
          file.discard();
          break;
        case End::kMovedThenLetGo:
          other = std::move(file);
          EXPECT_TRUE(other.isOpen());
          break;
        case End::kLetGo:
          break;
      }
      if (c.end == End::kKept || c.end == End::kDiscarded) {
        EXPECT_FALSE(file.isOpen()) << c.what;
      }
    }
    const std::map<std::string, std::string> named =
        c.end == End::kKept ? std::map<std::string, std::string>{{"music01.wav", "RIFF"}}
                            : std::map<std::string, std::string>{};
    EXPECT_EQ(files.folder(), named) << c.what;
    EXPECT_EQ(files.openFiles(), 0u) << c.what;
    EXPECT_EQ(files.misuse(), "") << c.what;
  }
}

// A creation that fails leaves no file on its way.
TEST(TrackFileTest, AFailedCreationLeavesNoFile) {
  MemoryTrackFiles files(testing::TrackFileFaults{.failCreateFrom = 1});
  TrackFile file;
  EXPECT_EQ(TrackFile::makeTemporary(files, "music01.wav", file), Outcome::kCannotCreate);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.keep("music01.wav", 0, InTheWay::kReplaced).outcome, Outcome::kCannotCreate);
  EXPECT_EQ(files.folder(), (std::map<std::string, std::string>{}));
  EXPECT_EQ(files.misuse(), "");
}

}  // namespace
}  // namespace chordsiphonator
