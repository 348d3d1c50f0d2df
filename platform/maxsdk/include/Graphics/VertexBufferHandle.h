// VertexBufferHandle: a device buffer of vertices created from host data.
#pragma once
#include "../Containers/Array.h"
#include "GraphicsEnums.h"
#include "SmartHandle.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI VertexBufferHandle : public SmartHandle {
 public:
  VertexBufferHandle();
  ~VertexBufferHandle() override;
  // Creates the buffer with numVertices elements of vertexStride bytes copied from initialData. False when
  // the device cannot make it (the handle then stays invalid).
  bool Initialize(size_t vertexStride, size_t numVertices = 0, void* initialData = nullptr,
                  BufferUsageType usage = BufferUsageStatic, AccessType access = ReadWriteAcess,
                  BufferPoolType pool = BufferPoolTypeSystem, VertexFieldType fieldType = VertexFieldTypeCount);
  size_t GetNumberOfVertices() const;
  size_t GetVertexStride() const;
};
typedef MaxSDK::Array<VertexBufferHandle> VertexBufferHandleArray;

} }  // namespace MaxSDK::Graphics
