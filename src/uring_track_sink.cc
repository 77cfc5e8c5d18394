#include "uring_track_sink.h"

#include <liburing.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace chordsiphonator {

std::unique_ptr<UringTrackSink> UringTrackSink::open(std::string folder, FileIdentity archive) {
  auto ring = std::make_unique<io_uring>();
  // Plain submission: each write is tried at once and, as ext4 cannot do it without blocking,
  // handed to one kernel worker for the file, where the writes queue in order.
  if (::io_uring_queue_init(2 * kInFlight, ring.get(), 0) != 0) return nullptr;
  return std::unique_ptr<UringTrackSink>(
      new UringTrackSink(std::move(folder), archive, std::move(ring)));
}

UringTrackSink::UringTrackSink(std::string folder, FileIdentity archive,
                               std::unique_ptr<io_uring> ring)
    : folder_(std::move(folder)), archive_(archive), ring_(std::move(ring)) {
  for (unsigned slot = 0; slot < kInFlight; ++slot) free_[slot] = slot;
}

UringTrackSink::~UringTrackSink() {
  (void)finish();
  ::io_uring_queue_exit(ring_.get());
}

Outcome UringTrackSink::startTrack(std::string_view name) {
  if (const Outcome opened = openHeldTrack(); opened != Outcome::kOk) return opened;
  queueGathered();
  if (failure_ == Outcome::kOk) takeArrivedCompletions();
  if (failure_ != Outcome::kOk || inFlight() == 0) {
    if (const Outcome closed = closeTrack(); closed != Outcome::kOk) return closed;
    return createTrack(name);
  }
  // The current track's writes are still in flight: the next is created once they complete.
  heldName_ = name;
  return Outcome::kOk;
}

Outcome UringTrackSink::append(ByteView bytes) {
  if (!heldName_.empty()) {
    if (failure_ == Outcome::kOk) takeArrivedCompletions();
    if (failure_ == Outcome::kOk && inFlight() > 0 && hold(bytes)) {
      // Scanning on pays while more than the current track's last write is in flight; that
      // one is polled for, so that the held track is created the moment it completes, not
      // when the scan of the next block is over.
      if (held_.size() < kLargestHeld && inFlight() > 1) return Outcome::kOk;
      bytes = {};  // held: they go with the others
    }
    if (const Outcome opened = openHeldTrack(); opened != Outcome::kOk) return opened;
  }
  if (failure_ != Outcome::kOk || bytes.empty()) return failure_;
  if (!gathered_.empty() && gathered_.data() + gathered_.size() == bytes.data()) {
    gathered_ = ByteView(gathered_.data(), gathered_.size() + bytes.size());
  } else {
    if (!gathered_.empty()) queue(gathered_.size());
    if (bytes.size() < kSmallestQueuedWrite) {
      writeAtOnce(bytes);
      return failure_;
    }
    gathered_ = bytes;
  }
  while (failure_ == Outcome::kOk && gathered_.size() >= kLargestWrite) queue(kLargestWrite);
  // A shorter rest waits for the bytes that follow it, unless the kernel has nothing else to do.
  if (failure_ == Outcome::kOk && !gathered_.empty() && inFlight() == 0) {
    queue(gathered_.size());
  }
  return failure_;
}

Outcome UringTrackSink::finish() {
  const Outcome opened = openHeldTrack();
  const Outcome closed = closeTrack();
  return opened != Outcome::kOk ? opened : closed;
}

// Waits for the current track's writes, then closes it: the first failure of the track.
Outcome UringTrackSink::closeTrack() {
  queueGathered();
  while (inFlight() > 1) awaitCompletion();
  while (inFlight() > 0) pollCompletion();  // a short last write goes again and stays the last
  if (!file_.isOpen()) return Outcome::kOk;
  const bool closed = file_.close();
  const Outcome outcome = failure_ != Outcome::kOk ? failure_
                          : closed                 ? Outcome::kOk
                                                   : Outcome::kCannotWrite;
  failure_ = Outcome::kOk;
  return outcome;
}

Outcome UringTrackSink::createTrack(std::string_view name) {
  file_ = platform::createFile(folder_, name, archive_);
  written_ = 0;
  return file_.isOpen() ? Outcome::kOk : Outcome::kCannotCreate;
}

