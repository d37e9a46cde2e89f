// What the chat window shows of a room message: the content cut into text and emoticon
// segments, the coloured runs of a chat or gift line, and the pop interval per queue length.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "hook/room/RoomRecords.h"
#include "platform/win/types.h"

namespace chat {

constexpr size_t kMaxSegmentText = 1023;
constexpr size_t kMaxSegmentPath = 511;
constexpr size_t kMaxEntries = 30;

constexpr DWORD kNameColor = 0xFF28659C;
constexpr DWORD kGradeColor = 0xFFFF5A00;
constexpr DWORD kContentColor = 0xFFAAAAAA;
constexpr DWORD kGiftColor = 0xFFFF9600;
constexpr DWORD kFlowerColor = 0xFFD00000;
// The list's background (the chat layouts) and the light one under runs too dark to read on it.
constexpr DWORD kListBack = 0xFF1E2229;
constexpr DWORD kLightBack = 0xFFEEF2F7;

// WCAG 2 contrast ratio of two opaque colours (1 to 21).
double ContrastRatio(DWORD a, DWORD b);

struct ChatSegment {
  int nKind = 0;  // 0 text, 1 image
  std::u16string text;
  std::u16string image;
};

// Whether a file exists (tests give their own).
using FileExists = std::function<bool(const std::u16string& path)>;
bool FaceFileExists(const std::u16string& path);

// "[em_" + one or two letters or digits + "]" is an emoticon when faceFolder + code + ".gif"
// exists; everything else stays text. faceFolder ends with '/'.
std::vector<ChatSegment> SegmentContent(const std::u16string& content, const std::u16string& faceFolder,
                                        const FileExists& exists = FaceFileExists);

struct ChatRun {
  bool image = false;
  std::u16string text;
  DWORD argb = 0;
  std::u16string path;
  DWORD back = 0;  // a background of the run's own (alpha 0: the window's)
};

// The runs of one message; none for a type that is not shown.
std::vector<ChatRun> MessageRuns(const ROOM_MSG_INFO& msg, const std::u16string& faceFolder,
                                 const FileExists& exists = FaceFileExists);

// Pop level for n queued messages (-1: keep the current one) and its interval.
int PopLevel(unsigned queued);
UINT PopIntervalMs(int level);

// "OrvLiveApp/Res/Face/" under the parent of the program folder.
std::u16string FaceFolder();

// A terminated copy of a fixed text field.
template <size_t N>
std::u16string Field(const WCHAR (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::u16string(field, n);
}

}  // namespace chat
