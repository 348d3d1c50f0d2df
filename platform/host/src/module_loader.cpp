// Module loading: dlopen with the module's own symbols kept local, DllMain(DLL_PROCESS_ATTACH) with the
// module handle, the version check, LibInitialize, and the class descriptors with their parameter block
// descriptors checked before anything is created from them.
#include "bwt/module_loader.h"

#include <dirent.h>
#include <dlfcn.h>

#include <windows.h>

#include <plugapi.h>

#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

namespace bwt::host {

namespace {
// Signatures of the entry points a module can export. LoadModule requires LibDescription,
// LibNumberClasses, LibClassDesc and LibVersion; LibInitialize, LibShutdown and DllMain are used
// only when present.
typedef const TCHAR* (*DescriptionFn)();
typedef int (*NumberClassesFn)();
typedef ClassDesc* (*ClassDescFn)(int);
typedef ULONG (*VersionFn)();
typedef int (*InitializeFn)();
typedef int (*ShutdownFn)();
typedef BOOL (*DllMainFn)(HINSTANCE, DWORD, LPVOID);

// Returns the part of the path before the last '/', or "." when there is none; for example
// "plugins/a.so" gives "plugins".
std::string FolderOf(const std::string& p) {
  size_t s = p.find_last_of('/');
  return s == std::string::npos ? "." : p.substr(0, s);
}

// First tries the module path with its extension replaced by ".rc", so "lib/x.so" tries
// "lib/x.rc". Otherwise it returns the first ".rc" file that readdir yields in the module's
// folder, which follows directory order, not name order. It returns an empty string when nothing
// is found.
std::string FindResourceScript(const std::string& modulePath) {
  std::string base = modulePath;
  size_t dot = base.find_last_of('.');
  size_t slash = base.find_last_of('/');
  // The dot must come after the last slash, so "a.b/mod" is not cut inside the folder name.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  if (FILE* f = std::fopen((base + ".rc").c_str(), "rb")) {
    std::fclose(f);
    return base + ".rc";
  }
  std::string folder = FolderOf(modulePath);
  if (DIR* d = opendir(folder.c_str())) {
    std::string found;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The size > 3 test skips a file named only ".rc".
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".rc") == 0) { found = folder + "/" + n; break; }
    }
    closedir(d);
    return found;
  }
  return "";
}
}  // namespace

// Only the top 24 bits of LibVersion are compared with the table, so versions that differ only in
// the low byte are all accepted.
bool IsSupportedVersion(unsigned long version) {
  const unsigned long known[] = {0x65904000ul, 0x69784200ul, 0x6d604400ul, 0x71484600ul};
  for (unsigned long k : known)
    if ((version & 0xffffff00ul) == k) return true;
  return false;
}

// Load order: open, check required exports, register resources, set the module path, attach
// through DllMain, check the version, call LibInitialize, then collect and check the class
// descriptors. Classes reach the SDK registry only after every check has passed. out.handle is set
// last, so after a failed load out has no handle and UnloadModule does nothing with it.
bool LoadModule(const std::string& path, const std::string& resourceScript, LoadedModule& out, std::string& error) {
  out = LoadedModule();
  out.path = path;
  // RTLD_NOW resolves every symbol during dlopen, so unresolved symbols fail here. RTLD_LOCAL
  // keeps this module's symbols out of the global namespace.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    error = "cannot load the module " + path + ": " + (e ? e : "unknown error");
    return false;
  }
  // The dlopen handle also serves as the HINSTANCE that keys the module's registered resources and
  // path.
  HINSTANCE inst = reinterpret_cast<HINSTANCE>(h);
  auto sym = [&](const char* name) { return dlsym(h, name); };
  // Undoes the resource registration and closes the library. It returns false so each check can
  // simply return fail(...).
  auto fail = [&](const std::string& what) {
    error = path + ": " + what;
    win32::UnregisterModuleResources(inst);
    dlclose(h);
    return false;
  };
  auto desc = reinterpret_cast<DescriptionFn>(sym("LibDescription"));
  auto number = reinterpret_cast<NumberClassesFn>(sym("LibNumberClasses"));
  auto classDesc = reinterpret_cast<ClassDescFn>(sym("LibClassDesc"));
  auto version = reinterpret_cast<VersionFn>(sym("LibVersion"));
  auto init = reinterpret_cast<InitializeFn>(sym("LibInitialize"));
  if (!desc || !number || !classDesc || !version)
    return fail("not a plug-in module (LibDescription, LibNumberClasses, LibClassDesc and LibVersion must be exported)");

  // Resources first: a module may load strings while it attaches.
  std::string rc = resourceScript.empty() ? FindResourceScript(path) : resourceScript;
  // A script given by the caller replaces the search. A script that cannot be loaded stops the
  // whole module load.
  if (!rc.empty()) {
    win32::ResourceScript script;
    std::string rerr;
    if (!win32::LoadResourceScript(rc, script, rerr)) return fail("resource script: " + rerr);
    win32::RegisterModuleResources(inst, std::move(script));
  }
  // Set before DllMain runs, so the path is already registered when the module attaches.
  win32::SetModulePath(inst, win32::Utf8ToWide(path));
  if (auto dllMain = reinterpret_cast<DllMainFn>(sym("DllMain"))) {
    if (!dllMain(inst, DLL_PROCESS_ATTACH, nullptr)) return fail("DllMain refused to attach");
  }
  out.version = version();
  if (!IsSupportedVersion(out.version)) {
    char buf[64];
    // %08lx always prints eight hex digits, so the message shows the full version.
    std::snprintf(buf, sizeof(buf), "0x%08lx", out.version);
    return fail(std::string("built for an unsupported host version (LibVersion ") + buf + ")");
  }
  if (init && !init()) return fail("LibInitialize failed");
  int n = number();
  // A count below 0 or above 1000 is treated as a failed load rather than looped over.
  if (n < 0 || n > 1000) return fail("LibNumberClasses gave " + std::to_string(n));
  for (int i = 0; i < n; ++i) {
    ClassDesc* cd = classDesc(i);
    if (!cd) return fail("LibClassDesc(" + std::to_string(i) + ") gave no descriptor");
    for (int k = 0; k < cd->NumParamBlockDescs(); ++k) {
      ParamBlockDesc2* pbd = cd->GetParamBlockDesc(k);
      // If any parameter block description of any class recorded an error, the whole module fails,
      // with that error text as the message.
      if (pbd && !pbd->error.empty()) return fail(win32::WideToUtf8(pbd->error));
    }
    out.classes.push_back(cd);
  }
  const TCHAR* d = desc();
  // A null description is stored as an empty string.
  out.description = d ? d : L"";
  for (ClassDesc* cd : out.classes) sdk::RegisterClass(cd);
  out.handle = h;
  return true;
}

// Reverses LoadModule: the classes leave the registry first, then LibShutdown, DllMain detach,
// resource removal and dlclose. Resetting module afterwards makes a second call a no-op.
void UnloadModule(LoadedModule& module) {
  if (!module.handle) return;
  for (ClassDesc* cd : module.classes) sdk::UnregisterClass(cd);
  HINSTANCE inst = reinterpret_cast<HINSTANCE>(module.handle);
  if (auto shutdown = reinterpret_cast<ShutdownFn>(dlsym(module.handle, "LibShutdown"))) shutdown();
  if (auto dllMain = reinterpret_cast<DllMainFn>(dlsym(module.handle, "DllMain"))) dllMain(inst, DLL_PROCESS_DETACH, nullptr);
  win32::UnregisterModuleResources(inst);
  dlclose(module.handle);
  module = LoadedModule();
}

}  // namespace bwt::host
