#include "encoder/process/OrvEncoder.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/log/AppLog.h"
#include "base/shm/SharedMemory.h"
#include "platform/com/com.h"
#include "platform/win/funcname.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace {

std::string Narrow(const WCHAR* text, size_t max) {
  std::u16string s;
  for (size_t i = 0; i < max && text[i]; ++i) s.push_back(text[i]);
  return platform::Utf16ToUtf8(s);
}

}  // namespace

// Asked every 200 ms: the process found last is looked at alone (still running, the same start
// and still the program), the whole process list only once it is gone.
BOOL IsOrvLiveRunning() {
  static constexpr const char* kName = "OrvLive.exe";
  static std::mutex mu;
  static pid_t pid = 0;
  static uint64_t started = 0;
  std::lock_guard<std::mutex> lock(mu);
  if (pid > 0 && started != 0 && platform::IsProcessRunning(pid) && platform::ProcessStartTime(pid) == started &&
      platform::ProcessNameMatches(platform::ProcessImageName(pid), kName))
    return TRUE;
  pid = platform::FindProcessByName(kName);
  started = pid > 0 ? platform::ProcessStartTime(pid) : 0;
  return pid != 0 ? TRUE : FALSE;
}

COrvEncoder::COrvEncoder(PFN_CreateMivLiveCodec create) : m_create(create ? create : CreateMivLiveCodec) {}

COrvEncoder::~COrvEncoder() { Uninit(); }

int COrvEncoder::Init(const SM_APP_PARAM& p) {
  const std::string savePath = Narrow(p.szSavePath, 512);
  const std::string micName = Narrow(p.Audio.szAudioDevName, 256);
  g_AppLog.Write(LOG_TRACE,
                 "%s nLiveRecordType=%d, nStreamFormat=%d, szSavePath=%s, nWidth=%d, nHeight=%d, nFrameRate=%d, "
                 "nQuality=%d, nBitrateUpType=%d, szAudiDevName=%s, clsidAudioDevice=%s, nAudioCaptureMode = %d",
                 ORV_FUNCTION, p.nLiveRecordType, p.nStreamFormat, savePath.c_str(), p.Video.nWidth, p.Video.nHeight,
                 p.Video.nFrameRate, p.Video.nQuality, p.Video.nBitrateUpType, micName.c_str(),
                 platform::GuidToString(p.Audio.clsidAudioDevice).c_str(), p.Audio.nAudioCaptureMode);

  if (!m_pCodec) {
    IMivLiveCodec* codec = nullptr;
    if (m_create(&codec) != 0 || !codec) return -1;
    m_pCodec = codec;
  }
  const bool recordOnly = p.nLiveRecordType == LIVE_TYPE_RECORD;
  m_pCodec->SetLiveRecordType(p.nLiveRecordType);
  WCHAR path[512];
  size_t n = 0;
  for (; n < 511 && p.szSavePath[n]; ++n) path[n] = p.szSavePath[n];
  path[n] = 0;
  m_pCodec->SetFileSavePath(path);
  m_pCodec->SetStreamFormat(p.nStreamFormat);
  m_pCodec->EnableLogo(recordOnly ? FALSE : TRUE);

  const int index = HeightIndex(p.Video.nHeight);
  if (index >= 0) {
    std::string param = X264Template(p.Video.nQuality, recordOnly, index);
    if (!param.empty()) {
      if (!RaiseX264Bitrate(&param, recordOnly, index, p.Video.nBitrateUpType))
        g_AppLog.Write(LOG_ERROR, "%s, x264 param up fail!", ORV_FUNCTION);
      g_AppLog.Write(LOG_DETAIL, "%s, x264 param = %s", ORV_FUNCTION, param.c_str());
      m_pCodec->SetX264EncodeParam(param.c_str());
    }
  }
  m_pCodec->SetAudioBitrate(AudioBitrateKbps(p.nLiveRecordType, p.Video.nHeight));
  m_pCodec->SetRescaleMethod(RescaleMethod(p.Video.nQuality));
  m_pCodec->SetAdjust(p.Video.nQuality == 2 ? TRUE : FALSE);
  m_pCodec->SetX264EncodePreset(X264Preset(p.Video.nQuality));
  m_pCodec->SetX264EncodeProfile(X264Profile(p.Video.nQuality));

  if (!m_pCaptureGraph) m_pCaptureGraph = std::make_unique<CCaptureGraph>();
  WCHAR mic[261];
  size_t m = 0;
  for (; m < 256 && p.Audio.szAudioDevName[m]; ++m) mic[m] = p.Audio.szAudioDevName[m];
  mic[m] = 0;
  m_pCaptureGraph->SetMicrophoneName(mic);
  m_pCaptureGraph->SetAudioCaptureMode(p.Audio.nAudioCaptureMode);
  m_pCaptureGraph->SetCodec(m_pCodec);
  m_pCaptureGraph->SetVideoSourceFormat(p.Video.nWidth, p.Video.nHeight, p.Video.nBpp, p.Video.nFrameRate);
  return 0;
}

