#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"

namespace {

constexpr GUID kSample = MakeGuid(0x0123ABCD, 0x4567, 0x89EF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF);

TEST(GuidText, WrittenUpperCaseInBracesAndReadBack) {
  EXPECT_EQ(platform::GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(platform::GuidToString(kSample), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"{0123ABCD-4567-89EF-0123-456789ABCDEF}", true},
      {"0123abcd-4567-89ef-0123-456789abcdef", true},
      {"{0123ABCD-4567-89EF-0123-456789ABCDEF", false},  // one brace
      {"0123ABCD-4567-89EF-0123-456789ABCDE", false},    // short
      {"0123ABCD-4567-89EF-0123-456789ABCDEF0", false},  // long
      {"0123ABCD+4567-89EF-0123-456789ABCDEF", false},   // separator
      {"0123ABCD-4567-89EF-012G-456789ABCDEF", false},   // not hex
      {"0123ABCD4-567-89EF-0123-456789ABCDEF", false},   // dash out of place
      {"", false},
  };
  for (const auto& c : cases) {
    GUID g{};
    EXPECT_EQ(platform::GuidFromString(c.text, &g), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(g == kSample) << c.text;
    }
  }
}

// Device ids derived from names are kept in settings files: the derivation must not change.
TEST(GuidFromName, StableDistinctAndMarked) {
  const GUID a = platform::GuidFromName(kSample, "alsa_input.pci-0000_00_1f.3.analog-stereo");
  EXPECT_TRUE(a == platform::GuidFromName(kSample, "alsa_input.pci-0000_00_1f.3.analog-stereo"));
  EXPECT_EQ(platform::GuidToString(a), "{D1942937-01B4-88A7-A5FD-BF89D365EEB4}");
  EXPECT_FALSE(a == platform::GuidFromName(kSample, "alsa_input.pci-0000_00_1f.3.analog-stereo2"));
  EXPECT_FALSE(a == platform::GuidFromName(IID_IUnknown, "alsa_input.pci-0000_00_1f.3.analog-stereo"));
  for (const char* name : {"", "a", "Microphone (USB)", "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E"}) {
    const GUID g = platform::GuidFromName(kSample, name);
    EXPECT_EQ(g.Data3 >> 12, 8) << name;           // version
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80) << name;    // variant
  }
}

TEST(Bstr, KeepsItsLengthAndTermination) {
  const char16_t text[] = {u'a', 0, u'b', u'c'};
  BSTR s = SysAllocStringLen(text, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);  // an embedded zero is part of the text
  EXPECT_EQ(std::u16string(s, 4), std::u16string(text, 4));
  EXPECT_EQ(s[4], 0);
  SysFreeString(s);

  BSTR zeros = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringLen(zeros), 3u);
  EXPECT_EQ(std::u16string(zeros, 4), std::u16string(4, u'\0'));
  SysFreeString(zeros);

  BSTR hello = SysAllocString(u"hello");
  EXPECT_EQ(SysStringLen(hello), 5u);
  EXPECT_EQ(std::u16string(hello), u"hello");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = hello;
  EXPECT_EQ(VariantClear(&v), S_OK);  // frees it (the leak check sees otherwise)
  EXPECT_EQ(v.vt, VT_EMPTY);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

// ---- the one-line plugin registration

constexpr CLSID kMadeClass = MakeGuid(0x5A000001, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
constexpr CLSID kFailingClass = MakeGuid(0x5A000002, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
constexpr CLSID kCreatedClass = MakeGuid(0x5A000003, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
constexpr IID IID_ISample = MakeGuid(0x5A0000FF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

struct ISample : IUnknown {
  virtual int Answer() = 0;
};

int g_live = 0;

class CSample : public CUnknown, public ISample {
 public:
  explicit CSample(int answer) : m_answer(answer) { ++g_live; }
  ~CSample() override { --g_live; }
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ISample) return GetInterface(static_cast<ISample*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int Answer() override { return m_answer; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<ISample*>(this); }

 private:
  int m_answer;
};

HRESULT MakeSample(ISample** out) {
  auto* s = new CSample(42);
  return s->NonDelegatingQueryInterface(IID_ISample, reinterpret_cast<void**>(out));
}
HRESULT MakeNothing(ISample** out) {
  *out = nullptr;
  return E_OUTOFMEMORY;
}
CUnknown* CreateSample(HRESULT*) { return new CSample(7); }

}  // namespace

ORV_PLUGIN_CLASSES({&kMadeClass, nullptr, MadeBy<MakeSample>}, {&kFailingClass, nullptr, MadeBy<MakeNothing>},
                   {&kCreatedClass, CreateSample})

namespace {

HRESULT Make(REFCLSID clsid, REFIID iid, void** out) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, iid, out);
}

TEST(PluginClasses, EachKindOfClassIsMadeAndFreed) {
  const struct {
    const CLSID* clsid;
    IID iid;
    HRESULT hr;
    int answer;
  } cases[] = {
      {&kMadeClass, IID_ISample, S_OK, 42},
      {&kCreatedClass, IID_ISample, S_OK, 7},
      {&kMadeClass, IID_IClassFactory, E_NOINTERFACE, 0},  // refused: the object is freed
      {&kCreatedClass, IID_IClassFactory, E_NOINTERFACE, 0},
      {&kFailingClass, IID_ISample, E_OUTOFMEMORY, 0},
  };
  for (const auto& c : cases) {
    ISample* s = nullptr;
    EXPECT_EQ(Make(*c.clsid, c.iid, reinterpret_cast<void**>(&s)), c.hr) << platform::GuidToString(*c.clsid);
    if (SUCCEEDED(c.hr)) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->Answer(), c.answer);
      EXPECT_EQ(g_live, 1);
      s->Release();
    } else {
      EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(g_live, 0);
  }
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(kSample, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(DllGetClassObject(kMadeClass, IID_ISample, &p), E_NOINTERFACE);
  EXPECT_EQ(DllGetClassObject(kMadeClass, IID_IClassFactory, nullptr), E_POINTER);
}

}  // namespace
