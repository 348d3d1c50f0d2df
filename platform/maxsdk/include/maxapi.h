// Interface (the core interface of the host), IObjParam, ViewExp, time and redraw services, the prompt
// line, rollup pages and the current scene file.
#pragma once
#include "gfx.h"
#include "inode.h"

#define REDRAW_BEGIN (1 << 0)
#define REDRAW_INTERACTIVE (1 << 1)
#define REDRAW_END (1 << 2)
#define REDRAW_NORMAL (1 << 3)

#define APPENDROLL_CLOSED (1 << 0)
#define DONTAUTOCLOSE (1 << 1)
#define ROLLUP_SAVECAT (1 << 2)
#define ROLLUP_USEREPLACEDCAT (1 << 3)
#define ROLLUP_NOBORDER (1 << 4)
#define ROLLUP_CAT_SYSTEM 2000
#define ROLLUP_CAT_STANDARD 4000
#define ROLLUP_CAT_CUSTATTRIB 6000

#define BEGIN_EDIT_CREATE (1 << 0)
#define BEGIN_EDIT_MOTION (1 << 1)
#define BEGIN_EDIT_HIERARCHY (1 << 2)
#define END_EDIT_REMOVEUI (1 << 0)

class CoreExport ViewExp : public MaxHeapOperators {
 public:
  virtual ~ViewExp();
  // False once the viewport this view stands for has gone away.
  virtual bool IsAlive() const = 0;
  // The construction-plane point under a window point (snapping applied when snap is on).
  virtual Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0) = 0;
  virtual GraphicsWindow* getGW() = 0;
  virtual void GetAffineTM(Matrix3& tm) = 0;
  virtual BOOL IsPerspView() = 0;
  virtual float GetFOV() = 0;
};

class CoreExport Interface : public MaxHeapOperators {
 public:
  virtual ~Interface();
  virtual INode* GetRootNode() = 0;
  virtual TimeValue GetTime() = 0;
  virtual void SetTime(TimeValue t, BOOL redraw = TRUE) = 0;
  virtual Interval GetAnimRange() = 0;
  virtual void SetAnimRange(Interval range) = 0;
  virtual HWND GetMAXHWnd() const = 0;
  virtual void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL, ReferenceTarget* change = nullptr) = 0;
  virtual void ForceCompleteRedraw(BOOL doDisabled = TRUE) = 0;
  virtual void PushPrompt(const MCHAR* s) = 0;
  virtual void PopPrompt() = 0;
  virtual void ReplacePrompt(const MCHAR* s) = 0;
  virtual void DisplayTempPrompt(const MCHAR* s, int msec = 1000) = 0;
  // Full path of the current scene file; empty while the scene has never been saved.
  virtual const MSTR& GetCurFilePath() = 0;
  virtual const MSTR& GetCurFileName() = 0;
  virtual INode* GetINodeByHandle(ULONG handle) = 0;
  virtual INode* GetINodeByName(const MCHAR* name) = 0;
  virtual INode* CreateObjectNode(Object* obj) = 0;
  virtual HWND AddRollupPage(HINSTANCE hInst, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title,
                             LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) = 0;
  virtual HWND AddRollupPage(HINSTANCE hInst, int dlgTemplateID, DLGPROC dlgProc, const MCHAR* title,
                             LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) = 0;
  virtual void DeleteRollupPage(HWND hRollup) = 0;
  virtual ViewExp& GetActiveViewExp() = 0;
};

class CoreExport IObjParam : public Interface {};
typedef IObjParam IObjCreate;

CoreExport Interface* GetCOREInterface();

// Time settings of the scene.
CoreExport int GetTicksPerFrame();
CoreExport void SetTicksPerFrame(int ticks);
CoreExport int GetFrameRate();
CoreExport void SetFrameRate(int rate);

// Animate mode: while on, parameter and position changes of animatable values make keys.
CoreExport BOOL Animating();
CoreExport void AnimateOn();
CoreExport void AnimateOff();
CoreExport void SuspendAnimate();
CoreExport void ResumeAnimate();
