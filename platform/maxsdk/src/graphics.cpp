// The stand-in graphics device and handles: vertex buffers (recorded, data kept for the software viewport,
// failing on demand), the vertex-colour material, render item handles holding their own reference to a
// custom item, and draw calls recorded with the streams and the world transform they used.
#include <algorithm>
#include <cstring>
#include <map>

#include <Graphics/CustomRenderItemHandle.h>
#include <Graphics/IObjectDisplay2.h>
#include <Graphics/VertexColorMaterialHandle.h>

#include "bwt/render_device.h"

namespace MaxSDK { namespace Graphics {
// Destructors of the graphics interface classes, defined out of line in one place.
DeviceObject::~DeviceObject() = default;
SmartHandle::~SmartHandle() = default;
IRefObject::~IRefObject() = default;
ARefObject::~ARefObject() = default;
ICustomRenderItem::~ICustomRenderItem() = default;
IVirtualDevice::~IVirtualDevice() = default;
DrawContext::~DrawContext() = default;
HitTestContext::~HitTestContext() = default;
IRenderItemContainer::~IRenderItemContainer() = default;
IObjectDisplay2::~IObjectDisplay2() = default;
} }

namespace bwt::sdk {

namespace {
// Device record of one vertex buffer. id is its creation number, stride and count give its shape,
// and data holds a copy of its contents when kept.
struct BufferObject : MaxSDK::Graphics::DeviceObject {
  uint64_t id = 0;
  size_t stride = 0, count = 0;
  std::vector<unsigned char> data;
  ~BufferObject() override;
};
// Heap-allocated and never deleted, so the map stays usable when a buffer is destroyed during
// static destruction.
std::map<uint64_t, BufferObject*>& LiveBufferMap() {
  static auto* m = new std::map<uint64_t, BufferObject*>();
  return *m;
}
// Each buffer removes itself when its last owner lets go, so the map lists live buffers only.
BufferObject::~BufferObject() { LiveBufferMap().erase(id); }

struct MaterialObject : MaxSDK::Graphics::DeviceObject {};

struct RenderItemObject : MaxSDK::Graphics::DeviceObject {
  // Stays Unknown until a handle sets a group.
  RenderItemVisibilityGroup group = RenderItemVisible_Unknown;
  ICustomRenderItem* impl = nullptr;
  // Drops the reference SetCustomImplementation took. The custom item therefore stays alive as
  // long as a render item holds it.
  ~RenderItemObject() override {
    if (impl) impl->Release();
  }
};
}  // namespace

RenderDevice& GetRenderDevice() {
  // Also never deleted: one device for the whole process.
  static RenderDevice* d = new RenderDevice();
  return *d;
}

uint64_t BufferIdOf(const VertexBufferHandle& h) {
  auto* b = static_cast<BufferObject*>(h.GetDeviceObject());
  // A handle without a device object, such as one whose Initialize failed, maps to id 0.
  return b ? b->id : 0;
}

std::shared_ptr<DeviceObject> RenderDevice::CreateBuffer(size_t stride, size_t count, const void* data, int usage,
                                                         int access, int pool, int fieldType) {
  // Counts attempts, failed ones included, so ids run 1, 2, 3 and so on. failBufferAt = 3 fails
  // exactly the third creation.
  ++buffersCreated;
  if (failBufferAt != 0 && buffersCreated == failBufferAt) return nullptr;
  auto b = std::make_shared<BufferObject>();
  b->id = buffersCreated;
  b->stride = stride;
  b->count = count;
  // Contents are copied only when keepData is on and data is non-empty; otherwise data stays
  // empty.
  if (keepData && data && stride * count > 0) {
    b->data.resize(stride * count);
    std::memcpy(b->data.data(), data, stride * count);
  }
  LiveBufferMap()[b->id] = b.get();
  // Each successful creation is recorded in uploads with its parameters.
  uploads.push_back(BufferUpload{b->id, stride, count, usage, access, pool, fieldType});
  return b;
}

int64_t RenderDevice::LiveBuffers() const { return (int64_t)LiveBufferMap().size(); }

// Looks up a live buffer by id. The result is null once that buffer has been destroyed or if the
// id was never issued.
const std::vector<unsigned char>* RenderDevice::BufferData(uint64_t id, size_t* stride, size_t* count) const {
  auto it = LiveBufferMap().find(id);
  if (it == LiveBufferMap().end()) return nullptr;
  if (stride) *stride = it->second->stride;
  if (count) *count = it->second->count;
  return &it->second->data;
}

bool RenderDevice::InitMaterial() {
  ++materialInits;
  // While failMaterial is set, every material init fails and is counted.
  if (failMaterial) { ++materialFailures; return false; }
  return true;
}

// Returns the failure switches and recorded state to their defaults, so the next buffer's id is 1
// again.
void RenderDevice::Reset() {
  ClearRecords();
  failBufferAt = 0;
  failMaterial = false;
  keepData = true;
  buffersCreated = 0;
  streams_.clear();
  indexed_ = false;
  materialActive_ = false;
  requiredStreams_ = 0;
}

void RenderDevice::SetStreamRequirement(const MaterialRequiredStreams& streams) { requiredStreams_ = streams.GetNumberOfStreams(); }
void RenderDevice::SetIndexBuffer(const IndexBufferHandle& indexBuffer) { indexed_ = indexBuffer.IsValid(); }
void RenderDevice::SetVertexStreams(VertexBufferHandleArray& vertexBuffers, size_t streamOffset) {
  streams_.clear();
  // A streamOffset of 2 fills slots 0 and 1 with id 0, so each buffer sits at its device slot.
  for (size_t i = 0; i < streamOffset; ++i) streams_.push_back(0);
  for (size_t i = 0; i < vertexBuffers.length(); ++i) streams_.push_back(BufferIdOf(vertexBuffers[i]));
}
void RenderDevice::Draw(PrimitiveType type, int start, int count) {
  // Each draw copies the current streams, index flag, material state, stream requirement and world
  // transform. Later state changes therefore leave recorded draws as they were.
  draws.push_back(DrawCall{type, start, count, streams_, indexed_, materialActive_, requiredStreams_, world_});
}

}  // namespace bwt::sdk

