// Chunked scene streams in memory: nested chunks written with their lengths patched on EndChunk, and a
// reader that checks every header against its parent and bounds every read by the open chunk's end.
#include <cstring>

#include "bwt/sdk_host.h"

namespace bwt::sdk {

namespace {
// Each header is a 2-byte ID followed by an 8-byte length, both little-endian. The length counts
// payload bytes only.
const size_t kHeader = 2 + 8;
}

void MemorySave::BeginChunk(USHORT id) {
  // Records where the header starts so EndChunk can patch the length, which stays zero until then.
  open_.push_back(bytes_.size());
  unsigned char h[kHeader] = {};
  h[0] = (unsigned char)(id & 0xff);
  h[1] = (unsigned char)(id >> 8);
  bytes_.insert(bytes_.end(), h, h + kHeader);
}

void MemorySave::EndChunk() {
  // An EndChunk with no open chunk is ignored.
  if (open_.empty()) return;
  size_t start = open_.back();
  open_.pop_back();
  // A chunk begun at offset 0 with 20 payload bytes leaves the buffer at 30, so len = 30 - 0 - 10
  // = 20.
  uint64_t len = bytes_.size() - start - kHeader;
  for (int i = 0; i < 8; ++i) bytes_[start + 2 + i] = (unsigned char)(len >> (8 * i));
}

IOResult MemorySave::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
  if (nwrit) *nwrit = 0;
  if (nbytes && !buf) return IO_ERROR;
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  bytes_.insert(bytes_.end(), p, p + nbytes);
  if (nwrit) *nwrit = nbytes;
  return IO_OK;
}

// Each character is written as 4 bytes and a 4-byte zero ends the string. A null str writes only
// the terminator.
IOResult MemorySave::WriteWString(const MCHAR* str) {
  std::wstring s = str ? str : L"";
  ULONG n;
  for (wchar_t c : s) {
    uint32_t v = (uint32_t)c;
    Write(&v, 4, &n);
  }
  uint32_t z = 0;
  return Write(&z, 4, &n);
}

IOResult MemorySave::WriteCString(const char* str) {
  ULONG n;
  const char* s = str ? str : "";
  // The terminating NUL is written too.
  return Write(s, (ULONG)std::strlen(s) + 1, &n);
}

MemoryLoad::MemoryLoad(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
MemoryLoad::~MemoryLoad() = default;

IOResult MemoryLoad::OpenChunk() {
  size_t limit = Limit();
  // Reaching the limit exactly is a normal end. Fewer than 10 bytes left, or a length running past
  // the limit, marks the stream damaged.
  if (pos_ == limit) return IO_END;
  if (limit - pos_ < kHeader) { damaged_ = true; return IO_ERROR; }
  USHORT id = (USHORT)(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
  uint64_t len = 0;
  for (int i = 0; i < 8; ++i) len |= (uint64_t)bytes_[pos_ + 2 + i] << (8 * i);
  // Compared against the space left rather than computing pos_ + len, so a huge length cannot wrap
  // the sum.
  if (len > limit - pos_ - kHeader) { damaged_ = true; return IO_ERROR; }
  Open o{id, pos_, pos_ + kHeader + (size_t)len};
  pos_ += kHeader;
  open_.push_back(o);
  return IO_OK;
}

USHORT MemoryLoad::CurChunkID() { return open_.empty() ? 0 : open_.back().id; }
ULONGLONG MemoryLoad::CurChunkLength() { return open_.empty() ? 0 : open_.back().end - open_.back().start - kHeader; }

IOResult MemoryLoad::CloseChunk() {
  if (open_.empty()) return IO_ERROR;
  // Jumps to the chunk's recorded end whatever was read, so unread payload and nested chunks are
  // skipped.
  pos_ = open_.back().end;
  open_.pop_back();
  return IO_OK;
}

USHORT MemoryLoad::PeekNextChunkID() {
  size_t limit = Limit();
  if (limit - pos_ < kHeader) return 0;
  return (USHORT)(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
}

IOResult MemoryLoad::Read(void* buf, ULONG nbytes, ULONG* nread) {
  size_t avail = Limit() - pos_;
  // Copies what is available up to nbytes and advances past it. A short read still moves pos_ and
  // returns IO_ERROR.
  size_t n = nbytes <= avail ? nbytes : avail;
  if (n && buf) std::memcpy(buf, bytes_.data() + pos_, n);
  pos_ += n;
  if (nread) *nread = (ULONG)n;
  return n == nbytes ? IO_OK : IO_ERROR;
}

IOResult MemoryLoad::ReadWStringChunk(MCHAR*& buf) {
  size_t avail = Limit() - pos_;
  // Reads every whole 4-byte unit up to the limit. The buffer is kept in wstrings_, so buf stays
  // valid while the loader lives.
  size_t count = avail / 4;
  std::unique_ptr<MCHAR[]> s(new MCHAR[count + 1]);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, bytes_.data() + pos_ + 4 * i, 4);
    s[i] = (MCHAR)v;
  }
  s[count] = 0;
  pos_ += count * 4;
  buf = s.get();
  wstrings_.push_back(std::move(s));
  return IO_OK;
}

IOResult MemoryLoad::ReadCStringChunk(char*& buf) {
  size_t avail = Limit() - pos_;
  std::unique_ptr<char[]> s(new char[avail + 1]);
  if (avail) std::memcpy(s.get(), bytes_.data() + pos_, avail);
  s[avail] = 0;
  pos_ += avail;
  buf = s.get();
  cstrings_.push_back(std::move(s));
  return IO_OK;
}

}  // namespace bwt::sdk
