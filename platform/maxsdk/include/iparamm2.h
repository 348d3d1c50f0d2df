// Parameter maps: the rollouts built from a parameter block descriptor, their user dialog procedures,
// and the control types and edit types a descriptor's p_ui tag names.
#pragma once
#include "max.h"

class IParamBlock2;
class IParamMap2;
class ParamBlockDesc2;

// Control types of p_ui.
enum ControlType2 {
  TYPE_SPINNER = 0,
  TYPE_RADIO,
  TYPE_SINGLECHEKBOX,
  TYPE_MULTICHEKBOX,
  TYPE_COLORSWATCH,
  TYPE_EDITBOX,
  TYPE_CHECKBUTTON,
  TYPE_PICKNODEBUTTON,
  TYPE_TEXMAPBUTTON,
  TYPE_MTLBUTTON,
  TYPE_BITMAPBUTTON,
  TYPE_FILEOPENBUTTON,
  TYPE_FILESAVEBUTTON,
  TYPE_INTLISTBOX,
  TYPE_INT_COMBOBOX,
  TYPE_LISTBOX,
  TYPE_NODELISTBOX,
  TYPE_SLIDER,
  TYPE_COLOR_SWATCH = TYPE_COLORSWATCH,
  TYPE_SINGLECHECKBOX = TYPE_SINGLECHEKBOX,
};

// Edit field types of a spinner.
enum EditSpinnerType {
  EDITTYPE_FLOAT = 0,
  EDITTYPE_INT,
  EDITTYPE_UNIVERSE,
  EDITTYPE_POS_FLOAT,
  EDITTYPE_POS_INT,
  EDITTYPE_POS_UNIVERSE,
  EDITTYPE_PERCENT,
  EDITTYPE_POS_PERCENT,
  EDITTYPE_TIME,
};
#define SPIN_AUTOSCALE 0.0f

class CoreExport ParamMap2UserDlgProc : public MaxHeapOperators {
 public:
  virtual ~ParamMap2UserDlgProc();
  virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual void DeleteThis() = 0;
  virtual void SetThing(ReferenceTarget* m) { (void)m; }
  virtual void Update(TimeValue t) { (void)t; }
  virtual void SetParamBlock(IParamBlock2* pb) { (void)pb; }
};

class CoreExport IParamMap2 : public MaxHeapOperators {
 public:
  virtual ~IParamMap2();
  virtual HWND GetHWnd() = 0;
  virtual MapID GetMapID() = 0;
  virtual IParamBlock2* GetParamBlock() = 0;
  virtual ParamBlockDesc2* GetDesc() = 0;
  // Sets the procedure that receives the rollout's messages from now on (no WM_INITDIALOG is re-sent).
  virtual void SetUserDlgProc(ParamMap2UserDlgProc* proc = nullptr) = 0;
  virtual ParamMap2UserDlgProc* GetUserDlgProc() = 0;
  virtual void Invalidate() = 0;
  virtual void Invalidate(ParamID id, int tabIndex = -1) = 0;
  virtual void UpdateUI(TimeValue t) = 0;
  virtual void Enable(ParamID id, BOOL onOff, int tabIndex = -1) = 0;
};
