#ifndef CHORDSIPHONATOR_OUTCOME_H_
#define CHORDSIPHONATOR_OUTCOME_H_

namespace chordsiphonator {

/// How a run, or one step of it, ended: its kind, and for a failure the system's error number
/// where the system gave one. It reads as its kind: `outcome != Outcome::kOk` compares kinds.
class Outcome {
 public:
  /// Every kind but `kOk` stops the run with its message.
  enum Kind : unsigned char {
    kOk,            ///< the step succeeded; for the run: every track reached the system
    kNoArchive,     ///< the archive cannot be opened; nothing was created
    kCannotCreate,  ///< an output file cannot be created
    kCannotWrite,   ///< an output file cannot be written or closed
    kCannotRead,    ///< the archive could not be read to the end it had when it was opened
  };

  /// `kind` without a system error: 0 stands for none.
  constexpr Outcome(Kind kind = kOk) : kind_(kind) {}
  /// `kind` for the system's error number `systemError` (errno, or Windows' GetLastError()).
  constexpr Outcome(Kind kind, int systemError) : kind_(kind), systemError_(systemError) {}

  constexpr Kind kind() const { return kind_; }
  /// The system's error number behind the failure; 0 when the system gave none.
  constexpr int systemError() const { return systemError_; }

  /// Outcomes are equal when their kinds are, whatever the systems' errors.
  friend constexpr bool operator==(Outcome a, Outcome b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
  int systemError_ = 0;
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_OUTCOME_H_
