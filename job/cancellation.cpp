// Cancellation.
#include "job/cancellation.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>

namespace velmora {
namespace {

volatile std::sig_atomic_t gRequested = 0;
bool gArmed = false;
bool gCancelling = false;

sigset_t TermSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  return set;
}

void SetDisposition(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for input is interrupted
  sigaction(SIGTERM, &action, nullptr);
}

// A request sent while SIGTERM is blocked stays pending and never reaches OnTerminate, so
// CancellationDue also asks the kernel for it.
bool TermPending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1;
}

}  // namespace

void OnTerminate(int) {
  gRequested = 1;
}

void ArmTermination() {
  const sigset_t term = TermSet();
  // SIGTERM is blocked before the handler is installed, so a request can only be delivered inside
  // the ppoll of WaitForInput; until then it waits as pending.
  sigprocmask(SIG_BLOCK, &term, nullptr);
  SetDisposition(OnTerminate);
  gArmed = true;
}

void DisarmTermination() {
  // Ignoring discards a request that is still pending, so none carries into the next pass.
  SetDisposition(SIG_IGN);
  gArmed = false;
  const sigset_t term = TermSet();
  sigprocmask(SIG_UNBLOCK, &term, nullptr);
}

void IgnoreTermination() {
  SetDisposition(SIG_IGN);
  gArmed = false;
}

bool TerminationArmed() {
  return gArmed;
}

bool TerminationRequested() {
  return gRequested != 0;
}

bool CancellationDue() {
  // Once set, gCancelling stays true; a request is counted only while armed.
  if (gArmed && !gCancelling && (gRequested != 0 || TermPending())) gCancelling = true;
  return gCancelling;
}

bool Cancelling() {
  return gCancelling;
}

int WaitForInput(int fd) {
  sigset_t waitMask;
  // The wait mask is the current mask without SIGTERM, so ppoll unblocks SIGTERM only for the
  // wait. A pending request is delivered at once, OnTerminate sets gRequested, and the next turn
  // of the loop returns EINTR. Other signals just repeat the wait.
  sigprocmask(SIG_SETMASK, nullptr, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  for (;;) {
    if (gRequested != 0) {
      errno = EINTR;
      return -1;
    }
    struct pollfd input = {fd, POLLIN, 0};
    const int ready = ppoll(&input, 1, nullptr, &waitMask);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return -1;
  }
}

}  // namespace velmora
