// A test tool, loaded with LD_PRELOAD into bash, that widens the moments in which a signal that
// comes at the wrong time reaches bash. Other programs that inherit the variable are left as they
// are.
//  - Each time bash installs a handler of its own for SIGINT, the call returns only some
//    milliseconds after the handler is in place: a Ctrl-C that comes while bash swaps its SIGINT
//    handler (as it does around a wait for a command) lands in that moment far more often than by
//    chance.
//  - ONDARO_SLOW_REAP_MS=N: once waitpid has reaped a child of bash that ended, it returns only N
//    ms later: a trapped signal that comes as bash takes the status of a child it waits for lands
//    in that moment.
//  - ONDARO_SLOW_HUP_US=N: for 50 ms after a SIGHUP reached bash, each memory allocation and each
//    change of the signal mask of bash (it makes them as it runs each command, also those of a
//    trap) takes N microseconds longer: a second SIGHUP that comes a millisecond after the first
//    (a closed terminal sends them so) lands inside the first one's trap, between two of its
//    commands.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <sys/wait.h>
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

long number(const char *variable)
{
    const char *value = std::getenv(variable);
    return value ? std::strtol(value, nullptr, 10) : 0;
}

// Read once as the library is loaded: the calls below can come inside a signal handler.
long slowReapMs = 0;
long slowHupUs = 0;
__attribute__((constructor)) void readSettings()
{
    slowReapMs = number("ONDARO_SLOW_REAP_MS");
    slowHupUs = number("ONDARO_SLOW_HUP_US");
}

void pauseUs(long us)
{
    const struct timespec span = {us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&span, nullptr);
}

long long nowMs()
{
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// bash's own SIGHUP handler, called by the one put in its place, which notes when it came.
using Handler = void (*)(int);
std::atomic<Handler> bashHupHandler{nullptr};
std::atomic<long long> lastHup{-1000000};

void onHup(int sig)
{
    lastHup = nowMs();
    const Handler h = bashHupHandler;
    if (h)
        h(sig);
}
}

extern "C" int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    using Real = int (*)(int, const struct sigaction *, struct sigaction *);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sigaction"));
    if (sig == SIGHUP && slowHupUs > 0 && isBash()) {
        const Handler previous = bashHupHandler;
        struct sigaction mine;
        const struct sigaction *use = act;
        if (act && !(act->sa_flags & SA_SIGINFO) && act->sa_handler != SIG_IGN && act->sa_handler != SIG_DFL
            && act->sa_handler != onHup) {
            mine = *act;
            mine.sa_handler = onHup;
            use = &mine;
            bashHupHandler = act->sa_handler;
        }
        const int r = real(sig, use, old);
        // bash sees its own handler where it asks for the one in place.
        if (r == 0 && old && !(old->sa_flags & SA_SIGINFO) && old->sa_handler == onHup)
            old->sa_handler = previous;
        return r;
    }
    const int r = real(sig, act, old);
    if (sig == SIGINT && act && act->sa_handler != SIG_IGN && act->sa_handler != SIG_DFL && isBash())
        pauseUs(20000);
    return r;
}

extern "C" int sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
    using Real = int (*)(int, const sigset_t *, sigset_t *);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sigprocmask"));
    const int r = real(how, set, old);
    if (set && slowHupUs > 0 && nowMs() - lastHup < 50 && isBash())
        pauseUs(slowHupUs);
    return r;
}

extern "C" void *__libc_malloc(size_t size);
extern "C" void *malloc(size_t size)
{
    if (slowHupUs > 0 && nowMs() - lastHup < 50 && isBash())
        pauseUs(slowHupUs);
    return __libc_malloc(size);
}

extern "C" pid_t waitpid(pid_t pid, int *status, int options)
{
    using Real = pid_t (*)(pid_t, int *, int);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "waitpid"));
    int s = 0;
    const pid_t r = real(pid, &s, options);
    if (status)
        *status = s;
    if (r > 0 && (WIFEXITED(s) || WIFSIGNALED(s)) && slowReapMs > 0 && isBash())
        pauseUs(slowReapMs * 1000);
    return r;
}
