// Cancellation: SIGTERM during a page pass pads the printer stream with 5768 zero bytes,
// ends the job through EndJob and ends the process with status 0.
//
// The handler, OnTerminate, only records the request. While a pass runs, SIGTERM is blocked
// except while the program waits for input, so the handler can only run there. The loop
// asks CancellationDue at the points where no stdio, zlib or spool-file operation is under
// way: right after each band's read returns (which the request interrupts at once), after the
// page's last band, and before FinishPage stops listening. Once it says yes, the pass unwinds
// and RunJob carries the request out (the core's CancelJob), so the order of the effects and
// what reaches the printer stay those of a handler that ends the job itself, and nothing that
// is not async-signal-safe ever runs inside the handler.
//
// Before the first pass SIGTERM has its default action; between passes it is ignored.
#pragma once

#include <csignal>

namespace velmora {

/// OnTerminate: the SIGTERM handler; records the request.
void OnTerminate(int signal);

/// ArmTermination: blocks SIGTERM and installs OnTerminate for a page pass.
void ArmTermination();

/// DisarmTermination: ignores SIGTERM until the next pass (a request still pending is
/// discarded) and unblocks it.
void DisarmTermination();

/// IgnoreTermination: ignores SIGTERM from now on; the cancellation sequence's second step.
void IgnoreTermination();

/// TerminationArmed: true from ArmTermination to DisarmTermination.
[[nodiscard]] bool TerminationArmed();

/// TerminationRequested: true when SIGTERM arrived while armed.
[[nodiscard]] bool TerminationRequested();

/// CancellationDue: true, from the first time it finds one on, when a termination request
/// arrived or is pending while armed; the pass must then unwind for RunJob to cancel.
[[nodiscard]] bool CancellationDue();

/// Cancelling: true once CancellationDue has said yes.
[[nodiscard]] bool Cancelling();

/// WaitForInput: waits until `fd` is readable, with SIGTERM deliverable during the wait.
///   returns: 0 when readable; -1 with errno EINTR when a termination request arrived, or
///            with the poll error otherwise.
[[nodiscard]] int WaitForInput(int fd);

}  // namespace velmora
