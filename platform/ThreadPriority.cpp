#include "platform/ThreadPriority.h"

#include <cerrno>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qm {

void LowerThisThreadPriority()
{
#if defined(__linux__)
    // Linux keeps a nice value for each thread: this one's alone changes.
    constexpr int kLower = 10;
    const auto thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, thread, now + kLower);
#endif
}

} // namespace qm
