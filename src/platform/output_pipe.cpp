/*
 * Enlarges a pipe's buffer with fcntl once fstat shows the descriptor is a pipe.
 */
#include "platform/output_pipe.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace korvella::platform {

void widen_output_pipe(int fd) noexcept {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int room = ::fcntl(fd, F_GETPIPE_SZ);
  // A pipe already this large is kept, since setting could shrink it.
  if (room < 0 || room >= k_output_pipe_bytes) return;
  (void)::fcntl(fd, F_SETPIPE_SZ, k_output_pipe_bytes);
#else
  (void)fd;
#endif
}

}  // namespace korvella::platform
