// A file system that answers one program's stat() late, as a network file system whose server
// has stopped answering does: mounted over /dev/fuse at MOUNTPOINT, it holds one file, "file",
// which a child of this program keeps open for as long as it runs. Every request is answered at
// once, but a request for a file's attributes (stat) made by a process whose command line holds
// the argument PROGRAM is answered SECONDS late; each such request is told on the output as it
// comes ("late: process ID"). It ends on SIGTERM, SIGINT or SIGHUP, and when the process that
// started it ends: the holder ended, the file system unmounted, and "late answers: N" said.
//
//   late_fs MOUNTPOINT SECONDS PROGRAM
//
// Once the file is held open it says "ready: process ID holds MOUNTPOINT/file open". It needs
// the right to mount (root); exit code 2 when it cannot mount.
#include <linux/fuse.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
volatile sig_atomic_t g_end = 0;
void onSignal(int) { g_end = 1; }

using Clock = std::chrono::steady_clock;

const uint64_t kRoot = FUSE_ROOT_ID;
const uint64_t kFile = 2;

struct Late {
    Clock::time_point due;
    uint64_t unique;
    uint64_t node;
};

int g_fuse = -1;

void reply(uint64_t unique, int error, const void *data = nullptr, size_t size = 0)
{
    fuse_out_header out{};
    out.len = uint32_t(sizeof out + (error ? 0 : size));
    out.error = -error;
    out.unique = unique;
    std::vector<char> buffer(out.len);
    memcpy(buffer.data(), &out, sizeof out);
    if (!error && size)
        memcpy(buffer.data() + sizeof out, data, size);
    // A request the caller gave up (interrupted, or the file system aborted) is refused: no matter.
    if (write(g_fuse, buffer.data(), buffer.size()) < 0 && errno != ENOENT && errno != ENODEV)
        perror("late_fs: reply");
}

void attributes(uint64_t node, fuse_attr *attr)
{
    memset(attr, 0, sizeof *attr);
    attr->ino = node;
    attr->nlink = node == kRoot ? 2 : 1;
    attr->mode = node == kRoot ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    attr->size = 0;
    attr->blksize = 4096;
    const auto now = uint64_t(time(nullptr));
    attr->atime = attr->mtime = attr->ctime = now;
}

void replyAttributes(uint64_t unique, uint64_t node)
{
    fuse_attr_out out{};
    out.attr_valid = 0; // nothing kept: every stat() asks
    attributes(node, &out.attr);
    reply(unique, 0, &out, sizeof out);
}

// Whether the process's command line holds the argument.
bool runs(uint32_t pid, const std::string &program)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(n));
    close(fd);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\0', at), text.size());
        if (text.compare(at, end - at, program) == 0)
            return true;
        at = end + 1;
    }
    return false;
}
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: late_fs MOUNTPOINT SECONDS PROGRAM\n");
        return 2;
    }
    const std::string mountpoint = argv[1];
    const auto delay = std::chrono::milliseconds(long(atof(argv[2]) * 1000));
    const std::string program = argv[3];
    setvbuf(stdout, nullptr, _IOLBF, 0);

    struct sigaction action {};
    action.sa_handler = onSignal; // no SA_RESTART: poll() returns
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 1;

    g_fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (g_fuse < 0) {
        perror("late_fs: /dev/fuse");
        return 2;
    }
    char options[256];
    snprintf(options, sizeof options, "fd=%d,rootmode=40755,user_id=%u,group_id=%u,allow_other", g_fuse, getuid(),
             getgid());
    if (mount("ondaro-late", mountpoint.c_str(), "fuse.ondaro-late", MS_NOSUID | MS_NODEV, options) != 0) {
        fprintf(stderr, "late_fs: cannot mount a FUSE file system at %s: %s\n", mountpoint.c_str(), strerror(errno));
        return 2;
    }

    // The holder: opens the file (served by the loop below) and keeps it open until it is ended.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return 1;
    const pid_t holder = fork();
    if (holder == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        signal(SIGTERM, SIG_DFL);
        // Only this program's end ends the file system (with its last /dev/fuse descriptor).
        close(g_fuse);
        close(ready[0]);
        const int fd = open((mountpoint + "/file").c_str(), O_RDONLY);
        const char c = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);

    std::deque<Late> late;
    int lateCount = 0;
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    bool mounted = true;
    while (!g_end && mounted) {
        int timeout = -1;
        if (!late.empty())
            timeout = int(std::max<long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(late.front().due - Clock::now()).count() + 1));
        pollfd fds[2] = {{g_fuse, POLLIN, 0}, {ready[0], POLLIN, 0}};
        const int n = poll(fds, ready[0] >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR)
            break;
        while (!late.empty() && late.front().due <= Clock::now()) {
            replyAttributes(late.front().unique, late.front().node);
            late.pop_front();
        }
        if (n <= 0)
            continue;
        if (ready[0] >= 0 && fds[1].revents) {
            char c = 0;
            if (read(ready[0], &c, 1) == 1 && c == 'y')
                printf("ready: process %d holds %s/file open\n", int(holder), mountpoint.c_str());
            else
                printf("the holder could not open %s/file\n", mountpoint.c_str());
            close(ready[0]);
            ready[0] = -1;
        }
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const ssize_t got = read(g_fuse, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ENODEV)
                mounted = false; // unmounted from outside
            continue;
        }
        if (size_t(got) < sizeof(fuse_in_header))
            continue;
        fuse_in_header in;
        memcpy(&in, buffer.data(), sizeof in);
        const char *arg = buffer.data() + sizeof in;
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init;
            memcpy(&init, arg, std::min(sizeof init, size_t(got) - sizeof in));
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init.max_readahead;
            out.max_write = 4096;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_LOOKUP:
            if (in.nodeid == kRoot && strcmp(arg, "file") == 0) {
                fuse_entry_out out{};
                out.nodeid = kFile;
                out.generation = 1;
                attributes(kFile, &out.attr);
                reply(in.unique, 0, &out, sizeof out);
            } else {
                reply(in.unique, ENOENT);
            }
            break;
        case FUSE_GETATTR:
            if (runs(in.pid, program)) {
                ++lateCount;
                printf("late: process %u\n", in.pid);
                late.push_back({Clock::now() + delay, in.unique, in.nodeid});
            } else {
                replyAttributes(in.unique, in.nodeid);
            }
            break;
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            out.fh = 1;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ:
        case FUSE_READDIR:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_DESTROY:
            reply(in.unique, 0);
            break;
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            break; // no answer
        default:
            reply(in.unique, ENOSYS);
        }
    }
    // Late answers still owed are given now; then the connection ends with this program's
    // /dev/fuse descriptor (what is asked of it from then on fails at once, also the holder's
    // last flush), the holder is ended, and the file system goes.
    for (const Late &l : late)
        replyAttributes(l.unique, l.node);
    close(g_fuse);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    umount2(mountpoint.c_str(), MNT_DETACH);
    printf("late answers: %d\n", lateCount);
    return 0;
}
