/*
 * Pins the banner to its exact bytes, then checks that its frame bytes turn into the right
 * box-drawing characters. Both tests get the text through bannerText, which prints into a
 * StringConsole. The first builds the expected text row by row from a table; the second converts
 * code page 437 bytes to UTF-8 and to single Unicode characters.
 */
#include "banner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437.h"
#include "string_console.h"

namespace chordsiphonator {
namespace {

std::string bannerText() {
  testing::StringConsole console;
  printBanner(console);
  return console.text();
}

TEST(BannerTest, IsElevenFramedRowsAfterTwoBlankLines) {
  struct Row {
    char left;
    std::string interior;  // empty: forty horizontal lines
    char right;
  };
  const std::vector<Row> rows = {
      {'\xDA', "", '\xBF'},
      {'\xB3', "         Chordsiphonator  v.1.0         ", '\xB3'},
      {'\xC3', "", '\xB4'},
      {'\xB3', "      Written by Ferolt Pellinquor      ", '\xB3'},
      {'\xB3', "  E-mail: ferolt.p@chordsiphon.example  ", '\xB3'},
      {'\xB3', "      for Vexmor/Vexmor 2/Wux/Wux 2     ", '\xB3'},
      {'\xB3', std::string(40, ' '), '\xB3'},
      {'\xB3', "  This software comes with NO WARRANTY  ", '\xB3'},
      {'\xC3', "", '\xB4'},
      {'\xB3', " Run this tool from your game directory ", '\xB3'},
      {'\xC0', "", '\xD9'},
  };
  std::string expected = "\n\n";
  for (const Row& row : rows) {
    expected += row.left;
    expected += row.interior.empty() ? std::string(40, '\xC4') : row.interior;
    expected += row.right;
    expected += '\n';
  }
  const std::string banner = bannerText();
  // Two newlines, then eleven rows of 43 characters (border, 40 inside, border, newline): 2 + 11 *
  // 43 = 475.
  EXPECT_EQ(banner.size(), 475u);
  EXPECT_EQ(banner, expected);
}

TEST(BannerTest, FrameShowsAsBoxDrawingInUtf8) {
  std::string utf8;
  appendCp437AsUtf8(bannerText().substr(0, 4), utf8);  // two newlines, ┌, ─
  EXPECT_EQ(utf8, "\n\n\u250C\u2500");

  const std::vector<std::pair<char, char16_t>> frame = {
      {'\xDA', u'\u250C'}, {'\xBF', u'\u2510'}, {'\xC3', u'\u251C'}, {'\xB4', u'\u2524'},
      {'\xC0', u'\u2514'}, {'\xD9', u'\u2518'}, {'\xB3', u'\u2502'}, {'\xC4', u'\u2500'},
  };
  for (const auto& [byte, glyph] : frame) {
    // The mask makes the message show \xDA as 218 even where char is signed.
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(byte)), glyph) << int(byte & 0xFF);
  }
  EXPECT_EQ(cp437ToUnicode('A'), u'A');
}

}  // namespace
}  // namespace chordsiphonator
