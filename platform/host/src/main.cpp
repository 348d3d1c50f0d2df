// bwt_host: the headless host program. Loads plug-in modules and runs a scene script.
//   bwt_host [--module <file.so>]... [--renderer <file.so>] [--resources <file.rc>] [--out <folder>] <scene script>
// Exit status: 0 when the script ran, 1 when the setup failed (module, files), 2 when a script line failed.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "bwt/host_session.h"

const char kUsage[] =
    "usage: bwt_host [--module <file.so>]... [--renderer <file.so>] [--resources <file.rc>] [--out <folder>] <scene script>\n";

// Parses options in one pass, reads the whole script into memory, makes sure the output folder
// exists, then loads every module before the renderer. Any setup failure returns 1 before the
// script runs; otherwise the exit status is whatever RunScript returns.
int main(int argc, char** argv) {
  std::vector<std::string> modules;
  std::string renderer, resources, outDir = ".", script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns the argument after the current option and advances i past it. An option given last
    // with no value ends the program at once with status 1.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "bwt_host: " << a << " needs " << what << "\n";
        std::exit(1);
      }
      return argv[++i];
    };
    if (a == "--module") modules.push_back(value("a module file"));
    else if (a == "--renderer") renderer = value("a renderer plug-in file");
    else if (a == "--resources") resources = value("a resource script");
    else if (a == "--out") outDir = value("a folder");
    else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "bwt_host: unknown option " << a << "\n";
      return 1;
    } else if (script.empty()) script = a;
    else {
      std::cerr << "bwt_host: only one scene script can be run\n";
      return 1;
    }
  }
  if (script.empty()) {
    std::cerr << kUsage;
    return 1;
  }
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::cerr << "bwt_host: cannot open the scene script " << script << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The result of mkdir is not checked because the folder may already exist; the stat check below
  // decides whether the path can be used as a directory.
  mkdir(outDir.c_str(), 0755);
  struct stat st;
  if (stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "bwt_host: cannot use the output folder " << outDir << "\n";
    return 1;
  }
  int status;
  {
    bwt::host::HostSession session(std::cout, outDir);
    for (const std::string& m : modules) {
      std::string error;
      // The same --resources value is passed for every module, so an empty value applies to all of
      // them.
      if (!session.AddModule(m, resources, error)) {
        std::cerr << "bwt_host: " << error << "\n";
        return 1;
      }
    }
    // The renderer is added only after all modules have loaded successfully.
    if (!renderer.empty()) {
      std::string error;
      if (!session.AddRenderer(renderer, error)) {
        std::cerr << "bwt_host: " << error << "\n";
        return 1;
      }
    }
    status = session.RunScript(text.str(), script);
  }
  return status;
}
