// Reader of the standard resource-script subset the plug-in's dialogs are written in: resource.h
// #defines, DIALOG/DIALOGEX templates with their controls, and STRINGTABLE entries. The host builds the
// rollouts from the same script the Windows build compiles, so there is one source of truth.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#ifndef BWT_W32API
#define BWT_W32API __attribute__((visibility("default")))
#endif

namespace bwt::win32 {

struct ControlTemplate {
  std::wstring keyword;      // LTEXT, EDITTEXT, CONTROL, ...
  std::wstring text;         // caption, empty when the statement has none
  int id = -1;
  std::wstring windowClass;  // "STATIC", "BUTTON", "EDIT", "COMBOBOX", "LISTBOX" or a custom class
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int line = 0;              // line in the script, for messages
};

struct DialogTemplate {
  int id = 0;
  std::wstring name;         // the symbol as written (IDD_...)
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::wstring caption;
  int fontSize = 0;
  std::wstring fontName;
  std::vector<ControlTemplate> controls;
};

struct ResourceScript {
  std::map<std::string, long long> defines;   // every #define with a numeric value
  std::map<int, DialogTemplate> dialogs;      // by numeric id
  std::map<int, std::wstring> strings;        // STRINGTABLE entries by id

  const DialogTemplate* FindDialog(int id) const;
  const std::wstring* FindString(int id) const;
};

// Parses a script (and the headers it #includes with quotes, relative to its folder). On failure returns
// false and an error naming the file, the line and what is wrong.
BWT_W32API bool LoadResourceScript(const std::string& path, ResourceScript& out, std::string& error);
BWT_W32API bool ParseResourceScript(const std::string& text, const std::string& folder, const std::string& fileName,
                                    ResourceScript& out, std::string& error);

}  // namespace bwt::win32
