// Output streams of the encoder: the process-wide registry and one stream.
#pragma once
#include <cstdint>

// One output stream. The base returns 0 for what a class does not implement.
class IOutlet {
 public:
  virtual ~IOutlet() {}
  virtual int Open(const char* url) { return 0; }
  virtual int Read(int size, void* buffer, int* got) { return 0; }
  virtual int Write(int size, const void* data, int* put) { return 0; }
  virtual int Seek(int64_t offset, int whence, int64_t* result) { return 0; }
  virtual int Close() { return 0; }
  // 1 for the network reader, else 0.
  virtual int IsNetStream() { return 0; }
  virtual int SetSavePath(const char16_t* folder) { return 0; }
  virtual int GetUploadSpeed(double* out) { return 0; }
};

// Stream types of IOutlets::CreateStream.
enum { OUTLET_STREAM_ENCODER = 0, OUTLET_STREAM_DECODER = 1 };

// The registry of streams by handle.
class IOutlets {
 public:
  virtual int CreateStream(int type, int* handle) = 0;
  virtual int GetStream(int handle, IOutlet** out) = 0;
  virtual int DestroyStream(int handle) = 0;
};

extern "C" {
// -1 for a null out; else the registry and 0.
int CreateOutlets(IOutlets** out);
typedef int (*PFN_CreateOutlets)(IOutlets** out);
}
