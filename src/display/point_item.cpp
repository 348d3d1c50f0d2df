// PointItem: chunked upload on a new version, drawing per pass and chunk with the vertex-colour material.
#include "display/point_item.h"

#include <algorithm>

using namespace MaxSDK::Graphics;

namespace {
// Buffer creation words: static usage, read-write access, system pool, raw field layout.
const BufferUsageType kUsage = (BufferUsageType)0;
const AccessType kAccess = (AccessType)3;
const BufferPoolType kPool = (BufferPoolType)2;
const VertexFieldType kFieldType = (VertexFieldType)24;
}  // namespace

PointItem::PointItem() {
    MaterialRequiredStreamElement position;
    position.SetType(VertexFieldFloat3);
    position.SetUsage(VertexFieldUsagePosition);  // descriptor word 0x0002
    position.SetStreamIndex(0);
    requiredStreams.AddStream(position);
    MaterialRequiredStreamElement colour;
    colour.SetType(VertexFieldColor);
    colour.SetUsage(VertexFieldUsageDiffuse);  // descriptor word 0x0504
    colour.SetStreamIndex(1);
    requiredStreams.AddStream(colour);
}

PointItem::~PointItem() {
    material.Release();
    requiredStreams.Clear();
    chunkCounts.clear();
    ReleaseBuffers();
}

void PointItem::ReleaseBuffers() {
    for (VertexBufferHandle& h : colourBuffers) h.Release();
    colourBuffers.clear();
    for (VertexBufferHandle& h : positionBuffers) h.Release();
    positionBuffers.clear();
}

void PointItem::Realize(DrawContext& /*drawContext*/) {
    if (version == uploadedVersion) return;
    // Recorded before the upload, so a failed upload is not retried until the owner changes the item.
    uploadedVersion = version;
    ReleaseBuffers();
    chunkCounts.clear();
    uploadedCount = 0;
    // The owner keeps both arrays equally long; a shorter colour array would be read past its end.
    const size_t total = std::min(positions.size(), colours.size());
    for (size_t first = 0; first < total; first += kChunkVertices) {
        const size_t count = std::min(kChunkVertices, total - first);
        VertexBufferHandle pos;
        VertexBufferHandle col;
        if (!pos.Initialize(sizeof(Point3), count, &positions[first], kUsage, kAccess, kPool, kFieldType)) break;
        if (!col.Initialize(sizeof(uint32_t), count, &colours[first], kUsage, kAccess, kPool, kFieldType)) break;
        positionBuffers.push_back(pos);
        colourBuffers.push_back(col);
        chunkCounts.push_back(count);
        uploadedCount += count;
    }
}

void PointItem::Display(DrawContext& drawContext) {
    if (uploadedCount == 0) return;
    if (!materialReady) {
        materialReady = material.Initialize();
        if (!materialReady) return;  // tried again on the next display
    }
    IVirtualDevice& device = drawContext.GetVirtualDevice();
    device.SetStreamRequirement(requiredStreams);
    device.SetIndexBuffer(IndexBufferHandle());
    material.Activate(drawContext);
    const unsigned int passes = material.GetPassCount(drawContext);
    for (unsigned int pass = 0; pass < passes; ++pass) {
        material.ActivatePass(drawContext, pass);
        for (size_t chunk = 0; chunk < chunkCounts.size(); ++chunk) {
            VertexBufferHandleArray streams;
            streams.append(positionBuffers[chunk]);
            streams.append(colourBuffers[chunk]);
            device.SetVertexStreams(streams, 0);
            if (lines) {
                device.Draw(PrimitiveLineList, 0, (int)(chunkCounts[chunk] / 2));
            } else {
                device.Draw(PrimitivePointList, 0, (int)chunkCounts[chunk]);
            }
        }
    }
    material.PassesFinished(drawContext);
    material.Terminate();
}

size_t PointItem::GetPrimitiveCount() const {
    return lines ? (size_t)(uploadedCount / 2) : (size_t)uploadedCount;
}
