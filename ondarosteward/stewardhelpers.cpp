/*
 * Process and settings-file helpers for the steward. A command text is split into a program and
 * its arguments, which are started either detached or with a bounded wait. Addresses are brought
 * to one comparable form. A settings file is vetted with stat and access alone, so it is never
 * opened for the check. A leading UTF-8 mark is dropped by writing a full copy beside the real
 * file and renaming it over that file. DropByteOrderMark calls SettingsFileRefusal and
 * StartsWithByteOrderMark first, and changes nothing unless both allow it.
 */
#include "stewardhelpers.h"

#include "common_files/codec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A three-state scan, traced on `say "a b" c\"d`: "say" ends at the space, the quoted run keeps
// its space as "a b", and the escaped quote stays in the part with its backslash, giving say, a b
// and c\"d.
QStringList SplitCommandLine(const QString &clstrCommand)
{
    QStringList parts;
    QString part;
    int state = 0; // 0 between parts, 1 unquoted part, 2 quoted part
    bool escaped = false;
    for (const QChar ch : clstrCommand) {
        // An escaped character is added with its backslash and never opens or closes a quote;
        // between parts it begins an unquoted part.
        if (escaped) {
            part += QLatin1Char('\\');
            part += ch;
            escaped = false;
            if (state == 0)
                state = 1;
            continue;
        }
        if (ch == QLatin1Char('\\')) {
            escaped = true;
            continue;
        }
        const bool quote = ch == QLatin1Char('"');
        switch (state) {
        case 0:
            if (quote)
                state = 2;
            else if (!ch.isSpace()) {
                part += ch;
                state = 1;
            }
            break;
        case 1:
            if (quote)
                state = 2;
            else if (ch.isSpace()) {
                parts << part;
                part.clear();
                state = 0;
            } else
                part += ch;
            break;
        default:
            if (quote)
                state = part.isEmpty() ? 0 : 1;
            else
                part += ch;
            break;
        }
    }
    // An unclosed quote still yields its text, while a backslash that is the very last character
    // is dropped because nothing followed it.
    if (!part.isEmpty())
        parts << part;
    return parts;
}

bool RunProcess(const QString &clstrCommand, uint8_t ucMode)
{
    QStringList parts = SplitCommandLine(clstrCommand);
    // An empty or all-blank command has no program, and any mode above 1 is refused before
    // anything is started.
    if (parts.isEmpty() || ucMode > 1)
        return false;
    const QString program = parts.takeFirst();
    const QString folder = QCoreApplication::applicationDirPath();
    if (ucMode == 0) {
        qint64 pid = -1;
        // Success also needs the reported pid to be non-negative.
        return QProcess::startDetached(program, parts, folder, &pid) && pid >= 0;
    }
    QProcess proc;
    proc.setWorkingDirectory(folder);
    // All three channels go to the null device, so the child reads end-of-file at once and its
    // output is not gathered in this object.
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    // NotOpen is passed because no channel of the child is read or written here.
    proc.start(program, parts, QIODevice::NotOpen);
    if (!proc.waitForStarted(5000))
        return false;
    if (proc.waitForFinished(30000))
        return true;
    // A child still running after 30 s is killed and reaped for up to 5 s, and the call reports
    // false.
    proc.kill();
    proc.waitForFinished(5000);
    return false;
}

