#include "encoder/outlet/OutletSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace outlet {

int ConnectWithTimeout(int* out, uint32_t addrNet, uint16_t port, int attempts) {
  if (!out) return E_INVALIDARG;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addrNet;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    if (errno != EINPROGRESS) {
      int e = errno;
      close(fd);
      return e;
    }
    bool connected = false;
    for (int i = 0; i < attempts && !connected; ++i) {
      pollfd p{fd, POLLOUT, 0};
      int r = poll(&p, 1, 100);
      if (r < 0 && errno != EINTR) {
        int e = errno;
        close(fd);
        return e;
      }
      if (r > 0) {
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
          close(fd);
          return err;
        }
        connected = true;
        break;
      }
      if (i + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
    if (!connected) {
      close(fd);
      return 1;
    }
  }
  int fl = fcntl(fd, F_GETFL, 0);
  timeval tv{3, 0};
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
    int e = errno;
    close(fd);
    return e;
  }
  *out = fd;
  return 0;
}

int SendAll(int fd, int size, const void* data, int* sent) {
  if (fd < 0 || !data) return E_INVALIDARG;
  const char* p = static_cast<const char*>(data);
  int done = 0, result = 0;
  while (done < size) {
    ssize_t r = send(fd, p + done, size_t(size - done), MSG_NOSIGNAL);
    if (r == 0) {
      result = 1;
      break;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      result = errno == EPIPE || errno == ECONNRESET ? 1 : E_FAIL;
      break;
    }
    done += int(r);
  }
  if (sent) *sent = done;
  return result;
}

int RecvAll(int fd, int size, void* buffer, int* got, bool waitAll) {
  if (fd < 0 || !buffer || size <= 0) return E_INVALIDARG;
  char* p = static_cast<char*>(buffer);
  int done = 0, result = 0;
  while (done < size) {
    ssize_t r = recv(fd, p + done, size_t(size - done), 0);
    if (r == 0) {
      result = 1;
      break;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      result = E_FAIL;
      break;
    }
    done += int(r);
    if (!waitAll) break;
    if (done < size) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (got) *got = done;
  return result;
}

void CloseSocket(int* fd) {
  if (fd && *fd >= 0) {
    close(*fd);
    *fd = kInvalidSocket;
  }
}

}  // namespace outlet
