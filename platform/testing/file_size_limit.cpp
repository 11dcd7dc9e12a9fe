#include "platform/testing/file_size_limit.h"

#include <sys/resource.h>

#include <csignal>

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  savedCurrent_ = old.rlim_cur;
  savedMax_ = old.rlim_max;
  // A write past the limit then fails with EFBIG instead of ending the process.
  savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit capped{static_cast<rlim_t>(bytes), old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &capped);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit old{static_cast<rlim_t>(savedCurrent_), static_cast<rlim_t>(savedMax_)};
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, savedSignal_);
}
