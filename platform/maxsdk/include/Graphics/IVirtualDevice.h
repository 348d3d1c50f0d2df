// IVirtualDevice: what a render item draws through: stream requirement, index buffer, vertex streams, Draw.
#pragma once
#include "IndexBufferHandle.h"
#include "MaterialRequiredStreams.h"
#include "VertexBufferHandle.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI IVirtualDevice : public MaxHeapOperators {
 public:
  virtual ~IVirtualDevice();
  virtual void SetStreamRequirement(const MaterialRequiredStreams& streams) = 0;
  virtual void SetIndexBuffer(const IndexBufferHandle& indexBuffer) = 0;
  virtual void SetVertexStreams(VertexBufferHandleArray& vertexBuffers, size_t streamOffset = 0) = 0;
  // Draws count primitives of the type from primitive start of the current streams.
  virtual void Draw(PrimitiveType type, int start, int count) = 0;
};

} }  // namespace MaxSDK::Graphics
