// Gives a process number of this machine, one that was in use and is free again, to a new
// process of another process's pid namespace - as happens in a container once the number comes
// round again. The new process sleeps until this program ends.
//
//   give_pid PROCESS NUMBER
//
// PROCESS names the namespace (a process in it); NUMBER is a number of this program's own
// namespace. Says "given: NUMBER is process ID of the namespace" once the new process has it;
// exit code 1 when it cannot be done (the number in use, or no right to set the namespace's last
// number: root only). It ends on SIGTERM, SIGINT or SIGHUP, and when the process that started
// it ends, and ends the new process with it; also when the new process ends (killed with its
// namespace).
#include <sched.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: give_pid PROCESS NUMBER\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const pid_t number = pid_t(atol(argv[2]));
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 1;
    sigset_t ending;
    sigemptyset(&ending);
    // (and when the new process ends: a namespace whose first process ends waits until every
    // process of it is reaped)
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, nullptr);

    const std::string ns = std::string("/proc/") + argv[1] + "/ns/pid";
    const int nsFd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
    // From now on the processes this program starts are of that namespace; the numbers of this
    // one are still given from its own last number.
    if (nsFd < 0 || setns(nsFd, CLONE_NEWPID) != 0) {
        fprintf(stderr, "give_pid: %s: %s\n", ns.c_str(), strerror(errno));
        return 1;
    }
    const std::string last = std::to_string(number - 1);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (fd < 0 || write(fd, last.data(), last.size()) != ssize_t(last.size())) {
            fprintf(stderr, "give_pid: the last process number cannot be set: %s\n", strerror(errno));
            return 1;
        }
        close(fd);
        int told[2];
        if (pipe2(told, O_CLOEXEC) != 0)
            return 1;
        const pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            // Sleeps once it has the number, else ends at once.
            close(told[1]);
            char c = 0;
            if (read(told[0], &c, 1) != 1 || c != 'y')
                _exit(0);
            printf("given: %d is process %d of the namespace\n", int(number), int(getpid()));
            fflush(stdout);
            sigprocmask(SIG_UNBLOCK, &ending, nullptr);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                pause();
        }
        close(told[0]);
        const bool got = child == number;
        const char c = got ? 'y' : 'n';
        if (write(told[1], &c, 1) != 1)
            return 1;
        close(told[1]);
        if (!got) {
            waitpid(child, nullptr, 0);
            continue;
        }
        // (A SIGCHLD of an earlier attempt's process may be pending still.)
        for (int signal = 0; sigwait(&ending, &signal) == 0;)
            if (signal != SIGCHLD || waitpid(child, nullptr, WNOHANG) != 0)
                break;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 0;
    }
    fprintf(stderr, "give_pid: the number %d could not be given\n", int(number));
    return 1;
}
