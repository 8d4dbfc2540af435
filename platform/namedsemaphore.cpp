#include "namedsemaphore.h"
#include "userruntimedir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Platform {

namespace {
// The fourth argument of semctl(), which the caller has to declare.
union SemControlArg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

// The key file stays in place for good: removing it while another process still uses the
// semaphore would give a new file (new inode, new key) to the next process and split the name.
// It lives in the user's own folder; one that exists already must be a plain file of this user
// (never a link that someone else placed).
//
// Device and inode alone do not name a semaphore for good: once a folder of key files is removed
// (a test's private runtime folder, a user's runtime folder at logout) while a process still holds
// a semaphore, a new key file can get the same inode and so the same key, and two unrelated
// programs would share one event. So each key file carries a random token, written before the
// file appears under its name (a private file linked into place), and the token is part of the
// key.
constexpr int kTokenSize = 16;

bool createKeyFile(const QByteArray &native, QString *error)
{
    const QByteArray token = [] {
        QByteArray t(kTokenSize, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(t.data()), kTokenSize / 4);
        return t;
    }();
    QByteArray temp = native + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *error = QStringLiteral("Cannot create key file %1: %2").arg(QFile::decodeName(native), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::fchmod(fd, 0600);
    const bool written = ::write(fd, token.constData(), size_t(token.size())) == ssize_t(token.size());
    ::close(fd);
    // link() never replaces: when another process was first, its file (and token) stands.
    const int rc = written ? ::link(temp.constData(), native.constData()) : -1;
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (!written || (rc != 0 && linkErrno != EEXIST)) {
        *error = QStringLiteral("Cannot create key file %1: %2")
                     .arg(QFile::decodeName(native), QString::fromLocal8Bit(strerror(written ? linkErrno : EIO)));
        return false;
    }
    return true;
}

// What stands at a key file's path, for the text that refuses it.
QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("no plain file");
}

QString notAPlainFile(const QString &path, const QString &what)
{
    return QStringLiteral("Key file %1 is not a plain file of this user (%2)").arg(path, what);
}

// The key file is opened without following a link and without blocking: a FIFO (or a device)
// at its path would otherwise hold open() until a writer comes, and the program that only wanted
// to send an event would hang. What is no plain file of this user is refused before it is
// opened, and checked again on the open file (the path may change in between).
key_t keyForFile(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *error = notAPlainFile(path, kindOf(st.st_mode));
            return -1;
        }
        if (st.st_uid != ::geteuid()) {
            *error = notAPlainFile(path, QStringLiteral("it belongs to another user"));
            return -1;
        }
    }
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(native.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        if (!createKeyFile(native, error))
            return -1;
        fd = ::open(native.constData(), flags);
    }
    if (fd < 0) {
        if (errno == ELOOP)
            *error = notAPlainFile(path, kindOf(S_IFLNK));
        else
            *error = QStringLiteral("Cannot open key file %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    const int rc = ::fstat(fd, &st);
    char token[kTokenSize];
    ssize_t tokenSize = 0;
    int readErrno = 0;
    if (rc == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        tokenSize = ::read(fd, token, sizeof token);
        readErrno = errno;
    }
    ::close(fd);
    if (rc != 0) {
        *error = QStringLiteral("Cannot read key file %1").arg(path);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = notAPlainFile(path, kindOf(st.st_mode));
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        *error = notAPlainFile(path, QStringLiteral("it belongs to another user"));
        return -1;
    }
    if (tokenSize < 0) {
        *error = QStringLiteral("Cannot read key file %1: %2").arg(path, QString::fromLocal8Bit(strerror(readErrno)));
        return -1;
    }
    // ftok() keeps only 16 bits of the inode; hash device, full inode and token instead (FNV-1a).
    // An empty key file (made by an earlier version) still names its semaphore by device and inode.
    quint64 h = 1469598103934665603ULL;
    auto mixByte = [&h](quint8 b) {
        h ^= b;
        h *= 1099511628211ULL;
    };
    auto mix = [&mixByte](quint64 v) {
        for (int i = 0; i < 8; ++i)
            mixByte(quint8(v >> (i * 8)));
    };
    mix(quint64(st.st_dev));
    mix(quint64(st.st_ino));
    mix(quint64('O'));
    for (ssize_t i = 0; i < tokenSize; ++i)
        mixByte(quint8(token[i]));
    key_t key = key_t(quint32(h ^ (h >> 32)) & 0x7FFFFFFF);
    if (key == IPC_PRIVATE)
        key = 1;
    return key;
}

QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}
}

