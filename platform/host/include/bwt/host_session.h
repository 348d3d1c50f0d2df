// A headless host session: loaded modules, the viewport, and the scene script that drives them. The
// script is line based; each line is a verb with arguments, mirroring what an artist or a script does in
// the host. Errors name the line and stop the script.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include <max.h>

#include "bwt/module_loader.h"
#include "bwt/view.h"
#include "bwt/viewport.h"

namespace bwt::host {

class HostSession {
 public:
  // out: where results, message boxes and errors are printed; outDir: where relative file names go.
  HostSession(std::ostream& out, std::string outDir);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  bool AddModule(const std::string& path, const std::string& resourceScript, std::string& error);
  // Runs a whole script: 0 when every line ran, 2 after the first failing line (reported as
  // "<name>:<line>: <what>").
  int RunScript(const std::string& text, const std::string& name);
  // One line (without its number); false and error set when it fails.
  bool RunLine(const std::string& line, std::string& error);

  Viewport& GetViewport() { return viewport_; }
  const std::vector<std::string>& Output() const { return output_; }
  Object* EditedObject() const { return edited_; }

 private:
  struct Impl;
  std::ostream& out_;
  std::string outDir_;
  std::vector<LoadedModule> modules_;
  Viewport viewport_;
  sdk::HostView creationView_;
  Object* edited_ = nullptr;
  std::vector<std::string> output_;
  std::string lastResult_;

  void Print(const std::string& s);
  std::string OutPath(const std::string& name) const;
  void CloseRollouts();
  friend struct Impl;
};

}  // namespace bwt::host
