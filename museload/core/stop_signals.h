// SIGINT, SIGTERM and SIGHUP (Ctrl+C, `kill`, a closed terminal or a logout) ask the program
// to stop as its user would: the handler only notes the first of them, the running transfer
// ends between two bytes, and the program ends normally, so the platform under it writes its
// files whole. The status a shell reports for the signal, 128 + its number, is the exit status.
#pragma once

namespace museload {

// Installs the handlers, first thing in main(), for each of the signals that the program was
// not started with ignored; the program asks stop_signal() or watches stop_signal_fd() after.
// Each signal also ends the platform's waits (pcport::end_waits), and a system call it
// breaks fails with EINTR instead of going on. Once a stop signal came, the program's exit
// status is 128 + the signal, however its main() ends.
void catch_stop_signals();

// The first stop signal that came, or 0 while none did.
int stop_signal();

// 128 + stop_signal(): the exit status of a program a stop signal ended.
int stop_status();

// A descriptor that becomes readable when the first stop signal comes, for an event loop to
// watch; -1 before catch_stop_signals().
int stop_signal_fd();

}  // namespace museload
