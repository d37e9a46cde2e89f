#include "encoder/process/EncoderParams.h"

#include <cstdlib>

namespace {

constexpr int kHeights[] = {270, 360, 450, 540, 720, 1080};

// The rows for 270 lines; other heights change the rate limits and the level.
const char* const kLive[3] = {
    "bframes=0:crf=24:vbv-maxrate=350:vbv-bufsize=150:b-pyramid=none:chroma-qp-offset=-3:ipratio=1.4:keyint=120:"
    "min-keyint=12:level=3.0:me=dia:qpmin=10:qpmax=50:qpstep=16:qblur=0.0:qcomp=0.6:ratetol=0.2:rc-lookahead=0:"
    "subme=0:scenecut=0:threads=8:deblock=1,-1:transfer=bt709:colormatrix=bt709:colorprim=bt709:nal-hrd=vbr",
    "bframes=3:crf=18:crf-max=0.0:vbv-maxrate=350:vbv-bufsize=150:b-pyramid=none:chroma-qp-offset=-3:ipratio=1.4:"
    "keyint=120:min-keyint=12:level=3.0:me=hex:nr=100:partitions=p8x8,i8x8,b8x8,i4x4:qpmin=10:qpmax=50:qpstep=16:"
    "qblur=0.0:qcomp=0.6:ratetol=0.2:rc-lookahead=10:subme=2:scenecut=0:threads=8:deblock=1,-1:transfer=bt709:"
    "colormatrix=bt709:colorprim=bt709:nal-hrd=vbr",
    "bframes=3:crf=18:crf-max=0.0:vbv-maxrate=350:vbv-bufsize=150:b-pyramid=none:chroma-qp-offset=-3:direct=auto:"
    "ipratio=1.4:keyint=120:min-keyint=12:level=3.0:me=hex:nr=100:partitions=p8x8,i8x8,b8x8,i4x4:qpmin=10:qpmax=50:"
    "qpstep=16:qblur=0.0:qcomp=0.6:ratetol=0.2:rc-lookahead=20:subme=4:scenecut=0:threads=8:deblock=1,-1:aq-mode=1:"
    "cqm=flat:trellis=1:transfer=bt709:colormatrix=bt709:colorprim=bt709:nal-hrd=vbr",
};
const char* const kRecord[3] = {
    "bframes=0:crf=20:vbv-maxrate=1500:vbv-bufsize=1000:b-pyramid=none:chroma-qp-offset=-3:ipratio=1.4:keyint=120:"
    "min-keyint=10:level=3.0:me=dia:qpmin=1:qpmax=50:qcomp=0.6:rc-lookahead=0:subme=0:scenecut=40:threads=8:"
    "deblock=1,-1:transfer=bt709:colormatrix=bt709:colorprim=bt709:nal-hrd=vbr",
    "bframes=3:crf=14:crf-max=0.0:vbv-maxrate=1500:vbv-bufsize=1000:b-pyramid=none:chroma-qp-offset=-3:ipratio=1.4:"
    "keyint=120:min-keyint=10:level=3.0:me=hex:partitions=p8x8,i8x8,b8x8,i4x4:qpmin=1:qpmax=50:qpstep=16:"
    "rc-lookahead=10:subme=2:scenecut=40:threads=8:deblock=1,-1:transfer=bt709:colormatrix=bt709:colorprim=bt709:"
    "nal-hrd=vbr",
    "bframes=3:crf=14:crf-max=0.0:vbv-maxrate=1500:vbv-bufsize=1000:b-pyramid=none:chroma-qp-offset=-3:direct=auto:"
    "ipratio=1.4:keyint=120:min-keyint=10:level=3.0:me=hex:partitions=p8x8,i8x8,b8x8,i4x4:qpmin=1:qpmax=50:"
    "qpstep=16:rc-lookahead=20:subme=4:scenecut=40:threads=8:deblock=1,-1:aq-mode=1:cqm=flat:trellis=1:"
    "transfer=bt709:colormatrix=bt709:colorprim=bt709:nal-hrd=vbr",
};

struct RateRow {
  int liveMax, liveBuf, recordMax, recordBuf;
  const char* level;
};
constexpr RateRow kRates[] = {
    {350, 150, 1500, 1000, "3.0"},  {550, 250, 2000, 1000, "3.0"},  {750, 350, 3000, 1500, "3.0"},
    {950, 450, 4500, 1500, "4.0"},  {1350, 650, 6500, 2000, "4.0"}, {1850, 950, 8500, 2000, "4.0"},
};

// Finds "key=" as a whole option; npos when absent.
size_t FindOption(const std::string& s, const std::string& key) {
  const std::string k = key + "=";
  for (size_t p = s.find(k); p != std::string::npos; p = s.find(k, p + 1))
    if (p == 0 || s[p - 1] == ':') return p + k.size();
  return std::string::npos;
}

// Replaces the value of an option that is followed by ':'.
bool SetOption(std::string* s, const std::string& key, const std::string& value) {
  size_t v = FindOption(*s, key);
  if (v == std::string::npos) return false;
  size_t end = s->find(':', v);
  if (end == std::string::npos) return false;
  s->replace(v, end - v, value);
  return true;
}

bool GetOption(const std::string& s, const std::string& key, long* value) {
  size_t v = FindOption(s, key);
  if (v == std::string::npos) return false;
  size_t end = s.find(':', v);
  if (end == std::string::npos) return false;
  *value = std::strtol(s.substr(v, end - v).c_str(), nullptr, 10);
  return true;
}

}  // namespace

