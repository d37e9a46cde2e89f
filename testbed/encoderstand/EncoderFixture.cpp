#include "testbed/encoderstand/EncoderFixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/audio/pulse.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace enctest {

namespace fs = std::filesystem;

ProbeResult Probe(const std::string& file) {
  ProbeResult r;
  std::istringstream s(testbed::ToolOutput({"ffprobe", "-v", "error", "-show_entries",
                                            "stream=codec_type,codec_name,profile,width,height,r_frame_rate", "-of",
                                            "default=nw=1", file}));
  std::string line, type, codec, rate, profile;
  int w = 0, h = 0;
  auto flush = [&] {
    if (type == "video") {
      r.videoCodec = codec;
      r.width = w;
      r.height = h;
      r.frameRate = rate;
    } else if (type == "audio") {
      r.audioCodec = codec;
      r.audioProfile = profile;
    }
  };
  while (std::getline(s, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "codec_name") {
      flush();
      codec = v;
      type.clear();
      profile.clear();
    } else if (k == "codec_type") {
      type = v;
    } else if (k == "profile") {
      profile = v;
    } else if (k == "width") {
      w = atoi(v.c_str());
    } else if (k == "height") {
      h = atoi(v.c_str());
    } else if (k == "r_frame_rate") {
      rate = v;
    }
  }
  flush();
  r.duration = atof(
      testbed::ToolOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}).c_str());
  return r;
}

FrameStamps CodecFrameStamps(const std::string& timestampLog, const std::string& kind) {
  FrameStamps st;
  const std::string marker = ">" + kind + " frame: ";
  std::istringstream in(timestampLog);
  for (std::string line; std::getline(in, line);) {
    // "<TRACE  ><2026-12-17 19:00:00 123>video frame: llTimeStamp = ..."
    const size_t at = line.find('>');
    if (at == std::string::npos || line.find(marker, at + 1) == std::string::npos) continue;
    std::tm tm{};
    int ms = 0;
    if (sscanf(line.c_str() + at + 1, "<%d-%d-%d %d:%d:%d %d>", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
               &tm.tm_min, &tm.tm_sec, &ms) != 7)
      continue;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const long long when = static_cast<long long>(mktime(&tm)) * 1000 + ms;
    if (st.count++ == 0) st.firstMs = when;
    st.lastMs = when;
  }
  return st;
}

long long WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double MaxVolume(const std::string& file) {
  std::string out = testbed::ToolOutput(
      {"ffmpeg", "-nostdin", "-hide_banner", "-i", file, "-vn", "-af", "volumedetect", "-f", "null", "-"}, true);
  size_t p = out.find("max_volume:");
  if (p == std::string::npos) return -999;
  return atof(out.c_str() + p + 11);
}

std::string SineMicDescription() {
  std::vector<platform::audio::PulseSourceInfo> sources;
  if (!platform::audio::EnumerateSources(&sources)) return std::string();
  for (const auto& s : sources)
    if (s.name == "sine_mic") return s.description;
  return std::string();
}

EncoderHarness::EncoderHarness() {
  const char* bin = getenv("ORV_BIN_DIR");
  m_prog = m_dir.dir() + "prog/";
  fs::create_directories(m_prog);
  fs::create_directories(RecordFolder());
  const char* files[] = {"OrvEncoder",     "libMivLiveCodec.so", "libOutlet.so", "libFlowpipe.so", "libVirtSrc.so",
                         "libSampGrab.so", "libAudSrc.so",       "libMicSrc.so", "libAudMix.so"};
  std::error_code ec;
  for (const char* f : files) fs::copy_file(std::string(bin ? bin : ".") + "/" + f, m_prog + f, ec);
  fs::create_directories(m_prog + "Log");
  std::ofstream(m_prog + "dolog_1.txt") << "";  // the encoder's log switch
  std::ofstream(m_prog + "dolog.txt") << "";    // the codec's and output's
  WriteCodecIni("[Root]\nLiveBroadcast=1\n");
}

EncoderHarness::~EncoderHarness() {
  KillEncoder();
  StopTone();
  StopOrvLive();
  StopPictures();
  CloseBlocks();
}

std::string EncoderHarness::Logs() {
  std::string all;
  for (const char* f : {"prog/Log/OrvEncoder.log", "prog/MivLiveCodec.log", "prog/Outlets.log"})
    all += std::string("==== ") + f + "\n" + m_dir.read(f);
  return all;
}

void EncoderHarness::WriteCodecIni(const std::string& text) { std::ofstream(m_prog + "MivLiveCodec.ini") << text; }

SM_APP_PARAM EncoderHarness::AppParam(int type, int format, const std::string& saveFolder, int width, int height,
                                      int fps, int quality) {
  SM_APP_PARAM p{};
  p.nLiveRecordType = type;
  p.nStreamFormat = format;
  std::u16string path = platform::Utf8ToUtf16(saveFolder);
  std::memcpy(p.szSavePath, path.data(), std::min<size_t>(path.size(), 511) * 2);
  p.Video = SM_VIDEO_PARAM{width, height, 24, fps, quality, 0};
  return p;
}

