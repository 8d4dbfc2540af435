#include "ondarorecordstatus.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QVariant>

namespace {
const QString KeySequenceNr = QStringLiteral("SequenceNr");
const QString KeyLastAction = QStringLiteral("LastAction");
const QString KeyLastActionResult = QStringLiteral("LastActionResult");
const QString KeyMessage = QStringLiteral("Message");
constexpr quint32 MissingSequenceNr = 0xFFFFFFFFu;
constexpr int MissingCode = 0x7FFFFFFF;

// The top-level settings of a file in the INI format of QSettings (QSettings::IniFormat, no
// codec set), read as QSettings reads them:
// - lines end at a line break or an unquoted ';' (the rest of the line is a comment); a line
//   that starts with ';' is a comment; leading blanks are skipped; a quoted part and a
//   backslash and the character after it (also a line break) belong to the line;
// - "[name]" starts a section; "[General]" (in any case) and the lines before any section
//   are the top level; a '[' line without its ']' makes the whole file a format error;
// - "key=value": the key up to the first unquoted '=', without trailing blanks, with %XX and
//   %UXXXX decoded and '\' read as '/'; the value without leading blanks and, unless quoted,
//   trailing ones, with C escapes (\n, \x41, \101, ...), quotes around parts, and ',' outside
//   quotes making it a list; bytes are Latin-1 (UTF-8 after a UTF-8 byte-order mark);
// - "@@" stands for one '@' at the start of a text, "@String(...)" for a text with a zero
//   character, "@ByteArray(...)", "@Variant(...)" and "@Invalid()" as QSettings writes them;
// - a later line of a key replaces an earlier one.
class IniTopLevel
{
public:
    // False: the file is not well formed as a whole (what QSettings reports as a format
    // error when it opens the file).
    bool parse(const QByteArray &data)
    {
        m_values.clear();
        m_topLevelOk = true;
        // First the sections: the top level's lines are gathered from every part of it. As
        // with QSettings, a UTF-8 byte-order mark is skipped when the sections are found, but
        // stays in the top level's first line.
        bool ok = true;
        const bool utf8 = data.startsWith("\xef\xbb\xbf");
        int pos = utf8 ? 3 : 0;
        QByteArray top;
        bool inTop = true;
        int sectionStart = 0;
        auto flush = [&](int end) {
            if (!inTop)
                return;
            if (!top.isEmpty())
                top.append('\n');
            top += data.mid(sectionStart, end - sectionStart);
        };
        int lineStart = 0;
        int lineLen = 0;
        int equalsPos = -1;
        while (readLine(data, pos, lineStart, lineLen, equalsPos)) {
            if (data.at(lineStart) != '[')
                continue;
            flush(lineStart);
            QByteArray section;
            const int close = data.indexOf(']', lineStart);
            if (close == -1 || close >= lineStart + lineLen) {
                ok = false;
                section = data.mid(lineStart + 1, lineLen - 1);
            } else {
                section = data.mid(lineStart + 1, close - lineStart - 1);
            }
            inTop = section.trimmed().compare("general", Qt::CaseInsensitive) == 0;
            sectionStart = pos;
        }
        flush(data.size());

        // Then the top level's settings.
        pos = 0;
        while (readLine(top, pos, lineStart, lineLen, equalsPos)) {
            if (equalsPos == -1) {
                if (top.at(lineStart) != ';')
                    m_topLevelOk = false;
                continue;
            }
            int keyEnd = equalsPos;
            while (keyEnd > lineStart && (top.at(keyEnd - 1) == ' ' || top.at(keyEnd - 1) == '\t'))
                --keyEnd;
            QString key;
            unescapeKey(top, lineStart, keyEnd, key);
            QString text;
            QStringList list;
            if (unescapeValue(top, equalsPos + 1, lineStart + lineLen, text, list, utf8))
                m_values.insert(key, listToVariant(list));
            else
                m_values.insert(key, textToVariant(text));
        }
        return ok;
    }

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const
    {
        return m_values.value(key, fallback);
    }

