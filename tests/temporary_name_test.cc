#include "temporary_name.h"

#include <gtest/gtest.h>

namespace chordsiphonator {
namespace {

TEST(TemporaryNameTest, IsHiddenAndNamesTheProcessARandomPartAndTheTrack) {
  EXPECT_EQ(temporaryName("music03.wav", 4711, 0x0123456789abcdefu),
            ".chordsiphonator-4711-0123456789abcdef-music03.wav");
  EXPECT_EQ(temporaryName("7", 0, 0xa), ".chordsiphonator-0-000000000000000a-7");
  for (const std::string& made :
       {temporaryName("music03.wav", 4711, 1), temporaryName("7", 0, UINT64_MAX)}) {
    EXPECT_TRUE(isTemporaryName(made)) << made;
  }
}

TEST(TemporaryNameTest, FormatsIntoABufferOnlyWhereTheWholeNameFits) {
  const std::string whole = temporaryName("music03.wav", 12, 5);
  char exact[64];
  ASSERT_LT(whole.size(), sizeof exact);
  EXPECT_EQ(formatTemporaryName("music03.wav", 12, 5, std::span(exact, whole.size() + 1)),
            whole.size());
  EXPECT_EQ(std::string(exact), whole);
  EXPECT_EQ(formatTemporaryName("music03.wav", 12, 5, std::span(exact, whole.size())), 0u);
}

// The sweep takes only the names runs make, today's and earlier versions': a player's hidden
// files, and near misses, are never taken for them.
TEST(TemporaryNameTest, RecognisesOnlyTheNamesRunsMake) {
  for (const char* own :
       {".chordsiphonator-12-0123456789abcdef-music03.wav",
        ".chordsiphonator-12-ffffffffffffffff-7", ".chordsiphonator-12-music03.wav",
        ".chordsiphonator-12-music100.wav", ".chordsiphonator-12-7"}) {
    EXPECT_TRUE(isTemporaryName(own)) << own;
  }
  for (const char* other :
       {"music03.wav", ".music03.wav", ".chordsiphonator-", ".chordsiphonator-12",
        ".chordsiphonator-12-", ".chordsiphonator--music03.wav", ".chordsiphonator-x1-music03.wav",
        "chordsiphonator-12-music03.wav", ".Chordsiphonator-12-music03.wav",
        ".chordsiphonator-7-notes.txt", ".chordsiphonator-12-x", ".chordsiphonator-12-music.wav",
        ".chordsiphonator-12-music03.wav.bak", ".chordsiphonator-12-Music03.wav",
        ".chordsiphonator-12-0123456789ABCDEF-music03.wav",
        ".chordsiphonator-12-0123456789abcde-music03.wav",
        ".chordsiphonator-12-0123456789abcdef-notes.txt", ".chordsiphonator-12-7x"}) {
    EXPECT_FALSE(isTemporaryName(other)) << other;
  }
}

}  // namespace
}  // namespace chordsiphonator
