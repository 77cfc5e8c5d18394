#include "temporary_name.h"

#include <gtest/gtest.h>

namespace chordsiphonator {
namespace {

TEST(TemporaryNameTest, IsHiddenAndNamesTheProcessAndTheTrack) {
  EXPECT_EQ(temporaryName("music03.wav", 4711), ".chordsiphonator-4711-music03.wav");
  EXPECT_TRUE(isTemporaryName(temporaryName("music03.wav", 4711)));
  EXPECT_TRUE(isTemporaryName(temporaryName("7", 0)));
}

// Only the tool's own pattern: a player's hidden files, and near misses, are never taken for it.
TEST(TemporaryNameTest, RecognisesOnlyItsOwnPattern) {
  for (const char* other :
       {"music03.wav", ".music03.wav", ".chordsiphonator-", ".chordsiphonator-12",
        ".chordsiphonator-12-", ".chordsiphonator--music03.wav", ".chordsiphonator-x1-music03.wav",
        "chordsiphonator-12-music03.wav", ".Chordsiphonator-12-music03.wav"}) {
    EXPECT_FALSE(isTemporaryName(other)) << other;
  }
}

}  // namespace
}  // namespace chordsiphonator
