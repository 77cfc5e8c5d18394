#include "uring_write_queue.h"

#include <liburing.h>

#include <cerrno>
#include <utility>

#include "write_failure-posix.h"

namespace chordsiphonator {

std::unique_ptr<UringWriteQueue> UringWriteQueue::open(unsigned capacity) {
  auto ring = std::make_unique<io_uring>();
  // Plain submission: each write is tried at once and, where the file system cannot take it
  // without blocking (ext4 always), handed to the kernel's worker for the file, which runs the
  // writes of one file one after another in the order they came. (Forced to the worker with
  // IOSQE_ASYNC, writes of one file ran side by side, contending for it, at three times the
  // processor time.)
  if (capacity == 0 || ::io_uring_queue_init(2 * capacity, ring.get(), 0) != 0) return nullptr;
  return std::unique_ptr<UringWriteQueue>(new UringWriteQueue(std::move(ring), capacity));
}

UringWriteQueue::UringWriteQueue(std::unique_ptr<io_uring> ring, unsigned capacity)
    : ring_(std::move(ring)), sizes_(capacity, kNotInFlight) {}

UringWriteQueue::~UringWriteQueue() {
  while (inFlight_ > 0 && !lost_) (void)next(true);
  ::io_uring_queue_exit(ring_.get());
}

bool UringWriteQueue::submit(const platform::File& file, ByteView bytes, std::uint64_t offset,
                             unsigned tag) {
  if (refused_ || lost_ || tag >= sizes_.size() || sizes_[tag] != kNotInFlight) return false;
  io_uring_sqe* entry = ::io_uring_get_sqe(ring_.get());
  if (entry == nullptr) return false;
  ::io_uring_prep_write(entry, static_cast<int>(file.native()), bytes.data(),
                        static_cast<unsigned>(bytes.size()), offset);
  ::io_uring_sqe_set_data64(entry, tag);
  int submitted = 0;
  do {
    submitted = ::io_uring_submit(ring_.get());
  } while (submitted == -EINTR);
  if (submitted != 1) {
    // The entry stays in the ring, where a later submission would send it: none follows.
    refused_ = true;
    return false;
  }
  sizes_[tag] = bytes.size();
  ++inFlight_;
  return true;
}

std::optional<WriteCompletion> UringWriteQueue::next(bool wait) {
  if (inFlight_ == 0) return std::nullopt;
  if (lost_) return lose();
  io_uring_cqe* completion = arrived(wait);
  if (completion == nullptr) return wait ? lose() : std::nullopt;
  const std::uint64_t tag = ::io_uring_cqe_get_data64(completion);
  const int result = completion->res;
  ::io_uring_cqe_seen(ring_.get(), completion);
  if (tag >= sizes_.size() || sizes_[tag] == kNotInFlight ||
      (result > 0 && static_cast<std::size_t>(result) > sizes_[tag])) {
    return lose();  // not one of its writes
  }
  sizes_[tag] = kNotInFlight;
  --inFlight_;
  if (result < 0) return WriteCompletion{static_cast<unsigned>(tag), 0, writeFailure(-result)};
  return WriteCompletion{static_cast<unsigned>(tag), static_cast<std::size_t>(result),
                         Outcome::kOk};
}

// The next completion, waited for when `wait`; null when none came.
io_uring_cqe* UringWriteQueue::arrived(bool wait) {
  io_uring_cqe* completion = nullptr;
  if (::io_uring_peek_cqe(ring_.get(), &completion) == 0) return completion;
  if (!wait) return nullptr;
  int waited = 0;
  do {
    waited = ::io_uring_wait_cqe(ring_.get(), &completion);
  } while (waited == -EINTR);
  return waited == 0 ? completion : nullptr;
}

// One write in flight, completed as a failure: nothing can be learnt of them any more.
std::optional<WriteCompletion> UringWriteQueue::lose() {
  lost_ = true;
  for (unsigned tag = 0; tag < sizes_.size(); ++tag) {
    if (sizes_[tag] == kNotInFlight) continue;
    sizes_[tag] = kNotInFlight;
    --inFlight_;
    return WriteCompletion{tag, 0, Outcome::kCannotWrite};
  }
  return std::nullopt;
}

}  // namespace chordsiphonator
