// COM basics: GUID text, the dropped-file block of CF_HDROP, giving a medium
// back.
#include <w95/objbase.h>
#include <w95/shlobj.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

DEFINE_GUID(kTestGuid, 0x5E7A2C41, 0x3B9D, 0x4F60, 0xA1, 0xC8, 0x7D, 0x02, 0xE9, 0x4B, 0x6F, 0x35);

TEST(ComGuid, TextRoundTripAndRefusals) {
  char text[39];
  ASSERT_EQ(StringFromGUID2A(kTestGuid, text, sizeof text), 39);
  EXPECT_STREQ(text, "{5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F35}");
  EXPECT_EQ(StringFromGUID2A(kTestGuid, text, 38), 0);  // no room for the terminator

  GUID g{};
  ASSERT_EQ(CLSIDFromStringA("{5e7a2c41-3b9d-4f60-a1c8-7d02e94b6f35}", &g), S_OK);
  EXPECT_TRUE(IsEqualCLSID(g, kTestGuid));
  // The interface identifiers differ from each other in one byte only.
  EXPECT_FALSE(IsEqualIID(IID_IShellExtInit, IID_IContextMenu));
  EXPECT_FALSE(IsEqualIID(IID_IUnknown, GUID_NULL));

  const char* bad[] = {"", "5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F35", "{5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F3}",
                       "{5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F355}", "{5E7A2C41+3B9D-4F60-A1C8-7D02E94B6F35}",
                       "{5E7A2C4G-3B9D-4F60-A1C8-7D02E94B6F35}", "{5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F35"};
  for (const char* s : bad) EXPECT_EQ(CLSIDFromStringA(s, &g), E_INVALIDARG) << s;
  EXPECT_EQ(CLSIDFromStringA(nullptr, &g), E_INVALIDARG);
}

TEST(ComHDrop, CountLengthCopyAndCut) {
  HGLOBAL h = W95CreateHDrop({"E:\\", "C:\\ZRCMGR95\\QXBVOL.DAT"});
  ASSERT_NE(h, nullptr);
  HDROP d = reinterpret_cast<HDROP>(h);
  EXPECT_EQ(DragQueryFileA(d, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileA(d, 1, nullptr, 0), 22u);
  char buf[260];
  EXPECT_EQ(DragQueryFileA(d, 0, buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "E:\\");
  // A short buffer gets the start of the path, terminated.
  char small[6];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(DragQueryFileA(d, 1, small, sizeof small), 5u);
  EXPECT_STREQ(small, "C:\\ZR");
  // Beyond the last path: nothing, and the buffer is emptied.
  std::strcpy(buf, "old");
  EXPECT_EQ(DragQueryFileA(d, 2, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  DragFinish(d);

  HGLOBAL e = W95CreateHDrop({});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(e), 0xFFFFFFFF, nullptr, 0), 0u);
  GlobalFree(e);
  EXPECT_EQ(W95CreateHDrop({"A:\\", ""}), nullptr);
  EXPECT_EQ(DragQueryFileA(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
}

// Blocks made by someone else are read within their size only.
TEST(ComHDrop, MalformedBlocksHaveNoPaths) {
  struct Case {
    const char* name;
    DWORD pFiles;
    const char* tail;  // bytes after the head
    size_t cbTail;
  };
  const Case cases[] = {
      {"offset inside the head", 4, "E:\\\0\0", 5},
      {"offset past the end", 400, "E:\\\0\0", 5},
      {"list without its end", sizeof(DROPFILES), "E:\\\0F:\\", 7},
      {"path without its zero", sizeof(DROPFILES), "E:\\", 3},
  };
  for (const Case& c : cases) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, sizeof(DROPFILES) + c.cbTail);
    DROPFILES head{};
    head.pFiles = c.pFiles;
    std::memcpy(h, &head, sizeof head);
    std::memcpy(static_cast<char*>(h) + sizeof head, c.tail, c.cbTail);
    char buf[16] = "old";
    EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(h), 0xFFFFFFFF, nullptr, 0), 0u) << c.name;
    EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(h), 0, buf, sizeof buf), 0u) << c.name;
    EXPECT_STREQ(buf, "") << c.name;
    GlobalFree(h);
  }
}

TEST(ComHDrop, WidePathsAreNarrowed) {
  const wchar_t paths[] = L"E:\\\0D:\\X\0";
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, sizeof(DROPFILES) + sizeof paths);
  DROPFILES head{};
  head.pFiles = sizeof head;
  head.fWide = TRUE;
  std::memcpy(h, &head, sizeof head);
  std::memcpy(static_cast<char*>(h) + sizeof head, paths, sizeof paths);
  char buf[16];
  EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(h), 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(h), 1, buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "D:\\X");
  GlobalFree(h);
}

struct CCountingUnknown : IUnknown {
  int cReleases = 0;
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return (ULONG)++cReleases; }
};

TEST(ComMedium, ReleaseGoesToTheOwnerOrFreesTheBlock) {
  // An owner given: only its Release is called (the block is the owner's).
  CCountingUnknown owner;
  HGLOBAL h = W95CreateHDrop({"E:\\"});
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = h;
  m.pUnkForRelease = &owner;
  ReleaseStgMedium(&m);
  EXPECT_EQ(owner.cReleases, 1);
  EXPECT_EQ(m.tymed, (DWORD)TYMED_NULL);
  EXPECT_EQ(m.pUnkForRelease, nullptr);
  // No owner: the block is freed (the sanitizer reports a leak otherwise),
  // and a second release of the emptied medium does nothing.
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = h;
  ReleaseStgMedium(&m);
  ReleaseStgMedium(&m);
  ReleaseStgMedium(nullptr);
}

// The published identifiers the shell's clients compare against.
TEST(ComGuid, PublishedInterfaceIdentifiers) {
  struct Case {
    const IID* piid;
    const char* text;
  };
  const Case cases[] = {
      {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {&IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {&IID_IDataObject, "{0000010E-0000-0000-C000-000000000046}"},
      {&IID_IPersistFile, "{0000010B-0000-0000-C000-000000000046}"},
      {&IID_IContextMenu, "{000214E4-0000-0000-C000-000000000046}"},
      {&IID_IShellExtInit, "{000214E8-0000-0000-C000-000000000046}"},
      {&IID_IShellPropSheetExt, "{000214E9-0000-0000-C000-000000000046}"},
      {&IID_IExtractIconA, "{000214EB-0000-0000-C000-000000000046}"},
      {&IID_ICopyHookA, "{000214EF-0000-0000-C000-000000000046}"},
  };
  for (const Case& c : cases) {
    char text[39];
    StringFromGUID2A(*c.piid, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
