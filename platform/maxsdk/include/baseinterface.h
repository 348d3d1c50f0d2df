// Interface_ID, BaseInterface and BaseInterfaceServer: the SDK's interface lookup by id.
#pragma once
#include "maxtypes.h"

class CoreExport Interface_ID : public MaxHeapOperators {
 public:
  // Both parts default to 0xffffffff, so a default-built id never equals the (0, 0) id that
  // BaseInterface::GetID returns.
  Interface_ID() : a(0xffffffff), b(0xffffffff) {}
  Interface_ID(ULONG aa, ULONG bb) : a(aa), b(bb) {}
  ULONG PartA() const { return a; }
  ULONG PartB() const { return b; }
  bool operator==(const Interface_ID& o) const { return a == o.a && b == o.b; }
  bool operator!=(const Interface_ID& o) const { return !(*this == o); }

 private:
  ULONG a, b;
};

class CoreExport BaseInterface : public MaxHeapOperators {
 public:
  virtual ~BaseInterface();
  virtual Interface_ID GetID() { return Interface_ID(0, 0); }
  // Returns itself only for its own id and null otherwise, so a subclass that overrides GetID is
  // found by that id with no further code.
  virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
};

class CoreExport BaseInterfaceServer : public MaxHeapOperators {
 public:
  virtual ~BaseInterfaceServer();
  // By default the server offers no interfaces: every lookup gives null and NumInterfaces is 0.
  virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
  virtual int NumInterfaces() const { return 0; }
};
