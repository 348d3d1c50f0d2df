// The stand-in graphics device: records every buffer upload, material and draw so tests can see what a
// render item did, keeps the uploaded data for the software viewport, and fails on demand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <Graphics/CustomRenderItemHandle.h>
#include <Graphics/IRenderItemContainer.h>
#include <Graphics/IVirtualDevice.h>
#include <Graphics/VertexColorMaterialHandle.h>

namespace MaxSDK { namespace Graphics {
// Device-side object behind every handle.
struct DeviceObject {
  virtual ~DeviceObject();
};
} }

namespace bwt::sdk {

using namespace MaxSDK::Graphics;

struct BufferUpload {
  uint64_t bufferId;
  size_t stride;
  size_t count;
  int usage, access, pool, fieldType;
};
struct DrawCall {
  PrimitiveType type;
  int start;
  int count;
  std::vector<uint64_t> streams;  // buffer ids bound as streams 0, 1, ...
  bool indexed;
  bool materialActive;
  size_t requiredStreams;
  Matrix3 world;
};

class CoreExport RenderDevice : public IVirtualDevice {
 public:
  void SetStreamRequirement(const MaterialRequiredStreams& streams) override;
  void SetIndexBuffer(const IndexBufferHandle& indexBuffer) override;
  void SetVertexStreams(VertexBufferHandleArray& vertexBuffers, size_t streamOffset = 0) override;
  void Draw(PrimitiveType type, int start, int count) override;

  // Recording.
  std::vector<BufferUpload> uploads;
  std::vector<DrawCall> draws;
  int materialInits = 0;
  int materialFailures = 0;
  void ClearRecords() { uploads.clear(); draws.clear(); materialInits = 0; materialFailures = 0; }
  // Fault injection: buffer creation number k (1-based, counted from the last reset) fails; the material
  // initialisation fails while failMaterial is set.
  uint64_t failBufferAt = 0;
  bool failMaterial = false;
  // Whether buffers keep their data (the viewport picture needs it; big tests can do without).
  bool keepData = true;
  uint64_t buffersCreated = 0;
  int64_t LiveBuffers() const;
  // Data of a live buffer (empty when it was not kept or is gone).
  const std::vector<unsigned char>* BufferData(uint64_t id, size_t* stride, size_t* count) const;
  void Reset();

  // Used by the handles.
  std::shared_ptr<DeviceObject> CreateBuffer(size_t stride, size_t count, const void* data, int usage, int access,
                                             int pool, int fieldType);
  bool InitMaterial();
  void SetMaterialActive(bool on) { materialActive_ = on; }

 private:
  std::vector<uint64_t> streams_;
  bool indexed_ = false;
  bool materialActive_ = false;
  size_t requiredStreams_ = 0;
  Matrix3 world_;
  friend class DrawScope;

 public:
  void SetWorld(const Matrix3& m) { world_ = m; }
};
CoreExport RenderDevice& GetRenderDevice();
CoreExport uint64_t BufferIdOf(const VertexBufferHandle& h);

// The render items an object hands over in one update.
class CoreExport RenderItemList : public IRenderItemContainer {
 public:
  size_t GetNumberOfRenderItems() const override { return items_.size(); }
  RenderItemHandle& GetRenderItem(size_t i) override { return items_[i]; }
  void AddRenderItem(const RenderItemHandle& item) override { items_.push_back(item); }
  void ClearAllRenderItems() override { items_.clear(); }

 private:
  std::vector<RenderItemHandle> items_;
};

}  // namespace bwt::sdk
