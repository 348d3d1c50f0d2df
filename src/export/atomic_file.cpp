// A file written under a temporary name beside its target and renamed into place only when complete.
#include "export/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "export/wide_file.h"

namespace {

// A name suffix that differs between calls and between processes writing into one folder.
std::wstring TempSuffix() {
  // The counter keeps two calls within one clock tick apart and the tick separates writers that
  // start at different moments; the mixing spreads both over the low 32 bits kept in the name.
  static std::atomic<uint64_t> counter{0};
  const uint64_t tick = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t x = tick ^ (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  wchar_t text[24];
  // The result is ".tmp" followed by eight hex digits, 12 characters plus the terminator, which
  // fits the 24-character buffer.
  std::swprintf(text, 24, L".tmp%08x", static_cast<unsigned>(x & 0xFFFFFFFFu));
  return text;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::SetError(const char* what, int err) {
  if (!error_.empty()) return;  // keep the first cause
  std::string path;
  WideToUtf8(target_.c_str(), path);
  error_ = std::string(what) + " " + path;
  if (err != 0) error_ += std::string(": ") + std::strerror(err);
}

// Once set, later Write calls return false and Commit removes the temporary file instead of
// renaming it; errno is read here, so callers clear it before the failing call.
void AtomicFileWriter::Fail(const char* what) {
  failed_ = true;
  SetError(what, errno);
}

bool AtomicFileWriter::Open(const wchar_t* target) {
  // Any earlier uncommitted temporary file is removed and the error state reset, so one writer can
  // be opened again.
  Discard();
  error_.clear();
  failed_ = false;
  target_ = target != nullptr ? target : L"";
  if (target_.empty()) {
    SetError("no file name for", EINVAL);
    return false;
  }
  // Exclusive creation: a name that happens to exist already is never overwritten, just retried.
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_ = target_ + TempSuffix();
    // Cleared so that a failure which sets no errno ends the loop instead of retrying on a stale
    // EEXIST.
    errno = 0;
    stream_ = OpenWideForWrite(temp_.c_str(), true);
    if (stream_ != nullptr) return true;
    // Only a name collision is retried; any other failure stops after one try.
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temp_.clear();
  SetError("cannot create a file beside", err);
  return false;
}

bool AtomicFileWriter::Write(const void* data, size_t bytes) {
  if (stream_ == nullptr || failed_) return false;
  if (bytes == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, bytes, stream_) != bytes) {
    Fail("cannot write");
    return false;
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (stream_ == nullptr) {
    SetError("not open:", 0);
    return false;
  }
  errno = 0;
  // A short write may only show up at the flush.
  if (!failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)) Fail("cannot write");
  // The stream is detached before closing so that Discard never closes it a second time.
  FILE* stream = stream_;
  stream_ = nullptr;
  errno = 0;
  if (std::fclose(stream) != 0 && !failed_) Fail("cannot close");
  if (!failed_) {
    errno = 0;
    if (RenameWide(temp_.c_str(), target_.c_str())) {
      temp_.clear();
      return true;
    }
    Fail("cannot replace");
  }
  // Every failure path ends here, leaving the target as it was.
  RemoveWide(temp_.c_str());
  temp_.clear();
  return false;
}

void AtomicFileWriter::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    RemoveWide(temp_.c_str());
    temp_.clear();
  }
}
