#ifndef CHORDSIPHONATOR_STREAM_SPLITTER_H_
#define CHORDSIPHONATOR_STREAM_SPLITTER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "byte_view.h"
#include "outcome.h"
#include "track_sink.h"

namespace chordsiphonator {

/// Numbers the output files in decimal: music01.wav, ..., music99.wav, music100.wav, ...
class TrackCounter {
 public:
  TrackCounter();

  /// The current file name; stays valid until the next `advance`.
  std::string_view fileName() const { return {name_.data(), length_}; }

  /// Moves on to the next number.
  void advance();

  /// The current number, from 1.
  std::uint64_t value() const { return value_; }

 private:
  void format();

  std::uint64_t value_ = 1;
  // "music" + up to 20 digits + ".wav" + a terminating NUL for the system's open call.
  std::array<char, 32> name_{};
  std::size_t length_ = 0;
};

/// The number of the track that `TrackCounter` names `name` (7 for "music07.wav"), ASCII letter
/// case ignored when `ignoringCase`; none for any other name ("music7.wav", "music007.wav").
std::optional<std::uint64_t> trackNumberOf(std::string_view name, bool ignoringCase);

/// Cuts an archive's byte stream into tracks: each starts at a recognised "RIFF" tag and runs
/// up to and including the four bytes of the next recognised tag; the last runs to the end.
///
/// A tag is recognised when the byte after it arrives; that byte is not examined itself. A byte
/// that breaks a partial match is tested again as the first letter of a tag. Bytes in front of
/// the first tag belong to no track. Feeding the stream in any split gives the same tracks.
class StreamSplitter {
 public:
  explicit StreamSplitter(TrackSink& sink) : sink_(sink) {}

  /// Consumes the next run of archive bytes; `kOk`, or the sink's failure, which the splitter
  /// keeps reporting from then on.
  Outcome feed(ByteView bytes);

  /// Consumes one archive byte.
  Outcome feedByte(std::uint8_t byte) { return feed(ByteView(&byte, 1)); }

  /// Closes the last track, if any; the first failure of the whole split, or `kOk`.
  Outcome finish();

  /// The archive could not be read on, for `outcome`: the current track, if any, ends as a
  /// failed one after the bytes fed so far.
  void failTrack(Outcome outcome);

  /// How many tracks have been started so far.
  std::uint64_t tracksStarted() const { return counter_.value() - 1; }

 private:
  Outcome startTrack(ByteView tag);
  Outcome appendToTrack(ByteView bytes);

  TrackSink& sink_;
  TrackCounter counter_;
  // How many bytes of the tag the stream has matched so far; kTagLength means the whole tag,
  // and the next byte starts a track.
  std::size_t matched_ = 0;
  bool trackOpen_ = false;
  Outcome failure_ = Outcome::kOk;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_STREAM_SPLITTER_H_
