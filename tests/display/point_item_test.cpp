// PointItem: chunks of at most 6,000,000 vertices, upload only on a new version, a failed buffer ending the
// upload, the material retried, and what Display draws.
#include "display/point_item.h"

#include <gtest/gtest.h>

#include "bwt/render_device.h"

using namespace MaxSDK::Graphics;
using bwt::sdk::GetRenderDevice;

namespace {

class PointItemTest : public ::testing::Test {
protected:
    // Resetting before and after each test clears the device's records and any faults set by an
    // earlier test.
    void SetUp() override { GetRenderDevice().Reset(); }
    void TearDown() override { GetRenderDevice().Reset(); }

    // The caller owns one reference and must Release it. Raising the version marks the data as
    // new, so the first Realize uploads it.
    static PointItem* Make(size_t n, bool lines) {
        PointItem* item = new PointItem();
        item->AddRef();
        item->lines = lines;
        item->positions.assign(n, Point3(1.0f, 2.0f, 3.0f));
        item->colours.assign(n, 0xFF0000FFu);
        item->version++;
        return item;
    }
    // Realize uploads the data, then Display draws it on the recording device.
    void RealizeAndDisplay(PointItem* item) {
        DrawContext dc(GetRenderDevice(), 0, Matrix3());
        item->Realize(dc);
        item->Display(dc);
    }
};

struct ChunkCase {
    size_t vertices;
    std::vector<uint64_t> chunks;
};

class PointItemChunks : public PointItemTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(PointItemChunks, SplitsIntoChunksOfAtMostSixMillion) {
    GetRenderDevice().keepData = false;  // only the records matter here
    const ChunkCase& c = GetParam();
    PointItem* item = Make(c.vertices, false);
    RealizeAndDisplay(item);
    EXPECT_EQ(item->chunkCounts, c.chunks);
    uint64_t total = 0;
    for (uint64_t n : c.chunks) total += n;
    EXPECT_EQ(item->uploadedCount, total);
    EXPECT_EQ(item->GetPrimitiveCount(), total);
    // Each chunk uploads positions and then colours, so uploads 2k and 2k+1 belong to chunk k. The
    // position stride is 12 bytes (three floats) and the colour stride is 4 bytes.
    ASSERT_EQ(GetRenderDevice().uploads.size(), 2 * c.chunks.size());
    for (size_t k = 0; k < c.chunks.size(); ++k) {
        const auto& pos = GetRenderDevice().uploads[2 * k];
        const auto& col = GetRenderDevice().uploads[2 * k + 1];
        EXPECT_EQ(pos.stride, 12u);
        EXPECT_EQ(col.stride, 4u);
        EXPECT_EQ(pos.count, c.chunks[k]);
        EXPECT_EQ(col.count, c.chunks[k]);
        EXPECT_EQ(pos.usage, 0);
        EXPECT_EQ(pos.access, 3);
        EXPECT_EQ(pos.pool, 2);
        EXPECT_EQ(pos.fieldType, 24);
    }
    // One point-list draw per chunk, with the chunk's two buffers as streams 0 and 1.
    ASSERT_EQ(GetRenderDevice().draws.size(), c.chunks.size());
    for (size_t k = 0; k < c.chunks.size(); ++k) {
        const auto& d = GetRenderDevice().draws[k];
        EXPECT_EQ(d.type, PrimitivePointList);
        EXPECT_EQ(d.start, 0);
        EXPECT_EQ((uint64_t)d.count, c.chunks[k]);
        EXPECT_FALSE(d.indexed);
        EXPECT_TRUE(d.materialActive);
        EXPECT_EQ(d.requiredStreams, 2u);
        ASSERT_EQ(d.streams.size(), 2u);
        EXPECT_EQ(d.streams[0], GetRenderDevice().uploads[2 * k].bufferId);
        EXPECT_EQ(d.streams[1], GetRenderDevice().uploads[2 * k + 1].bufferId);
    }
    item->Release();
    // Releasing the last reference must free every buffer.
    EXPECT_EQ(GetRenderDevice().LiveBuffers(), 0);
}

// The cases straddle the limit: 0 makes no chunk, exactly 6,000,000 makes one, one more adds a
// single-vertex chunk, and 13,000,000 makes two full chunks plus 1,000,000.
INSTANTIATE_TEST_SUITE_P(Table, PointItemChunks,
                         ::testing::Values(ChunkCase{0, {}}, ChunkCase{1, {1}}, ChunkCase{6000000, {6000000}},
                                           ChunkCase{6000001, {6000000, 1}},
                                           ChunkCase{13000000, {6000000, 6000000, 1000000}}));

TEST_F(PointItemTest, StreamDescriptorsArePositionThenColour) {
    PointItem item;
    ASSERT_EQ(item.requiredStreams.GetNumberOfStreams(), 2u);
    EXPECT_EQ(item.requiredStreams[0].GetDescriptor(), 0x0002u);
    EXPECT_EQ(item.requiredStreams[0].GetStreamIndex(), 0);
    EXPECT_EQ(item.requiredStreams[1].GetDescriptor(), 0x0504u);
    EXPECT_EQ(item.requiredStreams[1].GetStreamIndex(), 1);
    // A value of -1 marks that nothing has been uploaded yet.
    EXPECT_EQ(item.uploadedVersion, -1);
    EXPECT_EQ(item.GetPrimitiveCount(), 0u);
}

TEST_F(PointItemTest, LineListCountsSegmentsAndDrawsLines) {
    PointItem* item = Make(10, true);
    RealizeAndDisplay(item);
    // In a line list two vertices make one segment, so ten vertices give five primitives and a
    // draw count of 5.
    EXPECT_EQ(item->GetPrimitiveCount(), 5u);
    ASSERT_EQ(GetRenderDevice().draws.size(), 1u);
    EXPECT_EQ(GetRenderDevice().draws[0].type, PrimitiveLineList);
    EXPECT_EQ(GetRenderDevice().draws[0].count, 5);
    item->Release();
}

TEST_F(PointItemTest, UploadsOnlyWhenTheVersionMoves) {
    PointItem* item = Make(10, false);
    DrawContext dc(GetRenderDevice(), 0, Matrix3());
    item->Realize(dc);
    // A second Realize at the same version uploads nothing more.
    item->Realize(dc);
    EXPECT_EQ(GetRenderDevice().uploads.size(), 2u);
    // Changing the data without a new version keeps the old buffers.
    item->positions.resize(20, Point3());
    item->colours.resize(20, 0u);
    // Realize compares the version, not the data, so the 20 vertices stay unseen until the version
    // moves.
    item->Realize(dc);
    EXPECT_EQ(GetRenderDevice().uploads.size(), 2u);
    EXPECT_EQ(item->GetPrimitiveCount(), 10u);
    item->version++;
    item->Realize(dc);
    EXPECT_EQ(GetRenderDevice().uploads.size(), 4u);
    EXPECT_EQ(item->GetPrimitiveCount(), 20u);
    // The re-upload releases the old pair, which leaves only the new one live.
    EXPECT_EQ(GetRenderDevice().LiveBuffers(), 2);  // the old pair was released
    item->Release();
}

TEST_F(PointItemTest, FailedSecondColourBufferKeepsFirstChunkAndIsNotRetried) {
    GetRenderDevice().keepData = false;
    GetRenderDevice().failBufferAt = 4;  // chunk 0: buffers 1, 2; chunk 1: position 3, colour 4 fails
    PointItem* item = Make(6000001, false);
    RealizeAndDisplay(item);
    // The failure keeps chunk 0 whole and drops chunk 1 entirely.
    EXPECT_EQ(item->chunkCounts, std::vector<uint64_t>{6000000});
    EXPECT_EQ(item->GetPrimitiveCount(), 6000000u);
    ASSERT_EQ(GetRenderDevice().draws.size(), 1u);
    EXPECT_EQ(GetRenderDevice().draws[0].count, 6000000);
    EXPECT_EQ(GetRenderDevice().LiveBuffers(), 2);  // the orphaned position buffer of chunk 1 is gone
    // No further upload until the owner changes the item.
    DrawContext dc(GetRenderDevice(), 0, Matrix3());
    // buffersCreated stays at 4 (three successes plus the failed attempt), so the same version is
    // not retried.
    item->Realize(dc);
    EXPECT_EQ(GetRenderDevice().buffersCreated, 4u);
    item->version++;
    item->Realize(dc);
    // A new version uploads both chunks again with four more buffers.
    EXPECT_EQ(GetRenderDevice().buffersCreated, 8u);
    EXPECT_EQ(item->chunkCounts, (std::vector<uint64_t>{6000000, 1}));
    item->Release();
}

TEST_F(PointItemTest, FailedMaterialDrawsNothingAndIsRetried) {
    // While the material fails, Display draws nothing rather than drawing without it.
    GetRenderDevice().failMaterial = true;
    PointItem* item = Make(4, false);
    RealizeAndDisplay(item);
    EXPECT_FALSE(item->materialReady);
    EXPECT_TRUE(GetRenderDevice().draws.empty());
    DrawContext dc(GetRenderDevice(), 0, Matrix3());
    item->Display(dc);
    // Each Display that finds the material not ready tries again: once inside RealizeAndDisplay
    // and once here.
    EXPECT_EQ(GetRenderDevice().materialInits, 2);
    GetRenderDevice().failMaterial = false;
    item->Display(dc);
    EXPECT_TRUE(item->materialReady);
    EXPECT_EQ(GetRenderDevice().draws.size(), 1u);
    item->Display(dc);  // ready for the item's whole life: no further initialisation
    EXPECT_EQ(GetRenderDevice().materialInits, 3);
    item->Release();
}

TEST_F(PointItemTest, EmptyItemMakesNoChunkAndDrawsNothing) {
    PointItem* item = Make(0, false);
    RealizeAndDisplay(item);
    EXPECT_TRUE(item->chunkCounts.empty());
    EXPECT_TRUE(GetRenderDevice().draws.empty());
    // With nothing to draw, the material is never initialised.
    EXPECT_EQ(GetRenderDevice().materialInits, 0);
    item->Release();
}

TEST_F(PointItemTest, HandleHoldsItsOwnReference) {
    PointItem* item = Make(3, false);
    {
        CustomRenderItemHandle h;
        ASSERT_TRUE(h.Initialize());
        h.SetCustomImplementation(item);
        // The handle takes its own reference on top of the test's one.
        EXPECT_EQ(item->RefCount(), 2);
        bwt::sdk::RenderItemList list;
        list.AddRenderItem(h);
    }
    // Once the handle and the list leave scope, the count is back to the test's single reference.
    EXPECT_EQ(item->RefCount(), 1);
    item->Release();
}

}  // namespace
