// Caps the size of files the test process may write, so a test can make a write come up short
// as on a full disk. The previous limit comes back when the object goes.
#pragma once

#include <cstdint>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t savedCurrent_ = 0;
  uint64_t savedMax_ = 0;
  void (*savedSignal_)(int) = nullptr;
};
