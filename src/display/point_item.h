// PointItem: the object's own viewport render item, a coloured point list or line list in object space
// that uploads itself in chunks only when its version moved, and draws with the vertex-colour material.
#pragma once

#include <Graphics/CustomRenderItemHandle.h>
#include <Graphics/IndexBufferHandle.h>
#include <Graphics/MaterialRequiredStreams.h>
#include <Graphics/VertexBufferHandle.h>
#include <Graphics/VertexColorMaterialHandle.h>
#include <max.h>

#include <cstdint>
#include <vector>

class PointItem : public MaxSDK::Graphics::ICustomRenderItem {
public:
    // Most vertices one device buffer takes: 72 MB of positions, 24 MB of colours.
    static constexpr size_t kChunkVertices = 6000000;

    PointItem();
    ~PointItem() override;

    void Realize(MaxSDK::Graphics::DrawContext& drawContext) override;
    void Display(MaxSDK::Graphics::DrawContext& drawContext) override;
    size_t GetPrimitiveCount() const override;

    // Written by the owner: vertices in object space (scene units), one colour word per vertex
    // (red in bits 0-7, alpha in 24-31), the version bumped after every change, and the list kind.
    std::vector<Point3> positions;
    std::vector<uint32_t> colours;
    int64_t version = 0;
    bool lines = false;

    // Written by the item itself.
    std::vector<MaxSDK::Graphics::VertexBufferHandle> positionBuffers;
    std::vector<MaxSDK::Graphics::VertexBufferHandle> colourBuffers;
    std::vector<uint64_t> chunkCounts;
    MaxSDK::Graphics::MaterialRequiredStreams requiredStreams;
    MaxSDK::Graphics::VertexColorMaterialHandle material;
    bool materialReady = false;
    uint64_t uploadedCount = 0;
    int64_t uploadedVersion = -1;

private:
    void ReleaseBuffers();
};