void COrvEncoder::Uninit() {
  if (m_pCaptureGraph) {
    m_pCaptureGraph->Stop();
    // The worker has been joined; the flag is set unless it never ran.
    for (int i = 0; i < 50 && !m_pCaptureGraph->IsFinished(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_pCaptureGraph.reset();
  }
  if (m_pCodec) {
    m_pCodec->Stop();
    // After its stop a codec reads -1 only when its output failed.
    if (m_pCodec->GetUploadSpeed() < 0) m_bOutputFailed = true;
    delete m_pCodec;
    m_pCodec = nullptr;
  }
}

int RunOrvEncoder(PFN_CreateMivLiveCodec create) {
  g_AppLog.Init("OrvEncoder.log");
  g_AppLog.Write(LOG_TRACE, "%s, OrvEncoder.exe Start.", "COrvEncoder::COrvEncoder");
  g_AppLog.Write(LOG_TRACE, "%s.", "COrvEncoder::COrvEncoder");

  CSharedMemory appBlock(kShareSmAppParam, sizeof(SM_APP_PARAM));
  CSharedMemory infoBlock(kShareSmInfoParam, sizeof(SM_INFO_PARAM));
  auto* pAppAddress = static_cast<SM_APP_PARAM*>(appBlock.Create());
  if (!pAppAddress) {
    g_AppLog.Write(LOG_ERROR, "%s, create share memory fail. pAppAddress == NULL", ORV_FUNCTION);
    return ENCODER_EXIT_NOT_STARTED;
  }
  auto* pInteractiveAddress = static_cast<SM_INFO_PARAM*>(infoBlock.Create());
  if (!pInteractiveAddress) {
    g_AppLog.Write(LOG_ERROR, "%s, create share memory fail. pInteractiveAddress == NULL", ORV_FUNCTION);
    return ENCODER_EXIT_NOT_STARTED;
  }
  SM_APP_PARAM app{};
  SM_INFO_PARAM info{};
  if (appBlock.Lock()) {
    app = *pAppAddress;
    appBlock.Unlock();
  }
  if (infoBlock.Lock()) {
    info = *pInteractiveAddress;
    infoBlock.Unlock();
  }
  if (info.bStart == 0 || !IsOrvLiveRunning()) {
    g_AppLog.Write(LOG_TRACE, "%s, OrvLive.exe have not been started or OrvLive.exe is not exist.", ORV_FUNCTION);
    return ENCODER_EXIT_NOT_STARTED;
  }

  auto reportFailure = [&] {
    if (infoBlock.Lock()) {
      pInteractiveAddress->nUploadSpeed = -1.0f;
      infoBlock.Unlock();
    }
  };
  if (const char* why = CheckAppParam(app)) {
    g_AppLog.Write(LOG_ERROR, "%s, parameters refused: %s (nLiveRecordType=%d, nStreamFormat=%d, nWidth=%d, "
                   "nHeight=%d, nBpp=%d, nFrameRate=%d, nQuality=%d).", ORV_FUNCTION, why, app.nLiveRecordType,
                   app.nStreamFormat, app.Video.nWidth, app.Video.nHeight, app.Video.nBpp, app.Video.nFrameRate,
                   app.Video.nQuality);
    reportFailure();
    return ENCODER_EXIT_FAILED;
  }
  // The engine's frame block must hold a whole picture, or the recording would lose its video.
  CSharedMemory frameBlock(kShareEncodeRGB24, FrameBlockBytes(app));
  if (!frameBlock.Create()) {
    g_AppLog.Write(LOG_ERROR, "%s, the frame block %s cannot be opened with %u bytes (%dx%dx%d): refused.",
                   ORV_FUNCTION, kShareEncodeRGB24, FrameBlockBytes(app), app.Video.nWidth, app.Video.nHeight,
                   app.Video.nBpp / 8);
    reportFailure();
    return ENCODER_EXIT_FAILED;
  }

  COrvEncoder encoder(create);
  int result = ENCODER_EXIT_OK;
  if (encoder.Init(app) != 0) {
    g_AppLog.Write(LOG_ERROR, "%s, COrvEncoder::Init failed: no codec.", ORV_FUNCTION);
    result = ENCODER_EXIT_NOT_STARTED;
    // Without a codec the engine reads -1 in the output fields.
    if (infoBlock.Lock()) {
      pInteractiveAddress->nUploadSpeed = -1.0f;
      pInteractiveAddress->fVideoKbps = -1.0f;
      pInteractiveAddress->fAudioKbps = -1.0f;
      infoBlock.Unlock();
    }
  } else {
    // The volumes read at start hold from the first sample on.
    encoder.Graph()->SetBackgroundVolume(static_cast<float>(info.fVolBackground));
    encoder.Graph()->SetMicrophoneVolume(static_cast<float>(info.fVolMicrophone));
    if (encoder.Graph()->Start() != 0) result = ENCODER_EXIT_FAILED;
  }

  while (result == ENCODER_EXIT_OK) {
    CCaptureGraph* graph = encoder.Graph();
    if (graph->IsFinished()) {
      if (graph->InitFailed()) result = ENCODER_EXIT_FAILED;
      break;
    }
    if (graph->CodecFailed()) {
      result = ENCODER_EXIT_FAILED;
      break;
    }
    if (!IsOrvLiveRunning()) {
      g_AppLog.Write(LOG_TRACE, "%s, OrvLive.exe exit.", ORV_FUNCTION);
      break;
    }
    bool keepRunning = false;
    if (infoBlock.Lock()) {
      SM_INFO_PARAM now = *pInteractiveAddress;
      graph->SetBackgroundVolume(static_cast<float>(now.fVolBackground));
      graph->SetMicrophoneVolume(static_cast<float>(now.fVolMicrophone));
      IMivLiveCodec* codec = encoder.Codec();
      pInteractiveAddress->nUploadSpeed = codec ? static_cast<float>(codec->GetUploadSpeed()) : -1.0f;
      pInteractiveAddress->fVideoKbps = codec ? codec->GetVideoBitRate() / 1000.0f : -1.0f;
      pInteractiveAddress->fAudioKbps = codec ? codec->GetAudioBitRate() / 1000.0f : -1.0f;
      infoBlock.Unlock();
      keepRunning = now.bStart == 1;
    }
    if (!keepRunning) {
      g_AppLog.Write(LOG_TRACE, "%s, OrvLive.exe Stop the OrvEncoder.", ORV_FUNCTION);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  if (encoder.Graph()) encoder.Graph()->Stop();
  encoder.Uninit();
  if (result == ENCODER_EXIT_OK && encoder.OutputFailed()) {
    g_AppLog.Write(LOG_ERROR, "%s, the codec's output failed at its end: the recording or stream is not whole.",
                   ORV_FUNCTION);
    result = ENCODER_EXIT_FAILED;
  }
  if (result == ENCODER_EXIT_FAILED) {
    g_AppLog.Write(LOG_ERROR, "%s, the capture graph or the codec failed; the encoder ends.", ORV_FUNCTION);
    reportFailure();
  }
  frameBlock.Close();
  appBlock.Close();
  infoBlock.Close();
  g_AppLog.Write(LOG_TRACE, "%s, OrvEncoder.exe exit.", "COrvEncoder::~COrvEncoder");
  g_AppLog.Write(LOG_TRACE, "%s.", "COrvEncoder::~COrvEncoder");
  return result;
}
