// HTTP push and pull of an FLV stream.
//  push: one long chunked HTTP POST of the stream to address:port, reconnected in the
//        background after a loss (header again, then data from the next key frame).
//  pull: an HTTP server on address:port; every client gets the stream header and then
//        the live tags from the next key frame on.
// The caller hands over whole FLV tags: the header once, then data blocks of whole tags.
#pragma once
#include <cstdint>

#if defined(FLOWPIPE_BUILD)
#define FLOWPIPE_API __attribute__((visibility("default")))
#else
#define FLOWPIPE_API
#endif

// Results of the server operations.
enum {
  FLOWPIPE_OK = 0,
  FLOWPIPE_E_ARG = -1,      // null or invalid argument, unknown kind
  FLOWPIPE_E_STATE = -2,    // already initialised, or not initialised
  FLOWPIPE_E_CONNECT = -3,  // push: the receiver refused or did not answer in time
  FLOWPIPE_E_BIND = -4,     // pull: the address and port cannot be bound
  FLOWPIPE_E_ADDRESS = -5,  // pull: not a loopback or private IPv4 address
  FLOWPIPE_E_LOST = -6,     // push: the connection is down; reconnecting in the background
  FLOWPIPE_E_FULL = -7,     // the send queue is full; data is skipped up to the next key frame
};

// Kinds of Init.
enum { FLOWPIPE_KIND_PULL = 0, FLOWPIPE_KIND_PUSH = 1 };

class IHTTPServer {
 protected:
  virtual ~IHTTPServer() {}

 public:
  // port: in, the port (pull: 0 binds any free port); out, the port in use.
  // address: dotted IPv4. programId names the stream ("/live/<programId>").
  virtual int Init(uint16_t* port, const char* address, int kind, uint32_t programId) = 0;
  // Stops the server and frees the object.
  virtual void Release() = 0;
  // The stream header (FLV file header and the first tags). `stream` is a text of the
  // caller that names the stream; empty means the only stream.
  virtual int SendHeader(const char* stream, const void* data, int length, int flags) = 0;
  // One block of whole tags.
  virtual int SendData(const char* stream, const void* data, int length) = 0;
  // Bytes the peers acknowledged, in kilobytes (1,024 bytes) per second. Push: returns
  // FLOWPIPE_E_LOST while the connection is down (lost, or refused by an error status).
  virtual int GetUploadSpeed(double* out) = 0;
};

extern "C" {
// 0 and a new server object; FLOWPIPE_E_ARG for a null out.
FLOWPIPE_API int GetHTTPPushServer(IHTTPServer** out);
FLOWPIPE_API int GetHTTPPullServer(IHTTPServer** out);
}
