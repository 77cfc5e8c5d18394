#ifndef CHORDSIPHONATOR_SYSTEM_ENVIRONMENT_H_
#define CHORDSIPHONATOR_SYSTEM_ENVIRONMENT_H_

#include <memory>

#include "run.h"

namespace chordsiphonator {

/// The real files and folders of the current folder and the process's standard output.
class SystemEnvironment final : public RunEnvironment {
 public:
  SystemEnvironment();

  std::unique_ptr<ArchiveReader> openArchive(std::string_view name) override;
  std::unique_ptr<TrackSink> openOutputFolder(std::string_view name,
                                              const ArchiveReader& archive) override;
  Console& console() override { return *console_; }

 private:
  std::unique_ptr<Console> console_;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_SYSTEM_ENVIRONMENT_H_
