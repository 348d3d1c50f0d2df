// The resource-script reader: defines, dialog templates and their controls, the string table, errors with
// their line, and the plug-in's own script when it is present.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bwt/resource_script.h"
#include "bwt/win32_host.h"

using namespace bwt::win32;

namespace {

// Sample resource script that ParseResourceScript reads into a ResourceScript of defines, dialog
// templates and strings. It covers an #ifdef block that is skipped, a define in parentheses,
// doubled quotes, a control continued on the next line and a TEXTINCLUDE block outside any dialog.
// Parse errors come back as "file:line:" followed by a message. RegisterModuleResources ties a
// parsed script to an HINSTANCE, so that CreateDialogFromResource and LoadStringW in the win32
// host can find it, and UnregisterModuleResources undoes that tie. The last test reads the
// plug-in's own script with LoadResourceScript from a path set at build time.
const char* kScript = R"(// sample
#define IDD_MAIN 101
#define IDC_EDIT 1001
#define IDC_SPIN (1002)
#define IDC_GO   1003
#define IDS_TITLE 201
#ifdef APSTUDIO_INVOKED
this line is never read
#endif
LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US
IDD_MAIN DIALOGEX 0, 0, 108, 96
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
FONT 8, "MS Shell Dlg", 0, 0, 0x1
BEGIN
    GROUPBOX        "Group ""quoted""", IDC_STATIC, 3, 3, 102, 40
    LTEXT           "Label", IDC_STATIC, 8, 15, 54, 8
    CONTROL         "", IDC_EDIT, "CustEdit", WS_TABSTOP, 62, 14, 30, 10
    CONTROL         "", IDC_SPIN, "SpinnerControl", 0x0, 93, 14, 8, 10
    CONTROL         "GO", IDC_GO, "CustButton", WS_TABSTOP,
                    8, 30, 92, 12
    COMBOBOX        1004, 44, 50, 56, 32, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    CONTROL         "Check", 1005, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 70, 92, 10
END
STRINGTABLE
BEGIN
    IDS_TITLE,  "Title"
    202         "Second\tline"
END
1 TEXTINCLUDE
BEGIN
    "resource.h\0"
END
)";

TEST(ResourceScript, ReadsDialogsControlsAndStrings) {
  ResourceScript rs;
  std::string error;
  // The file name passed here is the one that error messages carry before the line number.
  ASSERT_TRUE(ParseResourceScript(kScript, ".", "sample.rc", rs, error)) << error;
  // The parentheses around the value of IDC_SPIN are evaluated, leaving 1002.
  EXPECT_EQ(rs.defines.at("IDC_SPIN"), 1002);
  const DialogTemplate* d = rs.FindDialog(101);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->width, 108);
  EXPECT_EQ(d->height, 96);
  EXPECT_EQ(d->fontName, L"MS Shell Dlg");
  EXPECT_EQ(d->style, (uint32_t)(DS_SETFONT | WS_CHILD | WS_VISIBLE));
  // Seven controls, because the GO control split over two lines is still one.
  ASSERT_EQ(d->controls.size(), 7u);
  // A doubled quote inside a string reads as a single quote character.
  EXPECT_EQ(d->controls[0].text, L"Group \"quoted\"");
  // GROUPBOX becomes the BUTTON window class, just as the check-box CONTROL does below.
  EXPECT_EQ(d->controls[0].windowClass, L"BUTTON");
  // IDC_STATIC is never defined in the script, yet it reads as -1.
  EXPECT_EQ(d->controls[1].id, -1);
  EXPECT_EQ(d->controls[2].windowClass, L"CustEdit");
  EXPECT_EQ(d->controls[2].x, 62);
  EXPECT_EQ(d->controls[4].id, 1003);
  EXPECT_EQ(d->controls[4].y, 30);  // arguments continued on the next line
  EXPECT_EQ(d->controls[5].windowClass, L"COMBOBOX");
  EXPECT_EQ(d->controls[6].windowClass, L"BUTTON");
  // The low four style bits hold the button kind, and the WS_TABSTOP bit lies outside them.
  EXPECT_EQ(d->controls[6].style & 0xF, (uint32_t)BS_AUTOCHECKBOX);
  EXPECT_EQ(*rs.FindString(201), L"Title");
  EXPECT_EQ(*rs.FindString(202), L"Second\tline");
}

