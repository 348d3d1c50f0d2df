// Loading a plug-in module as the host does: dlopen, DllMain on attach, the exported entry points
// (LibVersion, LibInitialize, LibNumberClasses, LibClassDesc, LibDescription), registration of its classes
// and its resource script; unloading in the reverse order.
#pragma once
#include <string>
#include <vector>

#include <iparamb2.h>

namespace bwt::host {

struct LoadedModule {
  void* handle = nullptr;
  std::string path;
  std::wstring description;
  unsigned long version = 0;
  std::vector<ClassDesc*> classes;
};

// The versions of the host SDK this host accepts from LibVersion (2024 to 2027).
bool IsSupportedVersion(unsigned long version);

// resourceScript: the module's resource script (.rc); empty looks for <module path without .so>.rc and
// then every .rc in the module's folder. On failure the module is unloaded again and error says why.
bool LoadModule(const std::string& path, const std::string& resourceScript, LoadedModule& out, std::string& error);
void UnloadModule(LoadedModule& module);

}  // namespace bwt::host
