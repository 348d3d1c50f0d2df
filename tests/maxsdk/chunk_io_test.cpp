// Chunked streams: nesting, reads bounded by the open chunk, skipping on close, damaged headers.
#include <gtest/gtest.h>

#include "bwt/sdk_host.h"

using bwt::sdk::MemoryLoad;
using bwt::sdk::MemorySave;

namespace {

// Writes small chunk trees with MemorySave and reads them back with MemoryLoad. Sample mixes raw
// bytes, a nested chunk, an empty chunk and a wide string, while NestedOnly holds only chunks.
// Reading follows the writer's nesting: OpenChunk enters the next chunk at the current level, Read
// is bounded by that chunk's length, and CloseChunk returns to the parent past any unread bytes.
// IO_END ends a level cleanly, while IO_ERROR together with Damaged() marks a header that does not
// fit.
std::vector<unsigned char> Sample() {
  MemorySave s;
  ULONG n;
  s.BeginChunk(0x10);
  int32_t a = 7;
  s.Write(&a, 4, &n);
  s.BeginChunk(0x11);
  s.Write("hello", 5, &n);
  s.EndChunk();
  s.BeginChunk(0x12);
  s.EndChunk();
  s.EndChunk();
  s.BeginChunk(0x20);
  s.WriteWString(L"wide");
  s.EndChunk();
  // Balanced checks that every BeginChunk above was matched by an EndChunk before the bytes are
  // taken.
  EXPECT_TRUE(s.Balanced());
  return s.Bytes();
}

TEST(ChunkIo, NestedChunksReadBack) {
  MemoryLoad in(Sample());
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  EXPECT_EQ(in.CurChunkID(), 0x10);
  int32_t a = 0;
  ULONG n = 0;
  EXPECT_EQ(in.Read(&a, 4, &n), IO_OK);
  EXPECT_EQ(a, 7);
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  EXPECT_EQ(in.CurChunkID(), 0x11);
  EXPECT_EQ(in.CurChunkLength(), 5u);
  char buf[5];
  EXPECT_EQ(in.Read(buf, 5, &n), IO_OK);
  EXPECT_EQ(std::string(buf, 5), "hello");
  in.CloseChunk();
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  EXPECT_EQ(in.CurChunkID(), 0x12);
  in.CloseChunk();
  EXPECT_EQ(in.OpenChunk(), IO_END);  // nothing more inside 0x10
  in.CloseChunk();
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  EXPECT_EQ(in.CurChunkID(), 0x20);
  MCHAR* s = nullptr;
  in.ReadWStringChunk(s);
  EXPECT_EQ(std::wstring(s), L"wide");
  in.CloseChunk();
  EXPECT_EQ(in.OpenChunk(), IO_END);
  EXPECT_FALSE(in.Damaged());
}

TEST(ChunkIo, ReadsStopAtTheChunkEnd) {
  MemoryLoad in(Sample());
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  int32_t a;
  ULONG n;
  in.Read(&a, 4, &n);
  ASSERT_EQ(in.OpenChunk(), IO_OK);  // 0x11 holds 5 bytes
  char buf[64] = {};
  // Asking for 64 bytes when 0x11 holds 5 fails, yet n reports the 5 bytes that were copied.
  EXPECT_EQ(in.Read(buf, 64, &n), IO_ERROR);
  EXPECT_EQ(n, 5u);
  // The chunk is now used up, so even a one-byte read fails and reports 0.
  EXPECT_EQ(in.Read(buf, 1, &n), IO_ERROR);
  EXPECT_EQ(n, 0u);
  in.CloseChunk();
  // PeekNextChunkID shows the next sibling's id without entering it.
  EXPECT_EQ(in.PeekNextChunkID(), 0x12);
}

TEST(ChunkIo, CloseSkipsWhatWasNotRead) {
  MemoryLoad in(Sample());
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  in.CloseChunk();  // nothing of 0x10 read
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  EXPECT_EQ(in.CurChunkID(), 0x20);
}

// Walk opens every chunk at this level, recurses into it and closes it. IO_END ends a level
// normally, and IO_ERROR at any depth makes the whole walk false. It only makes sense for
// NestedOnly, because the data bytes in Sample would be read as headers.
bool Walk(MemoryLoad& in) {
  IOResult r;
  while ((r = in.OpenChunk()) == IO_OK) {
    if (!Walk(in)) return false;
    in.CloseChunk();
  }
  return r != IO_ERROR;
}

// Chunks holding only chunks, so a blind walk can tell damage from data.
std::vector<unsigned char> NestedOnly() {
  MemorySave s;
  s.BeginChunk(1);
  s.BeginChunk(2);
  s.BeginChunk(3);
  s.EndChunk();
  s.EndChunk();
  s.BeginChunk(4);
  s.EndChunk();
  s.EndChunk();
  s.BeginChunk(5);
  s.EndChunk();
  return s.Bytes();
}

TEST(ChunkIo, TruncatedOrOverlongHeadersAreDamage) {
  std::vector<unsigned char> bytes = NestedOnly();
  {
    MemoryLoad whole(bytes);
    EXPECT_TRUE(Walk(whole));
  }
  // Each cut keeps only a prefix of the bytes, so some header or length runs past the end and must
  // count as damage.
  for (size_t cut : {size_t(3), size_t(12), size_t(20), bytes.size() - 1}) {
    std::vector<unsigned char> part(bytes.begin(), bytes.begin() + (long)cut);
    MemoryLoad in(part);
    EXPECT_FALSE(Walk(in)) << "cut at " << cut;
    EXPECT_TRUE(in.Damaged()) << "cut at " << cut;
  }
  // A child claiming more than its parent holds.
  bytes = Sample();
  // The raised length makes 0x11 claim more bytes than 0x10 has left, so opening it at the next
  // level fails.
  bytes[10 + 4 + 2] = 0xff;  // length byte of chunk 0x11
  MemoryLoad in(bytes);
  ASSERT_EQ(in.OpenChunk(), IO_OK);
  int32_t a;
  ULONG n;
  in.Read(&a, 4, &n);
  EXPECT_EQ(in.OpenChunk(), IO_ERROR);
  EXPECT_TRUE(in.Damaged());
}

}  // namespace