struct BadCase {
  const char* text;
  int line;
  const char* message;
};

TEST(ResourceScript, ErrorsNameTheLine) {
  const BadCase cases[] = {
      {"101 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"x\", IDC_NOPE, 1, 2, 3, 4\nEND\n", 3, "unknown symbol 'IDC_NOPE'"},
      {"101 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"x, 5, 1, 2, 3, 4\nEND\n", 3, "closing quote"},
      {"101 DIALOGEX 0, 0, 10, 10\nBEGIN\n  FROB 1, 2\nEND\n", 3, "unknown control statement 'FROB'"},
      {"101 DIALOGEX 0, 0, 10\nBEGIN\nEND\n", 2, "expected ','"},
      {"STRINGTABLE\nBEGIN\n 5 \"a\"\n 5 \"b\"\nEND\n", 4, "defined twice"},
      {"#if 1\n", 1, "#if without #endif"},
      {"101 DIALOGEX 0, 0, 10, 10\nBEGIN\n", 2, "dialog without END"},
  };
  for (const BadCase& c : cases) {
    ResourceScript rs;
    std::string error;
    EXPECT_FALSE(ParseResourceScript(c.text, ".", "bad.rc", rs, error)) << c.text;
    // The error must name the file and line in the form "bad.rc:3:".
    EXPECT_NE(error.find("bad.rc:" + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Values past 32 bits and expressions nested past the reader's depth are errors on their line, never
// arithmetic overflow or a stack overflow.
TEST(ResourceScript, OutOfRangeValuesAndDeepNestingAreErrors) {
  const std::string table = "STRINGTABLE\nBEGIN\n";
  struct Case {
    std::string text;
    int line;
    const char* message;
  };
  // The cases are values below or above 32 bits, sums and complements that leave 32 bits
  // (0xFFFFFFFF + 1 is 2^32), and 10000 brackets or 30000 minus signs past the reader's depth
  // limit.
  const Case cases[] = {
      {table + " -9223372036854775808, \"x\"\nEND\n", 3, "out of range"},
      {"#define X -9223372036854775808\n", 1, "the value of X is out of range"},
      {"#define A 1\n#if 99999999999999999999\n#endif\n", 2, "out of range"},
      {table + " 9223372036854775807+1, \"x\"\nEND\n", 3, "out of range"},
      {table + " 0xFFFFFFFF + 1, \"x\"\nEND\n", 3, "a value is out of range"},
      {table + " ~0xFFFFFFFF, \"x\"\nEND\n", 3, "a value is out of range"},
      {table + std::string(10000, '(') + "1" + std::string(10000, ')') + ", \"x\"\nEND\n", 3, "nested too deeply"},
      {table + std::string(30000, '-') + "1, \"x\"\nEND\n", 3, "nested too deeply"},
  };
  for (const Case& c : cases) {
    ResourceScript rs;
    std::string error;
    EXPECT_FALSE(ParseResourceScript(c.text, ".", "bad.rc", rs, error)) << c.text.substr(0, 80);
    EXPECT_NE(error.find("bad.rc:" + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The widest values that fit stay readable, as does nesting within the bound.
  ResourceScript rs;
  std::string error;
  // 4294967295 is the largest unsigned 32-bit value, -2 is a negative id, and 200 brackets stay
  // within the depth limit.
  const std::string fine = table + " 4294967295, \"max\"\n -2, \"minus\"\n " + std::string(200, '(') + "7" +
                           std::string(200, ')') + ", \"deep\"\nEND\n";
  ASSERT_TRUE(ParseResourceScript(fine, ".", "fine.rc", rs, error)) << error;
  // String ids are kept signed, so -2 is its own key.
  EXPECT_EQ(rs.strings.count(-2), 1u);
  EXPECT_EQ(rs.strings.count(7), 1u);
}

TEST(ResourceScript, DialogsBuildWindowsWithTheirControls) {
  ResourceScript rs;
  std::string error;
  ASSERT_TRUE(ParseResourceScript(kScript, ".", "sample.rc", rs, error)) << error;
  // RegisterModuleResources ties the parsed script to this handle value, so later calls that pass
  // inst find dialog 101 and string 201.
  HINSTANCE inst = reinterpret_cast<HINSTANCE>((intptr_t)0x5000);
  RegisterModuleResources(inst, rs);
  // The counters are static because a lambda with no captures is needed to convert to DLGPROC.
  static int inits = 0, destroys = 0;
  DLGPROC proc = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) ++inits;
    if (msg == WM_DESTROY) ++destroys;
    return TRUE;
  };
  int before = LiveWindowCount();
  HWND dlg = CreateDialogFromResource(inst, 101, nullptr, proc, 0, nullptr);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(inits, 1);
  // Eight new windows: the dialog itself and its seven controls.
  EXPECT_EQ(LiveWindowCount(), before + 8);
  EXPECT_TRUE(SetDlgItemTextW(dlg, 1001, L"12.5"));
  wchar_t buf[16];
  // A buffer of 3 holds two characters and the terminator, so "12.5" comes back as "12" with a
  // count of 2.
  EXPECT_EQ(GetDlgItemTextW(dlg, 1001, buf, 3), 2u);  // cut to the buffer
  EXPECT_EQ(std::wstring(buf), L"12");
  EXPECT_FALSE(SetDlgItemTextW(dlg, 9999, L"x"));
  wchar_t title[32];
  EXPECT_EQ(LoadStringW(inst, 201, title, 32), 5);
  EXPECT_EQ(LoadStringW(inst, 201, title, 3), 2);  // cut to the buffer
  EXPECT_EQ(std::wstring(title).size(), 2u);
  EXPECT_TRUE(SetWindowTextW(dlg, L"Caption"));
  EXPECT_EQ(GetWindowTextW(dlg, buf, 4), 3);
  EXPECT_EQ(std::wstring(buf), L"Cap");
  SetModulePath(inst, L"C:\\plugins\\tornado.dlo");
  // A buffer of 11 holds ten characters and the terminator, which cuts the path to "C:\plugins".
  EXPECT_EQ(GetModuleFileNameW(inst, buf, 11), 10u);
  EXPECT_EQ(std::wstring(buf), L"C:\\plugins");
  EXPECT_EQ(GetModuleFileNameW(inst, buf, 0), 0u);
  // 555 is not a dialog in the registered script, so no window is made.
  EXPECT_EQ(CreateDialogFromResource(inst, 555, nullptr, proc, 0, nullptr), nullptr);
  DestroyDialog(dlg);
  EXPECT_EQ(destroys, 1);
  // Destroying the dialog also removes its seven controls, bringing the count back to where it
  // started.
  EXPECT_EQ(LiveWindowCount(), before);
  EXPECT_FALSE(SetDlgItemTextW(dlg, 1001, L"x"));  // a destroyed window is no window
  UnregisterModuleResources(inst);
}

TEST(ResourceScript, ThePluginScriptReads) {
  // BWT_PLUGIN_RESOURCE_SCRIPT supplies this path at build time.
  const std::string path = BWT_PLUGIN_RESOURCE_SCRIPT;
  ResourceScript rs;
  std::string error;
  ASSERT_TRUE(LoadResourceScript(path, rs, error)) << error;
  for (int id : {101, 106, 401, 402, 403, 404, 405, 406, 407, 408, 409}) EXPECT_NE(rs.FindDialog(id), nullptr) << id;
  ASSERT_NE(rs.FindString(3001), nullptr);
  EXPECT_EQ(*rs.FindString(3001), L"Simulation");
}

}  // namespace
