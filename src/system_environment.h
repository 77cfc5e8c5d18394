#ifndef CHORDSIPHONATOR_SYSTEM_ENVIRONMENT_H_
#define CHORDSIPHONATOR_SYSTEM_ENVIRONMENT_H_

#include <memory>
#include <string>

#include "run.h"

namespace chordsiphonator {

/// The real files and folders of the current folder and the process's standard output and
/// error, for the tool started as `startedAs` (the path it was started by).
class SystemEnvironment final : public RunEnvironment {
 public:
  explicit SystemEnvironment(std::string startedAs);

  OpenedArchive openArchive(std::string_view name) override;
  OpenedFolder openOutputFolder(std::string_view name, const ArchiveReader& archive) override;
  std::vector<std::string> trackNamesIn(std::string_view folder) override;
  Console& console() override { return *console_; }
  Console& errors() override { return *errors_; }
  bool errorsAreWatched() override;
  std::uint64_t milliseconds() override;
  std::string describeError(int error) override;
  std::string wayOnLines(const Extraction& extraction,
                         std::span<const std::string> unused) override;

 private:
  std::unique_ptr<Console> console_;
  std::unique_ptr<Console> errors_;
  std::string startedAs_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_SYSTEM_ENVIRONMENT_H_