// Keeps `bytes` for the held track, unless they do not follow what it holds: a few first bytes
// are copied, the rest must lie one after another in the archive.
bool UringTrackSink::hold(ByteView bytes) {
  if (held_.empty() && bytes.size() < kSmallestQueuedWrite &&
      heldHead_.size() + bytes.size() <= kSmallestQueuedWrite) {
    heldHead_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  if (held_.empty()) {
    held_ = bytes;
    heldFirstAppend_ = bytes.size();
  } else if (held_.data() + held_.size() == bytes.data()) {
    held_ = ByteView(held_.data(), held_.size() + bytes.size());
  } else {
    return false;
  }
  return true;
}

// Closes the current track once its writes have completed, creates the held one and hands it
// what it holds.
Outcome UringTrackSink::openHeldTrack() {
  if (heldName_.empty()) return Outcome::kOk;
  const std::string name = std::exchange(heldName_, {});
  const std::string head = std::exchange(heldHead_, {});
  const ByteView held = std::exchange(held_, {});
  if (const Outcome closed = closeTrack(); closed != Outcome::kOk) return closed;
  if (const Outcome created = createTrack(name); created != Outcome::kOk) return created;
  if (!head.empty()) {
    writeAtOnce(ByteView(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
  }
  // The first append goes out as a write of its own, so that the later writes end where the
  // archive's blocks end, as for a track written without waiting. From the track's start they
  // would fall on whole mebibytes of the file, for which the page cache takes large folios:
  // those come from the free blocks a virtual machine hands back to its host, slow to return.
  const std::size_t first = std::exchange(heldFirstAppend_, 0);
  if (append(held.first(first)) != Outcome::kOk) return failure_;
  return append(held.subspan(first));
}

// Hands the first `size` gathered bytes to the kernel as one write, once one is free to go.
void UringTrackSink::queue(std::size_t size) {
  while (failure_ == Outcome::kOk && freeCount_ == 0) awaitCompletion();
  if (failure_ != Outcome::kOk) {
    gathered_ = {};
    return;
  }
  const unsigned slot = free_[--freeCount_];
  writes_[slot] = {gathered_.data(), size, written_};
  written_ += size;
  gathered_ = gathered_.subspan(size);
  submit(slot);
}

// Hands all gathered bytes to the kernel, unless the track has failed.
void UringTrackSink::queueGathered() {
  if (failure_ == Outcome::kOk && !gathered_.empty()) queue(gathered_.size());
  gathered_ = {};
}

void UringTrackSink::writeAtOnce(ByteView bytes) {
  const int fd = static_cast<int>(file_.native());
  while (!bytes.empty()) {
    const ssize_t count = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(written_));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      failure_ = count < 0 && errno == EFAULT ? Outcome::kCannotRead : Outcome::kCannotWrite;
      return;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(count));
    written_ += static_cast<std::uint64_t>(count);
  }
}

void UringTrackSink::submit(unsigned slot) {
  io_uring_sqe* entry = ::io_uring_get_sqe(ring_.get());
  // The ring has room for twice the writes ever in flight, so an entry is always free.
  const Write& write = writes_[slot];
  ::io_uring_prep_write(entry, static_cast<int>(file_.native()), write.data,
                        static_cast<unsigned>(write.size), write.offset);
  ::io_uring_sqe_set_data64(entry, slot);
  int submitted = 0;
  do {
    submitted = ::io_uring_submit(ring_.get());
  } while (submitted == -EINTR);
  if (submitted < 0) {
    // The kernel took nothing; the write is not in flight.
    free_[freeCount_++] = slot;
    failure_ = Outcome::kCannotWrite;
  }
}

void UringTrackSink::awaitCompletion() {
  io_uring_cqe* completion = nullptr;
  int waited = 0;
  do {
    waited = ::io_uring_wait_cqe(ring_.get(), &completion);
  } while (waited == -EINTR);
  if (waited != 0) {
    // Nothing can be learnt of the writes in flight any more: none of them counts.
    failure_ = Outcome::kCannotWrite;
    freeCount_ = kInFlight;
    for (unsigned slot = 0; slot < kInFlight; ++slot) free_[slot] = slot;
    return;
  }
  take(completion);
}

// Waits for a completion without sleeping, for a while: a thread woken from sleep runs again
// only some 50-100 µs later here, on a virtual machine, and all that time the kernel's worker
// would wait for the next track. Yielding lets the worker have the processor when the two
// share one. A write that takes longer (a slow disk holding writers back) is slept on.
void UringTrackSink::pollCompletion() {
  const auto sleepFrom = std::chrono::steady_clock::now() + kLongestPoll;
  io_uring_cqe* completion = nullptr;
  for (;;) {
    const int peeked = ::io_uring_peek_cqe(ring_.get(), &completion);
    if (peeked == 0) {
      take(completion);
      return;
    }
    if (peeked != -EAGAIN || std::chrono::steady_clock::now() >= sleepFrom) {
      awaitCompletion();
      return;
    }
    ::sched_yield();
  }
}

// Takes the completions that have arrived, without waiting for any.
void UringTrackSink::takeArrivedCompletions() {
  io_uring_cqe* completion = nullptr;
  while (inFlight() > 0 && ::io_uring_peek_cqe(ring_.get(), &completion) == 0) {
    take(completion);
  }
}

void UringTrackSink::take(io_uring_cqe* completion) {
  const auto slot = static_cast<unsigned>(::io_uring_cqe_get_data64(completion));
  const int result = completion->res;
  ::io_uring_cqe_seen(ring_.get(), completion);
  Write& write = writes_[slot];
  if (result > 0 && static_cast<std::size_t>(result) < write.size && failure_ == Outcome::kOk) {
    // A short write: the rest goes again, from where the kernel stopped.
    write.data += result;
    write.size -= static_cast<std::size_t>(result);
    write.offset += static_cast<std::uint64_t>(result);
    submit(slot);
    return;
  }
  free_[freeCount_++] = slot;
  if (failure_ != Outcome::kOk || (result > 0 && static_cast<std::size_t>(result) == write.size)) {
    return;
  }
  // The kernel could not read the bytes themselves: the archive shrank under its mapping.
  failure_ = result == -EFAULT ? Outcome::kCannotRead : Outcome::kCannotWrite;
}

}  // namespace chordsiphonator
