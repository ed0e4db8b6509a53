#pragma once
// Ctrl-C and SIGTERM for the host's commands that run scripts.
namespace brio::app {

// Ctrl-C and SIGTERM stop the running scripts (the quit events still run) and
// make StopRequested() true. Another one a second later (a first one may be
// sent twice, as timeout(1) does to its process group), or one while the
// scripts' finalizers run at close (nothing can interrupt those), writes
// `againMessage` (a literal) to stderr and ends the process at once with 130.
void InstallStopSignals(const char* againMessage);
// The default handlers again.
void RemoveStopSignals();
bool StopRequested();

}  // namespace brio::app
