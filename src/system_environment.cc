#include "system_environment.h"

#include <algorithm>
#include <chrono>

#include "archive_file.h"
#include "folders.h"
#include "hints.h"
#include "stray_sweep.h"
#include "stream_splitter.h"
#include "system_error.h"
#include "system_track_files.h"
#include "this_process.h"
#include "track_writer.h"
#include "write_plan.h"

namespace chordsiphonator {

SystemEnvironment::SystemEnvironment(std::string startedAs)
    : console_(platform::makeStandardOutput()),
      errors_(platform::makeStandardError()),
      startedAs_(std::move(startedAs)) {}

OpenedArchive SystemEnvironment::openArchive(std::string_view name) {
  return platform::openArchive(name);
}

bool SystemEnvironment::errorsAreWatched() { return platform::standardErrorIsTerminal(); }

std::uint64_t SystemEnvironment::milliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string SystemEnvironment::describeError(int error) { return platform::describeError(error); }

std::string SystemEnvironment::wayOnLines(const Extraction& extraction,
                                          std::span<const std::string> unused) {
  return refusalLines(extraction, unused, startedAs_) +
         unusedArgumentsLine(unused, extraction, startedAs_);
}

OpenedFolder SystemEnvironment::openOutputFolder(std::string_view name,
                                                 const ArchiveReader& archive) {
  OutputFolder folder = platform::prepareOutputFolder(name);
  auto files =
      std::make_unique<SystemTrackFiles>(folder.path, archive.identity(), platform::randomBits);
  // What a run that was stopped left under temporary names goes before this one writes.
  sweepStrays(*platform::sweptFolder(folder.path), archive.identity());
  // The writer's plan gives it threads only where the bytes stay where they lie (mapped).
  const unsigned writers = WritePlan::writersFor(platform::usableProcessors());
  const auto appended =
      archive.keepsBlocks() ? AppendedBytes::kStayValid : AppendedBytes::kOnlyDuringCall;
  return {std::make_unique<TrackWriter>(
              std::move(files), writers, TrackWriter::kMostSpareFiles,
              [&archive] { return archive.changed(); }, appended),
          std::move(folder)};
}

std::vector<std::string> SystemEnvironment::trackNamesIn(std::string_view folder) {
  std::vector<std::string> names = platform::namesIn(folder);
  const bool ignoringCase = platform::namesIgnoreCase();
  std::erase_if(names, [ignoringCase](const std::string& name) {
    return !trackNumberOf(name, ignoringCase).has_value();
  });
  return names;
}

}  // namespace chordsiphonator
