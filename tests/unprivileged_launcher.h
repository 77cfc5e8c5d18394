#ifndef CHORDSIPHONATOR_TESTS_UNPRIVILEGED_LAUNCHER_H_
#define CHORDSIPHONATOR_TESTS_UNPRIVILEGED_LAUNCHER_H_

// POSIX only: Windows tests have no user whom a folder's permissions bind.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_process.h"

namespace chordsiphonator::testing {

/// The uid and gid an unprivileged run takes when the suite runs as root ("nobody").
inline constexpr const char* kNobody = "65534";

/// How to run the tool as a user whom the folder's permissions bind: directly when the suite
/// is not root, through setpriv when it is.
struct Launcher {
  std::vector<std::string> command;  ///< empty when no way works here
  std::string whyNot;                ///< then, the reason
};

/// The launcher of the built tool as an unprivileged user, or why there is none.
inline Launcher unprivilegedLauncher() {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) return {{CHORDSIPHONATOR_TOOL}, {}};
  for (const char* setpriv : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (!fs::exists(setpriv)) continue;
    const std::vector<std::string> drop = {std::string("--reuid=") + kNobody,
                                           std::string("--regid=") + kNobody, "--clear-groups"};
    std::vector<std::string> probe = drop;
    probe.insert(probe.end(), {"/usr/bin/id", "-u"});
    if (runProcess(setpriv, "/", probe, "C").output != std::string(kNobody) + "\n") {
      return {{}, "running as root, and setpriv cannot drop privileges"};
    }
    // A build in a folder closed to others (a clone under /root) is out of that user's reach;
    // --version opens and creates nothing.
    probe = drop;
    probe.insert(probe.end(), {CHORDSIPHONATOR_TOOL, "--version"});
    if (runProcess(setpriv, "/", probe, "C").status != 0) {
      return {{},
              std::string("user ") + kNobody + " cannot run " + CHORDSIPHONATOR_TOOL +
                  " (a folder above it is closed to others)"};
    }
    Launcher launcher{{setpriv}, {}};
    launcher.command.insert(launcher.command.end(), drop.begin(), drop.end());
    launcher.command.push_back(CHORDSIPHONATOR_TOOL);
    return launcher;
  }
  return {{}, "running as root, and there is no setpriv to drop privileges"};
}

/// Lets an unprivileged user into `folder`, which mkdtemp made its owner's alone.
inline void letEveryoneIn(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms::all);
}

}  // namespace chordsiphonator::testing

#endif  // CHORDSIPHONATOR_TESTS_UNPRIVILEGED_LAUNCHER_H_
