// corvane-cli's answer to Ctrl-C, kill and a closed terminal: whatever the
// run was writing is taken back (its hidden temporaries removed, any file
// already replaced put back), then the process ends by the same signal, so
// the shell sees 128 + its number as usual.
#pragma once

namespace corvane {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A signal the shell
// started the program with ignored, as nohup does with SIGHUP, stays
// ignored. (SIGPIPE is ignored by main: a closed pipe is a write error.)
void installInterruptCleanup();

}  // namespace corvane
