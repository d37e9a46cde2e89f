// The common fixture of the game layer tests: the Xvfb screen, the engine log, 30 fps at
// 1280 x 720, no hook and no frame description left from an earlier test.
#pragma once
#include <gtest/gtest.h>

#include "engine/tests/support/GameEnv.h"

namespace enginetest {

class GameTestBase : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    OpenTestLog();
    SetSettings(4, 4);
    if (WH_IsHook()) WH_Uninstall();
  }
  void TearDown() override {
    if (WH_IsHook()) WH_Uninstall();
    glint::Store(HookState().bBackBufInfoValid, 0);
  }
  testbed::TempDir tmp;
};

}  // namespace enginetest
