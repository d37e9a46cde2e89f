#include "platform/patch/patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Outside the anonymous namespace so the compiler cannot see every implementation and
// turn the virtual calls into direct ones.
struct IShape {
  virtual int QueryInterface() = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual int Area() = 0;
};
struct Square : IShape {
  int QueryInterface() override { return 0; }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int Area() override { return 16; }
  int refs = 1;
};

namespace {

// Functions large enough to carry a 14-byte jump; noinline + noipa keep real calls.
__attribute__((noinline, noipa)) int Target(int a, int b) {
  int r = 0;
  for (int i = 0; i < a; ++i) r += b * i + (r >> 3);
  return r + 1000;
}

int (*volatile g_target)(int, int) = &Target;
platform::CodePatch* g_patch = nullptr;
int g_detourCalls = 0;

__attribute__((noinline, noipa)) int Detour(int a, int b) {
  ++g_detourCalls;
  // The documented protocol: take the patch out, call the original, put it back.
  g_patch->Remove();
  const int original = g_target(a, b);
  g_patch->Apply();
  return -original;
}

TEST(CodePatch, DetourRunsCallsTheOriginalAndRemovalRestoresTheBytes) {
  std::vector<uint8_t> before(platform::CodePatch::kSavedBytes);
  std::memcpy(before.data(), reinterpret_cast<void*>(&Target), before.size());
  const int expected = g_target(5, 3);

  platform::CodePatch patch;
  g_patch = &patch;
  ASSERT_TRUE(patch.Prepare(reinterpret_cast<void*>(&Target), reinterpret_cast<void*>(&Detour)));
  EXPECT_EQ(0, std::memcmp(before.data(), patch.SavedBytes(), before.size()));
  EXPECT_EQ(expected, g_target(5, 3));  // prepared, not applied
  ASSERT_TRUE(patch.Apply());
  EXPECT_TRUE(patch.IsApplied());

  // jmp [rip+0] followed by the detour's address.
  const auto* code = reinterpret_cast<const uint8_t*>(&Target);
  const uint8_t head[6] = {0xFF, 0x25, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(code, head, 6));
  void* target = nullptr;
  std::memcpy(&target, code + 6, sizeof target);
  EXPECT_EQ(reinterpret_cast<void*>(&Detour), target);
  // Bytes past the jump are untouched.
  EXPECT_EQ(0, std::memcmp(code + 14, before.data() + 14, 2));

  g_detourCalls = 0;
  EXPECT_EQ(-expected, g_target(5, 3));
  EXPECT_EQ(-expected, g_target(5, 3));
  EXPECT_EQ(2, g_detourCalls);
  EXPECT_TRUE(patch.IsApplied());

  ASSERT_TRUE(patch.Remove());
  EXPECT_EQ(0, std::memcmp(before.data(), reinterpret_cast<void*>(&Target), before.size()));
  EXPECT_EQ(expected, g_target(5, 3));
  EXPECT_EQ(2, g_detourCalls);
  EXPECT_TRUE(patch.Remove());  // a second removal changes nothing

  // Preparing again while applied saves the original bytes, not the jump.
  ASSERT_TRUE(patch.Prepare(reinterpret_cast<void*>(&Target), reinterpret_cast<void*>(&Detour)));
  ASSERT_TRUE(patch.Apply());
  ASSERT_TRUE(patch.Prepare(reinterpret_cast<void*>(&Target), reinterpret_cast<void*>(&Detour)));
  EXPECT_FALSE(patch.IsApplied());
  EXPECT_EQ(0, std::memcmp(before.data(), patch.SavedBytes(), before.size()));
  ASSERT_TRUE(patch.Apply());
  g_patch = nullptr;
}

TEST(CodePatch, DestructorRestoresTheFunction) {
  std::vector<uint8_t> before(16);
  std::memcpy(before.data(), reinterpret_cast<void*>(&Target), 16);
  {
    platform::CodePatch patch;
    g_patch = &patch;
    ASSERT_TRUE(patch.Prepare(reinterpret_cast<void*>(&Target), reinterpret_cast<void*>(&Detour)));
    ASSERT_TRUE(patch.Apply());
  }
  g_patch = nullptr;
  EXPECT_EQ(0, std::memcmp(before.data(), reinterpret_cast<void*>(&Target), 16));
}

TEST(CodePatch, RefusesWhatIsNotCode) {
  static uint8_t data[64] = {};
  platform::CodePatch patch;
  EXPECT_FALSE(patch.Prepare(nullptr, reinterpret_cast<void*>(&Detour)));
  EXPECT_FALSE(patch.Prepare(reinterpret_cast<void*>(&Target), nullptr));
  EXPECT_FALSE(patch.Prepare(data, reinterpret_cast<void*>(&Detour)));  // data is never made executable
  EXPECT_FALSE(patch.Apply());
  uint8_t heap[16] = {};
  EXPECT_FALSE(platform::WriteCode(data, heap, sizeof heap));
  EXPECT_FALSE(platform::WriteCode(reinterpret_cast<void*>(16), heap, sizeof heap));  // unmapped
}

int g_releaseCalls = 0;
int (*g_savedRelease)(IShape*) = nullptr;
int ReleaseHook(IShape* self) {
  ++g_releaseCalls;
  return g_savedRelease(self);
}

TEST(MethodTable, EntryReplacedAndPutBack) {
  Square sq;
  IShape* volatile hidden = &sq;  // keeps the calls virtual
  IShape* obj = hidden;
  void* original = platform::GetMethod(obj, 2);
  g_savedRelease = reinterpret_cast<int (*)(IShape*)>(platform::ReplaceMethod(obj, 2, reinterpret_cast<void*>(&ReleaseHook)));
  ASSERT_EQ(original, reinterpret_cast<void*>(g_savedRelease));
  obj->AddRef();
  EXPECT_EQ(1, obj->Release());
  EXPECT_EQ(1, g_releaseCalls);
  EXPECT_EQ(16, obj->Area());  // other entries untouched
  // Another object of the class shares the table.
  Square other;
  IShape* volatile hidden2 = &other;
  IShape* o2 = hidden2;
  EXPECT_EQ(0, o2->Release());
  EXPECT_EQ(2, g_releaseCalls);
  EXPECT_EQ(reinterpret_cast<void*>(&ReleaseHook), platform::ReplaceMethod(obj, 2, original));
  EXPECT_EQ(0, obj->Release());
  EXPECT_EQ(2, g_releaseCalls);
}

}  // namespace
