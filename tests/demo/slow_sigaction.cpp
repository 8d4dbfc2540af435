// A test tool, loaded with LD_PRELOAD into bash: each time bash installs a handler of its own for
// SIGINT, the call returns only some milliseconds after the handler is in place. A Ctrl-C that
// comes while bash swaps its SIGINT handler (as it does around a wait for a command) then lands
// in that moment far more often than by chance. Other programs that inherit the variable are
// left as they are.
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {
bool isBash()
{
    static int known = -1;
    if (known < 0) {
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n > 0 ? n : 0] = '\0';
        const char *name = std::strrchr(exe, '/');
        known = name && std::strcmp(name + 1, "bash") == 0 ? 1 : 0;
    }
    return known == 1;
}
}

extern "C" int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    using Real = int (*)(int, const struct sigaction *, struct sigaction *);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sigaction"));
    const int r = real(sig, act, old);
    if (sig == SIGINT && act && act->sa_handler != SIG_IGN && act->sa_handler != SIG_DFL && isBash()) {
        const struct timespec pause = {0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return r;
}
