// file_steps: takes one track's file through the Windows track files and stops for good at
// the step named, once it has said so on standard output, so that a test can end the process
// right there and see what the folder holds.
//
//   file_steps FOLDER anonymous|temporary STEP BYTES [interrupt]
//
// The file is made as the track writer makes one (anonymous: marked for deletion; temporary:
// under a temporary name, where marks are refused), gets BYTES bytes 'n' and is kept as the
// track music03.wav of FOLDER. STEP: created, marked, written, flushed, cleared, renamed or
// closed.
// With `interrupt`, the step is not stopped at: there a thread of its own ends the process as
// Ctrl+C does, while this one pauses and then goes on, to wait for good once the file is kept.
// Exits 0 when the track is kept without stopping, 3 when the folder takes no deletion mark,
// 1 on a failure or bad arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "file_identity.h"
#include "file_steps-win32.h"
#include "interrupt_gate-win32.h"
#include "system_track_files.h"
#include "this_process.h"
#include "track_file.h"

namespace {

using chordsiphonator::Outcome;
using chordsiphonator::TrackFile;
namespace platform = chordsiphonator::platform;

constexpr int kFailed = 1;
constexpr int kNoMarks = 3;

std::string_view stopAt;
bool interrupting = false;

DWORD WINAPI endAsInterrupted(void*) { platform::endAsInterrupted(); }

void stop(std::string_view step) {
  if (step != stopAt) return;
  std::printf("%.*s\n", static_cast<int>(step.size()), step.data());
  std::fflush(stdout);
  if (!interrupting) ::Sleep(INFINITE);
  // As a console runs its handler: in a thread of its own, while this one goes on. The pause
  // gives an ending that does not wait the time to cut the steps short.
  const HANDLE thread = ::CreateThread(nullptr, 0, endAsInterrupted, nullptr, 0, nullptr);
  if (thread == nullptr) std::exit(kFailed);
  ::CloseHandle(thread);
  ::Sleep(300);
}

void stopAtFileStep(platform::FileStep step) {
  switch (step) {
    case platform::FileStep::kCreated:
      return stop("created");
    case platform::FileStep::kMarked:
      return stop("marked");
    case platform::FileStep::kFlushed:
      return stop("flushed");
    case platform::FileStep::kCleared:
      return stop("cleared");
    case platform::FileStep::kRenamed:
      return stop("renamed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string_view(argv[5]) == "interrupt")) return kFailed;
  const std::string folder = argv[1];
  const std::string_view kind = argv[2];
  stopAt = argv[3];
  interrupting = argc == 6;
  const std::string bytes(std::strtoul(argv[4], nullptr, 10), 'n');
  constexpr std::string_view kName = "music03.wav";
  platform::observeFileSteps(stopAtFileStep);

  chordsiphonator::SystemTrackFiles files(folder, chordsiphonator::FileIdentity{},
                                          platform::randomBits);
  TrackFile file;
  if (kind == "anonymous") {
    const auto created = TrackFile::makeAnonymous(files, file);
    if (!created) return kNoMarks;
    if (*created != Outcome::kOk) return kFailed;
  } else if (TrackFile::makeTemporary(files, kName, file) != Outcome::kOk) {
    return kFailed;
  }
  std::size_t landed = 0;
  const chordsiphonator::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size());
  if (files.writeAt(file.file(), view, 0, landed) != Outcome::kOk) return kFailed;
  stop("written");
  if (file.keep(kName, bytes.size(), chordsiphonator::InTheWay::kReplaced).outcome != Outcome::kOk)
    return kFailed;
  stop("closed");
  if (interrupting) ::Sleep(INFINITE);  // the ending is on its way
  return 0;
}
