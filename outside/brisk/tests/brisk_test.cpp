#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "outside/brisk/Brisk.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.push_back(line); }

struct LogCapture {
  LogCapture() {
    g_lines.clear();
    KrSetLogFunction(Capture);
  }
  ~LogCapture() { KrSetLogFunction(nullptr); }
};

}  // namespace

TEST(KrFormat, Conversions) {
  struct Case {
    std::u16string got;
    std::string want;
  } cases[] = {
      {KrFormat(u"%d|%5d|%-5d|%05d", -3, 42, 42, 42), "-3|   42|42   |00042"},
      {KrFormat(u"%u %x %08X %o", 4000000000u, 255u, 0xBEEFu, 8u), "4000000000 ff 0000BEEF 10"},
      {KrFormat(u"%I64d %lld %ld %I64u", (long long)-5000000000LL, 7LL, 9L, 18000000000000000000ULL),
       "-5000000000 7 9 18000000000000000000"},
      {KrFormat(u"%.2f %e %g", 3.14159, 1500.0, 0.5), "3.14 1.500000e+03 0.5"},
      {KrFormat(u"%s|%ls|%S|%hs", u"wide\u4e2d", u"w2", "narrow\xe4\xb8\xad", "n2"), "wide中|w2|narrow中|n2"},
      {KrFormat(u"[%6s][%-6s][%.2s][%*d][%.*s]", u"ab", u"ab", u"abcdef", 4, 7, 3, u"xyzw"),
       "[    ab][ab    ][ab][   7][xyz]"},
      {KrFormat(u"%c%C%%", u'\u4e2d', 'A'), "中A%"},
      {KrFormat(u"%s %S", (const char16_t*)nullptr, (const char*)nullptr), "(null) (null)"},
      {KrFormat(u"%n tail %", (int*)nullptr), " tail %"},
      {KrFormat(u"CPU[Name:%s,ClockSpeed:%d Processor:%d,%d]", u"x86", 2400, 4, 8),
       "CPU[Name:x86,ClockSpeed:2400 Processor:4,8]"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(c.got), c.want);

  CKrStringA a;
  a.Format("%s=%d", "n", 5);
  EXPECT_STREQ(a, "n=5");
  EXPECT_EQ(a.GetLength(), 3);
  char* buf = a.GetBuffer(64);
  snprintf(buf, 64, "written %d", 12);
  a.ReleaseBuffer();
  EXPECT_STREQ(a, "written 12");
  EXPECT_EQ(a.GetLength(), 10);
  a.GetBuffer(4);
  a.ReleaseBuffer(3);
  EXPECT_STREQ(a, "wri");
}

TEST(CKrStringW, Operations) {
  CKrStringW s(u"  Hello World, hello  ");
  s.TrimLeft().TrimRight();
  EXPECT_EQ(s, u"Hello World, hello");
  EXPECT_EQ(s.GetLength(), 18);
  EXPECT_EQ(s.Left(5), u"Hello");
  EXPECT_EQ(s.Right(5), u"hello");
  EXPECT_EQ(s.Left(100), s);
  EXPECT_TRUE(s.Left(-1).IsEmpty());
  EXPECT_EQ(s.Find(u"llo"), 2);
  EXPECT_EQ(s.Find(u"llo", 3), 15);
  EXPECT_EQ(s.Find(u"xyz"), -1);
  EXPECT_EQ(s.Find(u'W'), 6);
  EXPECT_EQ(s.Find(u'o', 100), -1);
  EXPECT_EQ(s.ReverseFind(u'o'), 17);
  EXPECT_EQ(s.ReverseFind(u'#'), -1);
  EXPECT_EQ(s.GetAt(0), u'H');
  EXPECT_EQ(s.GetAt(18), 0);
  EXPECT_EQ(s.GetAt(-1), 0);

  CKrStringW r(u"aaaa-aa");
  EXPECT_EQ(r.Replace(u"aa", u"b"), 3);
  EXPECT_EQ(r, u"bb-b");
  EXPECT_EQ(r.Replace(u"", u"x"), 0);
  EXPECT_EQ(r.Replace(u'b', u'c'), 3);
  EXPECT_EQ(r, u"cc-c");

  CKrStringW m(u"AbC\uFF21");
  m.MakeLower();
  EXPECT_EQ(m, u"abc\uFF41");
  EXPECT_EQ(CKrStringW(u"ABC").CompareNoCase(u"abc"), 0);

  CKrStringW t(u"xxhixx");
  t.TrimLeft(u"x").TrimRight(u"x");
  EXPECT_EQ(t, u"hi");

  CKrStringW cat = CKrStringW(u"a") + u"b" + CKrStringW(u"c");
  cat += u'd';
  EXPECT_EQ(cat, u"abcd");
  EXPECT_TRUE(CKrStringW(u"a") < CKrStringW(u"b"));
  cat.Empty();
  EXPECT_TRUE(cat.IsEmpty());

  EXPECT_EQ(CKrStringW("\xd6\xd0\xce\xc4", KR_CP_GBK), u"中文");
  EXPECT_EQ(CKrStringW("\xe4\xb8\xad", KR_CP_UTF8), u"中");
  EXPECT_EQ(CKrStringW("abc", KR_CP_ACP), u"abc");
}

TEST(CKrStringW, BstrFollowsChanges) {
  CKrStringW s(u"one");
  BSTR b = s.GetBSTR();
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(std::u16string(b), u"one");
  EXPECT_EQ(s.GetBSTR(), b);  // same copy while unchanged
  s += u"two";
  EXPECT_EQ(std::u16string(s.GetBSTR()), u"onetwo");
  s.Format(u"%d", 3);
  EXPECT_EQ(std::u16string(s.GetBSTR()), u"3");
}

TEST(CKrBSTR, OwnsItsText) {
  CKrBSTR a(u"abc");
  EXPECT_EQ(a.Length(), 3u);
  EXPECT_EQ(a.ByteLength(), 6u);
  CKrBSTR b(CKrStringW(u"abc"));
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == u"abc");
  CKrBSTR c = a;
  EXPECT_NE(c.m_str, a.m_str);
  EXPECT_TRUE(c == a);
  // Out parameter: the old text is freed (the sanitizer run shows a leak otherwise).
  BSTR* out = &c;
  EXPECT_EQ(*out, nullptr);
  *out = SysAllocString(u"new");
  EXPECT_TRUE(c == u"new");
  c.Empty();
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_TRUE(CKrBSTR().IsEmpty());
  EXPECT_TRUE(CKrBSTR() == static_cast<const WCHAR*>(nullptr));
  CKrBSTR moved(std::move(a));
  EXPECT_TRUE(moved == u"abc");
  EXPECT_TRUE(a.IsEmpty());
}

