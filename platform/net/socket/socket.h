// Blocking and non-blocking TCP over POSIX sockets, in the shape of Windows Sockets:
// socket handles, start-up and clean-up, Windows Sockets error numbers. Sends never raise
// SIGPIPE. IPv4 only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform::net {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

inline constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

// Windows Sockets error numbers for the conditions callers meet.
constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAVERNOTSUPPORTED = 10092;

struct WSADATA {
  WORD wVersion;      // version the caller will use
  WORD wHighVersion;  // highest version offered
};

// Highest version offered: 2.2.
constexpr WORD kHighestSocketVersion = MAKEWORD(2, 2);

// Starts the library for the caller: 0 and the version granted (the lower of the one
// asked for and the highest offered), WSAVERNOTSUPPORTED when below 1.0 is asked.
int WSAStartup(WORD versionRequested, WSADATA* data);
// Ends one start; WSANOTINITIALISED (as SOCKET_ERROR) when none is left.
int WSACleanup();
// Windows Sockets number of the calling thread's last error.
int WSAGetLastError();
// Windows Sockets number of a POSIX errno value.
int ToWsaError(int err);

// A TCP/IPv4 stream socket (close-on-exec), or INVALID_SOCKET.
SOCKET CreateTcpSocket();
int closesocket(SOCKET s);
// 0 or SOCKET_ERROR.
int SetNonBlocking(SOCKET s, bool nonBlocking);
// Starts or makes a connection to addr (network byte order) and port (host byte order);
// 0 or SOCKET_ERROR (WSAEWOULDBLOCK while a non-blocking connect runs).
int ConnectIPv4(SOCKET s, uint32_t addrNetworkOrder, uint16_t portHostOrder);
// Waits up to timeoutMs for the socket to become writable: 1 writable, 0 time-out, SOCKET_ERROR.
int WaitWritable(SOCKET s, DWORD timeoutMs);
// Pending error of the socket (SO_ERROR) as a Windows Sockets number, 0 when none.
int GetPendingError(SOCKET s);
// Send and receive time-outs in milliseconds; 0 or SOCKET_ERROR.
int SetSendTimeout(SOCKET s, DWORD ms);
int SetRecvTimeout(SOCKET s, DWORD ms);
// Bytes sent, or SOCKET_ERROR; never raises SIGPIPE.
int Send(SOCKET s, const char* data, int len);
// Bytes received (0 when the peer closed), or SOCKET_ERROR.
int Recv(SOCKET s, char* buffer, int len);

// The machine's host name, or empty.
std::string GetHostName();
// IPv4 addresses of a host name in network byte order, in resolver order; empty when
// the name does not resolve.
std::vector<uint32_t> ResolveIPv4(const std::string& host);
// Dotted text of an address in network byte order.
std::string IPv4ToText(uint32_t addrNetworkOrder);

}  // namespace platform::net
