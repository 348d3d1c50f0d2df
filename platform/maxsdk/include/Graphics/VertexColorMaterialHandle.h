// VertexColorMaterialHandle: the material that colours each vertex with its colour stream.
#pragma once
#include "BaseMaterialHandle.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI VertexColorMaterialHandle : public BaseMaterialHandle {
 public:
  VertexColorMaterialHandle();
  ~VertexColorMaterialHandle() override;
  // Makes the device material; false when the device cannot (the handle stays invalid).
  bool Initialize();
};

} }  // namespace MaxSDK::Graphics
