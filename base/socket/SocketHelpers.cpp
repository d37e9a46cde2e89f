#include "base/socket/SocketHelpers.h"

#include "platform/win/text.h"
#include "platform/win/time.h"

namespace net = platform::net;

namespace {

// A connect attempt waits this long for the socket to become writable, then pauses.
constexpr DWORD kConnectWaitMs = 100;
constexpr DWORD kConnectPauseMs = 900;

// Closes `s` and hands `result` back.
int CloseWith(SOCKET s, int result) {
  net::closesocket(s);
  return result;
}

}  // namespace

int InitWinsock() {
  net::WSADATA data{};
  if (net::WSAStartup(net::MAKEWORD(2, 2), &data) != 0) return 1;
  if (data.wVersion != net::MAKEWORD(2, 2)) {
    net::WSACleanup();
    return 1;
  }
  return 0;
}

void CleanupWinsock() { net::WSACleanup(); }

int ConnectWithTimeout(SOCKET* pSocket, DWORD dwAddr, WORD wPort, int nAttempts) {
  if (!pSocket) return E_INVALIDARG;
  SOCKET s = net::CreateTcpSocket();
  if (s == INVALID_SOCKET) return net::WSAGetLastError();
  if (net::SetNonBlocking(s, true) != 0) return CloseWith(s, net::WSAGetLastError());

  bool connected = net::ConnectIPv4(s, dwAddr, wPort) == 0;
  if (!connected) {
    int err = net::WSAGetLastError();
    if (err != net::WSAEWOULDBLOCK && err != net::WSAEINPROGRESS) return CloseWith(s, err);
    if (nAttempts < 1) nAttempts = 1;
    for (int attempt = 0; attempt < nAttempts && !connected; ++attempt) {
      int ready = net::WaitWritable(s, kConnectWaitMs);
      if (ready < 0) return CloseWith(s, net::WSAGetLastError());
      if (ready > 0) {
        // Writable also after a failed connect: only a clear pending error is a connection.
        if (net::GetPendingError(s) != 0) return CloseWith(s, 1);
        connected = true;
      } else if (attempt + 1 < nAttempts) {
        platform::Sleep(kConnectPauseMs);
      }
    }
    if (!connected) return CloseWith(s, 1);
  }

  if (net::SetNonBlocking(s, false) != 0 || net::SetSendTimeout(s, kSocketSendTimeoutMs) != 0 ||
      net::SetRecvTimeout(s, kSocketRecvTimeoutMs) != 0)
    return CloseWith(s, net::WSAGetLastError());
  *pSocket = s;
  return 0;
}

int SendAll(SOCKET s, int nLen, const char* pData, int* pSent) {
  if (s == INVALID_SOCKET || !pData || nLen < 0) return E_INVALIDARG;
  int sent = 0;
  int result = 0;
  while (sent < nLen) {
    int n = net::Send(s, pData + sent, nLen - sent);
    if (n == 0) {
      result = 1;
      break;
    }
    if (n < 0) {
      // A peer that closed shows here as a broken pipe or a reset.
      int err = net::WSAGetLastError();
      result = (err == net::WSAECONNRESET || err == net::WSAECONNABORTED) ? 1 : E_FAIL;
      break;
    }
    sent += n;
  }
  if (pSent) *pSent = sent;
  return result;
}

int RecvAll(SOCKET s, int nLen, char* pBuf, int* pRecv, BOOL bWaitAll) {
  if (s == INVALID_SOCKET || !pBuf || nLen <= 0) return E_INVALIDARG;
  int got = 0;
  int result = 0;
  for (;;) {
    int n = net::Recv(s, pBuf + got, nLen - got);
    if (n == 0) {
      result = 1;
      break;
    }
    if (n < 0) {
      result = E_FAIL;
      break;
    }
    got += n;
    if (!bWaitAll || got >= nLen) break;
    platform::Sleep(1);
  }
  if (pRecv) *pRecv = got;
  return result;
}

int GetLocalIp(char szIp[20]) {
  if (!szIp) return E_INVALIDARG;
  std::string host = net::GetHostName();
  if (host.size() > MAX_PATH) host.resize(MAX_PATH);
  std::vector<uint32_t> addrs = net::ResolveIPv4(host);
  if (addrs.empty()) return 1;
  platform::StrCopy(szIp, 20, net::IPv4ToText(addrs.front()).c_str());
  return 0;
}