namespace {
QString keyFileIn(const QString &folder, const QString &key)
{
    QString name = QStringLiteral("ondaro_sem_");
    for (const QChar ch : key) {
        if ((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('_'))
            name += ch;
    }
    name += QLatin1Char('_');
    name += QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return folder + QLatin1Char('/') + name;
}
}

QString NamedSemaphore::keyFileName(const QString &key)
{
    const QString folder = userRuntimeFolder();
    return folder.isEmpty() ? QString() : keyFileIn(folder, key);
}

NamedSemaphore::NamedSemaphore(const QString &key, AccessMode mode)
    : m_key(key), m_mode(mode)
{
    if (key.isEmpty()) {
        m_error = QStringLiteral("Empty semaphore key");
        return;
    }
    attach(mode == Create);
}

NamedSemaphore::~NamedSemaphore()
{
    detach();
}

// The system object is a set of two semaphores: 0 is the event count, 1 counts the waiters
// (Create mode) that use the name. The waiter count is kept with SEM_UNDO, so the kernel takes
// a crashed waiter's share back; the event count is not, so releases stay until they are taken.
bool NamedSemaphore::attach(bool resetCount)
{
    m_semId = -1;
    m_created = false;
    m_hasRef = false;
    const QString folder = userRuntimeFolder(&m_error);
    if (folder.isEmpty())
        return false;
    const key_t key = keyForFile(keyFileIn(folder, m_key), &m_error);
    if (key == -1)
        return false;
    int id = ::semget(key, 2, 0600 | IPC_CREAT | IPC_EXCL);
    if (id >= 0) {
        m_created = true; // new System V semaphores start at 0
    } else if (errno == EEXIST) {
        id = ::semget(key, 2, 0600);
        // A set under our key that another user made (open to others) is not ours to use.
        struct semid_ds info;
        SemControlArg arg;
        arg.buf = &info;
        if (id >= 0 && ::semctl(id, 0, IPC_STAT, arg) == 0
            && (info.sem_perm.uid != ::geteuid() || info.sem_perm.cuid != ::geteuid())) {
            m_error = QStringLiteral("Semaphore of key %1 belongs to another user").arg(m_key);
            return false;
        }
    }
    if (id < 0) {
        m_error = errnoText("semget");
        return false;
    }
    if (resetCount && !m_created) {
        SemControlArg arg;
        arg.val = 0;
        if (::semctl(id, 0, SETVAL, arg) != 0) {
            m_error = errnoText("semctl(SETVAL)");
            return false;
        }
    }
    if (m_mode == Create) {
        struct sembuf ref;
        ref.sem_num = 1;
        ref.sem_op = 1;
        ref.sem_flg = SEM_UNDO;
        if (::semop(id, &ref, 1) != 0) {
            m_error = errnoText("semop(attach)");
            return false;
        }
        m_hasRef = true;
    }
    m_semId = id;
    m_error.clear();
    return true;
}

void NamedSemaphore::detach()
{
    if (m_semId < 0)
        return;
    if (m_hasRef) {
        struct sembuf ref;
        ref.sem_num = 1;
        ref.sem_op = -1;
        ref.sem_flg = SEM_UNDO | IPC_NOWAIT;
        ::semop(m_semId, &ref, 1);
    }
    // The last waiter removes the object, so nothing is left behind; a sender removes only an
    // object it created itself (nobody waited for the name then). Should another process attach
    // in between, it finds the object gone at its next operation and attaches again.
    if ((m_created || m_mode == Create) && ::semctl(m_semId, 1, GETVAL) == 0
        && ::semctl(m_semId, 0, GETNCNT) == 0)
        ::semctl(m_semId, 0, IPC_RMID);
    m_semId = -1;
    m_created = false;
    m_hasRef = false;
}

bool NamedSemaphore::release()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_semId < 0 && !attach(false))
            return false;
        struct sembuf op;
        op.sem_num = 0;
        op.sem_op = 1;
        op.sem_flg = 0;
        if (::semop(m_semId, &op, 1) == 0)
            return true;
        if (errno != EIDRM && errno != EINVAL) {
            m_error = errnoText("semop(release)");
            return false;
        }
        m_semId = -1; // removed meanwhile: attach again once
    }
    return false;
}

int NamedSemaphore::tryAcquire(int timeoutMs)
{
    if (m_semId < 0 && !attach(false))
        return -1;
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = -1;
    op.sem_flg = 0;
    struct timespec ts;
    struct timespec *pts = nullptr;
    if (timeoutMs >= 0) {
        ts.tv_sec = timeoutMs / 1000;
        ts.tv_nsec = long(timeoutMs % 1000) * 1000000L;
        pts = &ts;
    }
    if (::semtimedop(m_semId, &op, 1, pts) == 0)
        return 1;
    switch (errno) {
    case EAGAIN:
    case EINTR:
        return 0;
    case EIDRM:
    case EINVAL:
        // The creator removed it while we wait: take up the name again, starting from 0.
        return attach(false) ? 0 : -1;
    default:
        m_error = errnoText("semtimedop");
        return -1;
    }
}

} // namespace Platform
