#include "stream_splitter.h"

#include <algorithm>
#include <charconv>

#include "tag_scan.h"

namespace chordsiphonator {
namespace {

constexpr std::size_t kTagLength = kTag.size();

}  // namespace

TrackCounter::TrackCounter() { format(); }

void TrackCounter::advance() {
  ++value_;
  format();
}

void TrackCounter::format() {
  constexpr std::string_view kPrefix = "music";
  constexpr std::string_view kSuffix = ".wav";
  char* out = std::copy(kPrefix.begin(), kPrefix.end(), name_.data());
  if (value_ < 10) *out++ = '0';
  out = std::to_chars(out, name_.data() + name_.size(), value_).ptr;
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

void StreamSplitter::takeBack(std::uint64_t bytes) {
  if (trackOpen_ && bytes > 0) sink_.takeBack(bytes);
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
