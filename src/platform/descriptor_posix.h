// One descriptor handed to another process over a Unix socket, as a
// one-byte message (SCM_RIGHTS): the emulator's listener from its own
// network, a run's socket to the companion a keeper made ahead.
#pragma once
#ifndef _WIN32

namespace platform {

// Sends fd on socket. Async-signal-safe: a forked child calls it before
// its exec.
bool sendDescriptor(int socket, int fd);
// The descriptor that came on socket (close-on-exec), or -1; flags as
// recvmsg's (MSG_DONTWAIT: none waited for).
int receiveDescriptor(int socket, int flags);

} // namespace platform
#endif
