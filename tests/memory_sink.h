#ifndef CHORDSIPHONATOR_TESTS_MEMORY_SINK_H_
#define CHORDSIPHONATOR_TESTS_MEMORY_SINK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "track_sink.h"

namespace chordsiphonator::testing {

/// A track sink that keeps its files in memory and fails on demand.
class MemorySink final : public TrackSink {
 public:
  struct File {
    std::string name;
    std::string bytes;
    bool closed = false;
    Outcome failure = Outcome::kOk;  // the archive's failure it ended with, if any
  };

  /// Calls are counted from 1; 0 never fails.
  std::size_t failCreate = 0;
  std::size_t failAppend = 0;
  std::size_t failClose = 0;
  /// What the failing create and append report.
  Outcome createFailure = Outcome::kCannotCreate;
  Outcome appendFailure = Outcome::kCannotWrite;

  std::vector<File> files;

  Outcome startTrack(std::string_view name) override {
    if (const Outcome closed = finish(); closed != Outcome::kOk) return closed;
    tried_ = name;
    if (++creates_ == failCreate) return createFailure;
    files.push_back({std::string(name), {}, false});
    return Outcome::kOk;
  }

  Outcome append(ByteView bytes) override {
    if (files.empty() || files.back().closed) {
      misuse = "append without an open file";
      return Outcome::kCannotWrite;
    }
    if (++appends_ == failAppend) return appendFailure;
    files.back().bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Outcome::kOk;
  }

  Outcome finish() override {
    if (files.empty() || files.back().closed) return Outcome::kOk;
    files.back().closed = true;
    return ++closes_ == failClose ? Outcome::kCannotWrite : Outcome::kOk;
  }

  std::string failedPath() const override { return tried_; }
  bool failedTrackLeftToAnother() const override { return leftToAnother; }
  bool failedTrackMayNotBeWhole() const override { return mayNotBeWhole; }

  /// What `failedTrackLeftToAnother` says.
  bool leftToAnother = false;
  /// What `failedTrackMayNotBeWhole` says.
  bool mayNotBeWhole = false;

  void failTrack(Outcome outcome) override {
    if (!files.empty() && !files.back().closed) files.back().failure = outcome;
  }

  /// The contents of the files, in the order they were created.
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const File& file : files) out.push_back(file.bytes);
    return out;
  }

  /// A misuse of the sink's contract, if any happened.
  std::string misuse;

 private:
  std::string tried_;  // the name of the last file created or tried
  std::size_t creates_ = 0;
  std::size_t appends_ = 0;
  std::size_t closes_ = 0;
};

/// `text` as archive bytes.
inline ByteView bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_MEMORY_SINK_H_
