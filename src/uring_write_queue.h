#ifndef CHORDSIPHONATOR_URING_WRITE_QUEUE_H_
#define CHORDSIPHONATOR_URING_WRITE_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "write_queue.h"

struct io_uring;
struct io_uring_cqe;

namespace chordsiphonator {

/// io_uring as a `WriteQueue`. A write the file system cannot take at once goes to the kernel's
/// worker for its file, where the writes of one file run one after another in the order they
/// were queued. It checks its own
/// accounting: never more in flight than it has room for, and every completion one of its
/// writes; what it cannot account for completes as a failure.
class UringWriteQueue final : public WriteQueue {
 public:
  /// A queue for `capacity` writes in flight; null when the system refuses io_uring (an old
  /// kernel, `kernel.io_uring_disabled`, a seccomp profile).
  static std::unique_ptr<UringWriteQueue> open(unsigned capacity);

  /// Waits for the writes still in flight.
  ~UringWriteQueue() override;

  unsigned capacity() const override { return static_cast<unsigned>(sizes_.size()); }
  bool submit(const platform::File& file, ByteView bytes, std::uint64_t offset,
              unsigned tag) override;
  std::optional<WriteCompletion> next(bool wait) override;

 private:
  static constexpr std::size_t kNotInFlight = SIZE_MAX;

  UringWriteQueue(std::unique_ptr<io_uring> ring, unsigned capacity);

  io_uring_cqe* arrived(bool wait);
  std::optional<WriteCompletion> lose();

  std::unique_ptr<io_uring> ring_;
  std::vector<std::size_t> sizes_;  // of the write in flight with each tag, or kNotInFlight
  unsigned inFlight_ = 0;
  bool refused_ = false;  // the kernel refused a submission: the ring is not used again
  bool lost_ = false;     // the kernel's answers can no longer be trusted
};

}  // namespace chordsiphonator

#endif  // CHORDSIPHONATOR_URING_WRITE_QUEUE_H_