    bool topLevelWellFormed() const { return m_topLevelOk; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isSpecial(char c)
    {
        return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
    }

    // The next line from pos on: its start, length and the position of its first unquoted
    // '=' (-1 when none). False when no line is left.
    static bool readLine(const QByteArray &data, int &pos, int &lineStart, int &lineLen, int &equalsPos)
    {
        const int size = data.size();
        bool inQuotes = false;
        equalsPos = -1;
        lineStart = pos;
        while (lineStart < size && isSpace(data.at(lineStart)))
            ++lineStart;
        int i = lineStart;
        while (i < size) {
            char c = data.at(i);
            while (!isSpecial(c)) {
                if (++i == size)
                    goto lineEnd;
                c = data.at(i);
            }
            ++i;
            if (c == '=') {
                if (!inQuotes && equalsPos == -1)
                    equalsPos = i - 1;
            } else if (c == '\n' || c == '\r') {
                if (i == lineStart + 1) {
                    ++lineStart;
                } else if (!inQuotes) {
                    --i;
                    goto lineEnd;
                }
            } else if (c == '\\') {
                if (i < size) {
                    const char escaped = data.at(i++);
                    if (i < size) {
                        const char next = data.at(i);
                        // A line break of two characters is escaped as one.
                        if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                            ++i;
                    }
                }
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else { // ';'
                if (i == lineStart + 1) {
                    while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                        ++i;
                    while (i < size && isSpace(data.at(i)))
                        ++i;
                    lineStart = i;
                } else if (!inQuotes) {
                    --i;
                    goto lineEnd;
                }
            }
        }
    lineEnd:
        pos = i;
        lineLen = i - lineStart;
        return lineLen > 0;
    }

    static void unescapeKey(const QByteArray &data, int from, int to, QString &result)
    {
        int i = from;
        while (i < to) {
            const uchar c = uchar(data.at(i));
            if (c == '\\') {
                result += QLatin1Char('/');
                ++i;
                continue;
            }
            if (c != '%' || i == to - 1) {
                result += QLatin1Char(char(c));
                ++i;
                continue;
            }
            int digits = 2;
            int first = i + 1;
            if (data.at(i + 1) == 'U') {
                ++first;
                digits = 4;
            }
            bool ok = false;
            const int code = first + digits > to ? 0 : data.mid(first, digits).toInt(&ok, 16);
            if (!ok) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
            result += QChar(ushort(code));
            i = first + digits;
        }
    }

    static void chopTrailingBlanks(QString &text, int limit)
    {
        int n = text.size() - 1;
        while (n >= limit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
            text.truncate(n--);
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The value between from and to. True when it is a list (its items in list), else its
    // text is in text. Blanks at the end of an item are dropped unless it has a quoted part,
    // only those after its last escape or quote, and not when the value ends inside an escape.
    static bool unescapeValue(const QByteArray &data, int from, int to, QString &text, QStringList &list, bool utf8)
    {
        bool isList = false;
        bool inQuotes = false;
        bool quoted = false; // the current item has a quoted part
        int i = from;
        int chopLimit = 0;
        auto skipBlanks = [&]() {
            while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
                ++i;
        };
        auto finish = [&](bool chop) {
            if (chop && !quoted)
                chopTrailingBlanks(text, chopLimit);
            if (isList)
                list.append(text);
            return isList;
        };
        skipBlanks();
        while (i < to) {
            const char c = data.at(i);
            if (c == '\\') {
                ++i;
                if (i >= to)
                    return finish(false);
                const char e = data.at(i++);
                char plain = 0;
                switch (e) {
                case 'a': plain = '\a'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'v': plain = '\v'; break;
                case '"': case '?': case '\'': case '\\': plain = e; break;
                default: break;
                }
                if (plain) {
                    text += QLatin1Char(plain);
                } else if (e == 'x') {
                    if (i >= to)
                        return finish(false);
                    if (hexDigit(data.at(i)) >= 0) {
                        uint code = 0;
                        while (i < to && hexDigit(data.at(i)) >= 0)
                            code = (code << 4) + uint(hexDigit(data.at(i++)));
                        text += QChar(ushort(code));
                        if (i >= to)
                            return finish(false);
                    }
                    // "\x" without a digit stands for nothing.
                } else if (e >= '0' && e <= '7') {
                    uint code = uint(e - '0');
                    while (i < to && data.at(i) >= '0' && data.at(i) <= '7')
                        code = (code << 3) + uint(data.at(i++) - '0');
                    text += QChar(ushort(code));
                    if (i >= to)
                        return finish(false);
                } else if ((e == '\n' || e == '\r') && i < to) {
                    // An escaped line break (of one or two characters) stands for nothing.
                    const char next = data.at(i);
                    if ((next == '\n' || next == '\r') && next != e)
                        ++i;
                }
                // Any other escaped character is left out.
                chopLimit = text.size();
                continue;
            }
            if (c == '"') {
                ++i;
                quoted = true;
                inQuotes = !inQuotes;
                if (!inQuotes) {
                    skipBlanks();
                    chopLimit = text.size();
                }
                continue;
            }
            if (c == ',' && !inQuotes) {
                if (!quoted)
                    chopTrailingBlanks(text, chopLimit);
                if (!isList) {
                    isList = true;
                    list.clear();
                }
                list.append(text);
                text.clear();
                quoted = false;
                ++i;
                skipBlanks();
                chopLimit = 0;
                continue;
            }
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
                ++j;
            if (utf8)
                text += QString::fromUtf8(data.constData() + i, j - i);
            else
                text += QLatin1String(data.constData() + i, j - i);
            i = j;
        }
        return finish(true);
    }

    static QVariant textToVariant(const QString &s)
    {
        if (s.startsWith(QLatin1Char('@'))) {
            if (s.endsWith(QLatin1Char(')'))) {
                if (s.startsWith(QLatin1String("@ByteArray(")))
                    return QVariant(s.mid(11, s.size() - 12).toLatin1());
                if (s.startsWith(QLatin1String("@String(")))
                    return QVariant(s.mid(8, s.size() - 9));
                if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime("))) {
                    const bool dateTime = s.at(1) == QLatin1Char('D');
                    QByteArray bytes = s.mid(dateTime ? 10 : 9).toLatin1();
                    QDataStream stream(&bytes, QIODevice::ReadOnly);
                    stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                    QVariant result;
                    stream >> result;
                    return result;
                }
                if (s == QLatin1String("@Invalid()"))
                    return QVariant();
            }
            if (s.startsWith(QLatin1String("@@")))
                return QVariant(s.mid(1));
        }
        return QVariant(s);
    }

    static QVariant listToVariant(QStringList items)
    {
        for (int i = 0; i < items.size(); ++i) {
            if (!items.at(i).startsWith(QLatin1Char('@')))
                continue;
            if (items.at(i).size() >= 2 && items.at(i).at(1) == QLatin1Char('@')) {
                items[i].remove(0, 1);
            } else {
                QVariantList variants;
                for (const QString &item : items)
                    variants.append(textToVariant(item));
                return variants;
            }
        }
        return items;
    }

    QHash<QString, QVariant> m_values;
    bool m_topLevelOk = true;
};
}

QOndaroRecordStatus::QOndaroRecordStatus(QObject *parent)
    : QObject(parent)
{
    RegisterMetaType();
}

QOndaroRecordStatus::~QOndaroRecordStatus()
{
    delete m_pWatcher;
    m_pWatcher = nullptr;
}

void QOndaroRecordStatus::RegisterMetaType()
{
    qRegisterMetaType<StructOndaroRecordStatus>("StructOndaroRecordStatus");
}

bool QOndaroRecordStatus::LoadStatus(const QString &path, StructOndaroRecordStatus &status)
{
    status = StructOndaroRecordStatus();
    if (!QFileInfo::exists(path))
        return false;

    qDebug() << "settingsFilename: " << path;
    // The file is read once as it stands (a save replaces it whole) and parsed here, in the
    // INI format that QSettings writes and reads. QSettings itself is not used for reading: it
    // keeps the file it parsed per path and takes it as unchanged while size and modification
    // time stay the same, so a status saved at the same size within one tick of the file
    // system's clock would read as the one before. Nothing is written for a read, so a full
    // disk or a missing temporary folder does not keep the status from being read.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    source.close();
    IniTopLevel settings;
    if (!settings.parse(bytes))
        return false;

    bool ok = false;
    const quint32 seq = settings.value(KeySequenceNr, MissingSequenceNr).toUInt(&ok);
    qDebug() << "ulSequenceNumber: " << seq;
    if (!ok || seq == MissingSequenceNr)
        return false;
    status.ulSequenceNumber = seq;

    const int action = settings.value(KeyLastAction, MissingCode).toInt(&ok);
    if (!ok || action == MissingCode)
        return false;
    status.eLastAction = EnumOndaroRecordAction(action);

    const int result = settings.value(KeyLastActionResult, MissingCode).toInt(&ok);
    if (!ok || result == MissingCode)
        return false;
    status.eLastActionResult = EnumOndaroRecordResult(result);

    status.clstrStatusMsg = settings.value(KeyMessage).toString();
    if (status.clstrStatusMsg.isEmpty())
        return false;

    // A line of the top level that is no setting is a format error, as QSettings reports it
    // once it read the values.
    return settings.topLevelWellFormed();
}

bool QOndaroRecordStatus::SaveStatus(const QString &path, const StructOndaroRecordStatus &status)
{
    // QSettings writes the file through a temporary file in the same folder that is renamed over
    // the old one (atomic sync is required by default, with no direct-write fallback), so a
    // reader sees either the old or the new file, never a part of one.
    QSettings settings(path, QSettings::IniFormat);
    settings.setAtomicSyncRequired(true);
    settings.clear();
    settings.setValue(KeySequenceNr, status.ulSequenceNumber);
    settings.setValue(KeyLastAction, int(status.eLastAction));
    settings.setValue(KeyLastActionResult, int(status.eLastActionResult));
    settings.setValue(KeyMessage, status.clstrStatusMsg);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool QOndaroRecordStatus::setWatchFile(const QString &path, int delayMs)
{
    m_clstrPendingPath.clear();
    m_iDelayMs = delayMs;

    if (path.isEmpty()) {
        delete m_pWatcher;
        m_pWatcher = nullptr;
        delete m_pCheckTimer;
        m_pCheckTimer = nullptr;
        m_clstrWatchedFile.clear();
        return true;
    }
    if (m_pWatcher && path == m_clstrWatchedFile)
        return true;

    if (m_pWatcher) {
        const QStringList files = m_pWatcher->files();
        const QStringList dirs = m_pWatcher->directories();
        if (!files.isEmpty())
            m_pWatcher->removePaths(files);
        if (!dirs.isEmpty())
            m_pWatcher->removePaths(dirs);
    } else {
        m_pWatcher = new QFileSystemWatcher;
        if (!connect(m_pWatcher, &QFileSystemWatcher::fileChanged, this, &QOndaroRecordStatus::Slot_fileChanged)) {
            delete m_pWatcher;
            m_pWatcher = nullptr;
            return false;
        }
        // A save replaces the file by a rename, which ends the watch on the old file. The file
        // is watched again on every notification; the folder watch catches a replacement whose
        // file notification came while the old file was still watched (or never came): a
        // status that differs from the last one passed on is reported.
        connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &) {
            Raw_CheckMissedChange();
        });
        // Notifications can still be lost when the file is replaced while its watch is being
        // renewed; a slow check of the file catches what they missed.
        m_pCheckTimer = new QTimer(this);
        m_pCheckTimer->setInterval(1000);
        connect(m_pCheckTimer, &QTimer::timeout, this, &QOndaroRecordStatus::Raw_CheckMissedChange);
        m_pCheckTimer->start();
    }

    m_clstrWatchedFile.clear();
    if (!m_pWatcher->addPath(path))
        return false;
    // What the file holds now is no change: only later changes are reported.
    LoadStatus(path, m_stLastRead);
    const QString folder = QFileInfo(path).absolutePath();
    m_pWatcher->addPath(folder);
    m_clstrWatchedFile = path;
    return true;
}

void QOndaroRecordStatus::Raw_CheckMissedChange()
{
    if (m_clstrWatchedFile.isEmpty() || !m_pWatcher)
        return;
    Raw_Rewatch();
    // Whatever the file reads as now (also a failed or missing file) is compared with what was
    // read last, so a change whose notification was lost is reported all the same.
    StructOndaroRecordStatus current;
    LoadStatus(m_clstrWatchedFile, current);
    if (current != m_stLastRead)
        Slot_fileChanged(m_clstrWatchedFile);
}

void QOndaroRecordStatus::Raw_Rewatch()
{
    if (!m_pWatcher || m_clstrWatchedFile.isEmpty())
        return;
    // The path may still be listed while its watch belongs to the replaced file: watch the
    // file that now stands under the name.
    if (!QFileInfo::exists(m_clstrWatchedFile))
        return;
    if (m_pWatcher->files().contains(m_clstrWatchedFile))
        m_pWatcher->removePath(m_clstrWatchedFile);
    m_pWatcher->addPath(m_clstrWatchedFile);
}

void QOndaroRecordStatus::Raw_LoadAndEmit(const QString &path)
{
    // Every re-read is passed on, also one that failed: the signal then carries the default or
    // partly read values (an empty message), which tells the receiver that watching no longer
    // gives it the recorder's status (the control server then falls back to polling). A file
    // that failed while being replaced is read again at its next change.
    LoadStatus(path, m_stStatus);
    m_stLastRead = m_stStatus;
    emit Signal_FileChanged(m_stStatus);
}

void QOndaroRecordStatus::Slot_fileChanged(const QString &path)
{
    Raw_Rewatch();
    if (m_iDelayMs <= 0) {
        Raw_LoadAndEmit(path);
        return;
    }
    m_clstrPendingPath = path;
    QTimer::singleShot(m_iDelayMs, this, &QOndaroRecordStatus::Slot_fileChanged_delayed);
}

void QOndaroRecordStatus::Slot_fileChanged_delayed()
{
    if (m_clstrPendingPath.isEmpty())
        return;
    const QString path = m_clstrPendingPath;
    m_clstrPendingPath.clear();
    Raw_LoadAndEmit(path);
}
