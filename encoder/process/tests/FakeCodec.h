// A codec that records what it is given, for the encoder's logic tests.
#pragma once
#include <string>
#include <vector>

#include "encoder/codec/IMivLiveCodec.h"

struct FakeCodec : IMivLiveCodec {
  struct Frame {
    int type;
    int64_t ts;
    uint32_t length;
    std::vector<uint8_t> data;
  };
  std::vector<std::string> calls;
  std::vector<Frame> frames;
  VIDEO_PARAM video{};
  AUDIO_PARAM audio{};
  std::string x264, preset, profile;
  int encodeResult = 0;
  int liveType = -1, format = -1, audioKbps = -1, rescale = -1;
  BOOL logo = -1, adjust = -1;
  std::u16string savePath;

  int Init() override { return 0; }
  int SetVideoParam(const VIDEO_PARAM* p) override {
    video = *p;
    calls.push_back("SetVideoParam");
    return 0;
  }
  int SetAudioParam(const AUDIO_PARAM* p) override {
    audio = *p;
    calls.push_back("SetAudioParam");
    return 0;
  }
  int Encode(CODEC_FRAME* f) override {
    frames.push_back({f->nType, f->llTimeStamp, f->uiLength, std::vector<uint8_t>(f->pData, f->pData + f->uiLength)});
    return encodeResult;
  }
  void Stop() override { calls.push_back("Stop"); }
  float GetVideoFrameRate() override { return 0; }
  float GetVideoBitRate() override { return 0; }
  float GetAudioBitRate() override { return 0; }
  void SetFadeRation(double) override {}
  void SetChannelMode(int) override {}
  void SetX264EncodeParam(const char* p) override {
    x264 = p;
    calls.push_back("SetX264EncodeParam");
  }
  void SetX264EncodePreset(const char* p) override {
    preset = p;
    calls.push_back("SetX264EncodePreset");
  }
  void SetX264EncodeProfile(const char* p) override {
    profile = p;
    calls.push_back("SetX264EncodeProfile");
  }
  void SetX264EncodeTune(const char*) override {}
  void SetLiveRecordType(int t) override {
    liveType = t;
    calls.push_back("SetLiveRecordType");
  }
  void SetFileSavePath(const WCHAR* f) override {
    savePath = f;
    calls.push_back("SetFileSavePath");
  }
  void EnableLogo(BOOL e) override {
    logo = e;
    calls.push_back("EnableLogo");
  }
  double GetUploadSpeed() override { return 0; }
  void SetAdjust(BOOL e) override {
    adjust = e;
    calls.push_back("SetAdjust");
  }
  int SetAudioBitrate(int kbps) override {
    audioKbps = kbps;
    calls.push_back("SetAudioBitrate");
    return kbps * 1000;
  }
  void SetRescaleMethod(int f) override {
    rescale = f;
    calls.push_back("SetRescaleMethod");
  }
  void SetStreamFormat(int f) override {
    format = f;
    calls.push_back("SetStreamFormat");
  }
  void SetEncodeDelayTime(int) override {}
  int EnableAdv(BOOL) override { return 0; }
  int EnableAdvItem(int, BOOL) override { return 0; }
  int SetHalfFrameRate(BOOL) override { return 0; }
  int SetPause(BOOL) override { return 0; }
  BOOL GetPause() override { return 0; }
  int SetDeinterlaced(BOOL) override { return 0; }
};
