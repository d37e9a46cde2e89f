// The encoder process: parameters from the engine's shared blocks, the codec and the capture
// graph, the 200 ms poll, and the end of the process.
#pragma once
#include <memory>

#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/process/CaptureGraph.h"
#include "encoder/process/EncoderParams.h"

// TRUE when a process named "OrvLive.exe" (any case) of this user runs.
BOOL IsOrvLiveRunning();

class COrvEncoder {
 public:
  // create: the codec factory (CreateMivLiveCodec of the codec library unless given).
  explicit COrvEncoder(PFN_CreateMivLiveCodec create = nullptr);
  ~COrvEncoder();
  COrvEncoder(const COrvEncoder&) = delete;
  COrvEncoder& operator=(const COrvEncoder&) = delete;

  // Creates and configures codec and capture graph; 0, or -1 without a codec.
  int Init(const SM_APP_PARAM& param);
  // Stops and deletes graph and codec.
  void Uninit();

  IMivLiveCodec* Codec() const { return m_pCodec; }
  CCaptureGraph* Graph() const { return m_pCaptureGraph.get(); }
  // The codec's output failed (seen when it stopped in Uninit).
  bool OutputFailed() const { return m_bOutputFailed; }

 private:
  PFN_CreateMivLiveCodec m_create;
  IMivLiveCodec* m_pCodec = nullptr;
  std::unique_ptr<CCaptureGraph> m_pCaptureGraph;
  bool m_bOutputFailed = false;
};

// Exit codes of the process.
enum {
  ENCODER_EXIT_OK = 0,
  ENCODER_EXIT_NOT_STARTED = -1,  // blocks, run flag or main program missing; or no codec
  ENCODER_EXIT_FAILED = 2,        // the graph could not be built or the codec could not start
};

// The whole run of the process; returns its exit code. create: the codec factory (that of
// the codec library unless given).
int RunOrvEncoder(PFN_CreateMivLiveCodec create = nullptr);
