// A file written under a temporary name beside its target and renamed into place only when complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Every write and the close are checked. Until Commit succeeds the target is never touched, so a full
// disk or a failing device leaves an existing file as it was and no partial file behind.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();  // discards whatever was not committed
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates a new temporary file beside `target`. False (with Error()) when none can be created.
  bool Open(const wchar_t* target);

  // Appends bytes; false once any write has come short (later writes are skipped).
  bool Write(const void* data, size_t bytes);

  // The open stream, for code that writes through FILE* itself; report its failures with Fail().
  FILE* Stream() const { return stream_; }
  void Fail(const char* what);

  // Flushes and closes the temporary file, then renames it over the target. On any failure the
  // temporary file is removed and false is returned.
  bool Commit();

  // Closes and removes the temporary file.
  void Discard();

  const std::string& Error() const { return error_; }
  const std::wstring& TempPath() const { return temp_; }

 private:
  void SetError(const char* what, int err);

  std::wstring target_;
  std::wstring temp_;
  FILE* stream_ = nullptr;
  bool failed_ = false;
  std::string error_;
};