uint32_t FileCrc32(const QString &clstrFileName)
{
    QFile file(clstrFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    // Only the first 1 MiB is read, so two files that differ only after it give the same value.
    const QByteArray data = file.read(1048576);
    if (data.isEmpty())
        return 0;
    return Codec_Crc32(data.constData(), uint64_t(data.size()));
}

QString DefaultTextEditor()
{
    // Each pair holds an executable and the flag passed to it, and the first one found on the PATH
    // wins in table order: with kate and mousepad both installed, the result is "kate --block".
    static const char *const desktop[][2] = {{"gedit", "--wait"}, {"kate", "--block"}, {"mousepad", "--disable-server"},
                                             {"gnome-text-editor", "--standalone"}};
    for (const auto &e : desktop)
        if (!QStandardPaths::findExecutable(QLatin1String(e[0])).isEmpty())
            return QStringLiteral("%1 %2").arg(QLatin1String(e[0]), QLatin1String(e[1]));
    QString terminal = qEnvironmentVariable("VISUAL");
    if (terminal.isEmpty())
        terminal = qEnvironmentVariable("EDITOR");
    if (terminal.isEmpty())
        terminal = QStringLiteral("vi");
    // For example, with none of the four installed, VISUAL unset and EDITOR=nano, the result is
    // "xterm -e nano".
    return QStringLiteral("xterm -e ") + terminal;
}

bool RunProgramDetached(const QString &clstrProgram, const QStringList &lstArguments)
{
    qint64 pid = -1;
    // An empty program name is refused without trying to start it.
    return !clstrProgram.isEmpty()
           && QProcess::startDetached(clstrProgram, lstArguments, QCoreApplication::applicationDirPath(), &pid)
           && pid >= 0;
}

QString AddressHost(const QString &clstrAddress)
{
    const QString text = clstrAddress.trimmed();
    // Brackets are stripped only when something lies between them, so "[]" fails to parse and is
    // returned as is.
    const bool bracketed = text.size() > 2 && text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'));
    QHostAddress ip;
    // Host names and any other text that is not an IP literal are returned trimmed, with their
    // letter case kept.
    if (!ip.setAddress(bracketed ? text.mid(1, text.size() - 2) : text))
        return text;
    // Only unscoped IPv6 addresses are checked, so an address with a scope keeps its IPv6 form.
    if (ip.protocol() == QAbstractSocket::IPv6Protocol && ip.scopeId().isEmpty()) {
        const Q_IPV6ADDR v6 = ip.toIPv6Address();
        bool mapped = v6[10] == 0xff && v6[11] == 0xff;
        for (int i = 0; i < 10; ++i)
            mapped = mapped && v6[i] == 0;
        if (mapped)
            ip = QHostAddress(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | quint32(v6[15]));
    }
    return ip.toString();
}

QString AddressKey(const QString &clstrAddress)
{
    // Lowercasing matters for host names, which AddressHost returns as typed: " Host.Example " and
    // "host.example" share the key "host.example".
    return AddressHost(clstrAddress).toLower();
}

QString SettingsFileRefusal(const QString &clstrFile)
{
    auto text = [](const char *pcWhy) { return QCoreApplication::translate("QOndaroStewardDoc", pcWhy); };
    const QByteArray path = QFile::encodeName(clstrFile);
    // stat follows links, so a link is judged by its target, and a link loop shows up as ELOOP.
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0) {
        // An empty name counts as missing without calling stat; every error other than ELOOP and
        // EACCES also reads as missing.
        const int error = path.isEmpty() ? ENOENT : errno;
        if (error == ELOOP)
            return text("Error loading device list, the settings file is a link that leads back to itself (a link loop)");
        if (error == EACCES)
            return text("Error loading device list, the settings file can not be read");
        return text("Error loading device list, the settings file does not exist");
    }
    if (S_ISDIR(st.st_mode))
        return text("Error loading device list, the settings file is a folder");
    if (!S_ISREG(st.st_mode))
        return text("Error loading device list, the settings file is no regular file (a pipe, socket or device)");
    // The size comes from stat: a 9 MiB file, 9437184 bytes, exceeds 8388608 and is refused with
    // both numbers in the message.
    if (st.st_size > kMaxSettingsFileBytes)
        return QCoreApplication::translate("QOndaroStewardDoc",
                                           "Error loading device list, the settings file is too large (%1 bytes, a "
                                           "settings file holds at most %2)")
            .arg(qint64(st.st_size))
            .arg(kMaxSettingsFileBytes);
    if (::access(path.constData(), R_OK) != 0)
        return text("Error loading device list, the settings file can not be read");
    return QString();
}

namespace {
const QByteArray &ByteOrderMark()
{
    static const QByteArray bom("\xEF\xBB\xBF");
    return bom;
}
}

bool StartsWithByteOrderMark(const QString &clstrFile)
{
    QFile file(clstrFile);
    return QFileInfo(clstrFile).isFile() && file.open(QIODevice::ReadOnly) && file.read(3) == ByteOrderMark();
}

bool DropByteOrderMark(const QString &clstrFile)
{
    // Both checks follow a link given by name, so a refused or mark-free file is left untouched
    // and false is returned.
    if (!SettingsFileRefusal(clstrFile).isEmpty() || !StartsWithByteOrderMark(clstrFile))
        return false;
    // A link's target is written, the link stays.
    const QString target = QFileInfo(clstrFile).canonicalFilePath();
    if (target.isEmpty())
        return false;
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The text is everything after the three mark bytes; its size is already bounded by the limit
    // checked in SettingsFileRefusal.
    const QByteArray text = file.readAll().mid(ByteOrderMark().size());
    struct stat st {};
    // The mode is taken from the open file, so it belongs to the very file that was read.
    if (::fstat(file.handle(), &st) != 0)
        return false;
    file.close();
    // Written whole beside it, then put in its place: the file is never half written. A file of
    // that name is what an earlier drop left when it was cut off before the rename (the file it
    // was made from is still there): it gives way. Anything else there (a folder, a link) stays.
    const QString next = target + QStringLiteral(".nobom");
    const QByteArray nextPath = QFile::encodeName(next);
    struct stat stale {};
    // lstat does not follow a link, and only a regular file owned by the effective user is
    // removed.
    if (::lstat(nextPath.constData(), &stale) == 0 && S_ISREG(stale.st_mode) && stale.st_uid == ::geteuid())
        ::unlink(nextPath.constData());
    // O_EXCL makes creation fail if anything still has that name, and then the original stays as
    // it was.
    const int fd = ::open(nextPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The new file starts at 0600 and then takes the original's permission bits, including the
    // special ones. A single write must cover the whole text, and fsync runs before the rename so
    // the renamed file already holds its data.
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size()
              && ::fsync(fd) == 0;
    // close is always called, and a failed close also counts as failure.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(nextPath.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    ::unlink(nextPath.constData());
    return false;
}