TEST(SBCToDBC, FullWidthToHalfWidth) {
  struct Case {
    std::u16string in, want;
  } cases[] = {
      {u"\uFF21", u"A"},
      {u"\u3000", u" "},
      {u"\uFF0C", u","},
      {u"\uFF01\uFF5E\uFF10\uFF19\uFF41", u"!~09a"},
      {u"\uFF00\uFF5F\u4e2dab", u"\uFF00\uFF5F\u4e2dab"},  // outside the range: unchanged
      {u"", u""},
  };
  for (const auto& c : cases) {
    CKrStringW s(c.in);
    Util::Convert::SBCToDBC(s);
    EXPECT_EQ(s.str(), c.want) << U8(c.in);
  }
}

TEST(KrAssert, LogsExpressionFileAndLine) {
  LogCapture log;
  EXPECT_EQ(KrAssert(u"m_pWnd", u".\\AboutDlg", 27), 0);
  EXPECT_EQ(KrAssert(u"pMenu", u"/src/app/ui/MainWnd.cpp", 395), 0);
  EXPECT_EQ(KrAssert(nullptr, nullptr, 1), 0);
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0], "KrAssert: m_pWnd, file AboutDlg, line 27");
  EXPECT_EQ(g_lines[1], "KrAssert: pMenu, file MainWnd, line 395");
  EXPECT_EQ(g_lines[2], "KrAssert: , file , line 1");
}

