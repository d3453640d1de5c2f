// corvane-cli's answer to Ctrl-C, kill and a closed terminal: whatever the
// run was writing is taken back (its hidden temporaries removed, any file
// already replaced put back), then the process ends by the same signal, so
// the shell sees 128 + its number as usual.
#pragma once

namespace corvane {

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE (a player
// reading a FIFO target that goes away). A signal the shell started the
// program with ignored, as nohup does with SIGHUP, stays ignored.
void installInterruptCleanup();

}  // namespace corvane
