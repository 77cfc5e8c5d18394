// libFuzzer target: feeds arbitrary bytes through StreamSplitter in a chunking taken from the
// input, optionally failing one sink call, and checks the tracks against a byte-by-byte model.
//
// Input layout:
//   byte 0        low nibble: how many chunk-size bytes follow (0: the whole archive at once);
//                 high nibble % 4: the sink call to fail (0 none, 1 create, 2 append, 3 close)
//   byte 1        only when a call fails: which one, counted from 1 (byte + 1)
//   chunk sizes   one byte each, used in turn: 0..200 bytes, above that (b - 200) KiB
//   the rest      the archive

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory_sink.h"
#include "stream_splitter.h"

namespace {

using chordsiphonator::ByteView;
using chordsiphonator::Outcome;
using chordsiphonator::StreamSplitter;
using chordsiphonator::testing::MemorySink;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "splitter_fuzzer: %s\n", what);
  std::abort();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// The matcher, one byte and one state at a time. States: 0 nothing, 1 "R", 2 "RI", 3 "RIF",
// 4 "RIFF" seen. In state 4 the next byte is not looked at: it only confirms the tag. A byte
// that breaks a partial match counts as a fresh first letter.
std::vector<std::size_t> modelTagOffsets(std::string_view archive) {
  std::vector<std::size_t> tags;
  int state = 0;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const char byte = archive[i];
    switch (state) {
      case 4:
        tags.push_back(i - 4);
        state = 0;
        break;
      case 3:
        state = byte == 'F' ? 4 : (byte == 'R' ? 1 : 0);
        break;
      case 2:
        state = byte == 'F' ? 3 : (byte == 'R' ? 1 : 0);
        break;
      case 1:
        state = byte == 'I' ? 2 : (byte == 'R' ? 1 : 0);
        break;
      default:
        state = byte == 'R' ? 1 : 0;
        break;
    }
  }
  return tags;
}

std::vector<std::string> modelTracks(std::string_view archive) {
  const std::vector<std::size_t> tags = modelTagOffsets(archive);
  std::vector<std::string> tracks;
  for (std::size_t k = 0; k < tags.size(); ++k) {
    const std::size_t end = k + 1 < tags.size() ? tags[k + 1] + 4 : archive.size();
    tracks.emplace_back(archive.substr(tags[k], end - tags[k]));
  }
  return tracks;
}

std::string modelName(std::size_t index) {
  const std::string digits = std::to_string(index + 1);
  return "music" + std::string(digits.size() == 1 ? "0" : "") + digits + ".wav";
}

enum class Fault { kNone, kCreate, kAppend, kClose };

struct Plan {
  Fault fault = Fault::kNone;
  std::size_t failingCall = 0;
  std::vector<std::size_t> chunks;
  std::string_view archive;
};

Plan parse(const std::uint8_t* data, std::size_t size) {
  Plan plan;
  if (size == 0) return plan;
  const std::size_t chunkCount = data[0] & 0x0F;
  plan.fault = static_cast<Fault>((data[0] >> 4) % 4);
  std::size_t at = 1;
  if (plan.fault != Fault::kNone) {
    plan.failingCall = at < size ? std::size_t{data[at]} + 1 : 1;
    ++at;
  }
  for (std::size_t i = 0; i < chunkCount && at < size; ++i, ++at) {
    const std::size_t b = data[at];
    plan.chunks.push_back(b <= 200 ? b : (b - 200) << 10);
  }
  // A plan of empty feeds alone would never get anywhere.
  if (std::all_of(plan.chunks.begin(), plan.chunks.end(), [](std::size_t n) { return n == 0; })) {
    plan.chunks.clear();
  }
  if (at < size) plan.archive = {reinterpret_cast<const char*>(data + at), size - at};
  return plan;
}

// Feeds the archive in the planned chunks; returns the first failure, or finish's result.
Outcome split(const Plan& plan, StreamSplitter& splitter) {
  const ByteView archive(reinterpret_cast<const std::uint8_t*>(plan.archive.data()),
                         plan.archive.size());
  std::size_t at = 0;
  for (std::size_t turn = 0; at < archive.size(); ++turn) {
    std::size_t length = archive.size() - at;
    if (!plan.chunks.empty()) length = std::min(length, plan.chunks[turn % plan.chunks.size()]);
    const Outcome fed =
        length == 1 ? splitter.feedByte(archive[at]) : splitter.feed(archive.subspan(at, length));
    at += length;
    if (fed != Outcome::kOk) {
      check(splitter.finish() == fed, "finish forgot the failure");
      return fed;
    }
  }
  return splitter.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Plan plan = parse(data, size);
  MemorySink sink;
  switch (plan.fault) {
    case Fault::kCreate:
      sink.failCreate = plan.failingCall;
      break;
    case Fault::kAppend:
      sink.failAppend = plan.failingCall;
      break;
    case Fault::kClose:
      sink.failClose = plan.failingCall;
      break;
    case Fault::kNone:
      break;
  }
  StreamSplitter splitter(sink);
  const Outcome result = split(plan, splitter);
  const std::vector<std::string> expected = modelTracks(plan.archive);

  check(sink.misuse.empty(), "the splitter misused the sink");
  check(sink.files.size() <= expected.size(), "more files than tags");
  check(splitter.tracksStarted() == sink.files.size(), "tracksStarted disagrees with the sink");
  for (std::size_t k = 0; k < sink.files.size(); ++k) {
    const MemorySink::File& file = sink.files[k];
    check(file.name == modelName(k), "a file has the wrong name");
    check(file.closed, "a file was left open");
    if (k + 1 < sink.files.size()) {
      check(file.bytes == expected[k], "a track before the last differs from the model");
    } else {
      check(expected[k].starts_with(file.bytes), "the last track is not a prefix of the model's");
    }
  }

  const std::size_t tracks = expected.size();
  switch (plan.fault) {
    case Fault::kNone:
      check(result == Outcome::kOk, "a run without faults failed");
      break;
    case Fault::kCreate:
      check(result == (plan.failingCall <= tracks ? Outcome::kCannotCreate : Outcome::kOk),
            "a failed create was not reported as such");
      if (result != Outcome::kOk) {
        check(sink.files.size() == plan.failingCall - 1, "files were made past a failed create");
      }
      break;
    case Fault::kClose:
      check(result == (plan.failingCall <= tracks ? Outcome::kCannotWrite : Outcome::kOk),
            "a failed close was not reported as such");
      if (result != Outcome::kOk) {
        check(sink.files.size() == plan.failingCall, "files were made past a failed close");
        check(sink.files.back().bytes == expected[plan.failingCall - 1],
              "the file whose close failed misses bytes it was given");
      }
      break;
    case Fault::kAppend:
      check(result == Outcome::kOk || result == Outcome::kCannotWrite,
            "a failed append was reported as something else");
      break;
  }
  if (result == Outcome::kOk) {
    check(sink.files.size() == tracks, "a successful run lost tracks");
    check(tracks == 0 || sink.files.back().bytes == expected.back(), "the last track is short");
  }
  return 0;
}
