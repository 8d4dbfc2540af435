#include "stewardhelpers.h"

#include "common_files/codec.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

QStringList SplitCommandLine(const QString &clstrCommand)
{
    QStringList parts;
    QString part;
    int state = 0; // 0 between parts, 1 unquoted part, 2 quoted part
    bool escaped = false;
    for (const QChar ch : clstrCommand) {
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
    if (!part.isEmpty())
        parts << part;
    return parts;
}

bool RunProcess(const QString &clstrCommand, uint8_t ucMode)
{
    QStringList parts = SplitCommandLine(clstrCommand);
    if (parts.isEmpty() || ucMode > 1)
        return false;
    const QString program = parts.takeFirst();
    const QString folder = QCoreApplication::applicationDirPath();
    if (ucMode == 0) {
        qint64 pid = -1;
        return QProcess::startDetached(program, parts, folder, &pid) && pid >= 0;
    }
    QProcess proc;
    proc.setWorkingDirectory(folder);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.start(program, parts, QIODevice::NotOpen);
    if (!proc.waitForStarted(5000))
        return false;
    if (proc.waitForFinished(30000))
        return true;
    proc.kill();
    proc.waitForFinished(5000);
    return false;
}

uint32_t FileCrc32(const QString &clstrFileName)
{
    QFile file(clstrFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = file.read(1048576);
    if (data.isEmpty())
        return 0;
    return Codec_Crc32(data.constData(), uint64_t(data.size()));
}

QString DefaultTextEditor()
{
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
    return QStringLiteral("xterm -e ") + terminal;
}

bool RunProgramDetached(const QString &clstrProgram, const QStringList &lstArguments)
{
    qint64 pid = -1;
    return !clstrProgram.isEmpty()
           && QProcess::startDetached(clstrProgram, lstArguments, QCoreApplication::applicationDirPath(), &pid)
           && pid >= 0;
}

QString AddressKey(const QString &clstrAddress)
{
    const QString text = clstrAddress.trimmed();
    const bool bracketed = text.size() > 2 && text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'));
    QHostAddress ip;
    if (ip.setAddress(bracketed ? text.mid(1, text.size() - 2) : text))
        return ip.toString().toLower();
    return text.toLower();
}
