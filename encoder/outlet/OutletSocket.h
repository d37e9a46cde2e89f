// Blocking TCP helpers of the output library: a connect bounded by attempts, send and
// receive loops. Results: 0 success, 1 time-out or peer closed, E_FAIL, E_INVALIDARG, or
// the system error number of a failed connect.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

namespace outlet {

constexpr int kInvalidSocket = -1;
// The output library's connect gives up after 10 attempts (about 10 seconds).
constexpr int kConnectAttempts = 10;

int ConnectWithTimeout(int* out, uint32_t addrNet, uint16_t port, int attempts = kConnectAttempts);
int SendAll(int fd, int size, const void* data, int* sent);
int RecvAll(int fd, int size, void* buffer, int* got, bool waitAll);
void CloseSocket(int* fd);

}  // namespace outlet
