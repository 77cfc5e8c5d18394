#include "stream_splitter.h"

#include <algorithm>
#include <charconv>

#include "tag_scan.h"

namespace chordsiphonator {
namespace {

constexpr std::size_t kTagLength = kTag.size();

// A track's name: these, with its number between them.
constexpr std::string_view kPrefix = "music";
constexpr std::string_view kSuffix = ".wav";

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` is `lowered` (in lower case), ignoring ASCII letter case when `ignoringCase`.
bool sameText(std::string_view text, std::string_view lowered, bool ignoringCase) {
  return std::equal(
      text.begin(), text.end(), lowered.begin(), lowered.end(),
      [ignoringCase](char a, char b) { return (ignoringCase ? asciiLower(a) : a) == b; });
}

// The digits of track number `value` in its name: two at least.
std::string_view formatNumber(std::uint64_t value, std::array<char, 24>& digits) {
  char* out = digits.data();
  if (value < 10) *out++ = '0';
  out = std::to_chars(out, digits.data() + digits.size(), value).ptr;
  return {digits.data(), static_cast<std::size_t>(out - digits.data())};
}

}  // namespace

std::optional<std::uint64_t> trackNumberOf(std::string_view name, bool ignoringCase) {
  if (name.size() <= kPrefix.size() + kSuffix.size() ||
      !sameText(name.substr(0, kPrefix.size()), kPrefix, ignoringCase) ||
      !sameText(name.substr(name.size() - kSuffix.size()), kSuffix, ignoringCase)) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0) {
    return std::nullopt;
  }
  // Only as the counter writes it: "music7.wav" and "music007.wav" are no track's.
  std::array<char, 24> formatted;
  if (formatNumber(value, formatted) != digits) return std::nullopt;
  return value;
}

TrackCounter::TrackCounter() { format(); }

void TrackCounter::advance() {
  ++value_;
  format();
}

void TrackCounter::format() {
  std::array<char, 24> digits;
  char* out = std::copy(kPrefix.begin(), kPrefix.end(), name_.data());
  out = std::ranges::copy(formatNumber(value_, digits), out).out;
  out = std::copy(kSuffix.begin(), kSuffix.end(), out);
  *out = '\0';
  length_ = static_cast<std::size_t>(out - name_.data());
}

Outcome StreamSplitter::feed(ByteView bytes) {
  if (failure_ != Outcome::kOk) return failure_;
  const std::uint8_t* pos = bytes.data();
  const std::uint8_t* const end = pos + bytes.size();
  const std::uint8_t* pending = pos;  // first byte not yet handed to the current track
  while (pos != end) {
    if (matched_ == kTagLength) {
      // The byte after a recognised tag opens the next track and is not examined itself. The
      // track begins with the tag: with its bytes in this run where it lies wholly in it, so
      // that they go out in one piece with the bytes after them.
      if (appendToTrack(ByteView(pending, pos)) != Outcome::kOk) return failure_;
      const bool tagInRun = static_cast<std::size_t>(pos - bytes.data()) >= kTagLength;
      if (startTrack(tagInRun ? ByteView() : ByteView(kTag)) != Outcome::kOk) return failure_;
      matched_ = 0;
      pending = tagInRun ? pos - kTagLength : pos;
      ++pos;
    } else if (matched_ > 0) {
      if (*pos == kTag[matched_]) {
        ++matched_;
        ++pos;
      } else {
        matched_ = 0;  // the same byte is tested again as a first letter
      }
    } else {
      pos = findTagStart(pos, end);
      if (pos == end) break;
      ++pos;
      matched_ = 1;  // the other letters are checked one by one, across blocks too
    }
  }
  return appendToTrack(ByteView(pending, end));
}

Outcome StreamSplitter::finish() {
  const Outcome closed = sink_.finish();
  trackOpen_ = false;
  if (failure_ == Outcome::kOk) failure_ = closed;
  return failure_;
}

void StreamSplitter::failTrack(Outcome outcome) {
  if (trackOpen_) sink_.failTrack(outcome);
}

Outcome StreamSplitter::startTrack(ByteView tag) {
  failure_ = sink_.startTrack(counter_.fileName());
  if (failure_ != Outcome::kOk) return failure_;
  counter_.advance();
  trackOpen_ = true;
  return appendToTrack(tag);
}

Outcome StreamSplitter::appendToTrack(ByteView bytes) {
  if (!trackOpen_ || bytes.empty()) return Outcome::kOk;
  return failure_ = sink_.append(bytes);
}

}  // namespace chordsiphonator
