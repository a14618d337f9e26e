#pragma once
// A listening TCP socket on 127.0.0.1, for tests that play a server byte by
// byte (a dropped connection, a slow reader) rather than through a peer.

namespace peers {

// Listens on a port of the system's choosing, put in `port`; a nonzero
// `receiveBuffer` shrinks the accepted connections' receive buffers (bytes).
// -1 when no socket can be had.
int listenOnLoopback(int backlog, int* port, int receiveBuffer = 0);

}  // namespace peers
