// A headless host session: loaded modules, the viewport, and the scene script that drives them. The
// script is line based; each line is a verb with arguments, mirroring what an artist or a script does in
// the host. Errors name the line and stop the script.
//
// Verbs ("#" starts a comment; texts with blanks go in double quotes; frames are whole numbers; a node is
// named with or without a leading $; a control is a number or its name from the module's resource.h;
// relative file names are taken inside the output folder):
//   fps <rate>                       range <first> <last>           units <meters|centimeters|...> [scale]
//   time <frame>                     create <class> [name <n>] at <x> <y>   (one click in the top view)
//   box <name> at <x> <y> <z> [size <w> <l> <h>] [prop <key> <value>]...
//   city <name> at <x> <y> [grid <nx> <ny>] [spacing <s>] [size <s>] [height <h>]
//   prop <node> <key> <value>        move <node> <x> <y> <z>        key <node> <frame> <x> <y> <z>
//   offset <node> <x> <y> <z>        modifier <node>                clone <node> <new name>
//   param <node> <name> <value...> [at <frame>]   (several nodes for a node list; "at" keys it)
//   get <node> <name> [at <frame>]   open <node>                    close
//   press <control>                  select <control> <item>        type <control> <value>
//   text <control>                   answer-save <file> | answer-save cancel
//   call <primitive> [$node | "text" | number | undefined]...
//   escape down|up                   redraw <frame>                 picture <file.png> [<w> <h>]
//   mesh <node> <frame>              hit <node> <frame> <x> <y> <z> bounds <node> <frame>
//   mesh-picture <node> <frame> <file.png> [<w> <h>]   (the render mesh drawn in its vertex colours)
//   save <file>                      load <file>                    try-load <file> (a refusal is printed)
//   prompt                           prompts                        nodes            echo <text>
//   expect "<text>"                  (the last result printed must contain the text)
//   render <frame>                   (the loaded renderer plug-in renders every scene node it takes)
// Message boxes are printed as they are shown.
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
  // Loads a renderer plug-in (see bwt/renderer_plugin.h); the render verb uses the last one loaded.
  bool AddRenderer(const std::string& path, std::string& error);
  // Runs a whole script: 0 when every line ran, 2 after the first failing line (reported as
  // "<name>:<line>: <what>").
  int RunScript(const std::string& text, const std::string& name);
  // One line (without its number); false and error set when it fails.
  bool RunLine(const std::string& line, std::string& error);

  Viewport& GetViewport() { return viewport_; }
  const std::vector<std::string>& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  Object* EditedObject() const { return edited_; }

 private:
  struct Impl;
  std::ostream& out_;
  std::string outDir_;
  std::vector<LoadedModule> modules_;
  void* renderer_ = nullptr;     // dlopen handle of the renderer plug-in
  void* renderEntry_ = nullptr;  // its RenderSceneNode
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
