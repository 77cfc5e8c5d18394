#include "banner.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace chordsiphonator {
namespace {

constexpr std::size_t kInteriorWidth = 40;

/// A left frame byte, the interior, a right frame byte and a newline.
using Row = std::array<char, kInteriorWidth + 3>;

consteval Row framedRow(char left, std::string_view interior, char right) {
  if (interior.size() != kInteriorWidth) throw "a banner row's interior is 40 characters wide";
  Row row{};
  row.front() = left;
  std::copy(interior.begin(), interior.end(), row.begin() + 1);
  row[kInteriorWidth + 1] = right;
  row.back() = '\n';
  return row;
}

consteval Row textRow(std::string_view interior) { return framedRow('\xB3', interior, '\xB3'); }

consteval Row ruleRow(char left, char right) {
  std::array<char, kInteriorWidth> line{};
  line.fill('\xC4');
  return framedRow(left, std::string_view(line.data(), line.size()), right);
}

constexpr Row kTop = ruleRow('\xDA', '\xBF');
constexpr Row kSeparator = ruleRow('\xC3', '\xB4');
constexpr Row kBottom = ruleRow('\xC0', '\xD9');
constexpr Row kTitle = textRow("         Chordsiphonator  v.1.0         ");
constexpr Row kAuthor = textRow("      Written by Ferolt Pellinquor      ");
constexpr Row kContact = textRow("  E-mail: ferolt.p@chordsiphon.example  ");
constexpr Row kGames = textRow("      for Vexmor/Vexmor 2/Wux/Wux 2     ");
constexpr Row kBlank = textRow("                                        ");
constexpr Row kDisclaimer = textRow("  This software comes with NO WARRANTY  ");
constexpr Row kInstruction = textRow(" Run this tool from your game directory ");

constexpr std::string_view text(const Row& row) { return {row.data(), row.size()}; }

constexpr std::array<std::string_view, 12> kBanner = {
    "\n\n",           text(kTop),         text(kTitle),
    text(kSeparator), text(kAuthor),      text(kContact),
    text(kGames),     text(kBlank),       text(kDisclaimer),
    text(kSeparator), text(kInstruction), text(kBottom),
};

}  // namespace

void printBanner(Console& console) {
  for (std::string_view piece : kBanner) console.write(piece);
}

}  // namespace chordsiphonator
