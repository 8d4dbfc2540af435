/*
 * Finds the folder for this user's shared small files: $XDG_RUNTIME_DIR when it passes
 * checkPrivateFolder, else a per-user folder under the temporary folder, which is made or checked
 * and then tightened. The reason texts from checkPrivateFolder feed both the once-only warning and
 * the returned error.
 */
#include "userruntimedir.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {
// Reads errno when called, so it must follow the failing system call before anything else can
// change errno.
QString errnoText() { return QString::fromLocal8Bit(strerror(errno)); }

// Why the folder cannot be this user's private folder; empty when it can.
QString checkPrivateFolder(const struct stat &st)
{
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("owned by user %1").arg(st.st_uid);
    // Any group or other permission bit makes the folder shared; e.g. mode 0755 gives "open to
    // other users (mode 755)".
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("open to other users (mode %1)").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return QString();
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
}

QString userRuntimeFolder(QString *error)
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/')) {
        struct stat st;
        const QString why = ::stat(xdg.constData(), &st) == 0 ? checkPrivateFolder(st) : errnoText();
        if (why.isEmpty())
            return QDir::cleanPath(QFile::decodeName(xdg));
        // Shared by all threads and calls, so the fallback warning is printed at most once per
        // process.
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            qWarning().noquote() << QStringLiteral("XDG_RUNTIME_DIR '%1' is not usable (%2); using a private temporary folder")
                                        .arg(QFile::decodeName(xdg), why);
    }

    const QString folder = QDir::tempPath() + QStringLiteral("/ondaro-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("Cannot create folder %1: %2").arg(folder, errnoText()));
        return QString();
    }
    // Whether just made or found: it must be a real folder of this user (lstat: a symbolic link
    // placed there by someone else is refused, not followed).
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        setError(error, QStringLiteral("Cannot read folder %1: %2").arg(folder, errnoText()));
        return QString();
    }
    // Only a folder this user owns is tightened, and the local stat copy is updated so the check
    // below passes without a second lstat.
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0
        && ::chmod(native.constData(), 0700) == 0)
        st.st_mode &= ~mode_t(077);
    const QString why = checkPrivateFolder(st);
    if (!why.isEmpty()) {
        setError(error, QStringLiteral("Folder %1 is not private to this user: %2").arg(folder, why));
        return QString();
    }
    return folder;
}

} // namespace Platform
