// A second process that loads the hook library: writes or checks fields of the shared state.
//   glint_peer write   sets values the test then reads
//   glint_peer check   exit 0 when the values the test wrote are seen
//   glint_peer fresh   exit 0 when the state holds its initial values
#include <cstring>
#include <string>

#include "hook/Glint32.h"
#include "hook/SharedBlock.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  GLINT_SHARED_BLOCK* b = glint::MapSharedBlock(glint::SharedBlockName());
  if (!b) return 3;
  const HOOK_SHARED_STATE& s = b->state;
  if (mode == "write") {
    SetLiveRecordType(2);
    UpdateUploadSpeed(512.25);
    SetRoomID(u"peer-room");
    SetRoomMsgDomain("msg.peer.test");
    CaptureGameFrame(1);
    return 0;
  }
  if (mode == "check") {
    bool ok = s.nCurStatus == 1 && s.bEnableChat == 1 && s.nGameCaptureMode == 1 &&
              std::u16string(s.szRoomID) == u"test-room" && std::string(s.szAllItemDomain) == "items.test";
    return ok ? 0 : 1;
  }
  if (mode == "fresh") {
    bool ok = s.hHook == 0 && s.bDisplayStatus == 1 && s.nGameHookType == -1 && s.nShareMemoryUse == -1 &&
              s.bBackBufInfoValid == 0 && s.szRoomID[0] == 0 && s.szRoomOnlineDomain[0] != 0 &&
              s.szRoomMsgDomain[0] != 0 && s.szAllItemDomain[0] != 0 && IsHookFree() == FALSE;
    return ok ? 0 : 1;
  }
  return 2;
}