namespace MaxSDK { namespace Graphics {

using bwt::sdk::GetRenderDevice;

VertexBufferHandle::VertexBufferHandle() = default;
VertexBufferHandle::~VertexBufferHandle() = default;
bool VertexBufferHandle::Initialize(size_t vertexStride, size_t numVertices, void* initialData, BufferUsageType usage,
                                    AccessType access, BufferPoolType pool, VertexFieldType fieldType) {
  object_ = GetRenderDevice().CreateBuffer(vertexStride, numVertices, initialData, usage, access, pool, fieldType);
  // False when the device refused the buffer; object_ is then null.
  return (bool)object_;
}
size_t VertexBufferHandle::GetNumberOfVertices() const {
  auto* b = static_cast<bwt::sdk::BufferObject*>(object_.get());
  return b ? b->count : 0;
}
size_t VertexBufferHandle::GetVertexStride() const {
  auto* b = static_cast<bwt::sdk::BufferObject*>(object_.get());
  return b ? b->stride : 0;
}

IndexBufferHandle::IndexBufferHandle() = default;
IndexBufferHandle::~IndexBufferHandle() = default;

BaseMaterialHandle::~BaseMaterialHandle() = default;
// Activation reports validity, so an uninitialised material is recorded as inactive.
void BaseMaterialHandle::Activate(DrawContext&) { GetRenderDevice().SetMaterialActive(IsValid()); }
// One pass when valid, none otherwise.
unsigned int BaseMaterialHandle::GetPassCount(DrawContext&) const { return IsValid() ? 1u : 0u; }
void BaseMaterialHandle::ActivatePass(DrawContext&, unsigned int) {}
void BaseMaterialHandle::PassesFinished(DrawContext&) {}
void BaseMaterialHandle::Terminate() { GetRenderDevice().SetMaterialActive(false); }

VertexColorMaterialHandle::VertexColorMaterialHandle() = default;
VertexColorMaterialHandle::~VertexColorMaterialHandle() = default;
bool VertexColorMaterialHandle::Initialize() {
  // A failed init also drops any earlier material object, leaving the handle invalid.
  if (!GetRenderDevice().InitMaterial()) { object_.reset(); return false; }
  object_ = std::make_shared<bwt::sdk::MaterialObject>();
  return true;
}

RenderItemHandle::RenderItemHandle() = default;
RenderItemHandle::~RenderItemHandle() = default;
void RenderItemHandle::SetVisibilityGroup(RenderItemVisibilityGroup group) {
  if (auto* r = static_cast<bwt::sdk::RenderItemObject*>(object_.get())) r->group = group;
}
RenderItemVisibilityGroup RenderItemHandle::GetVisibilityGroup() const {
  auto* r = static_cast<bwt::sdk::RenderItemObject*>(object_.get());
  return r ? r->group : RenderItemVisible_Unknown;
}
ICustomRenderItem* RenderItemHandle::GetCustomImplementation() const {
  auto* r = static_cast<bwt::sdk::RenderItemObject*>(object_.get());
  return r ? r->impl : nullptr;
}

CustomRenderItemHandle::CustomRenderItemHandle() = default;
CustomRenderItemHandle::~CustomRenderItemHandle() = default;
bool CustomRenderItemHandle::Initialize() {
  // Each Initialize replaces the item. Once unreferenced, the old item releases its custom
  // implementation.
  object_ = std::make_shared<bwt::sdk::RenderItemObject>();
  return true;
}
void CustomRenderItemHandle::SetCustomImplementation(ICustomRenderItem* impl) {
  auto* r = static_cast<bwt::sdk::RenderItemObject*>(object_.get());
  if (!r) return;  // not initialised: the SDK ignores it too
  // AddRef comes before Release, so the item stays alive when impl is the one already set.
  if (impl) impl->AddRef();
  if (r->impl) r->impl->Release();
  r->impl = impl;
}

} }  // namespace MaxSDK::Graphics