int HeightIndex(int height) {
  for (int i = 0; i < 6; ++i)
    if (kHeights[i] == height) return i;
  return -1;
}

std::string X264Template(int quality, bool recordOnly, int heightIndex) {
  if (quality < 0 || quality > 2 || heightIndex < 0 || heightIndex > 5) return std::string();
  std::string s = recordOnly ? kRecord[quality] : kLive[quality];
  const RateRow& r = kRates[heightIndex];
  int maxrate = recordOnly ? r.recordMax : r.liveMax;
  if (!recordOnly && quality == 0 && heightIndex == 4) maxrate = 1250;
  if (!recordOnly && quality == 0 && heightIndex == 5) maxrate = 1650;
  SetOption(&s, "vbv-maxrate", std::to_string(maxrate));
  SetOption(&s, "vbv-bufsize", std::to_string(recordOnly ? r.recordBuf : r.liveBuf));
  SetOption(&s, "level", r.level);
  return s;
}

bool RaiseX264Bitrate(std::string* param, bool recordOnly, int heightIndex, int bitrateUpType) {
  if (bitrateUpType == 0) return true;
  const bool small = bitrateUpType == 1;
  int addMax, addBuf;
  if (recordOnly) {
    addMax = small ? 1000 : 2000;
    addBuf = small ? 500 : 1000;
  } else if (heightIndex >= 4) {
    addMax = small ? 400 : 800;
    addBuf = small ? 200 : 400;
  } else {
    addMax = small ? 200 : 500;
    addBuf = small ? 100 : 200;
  }
  long maxrate = 0, bufsize = 0;
  if (!GetOption(*param, "vbv-maxrate", &maxrate)) return false;
  if (!SetOption(param, "vbv-maxrate", std::to_string(maxrate + addMax))) return false;
  if (!GetOption(*param, "vbv-bufsize", &bufsize)) return false;
  long newBuf = bufsize + addBuf;
  if (newBuf > 2000) newBuf = 2000;
  return SetOption(param, "vbv-bufsize", std::to_string(newBuf));
}

int AudioBitrateKbps(int liveRecordType, int height) {
  if (liveRecordType == 1) return 256;
  switch (height) {
    case 270: return 48;
    case 360:
    case 450: return 64;
    case 1080: return 128;
    default: return 96;
  }
}

const char* X264Preset(int quality) {
  switch (quality) {
    case 0: return "ultrafast";
    case 1: return "veryfast";
    default: return "faster";
  }
}

const char* X264Profile(int quality) { return quality == 0 ? "baseline" : "high"; }

int RescaleMethod(int quality) { return quality == 2 ? 512 : 1; }

const char* CheckAppParam(const SM_APP_PARAM& p) {
  if (p.nLiveRecordType < 0 || p.nLiveRecordType > 2) return "nLiveRecordType is not 0, 1 or 2";
  if (p.nStreamFormat < 0 || p.nStreamFormat > 1) return "nStreamFormat is not 0 (FLV) or 1 (MP4)";
  if (p.Video.nQuality < 0 || p.Video.nQuality > 2) return "nQuality is outside 0 to 2";
  if (p.Video.nWidth < kMinPictureSide || p.Video.nHeight < kMinPictureSide || p.Video.nWidth > kMaxPictureSide ||
      p.Video.nHeight > kMaxPictureSide)
    return "the picture size is outside 16 to 4096";
  if (p.Video.nWidth % 2 != 0 || p.Video.nHeight % 2 != 0) return "the picture size is odd";
  if (p.Video.nBpp != 24 && p.Video.nBpp != 32) return "nBpp is not 24 or 32";
  if (p.Video.nFrameRate < 1 || p.Video.nFrameRate > kMaxFrameRate) return "nFrameRate is outside 1 to 60";
  return nullptr;
}

uint32_t FrameBlockBytes(const SM_APP_PARAM& p) {
  return uint32_t(p.Video.nWidth) * uint32_t(p.Video.nHeight) * uint32_t(p.Video.nBpp / 8);
}
