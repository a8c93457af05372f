// Work that goes on while the door waits for a command it runs (the transfer
// driver, the sysop's shell): the sysop's console serving its clients, the
// transfer's progress on the sysop's status rows. The command runner's wait
// polls each installed companion's descriptor beside the child and the line,
// and calls its Service when the descriptor is ready or its time has come.
// A companion never blocks and never touches the caller's line.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace gatepass::platform {

class WaitCompanion {
 public:
  virtual ~WaitCompanion() = default;
  // A command has started as process `child` (the shell that runs it; what it
  // starts are its descendants). Called once per command, before any Service.
  virtual void CommandStarted(pid_t child) { (void)child; }
  // The descriptor to wait on for reading, -1 for none.
  virtual int Fd() const { return -1; }
  // When Service is next wanted without its descriptor being ready, as a
  // MonotonicMs time; -1 for never.
  virtual int64_t NextServiceMs() const { return -1; }
  // Does what has come or is due: it takes what its descriptor holds and moves
  // its time on, or the wait would find the same work again at once.
  // `now_ms` is MonotonicMs().
  virtual void Service(int64_t now_ms) = 0;
  // The command has ended (it is not reaped yet).
  virtual void CommandEnded() {}
};

// Installs `companion` for as long as this lives; companions nest, and every
// one installed is served.
class ScopedWaitCompanion {
 public:
  explicit ScopedWaitCompanion(WaitCompanion& companion);
  ~ScopedWaitCompanion();
  ScopedWaitCompanion(const ScopedWaitCompanion&) = delete;
  ScopedWaitCompanion& operator=(const ScopedWaitCompanion&) = delete;

 private:
  WaitCompanion& companion_;
};

// The companions installed now, first installed first.
const std::vector<WaitCompanion*>& WaitCompanions();

// For a wait's own poll() loop: appends `companions`' descriptors to
// `polled`, in their order.
void AddCompanionFds(const std::vector<WaitCompanion*>& companions, std::vector<pollfd>& polled);
// The earlier of `due` and the companions' next service times (MonotonicMs;
// -1 for never).
int64_t EarliestCompanionService(const std::vector<WaitCompanion*>& companions, int64_t due);
// After the poll: serves each companion whose descriptor was ready (its entry
// is `companion_fds[i]`, as AddCompanionFds put them) or whose time has come.
void ServeCompanions(const std::vector<WaitCompanion*>& companions, const pollfd* companion_fds,
                     int64_t now_ms);

}  // namespace gatepass::platform
