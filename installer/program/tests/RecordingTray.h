// A tray that records every call as a line of text, for tests of the installer's logic.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "installer/program/TrayIcon.h"
#include "platform/win/text.h"

namespace jex_test {

class RecordingTray : public jex::ITrayIcon {
 public:
  void SetSink(jex::ITrayIconSink* sink) override { this->sink = sink; }
  bool CanLoadIconFile(const std::string& path) override { return loadable.count(path) > 0; }
  bool AddIcon(const jex::TrayIconImage& icon, const std::u16string& tip) override {
    Add("add " + Icon(icon) + " tip=" + U8(tip));
    return true;
  }
  bool ModifyIcon(const jex::TrayIconImage& icon, const std::u16string& tip) override {
    Add("modify " + Icon(icon) + " tip=" + U8(tip));
    return true;
  }
  void DeleteIcon() override { Add("delete"); }
  bool ShowBalloon(const std::u16string& title, const std::u16string& text, UINT timeoutMs) override {
    Add("balloon " + U8(title) + "/" + U8(text) + " " + std::to_string(timeoutMs));
    return true;
  }
  void ShowMenu(const std::vector<jex::TrayMenuItem>& items) override {
    std::string line = "menu";
    for (const auto& i : items) line += " " + std::to_string(i.id) + "[" + U8(i.text) + "]";
    Add(line);
    ++menusAlive;
  }
  void DestroyMenu() override {
    if (menusAlive > 0) --menusAlive;
  }
  void SetTimer(UINT id, UINT ms) override { Add("timer " + std::to_string(id) + " " + std::to_string(ms)); }
  void KillTimer(UINT id) override { Add("kill " + std::to_string(id)); }
  void PostQuit(int code) override { Add("quit " + std::to_string(code)); }

  static std::string U8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }
  static std::string Icon(const jex::TrayIconImage& i) {
    return i.resource ? "icon#" + std::to_string(i.resource) : "icon:" + i.file;
  }
  void Add(const std::string& line) { calls.push_back(line); }
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::set<std::string> loadable;
  jex::ITrayIconSink* sink = nullptr;
  int menusAlive = 0;
};

}  // namespace jex_test
