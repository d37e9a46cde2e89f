// The log of a test program, opened once in a folder of its own; Tail() is what was written
// since the object was made.
#pragma once
#include <string>

#include "base/log/AppLog.h"
#include "testbed/common/TempDir.h"

struct LogTail {
  LogTail() : m_mark(Read().size()) {}
  static std::string Read() {
    static testbed::TempDir* dir = [] {
      auto* d = new testbed::TempDir();
      d->write("dolog_1.txt", "");
      g_AppLog.Open("test.log", "dolog_1.txt", nullptr, 16 << 20, LOG_MODE_GROW, LOG_TRACE, 3, d->dir());
      return d;
    }();
    return dir->read("Log/test.log");
  }
  std::string Tail() const { return Read().substr(m_mark); }
  size_t m_mark;
};