bool EncoderHarness::CreateBlocks(const SM_APP_PARAM& app, const SM_INFO_PARAM& info, int width, int height) {
  m_app = std::make_unique<CSharedMemory>(kShareSmAppParam, sizeof(SM_APP_PARAM));
  m_info = std::make_unique<CSharedMemory>(kShareSmInfoParam, sizeof(SM_INFO_PARAM));
  m_frame = std::make_unique<CSharedMemory>(kShareEncodeRGB24, static_cast<DWORD>(width * height * 3));
  auto* a = static_cast<SM_APP_PARAM*>(m_app->Create());
  auto* i = static_cast<SM_INFO_PARAM*>(m_info->Create());
  if (!a || !i || !m_frame->Create()) return false;
  *a = app;
  *i = info;
  return true;
}

void EncoderHarness::CloseBlocks() {
  StopPictures();
  m_app.reset();
  m_info.reset();
  m_frame.reset();
}

void EncoderHarness::DrawPicture(Pattern pattern, int w, int h, int n, uint8_t* pic) {
  const int bar = (n * 16) % w;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = &pic[size_t(y) * w * 3];
    if (pattern == Pattern::kLines) {
      std::memset(row, y % 2 ? 0 : 255, size_t(w) * 3);
      continue;
    }
    if (pattern == Pattern::kGrey) {
      std::memset(row, 128, size_t(w) * 3);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      bool inBar = x >= bar && x < bar + 64;
      row[x * 3 + 0] = inBar ? 255 : static_cast<uint8_t>(x * 255 / w);
      row[x * 3 + 1] = inBar ? 255 : static_cast<uint8_t>(y * 255 / h);
      row[x * 3 + 2] = inBar ? 255 : 64;
    }
  }
}

void EncoderHarness::StartPictures(int frameRate, Pattern pattern) {
  const int w = reinterpret_cast<SM_APP_PARAM*>(m_app->GetBuffer())->Video.nWidth;
  const int h = reinterpret_cast<SM_APP_PARAM*>(m_app->GetBuffer())->Video.nHeight;
  m_stopPictures = false;
  m_pictures = std::thread([this, w, h, frameRate, pattern] {
    std::vector<uint8_t> pic(size_t(w) * h * 3);
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; !m_stopPictures; ++n) {
      DrawPicture(pattern, w, h, n, pic.data());
      if (m_frame->Lock()) {
        std::memcpy(m_frame->GetBuffer(), pic.data(), pic.size());
        m_frame->Unlock();
      }
      next += std::chrono::microseconds(1000000 / frameRate);
      std::this_thread::sleep_until(next);
    }
  });
}

void EncoderHarness::StopPictures() {
  m_stopPictures = true;
  if (m_pictures.joinable()) m_pictures.join();
}

bool EncoderHarness::StartOrvLive() {
  const char* tests = getenv("ORV_TEST_DIR");
  std::string target = m_dir.file("OrvLive");
  std::error_code ec;
  fs::copy_file(std::string(tests ? tests : ".") + "/orv_test_sleeper", target, ec);
  if (ec) return false;
  m_orvLive = platform::StartProcess(target, {"0", "120000"});
  return m_orvLive > 0;
}

void EncoderHarness::StopOrvLive() {
  if (m_orvLive > 0) {
    platform::TerminateProcess(m_orvLive);
    platform::WaitForProcessExit(m_orvLive, 5000);
  }
  m_orvLive = 0;
}

void EncoderHarness::StartTone(int seconds) {
  m_tone = platform::StartProcess("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                                                      "sine=frequency=440:duration=" + std::to_string(seconds), "-f",
                                                      "pulse", "-device", "speaker", "tone"});
}

void EncoderHarness::StopTone() {
  if (m_tone > 0) {
    platform::TerminateProcess(m_tone);
    platform::WaitForProcessExit(m_tone, 5000);
  }
  m_tone = 0;
}

pid_t EncoderHarness::StartEncoder() {
  m_encoder = platform::StartProcess(m_prog + "OrvEncoder", {});
  return m_encoder;
}

bool EncoderHarness::WaitEncoder(int ms, int* code) {
  if (m_encoder <= 0) return false;
  if (!platform::WaitForProcessExit(m_encoder, static_cast<DWORD>(ms), code)) return false;
  m_encoder = 0;
  return true;
}

bool EncoderHarness::WaitEncoder(int ms, int* code, rusage* usage) {
  if (m_encoder <= 0) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    pid_t r = wait4(m_encoder, &status, WNOHANG, usage);
    if (r == m_encoder) {
      if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      m_encoder = 0;
      return true;
    }
    if (r < 0 || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void EncoderHarness::KillEncoder() {
  if (m_encoder > 0) {
    platform::TerminateProcess(m_encoder);
    platform::WaitForProcessExit(m_encoder, 5000);
  }
  m_encoder = 0;
}

SM_INFO_PARAM EncoderHarness::ReadInfo() {
  SM_INFO_PARAM i{};
  if (m_info && m_info->Lock()) {
    i = *static_cast<SM_INFO_PARAM*>(m_info->GetBuffer());
    m_info->Unlock();
  }
  return i;
}

void EncoderHarness::SetRunFlag(int value) {
  // The engine writes the flag without the lock.
  if (m_info) static_cast<volatile SM_INFO_PARAM*>(m_info->GetBuffer())->bStart = value;
}

void EncoderHarness::SetVolumes(double background, double microphone) {
  if (m_info && m_info->Lock()) {
    auto* i = static_cast<SM_INFO_PARAM*>(m_info->GetBuffer());
    i->fVolBackground = background;
    i->fVolMicrophone = microphone;
    m_info->Unlock();
  }
}

}  // namespace enctest
