#include "tag_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace chordsiphonator {
namespace {

// The first position of a whole "RIFF", or of an 'R' within three bytes of the end.
std::size_t naiveTagStart(const std::string& bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != 'R') continue;
    if (bytes.size() - i < 4 || bytes.compare(i, 4, "RIFF") == 0) return i;
  }
  return bytes.size();
}

TEST(TagScanTest, FindsTheFirstPossibleTagAtEveryOffsetAndLength) {
  std::mt19937 random(11);
  constexpr std::string_view kAlphabet = "RIFFFx";
  for (std::size_t length = 0; length <= 80; ++length) {
    for (int round = 0; round < 50; ++round) {
      std::string bytes(length, ' ');
      for (char& c : bytes) c = kAlphabet[random() % kAlphabet.size()];
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      for (std::size_t from = 0; from <= length; ++from) {
        ASSERT_EQ(findTagStart(data + from, data + length) - data, naiveTagStart(bytes, from))
            << "in \"" << bytes << "\" from " << from;
      }
    }
  }
}

TEST(TagScanTest, FindsATagInLongRunsOfItsLetters) {
  for (const char letter : {'R', 'I', 'F'}) {
    std::string bytes(1000, letter);
    bytes.replace(700, 4, "RIFF");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(findTagStart(data, data + bytes.size()) - data, 700) << letter;
    // Cut short before the tag, only an 'R' at the very end may still start one.
    EXPECT_EQ(findTagStart(data, data + 700) - data, letter == 'R' ? 697 : 700) << letter;
  }
}

}  // namespace
}  // namespace chordsiphonator
