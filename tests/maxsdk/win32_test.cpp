// The Win32 calls the plug-in makes: Windows-meaning wide formatting, wide-path files, the recorded message
// boxes, the save dialog answered by the host, the Escape key and ShellExecuteW.
#include <gtest/gtest.h>

#include <strclass.h>
#include <windows.h>
#include <direct.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bwt/win32_host.h"

using namespace bwt::win32;

namespace {

TEST(Win32, WideFormattingUsesTheWindowsMeaning) {
  wchar_t buf[128];
  // In wide formatting under the Windows meaning, %s and %c take wide arguments while %S and %C
  // take narrow ones. %hs is always narrow and %ls always wide. This form takes the buffer size
  // from the array.
  EXPECT_GT(swprintf_s(buf, L"%s|%S|%c|%C|%hs|%ls|%d|%5.2f", L"wide", "narrow", L'w', 'n', "h", L"l", 42, 3.14159), 0);
  EXPECT_EQ(std::wstring(buf), L"wide|narrow|w|n|h|l|42| 3.14");
  // %I64d reads a 64-bit integer and %Iu reads a size_t, so 1 shifted left by 40 prints as
  // 1099511627776.
  EXPECT_GT(swprintf_s(buf, 128, L"%I64d %Iu", (long long)1 << 40, (size_t)7), 0);
  EXPECT_EQ(std::wstring(buf), L"1099511627776 7");
  wchar_t small[8];
  EXPECT_EQ(swprintf_s(small, L"%s", L"too long for it"), -1);  // overflow empties the buffer
  EXPECT_EQ(small[0], L'\0');
  // _TRUNCATE keeps as much as fits with its terminator, which is seven characters in eight
  // elements. The call still returns -1 to report the cut.
  EXPECT_EQ(_snwprintf_s(small, _TRUNCATE, L"%s", L"truncated text"), -1);
  EXPECT_EQ(std::wstring(small), L"truncat");
  // Text that fits returns its length, which is 2 for "12".
  EXPECT_EQ(_snwprintf_s(small, _TRUNCATE, L"%d", 12), 2);
  EXPECT_EQ(_snwprintf_s(small, 3, L"%s", L"abcdef"), 3);  // a count cuts the text to that length
  EXPECT_EQ(std::wstring(small), L"abc");
  // Eight characters plus a terminator need nine elements, but the buffer has eight.
  EXPECT_EQ(_snwprintf_s(small, 8, L"%s", L"abcdefghij"), -1);  // a count the buffer cannot hold fails
  EXPECT_EQ(small[0], L'\0');
  // A count of 5 is larger than the three-character source, so the whole source is copied and its
  // length returned.
  EXPECT_EQ(_snwprintf_s(small, 5, L"%s", L"abc"), 3);
  EXPECT_EQ(std::wstring(small), L"abc");
}

TEST(Win32, BoundedCopiesOfBothWidths) {
  wchar_t w[6];
  char n[6];
  EXPECT_EQ(wcscpy_s(w, L"fits"), 0);
  EXPECT_EQ(std::wstring(w), L"fits");
  EXPECT_EQ(strcpy_s(n, "fits"), 0);
  EXPECT_EQ(std::string(n), "fits");
  EXPECT_EQ(wcscpy_s(w, L"too long"), ERANGE);  // the whole source must fit; failure empties the target
  EXPECT_EQ(w[0], L'\0');
  EXPECT_EQ(strcpy_s(n, "too long"), ERANGE);
  EXPECT_EQ(n[0], '\0');
  EXPECT_EQ(wcsncpy_s(w, 6, L"abcdefgh", 3), 0);  // a count shorter than the source copies that much
  EXPECT_EQ(std::wstring(w), L"abc");
  EXPECT_EQ(strncpy_s(n, 6, "abcdefgh", 3), 0);
  EXPECT_EQ(std::string(n), "abc");
  EXPECT_EQ(wcsncpy_s(w, 6, L"abcdefgh", _TRUNCATE), 80);  // truncation keeps what fits
  EXPECT_EQ(std::wstring(w), L"abcde");
  EXPECT_EQ(strncpy_s(n, 6, "abcdefgh", _TRUNCATE), 80);
  EXPECT_EQ(std::string(n), "abcde");
  // A count of 7 is more than the five characters a six-element target can hold. The call fails
  // with ERANGE and empties the target instead of truncating.
  EXPECT_EQ(strncpy_s(n, 6, "abcdefgh", 7), ERANGE);
  EXPECT_EQ(n[0], '\0');
  // A null source or a null target is rejected with EINVAL.
  EXPECT_EQ(wcscpy_s(w, 6, nullptr), EINVAL);
  EXPECT_EQ(strncpy_s(nullptr, 6, "x", 1), EINVAL);
}

TEST(Win32, StringPrintfGrowsAndMayReadItsOwnText) {
  WStr s;
  std::wstring longText(1000, L'x');
  // 1000 x's plus "|" plus "n" makes 1002 characters. printf must grow its buffer and format again
  // to hold them.
  EXPECT_EQ(s.printf(L"%s|%S", longText.c_str(), "n"), 1002);  // past the first buffer, Windows meaning
  EXPECT_EQ(std::wstring(s.data()), longText + L"|n");
  s = L"abc";
  // "<abc>" is 5 characters. The result must not read the argument after overwriting it.
  EXPECT_EQ(s.printf(L"<%s>", s.data()), 5);  // the argument points into the string being written
  EXPECT_EQ(std::wstring(s.data()), L"<abc>");
}

TEST(Win32, Utf8Conversion) {
  std::wstring w = L"caf\u00e9 \u6771\u4eac \U0001F32A";
  // The round trip covers UTF-8 sequences of two, three and four bytes; the last character lies
  // outside the 16-bit range.
  EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
  EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xc3\xa9");
  // A byte that cannot start a UTF-8 sequence decodes to the replacement character U+FFFD.
  EXPECT_EQ(Utf8ToWide("\xff"), std::wstring(1, (wchar_t)0xFFFD));
  // Backslashes become forward slashes and the drive prefix is kept as text.
  EXPECT_EQ(WidePathToNative(L"C:\\dir\\file.txt"), "C:/dir/file.txt");
}

TEST(Win32, WidePathFiles) {
  char tmpl[] = "/tmp/bwt_win32_XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl then holds the real folder path used below.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::wstring dir = Utf8ToWide(tmpl);
  // The first name holds a space and a non-ASCII letter, so opening it tests the conversion of
  // wide paths.
  std::wstring a = dir + L"\\a \u00e9.txt", b = dir + L"\\b.txt";
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, a.c_str(), L"wb"), 0);
  std::fputs("x", f);
  std::fclose(f);
  // This rename succeeds because b does not exist yet.
  EXPECT_EQ(_wrename(a.c_str(), b.c_str()), 0);
  ASSERT_EQ(_wfopen_s(&f, a.c_str(), L"wb"), 0);
  std::fclose(f);
  EXPECT_NE(_wrename(a.c_str(), b.c_str()), 0);  // the target exists: refused, as on Windows
  EXPECT_EQ(_wremove(a.c_str()), 0);
  EXPECT_EQ(_wremove(b.c_str()), 0);
  // Opening a file under a missing folder fails and leaves f null.
  EXPECT_NE(_wfopen_s(&f, (dir + L"\\missing\\x.txt").c_str(), L"rb"), 0);
  EXPECT_EQ(f, nullptr);
  // _wmkdir makes one folder: not twice, and not under a missing parent.
  EXPECT_EQ(_wmkdir((dir + L"\\sub").c_str()), 0);
  // errno is cleared so the check sees only the value set by this call.
  errno = 0;
  EXPECT_EQ(_wmkdir((dir + L"\\sub").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_EQ(_wmkdir((dir + L"\\missing\\sub").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  // The folder made through a wide path is removed through the native path, which shows both name
  // the same folder.
  EXPECT_EQ(rmdir((std::string(tmpl) + "/sub").c_str()), 0);
  rmdir(tmpl);

  setenv("BWT_TEST_VALUE", "v\xc3\xa9", 1);
  wchar_t* value = nullptr;
  size_t len = 0;
  EXPECT_EQ(_wdupenv_s(&value, &len, L"BWT_TEST_VALUE"), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::wstring(value), L"v\u00e9");
  // len counts the terminator: two wide characters plus one.
  EXPECT_EQ(len, 3u);
  std::free(value);
  // An unset variable still returns 0, but with a null value.
  EXPECT_EQ(_wdupenv_s(&value, &len, L"BWT_TEST_UNSET_VALUE"), 0);
  EXPECT_EQ(value, nullptr);
}

TEST(Win32, MessageBoxesAreRecordedAndAnswered) {
  ResetWin32State();
  // Drains records left by earlier tests, so the size check below counts only this test's boxes.
  TakeMessageBoxes();
  int shown = 0;
  SetMessageBoxSink([&](const MessageBoxRecord&) { ++shown; });
  // An information box is answered IDOK and a yes/no box IDYES. The sink sees each box as it is
  // shown.
  EXPECT_EQ(MessageBoxW(nullptr, L"Text", L"Title", MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"Sure?", L"Q", MB_YESNO | MB_ICONQUESTION), IDYES);
  // The sink captures a counter on this stack frame, so it must be cleared before the test
  // returns.
  SetMessageBoxSink(nullptr);
  auto boxes = TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, L"Title");
  EXPECT_EQ(boxes[0].type, (UINT)MB_ICONINFORMATION);
  EXPECT_EQ(shown, 2);
}

TEST(Win32, SaveDialogTakesTheQueuedAnswer) {
  ResetWin32State();
  wchar_t file[260] = L"tornado_particles.prt";
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  // The filter is a list of description and pattern pairs that ends with a double null. The
  // recorded filter is split into its separate strings.
  ofn.lpstrFilter = L"Krakatoa PRT (*.prt)\0*.prt\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrDefExt = L"prt";
  ofn.Flags = OFN_OVERWRITEPROMPT;
  EXPECT_FALSE(GetSaveFileNameW(&ofn));  // nothing queued: the user cancels
  EXPECT_EQ(std::wstring(file), L"tornado_particles.prt");
  QueueSaveDialogAnswer(std::wstring(L"/out/particles"));
  EXPECT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(std::wstring(file), L"/out/particles.prt");  // the default extension is added
  QueueSaveDialogAnswer(std::nullopt);
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  auto rec = TakeSaveDialogs();
  // Each call makes one record, answered or not. rec[0] is the cancelled call made with nothing
  // queued.
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[1].filter, (std::vector<std::wstring>{L"Krakatoa PRT (*.prt)", L"*.prt"}));
  // presetFile is what lpstrFile held when the dialog opened, before the answer replaced it.
  EXPECT_EQ(rec[1].presetFile, L"tornado_particles.prt");
  EXPECT_TRUE(rec[1].answered);
  EXPECT_FALSE(rec[2].answered);
  // An answer longer than the caller's buffer is refused.
  wchar_t tiny[4] = L"";
  ofn.lpstrFile = tiny;
  ofn.nMaxFile = 4;
  QueueSaveDialogAnswer(std::wstring(L"/a/long/path.prt"));
  // The 16-character path needs 17 elements, but only 4 are offered.
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
}

TEST(Win32, EscapeKeyAndShellExecute) {
  ResetWin32State();
  // A held key sets the high bit of the returned short, so the result is negative while the key is
  // down and non-negative otherwise.
  EXPECT_GE(GetAsyncKeyState(VK_ESCAPE), 0);
  SetKeyDown(VK_ESCAPE, true);
  EXPECT_LT(GetAsyncKeyState(VK_ESCAPE), 0);
  SetKeyDown(VK_ESCAPE, false);
  EXPECT_GE(GetAsyncKeyState(VK_ESCAPE), 0);
  HINSTANCE r = ShellExecuteW(nullptr, L"open", L"https://example.com", nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success with a value greater than 32.
  EXPECT_GT((intptr_t)r, 32);
  auto runs = TakeShellExecutes();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].file, L"https://example.com");
  EXPECT_EQ(runs[0].show, SW_SHOWNORMAL);
}

}  // namespace
