// Where the writer benchmarks put their files: BWT_BENCH_DIR, else a memory file system, else /tmp.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string BenchDir() {
  if (const char* dir = std::getenv("BWT_BENCH_DIR")) return dir;
  if (std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

inline std::wstring WidePath(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
