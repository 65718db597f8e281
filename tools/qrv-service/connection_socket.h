#pragma once

#include <httplib.h>

namespace qrv_service {

// cpp-httplib hands a handler no socket, yet hangs must notice the client leaving and cuts must
// close the connection before any answer; so the socket is found by the connection's two ports.
// -1 when there is none.
int FindConnectionSocket(const httplib::Request& request);

// Ends the connection without a word; cpp-httplib's own later writes on it fail and it closes.
void CutConnection(int connectionSocket);

// Options for the listening socket: reuse of a port whose old connections linger, but not
// cpp-httplib's default SO_REUSEPORT, which would let a second service share a fixed port and
// take half of its requests.
void SetListeningSocketOptions(int listeningSocket);

// Debian's cpp-httplib is built to listen with a backlog of 5, so 16 clients connecting at once
// lose SYNs and wait a second for the retry; listening again on the bound socket takes the
// system's full queue. False when the system refused.
bool WidenListenBacklog(int listeningSocket);

// Cuts every connection accepted on the port, idle kept-alive ones included, which would
// otherwise hold the server's threads, and so its stop, for their whole keep-alive time.
void CutConnectionsOnPort(int localPort);

}  // namespace qrv_service
