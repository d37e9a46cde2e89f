// Reads and writes the volumes of <folder>/OrvLive.cfg after a QCoreApplication has taken the
// locale of the environment; prints what printf makes of 0.5 there and what was read.
#include <charconv>
#include <cstdio>
#include <string>

#include <QCoreApplication>

#include "app/core/AppSettings.h"

namespace {
std::string Shortest(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QCoreApplication app(argc, argv);
  char text[32];
  snprintf(text, sizeof text, "%f", 0.5);
  printf("locale printf %s\n", text);
  SetAppSettingsDir(argv[1]);
  CAppSettings s;
  s.m_LiveRecordSetting.Volume = {1.0, 1.0};
  s.ReadVolume();
  printf("read %s %s\n", Shortest(s.Volume().BgAudioVolume).c_str(), Shortest(s.Volume().MicorphoneVolume).c_str());
  s.SaveVolume();
  return 0;
}
