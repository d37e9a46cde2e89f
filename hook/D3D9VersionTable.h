// Which builds of the Direct3D 9 library the capture knows: per file version the code offsets
// (from the module's load address) of the EndScene, Reset and ResetEx implementations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace glint {

struct D3D9_VERSION_ROW {
  WORD version[4];
  bool anyRevision;  // the row stands for every revision of that build
  uint32_t endScene;
  uint32_t reset;
  uint32_t resetEx;
};

class CD3D9VersionTable {
 public:
  // The built-in rows: the known system builds and the row generated for our own library.
  static CD3D9VersionTable BuiltIn();
  // The table of this process: the rows of the file named by ORV_GLINT32_D3D9_TABLE when it is
  // set (lines "a.b.c.d|a.b.c.* endScene reset resetEx", numbers in hex with 0x; '#' comments;
  // a bad line is skipped), else the built-in rows.
  static CD3D9VersionTable ForProcess();
  // Rows from text as above; false when a line is malformed (the good lines are kept).
  bool Parse(const std::string& text);

  void Add(const D3D9_VERSION_ROW& row) { m_rows.push_back(row); }
  const D3D9_VERSION_ROW* Find(const WORD version[4]) const;
  size_t Size() const { return m_rows.size(); }

  // The debug text for a version without a row (by the first mismatch of the version).
  static const char* NotSupportedText(const WORD version[4]);

 private:
  std::vector<D3D9_VERSION_ROW> m_rows;
};

}  // namespace glint
