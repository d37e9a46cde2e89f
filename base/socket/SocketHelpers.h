// Blocking TCP helpers with a bounded connect, for the upload-server speed test, the
// connection check and the TCP stream reader. IPv4 only; the helpers never log.
#pragma once
#include "platform/net/socket/socket.h"
#include "platform/win/types.h"

using platform::net::INVALID_SOCKET;
using platform::net::SOCKET;

// Attempts of ConnectWithTimeout: about 2 seconds in the engine, 10 in the output library.
constexpr int kConnectAttemptsEngine = 2;
constexpr int kConnectAttemptsOutlet = 10;
// Send and receive time-outs of a connected socket.
constexpr DWORD kSocketSendTimeoutMs = 3000;
constexpr DWORD kSocketRecvTimeoutMs = 3000;

// 0 when Windows Sockets 2.2 was started; 1 otherwise (a start of another version is
// cleaned up again). Pair a 0 with CleanupWinsock.
int InitWinsock();
void CleanupWinsock();

// Connects to addr (network byte order) and port (host byte order), waiting in attempts
// of 100 ms (with 900 ms pauses between them). 0 and the connected blocking socket with
// send and receive time-outs; 1 when the connection did not complete (refused or timed
// out); E_INVALIDARG without an out place; else the Windows Sockets error number.
int ConnectWithTimeout(SOCKET* pSocket, DWORD dwAddr, WORD wPort, int nAttempts = kConnectAttemptsEngine);

// Sends all nLen bytes: 0; 1 when the peer closed; E_FAIL on a socket error (a time-out
// among them); E_INVALIDARG for an invalid socket or no data. *pSent gets the bytes sent.
int SendAll(SOCKET s, int nLen, const char* pData, int* pSent = nullptr);

// Receives nLen bytes (bWaitAll) or what the first successful receive brings: 0; 1 when
// the peer closed; E_FAIL on a socket error (a time-out among them); E_INVALIDARG for an
// invalid socket, no buffer or a count of 0 or less. *pRecv gets the bytes received.
int RecvAll(SOCKET s, int nLen, char* pBuf, int* pRecv = nullptr, BOOL bWaitAll = TRUE);

// First IPv4 address of the machine's host name in dotted form into szIp (20 characters):
// 0, or 1 when the name does not resolve.
int GetLocalIp(char szIp[20]);