TEST(KrData, ValuesAndBytes) {
  IKrData* data = nullptr;
  ASSERT_EQ(Util::Data::CreateKrData(&data), S_OK);
  EXPECT_EQ(data->GetCount(), 0u);
  EXPECT_EQ(data->SetInt(u"SliderBar_Progress", 42), S_OK);
  EXPECT_EQ(data->SetString(u"name", u"text"), S_OK);
  LONGLONG v = 0;
  EXPECT_EQ(data->GetInt(u"SliderBar_Progress", &v), S_OK);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(data->GetInt(u"name", &v), E_FAIL);  // a text, not a number
  EXPECT_EQ(data->GetInt(u"missing", &v), E_FAIL);
  BSTR s = nullptr;
  EXPECT_EQ(data->GetString(u"name", &s), S_OK);
  EXPECT_EQ(std::u16string(s), u"text");
  SysFreeString(s);
  EXPECT_EQ(data->GetString(u"SliderBar_Progress", &s), E_FAIL);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(data->GetInt(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(data->GetCount(), 2u);
  EXPECT_EQ(data->Remove(u"name"), S_OK);
  EXPECT_FALSE(data->Has(u"name"));
  IUnknown* unk = nullptr;
  EXPECT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  unk->Release();
  EXPECT_EQ(data->Release(), 0u);

  IKrBuffer* buf = nullptr;
  ASSERT_EQ(Util::Data::CreateKrBuffer(&buf), S_OK);
  EXPECT_EQ(buf->GetSize(), 0u);
  const BYTE bytes[] = {1, 0, 2, 0xFF};
  EXPECT_EQ(buf->SetData(bytes, 4), S_OK);
  EXPECT_EQ(buf->Append(bytes, 2), S_OK);
  ASSERT_EQ(buf->GetSize(), 6u);
  EXPECT_EQ(std::vector<BYTE>(buf->GetData(), buf->GetData() + 6), (std::vector<BYTE>{1, 0, 2, 0xFF, 1, 0}));
  EXPECT_EQ(buf->SetData(nullptr, 3), E_INVALIDARG);
  buf->Clear();
  EXPECT_EQ(buf->GetSize(), 0u);
  EXPECT_EQ(buf->Release(), 0u);
  EXPECT_EQ(Util::Data::CreateKrData(nullptr), E_POINTER);
}

TEST(KrCore, ObjectFromLibraryFileIsTheProcessCore) {
  std::string bin = std::getenv("ORV_BIN_DIR");
  std::u16string path = platform::Utf8ToUtf16(bin + "/Brisk.dll");
  IKrCore* fromFile = nullptr;
  ASSERT_EQ(Util::Com::CreateObjectFromDllFile(path.c_str(), CLSID_KrCore, IID_IKrCore,
                                               reinterpret_cast<void**>(&fromFile), nullptr),
            S_OK);
  IKrCore* core = nullptr;
  ASSERT_EQ(Util::Core::GetPlatformCore(&core), S_OK);
  EXPECT_EQ(core, fromFile);
  core->Release();
  fromFile->Release();

  void* out = reinterpret_cast<void*>(1);
  struct Case {
    std::u16string path;
    CLSID clsid;
    HRESULT want;
  } cases[] = {
      {u"Brisk.dll", CLSID_KrCore, E_INVALIDARG},
      {u"", CLSID_KrCore, E_INVALIDARG},
      {platform::Utf8ToUtf16(bin + "/NoSuch.dll"), CLSID_KrCore, KR_E_MOD_NOT_FOUND},
      {path, IID_IKrCore, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    LogCapture log;
    EXPECT_EQ(Util::Com::CreateObjectFromDllFile(c.path.c_str(), c.clsid, IID_IKrCore, &out, nullptr), c.want);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(Util::Com::CreateObjectFromDllFile(path.c_str(), CLSID_KrCore, IID_IKrCore, nullptr, nullptr), E_POINTER);
}

namespace {
// A class factory whose objects are IKrBuffer objects.
struct BufferFactory : IClassFactory {
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    IKrBuffer* b = nullptr;
    Util::Data::CreateKrBuffer(&b);
    HRESULT hr = b->QueryInterface(riid, ppv);
    b->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};
}  // namespace

TEST(KrCore, CustomObjectClasses) {
  constexpr CLSID kClass = MakeGuid(0x62F08974, 0x8D87, 0x4646, 0xA7, 0x9D, 0x05, 0x80, 0x54, 0x51, 0x93, 0xF1);
  IKrCore* core = nullptr;
  ASSERT_EQ(Util::Core::GetPlatformCore(&core), S_OK);
  void* out = nullptr;
  EXPECT_EQ(core->CreateObject(kClass, IID_IKrBuffer, &out), REGDB_E_CLASSNOTREG);
  BufferFactory factory;
  EXPECT_EQ(core->RegisterObjectClass(kClass, &factory), S_OK);
  EXPECT_EQ(factory.refs, 2u);
  IKrBuffer* buf = nullptr;
  EXPECT_EQ(core->CreateObject(kClass, IID_IKrBuffer, reinterpret_cast<void**>(&buf)), S_OK);
  ASSERT_NE(buf, nullptr);
  buf->Release();
  EXPECT_EQ(core->CreateObject(kClass, IID_IKrCore, &out), E_NOINTERFACE);
  EXPECT_EQ(core->Shutdown(), S_OK);
  EXPECT_EQ(factory.refs, 1u);
  EXPECT_EQ(core->CreateObject(kClass, IID_IKrBuffer, &out), REGDB_E_CLASSNOTREG);
  core->Release();
}

TEST(KrCore, PlatformFileAndBootSteps) {
  testbed::TempDir dir;
  std::string program = platform::GetProgramFolder();
  {
    LogCapture log;
    std::u16string missing = platform::Utf8ToUtf16(dir.file("OrvLiveApp.tpc"));
    EXPECT_FALSE(Util::CoreCenter::InitPlatform(missing.c_str()));
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "InitPlatform: platform file " + dir.file("OrvLiveApp.tpc") + " not found, defaults used");
    EXPECT_EQ(Util::CoreCenter::GetPlatformName(), u"OrvLiveApp");
  }
  IKrCore* core = nullptr;
  ASSERT_EQ(Util::Core::GetPlatformCore(&core), S_OK);
  CKrBSTR res;
  EXPECT_EQ(core->GetDefaultResPath(&res), S_OK);
  EXPECT_EQ(U8(res.View()), program + "res/");

  struct Case {
    std::string resDir, want;
  } cases[] = {
      {"skin", program + "skin/"},
      {"a/b/", program + "a/b/"},
      {"../outside", program + "res/"},
      {"/etc", program + "res/"},
  };
  for (const auto& c : cases) {
    dir.write("OrvLiveApp.tpc", "[Platform]\nName=OrvLive\nResDir=" + c.resDir + "\n");
    LogCapture log;
    std::u16string tpc = platform::Utf8ToUtf16(dir.file("OrvLiveApp.tpc"));
    EXPECT_TRUE(Util::CoreCenter::InitPlatform(tpc.c_str()));
    EXPECT_EQ(Util::CoreCenter::GetPlatformName(), u"OrvLive");
    EXPECT_EQ(core->GetDefaultResPath(&res), S_OK);
    EXPECT_EQ(U8(res.View()), c.want) << c.resDir;
  }

  // Boot steps against a resource folder made here (inside the program folder of the tests).
  std::string resName = "brisk-test-res-" + std::to_string(getpid());
  std::filesystem::create_directories(program + resName + "/layout");
  dir.write("OrvLiveApp.tpc", "[Platform]\nResDir=" + resName + "\n");
  std::u16string tpc = platform::Utf8ToUtf16(dir.file("OrvLiveApp.tpc"));
  EXPECT_TRUE(Util::CoreCenter::InitPlatform(tpc.c_str()));
  EXPECT_TRUE(Util::Boot::InitPlatformFileSystem());
  EXPECT_TRUE(Util::Boot::InitPlatformI18NConfig());
  EXPECT_TRUE(Util::Boot::InitPlatformCoreConfig());
  EXPECT_TRUE(Util::Boot::InitPlatformYxConfig());
  EXPECT_EQ(Util::Boot::GetBootSteps(), 15u);
  std::filesystem::remove_all(program + resName);
  {
    LogCapture log;
    EXPECT_FALSE(Util::Boot::InitPlatformFileSystem());
    EXPECT_FALSE(Util::Boot::InitPlatformYxConfig());
    EXPECT_EQ(g_lines.size(), 2u);
  }
  core->Release();
}

TEST(KrPaths, ParentDirAndExeDir) {
  struct Case {
    std::u16string in, want;
  } cases[] = {
      {u"/a/b/c/", u"/a/b/"}, {u"/a/b/c", u"/a/b/"}, {u"/a//", u"/"}, {u"/", u"/"}, {u"name", u""}, {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Util::FS::GetParentDir(CKrStringW(c.in)).str(), c.want) << U8(c.in);
  EXPECT_EQ(Util::Sys::GetExeDir().ToUtf8(), platform::GetProgramFolder());
  EXPECT_EQ(Util::Misc::GetCurrentThreadId(), static_cast<DWORD>(gettid()));
  Util::Misc::SetMainAndLogicThreadId(11, 22);
  EXPECT_EQ(Util::Misc::GetMainThreadId(), 11u);
  EXPECT_EQ(Util::Misc::GetLogicThreadId(), 22u);
}
