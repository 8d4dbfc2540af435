// Housekeeping of the result folder: deletes result files older than the age limit once a day
// and the oldest result files while the free space is at or below the minimum.
#include "ondarosaveresult.h"

#include "filesearch.h"
#include "ondarofileformat.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Caps how often the deletion loop searches the folder again after working through its list, so a
// folder that keeps yielding files it cannot delete still ends the loop.
constexpr int MaxSearches = 100;

qint64 floorMod(qint64 a, qint64 b)
{
    // Kept as the C++ remainder: a midnight of -1 ("not set") gives -1.
    return a % b;
}
} // namespace

QString COndaroSaveResult::Raw_Get_FileName(bool pattern) const
{
    // An empty base name falls back to "Ondaro", so the pattern and the tail are never built from
    // an empty name.
    const QString base = m_strBaseName.isEmpty() ? QStringLiteral("Ondaro") : m_strBaseName;
    // The pattern also matches longer names, e.g. "_Site2.mf" for base "Site"; the search callback
    // filters these out by length.
    if (pattern)
        return QStringLiteral("*_%1*.mf").arg(base);
    return QStringLiteral("_%1.mf").arg(base);
}

qint64 COndaroSaveResult::Raw_Free_Space() const
{
    return m_fnFreeSpace(m_strRecordPath);
}

bool COndaroSaveResult::Raw_Check_DiskSpace(bool force, qint64 now)
{
    // Skips the check unless it is forced, as many bytes as the free-space minimum have been
    // written since the last check, the check time has come, or the next UTC midnight has been
    // reached.
    if (!force && m_llBytesSinceCheck < m_llMinFreeSpace && now < m_llNextCheck && now < m_llNextMidnight)
        return true;
    m_llCheckNow = now;
    // Each pass starts from a fresh search, and the list is cleared again afterwards, so the next
    // call never works from an old one.
    m_listFoundFiles.clear();
    bool failed = false;
    if (m_lMaxAge != 0 && (force || now >= m_llNextMidnight)) {
        failed = !Raw_Delete_OldestDataFile(true);
        // The next UTC midnight: now = 90000 gives 90000 - 3600 + 86400 = 172800.
        m_llNextMidnight = now - (now % 86400) + 86400;
    }
    const qint64 free = Raw_Free_Space();
    // Unknown free space (-1) never triggers deletion.
    if (free != -1 && free <= m_llMinFreeSpace)
        failed = !Raw_Delete_OldestDataFile(false) || failed;
    m_listFoundFiles.clear();
    m_llBytesSinceCheck = 0;
    // With midnight a multiple of the interval, e.g. 300, the remainder is 0 and the next check is
    // now + 300; with midnight unset (-1) it is now + 301.
    m_llNextCheck = now + m_llCheckInterval - floorMod(m_llNextMidnight, m_llCheckInterval);
    return !failed;
}

bool COndaroSaveResult::Raw_Search_Files()
{
    m_listFoundFiles.clear();
    return SearchFilesRecursive(m_strRecordPath, Raw_Get_FileName(true), &COndaroSaveResult::CallBack_Find_OldestFile, this);
}

bool COndaroSaveResult::Raw_Delete_OldestDataFile(const bool byAge)
{
    int searches = 0;
    // A list filled earlier in the same check, by the age pass, is reused.
    if (m_listFoundFiles.isEmpty()) {
        if (!Raw_Search_Files()) {
            emit Save_Status(QStringLiteral("FAILED to clean old files '%1' Search <%2>").arg(m_strRecordPath, Raw_Get_FileName(true)), 1, -1);
            return false;
        }
        if (m_listFoundFiles.isEmpty()) {
            // An empty folder is no failure for the age pass, but it is one when space must be
            // freed.
            if (byAge)
                return true;
            emit Save_Status(QStringLiteral("FAILED to clean old files '%1', no files found for deleting!").arg(m_strRecordPath), 1, -1);
            return false;
        }
    }

    const QDateTime now = QDateTime::fromSecsSinceEpoch(m_llCheckNow, Qt::UTC);
    QDateTime cutOff;
    if (byAge) {
        cutOff = QDateTime(now.date(), QTime(0, 0), Qt::UTC).addDays(m_lMaxAge);
    } else {
        // The space pass keeps files that started in the current or the previous UTC hour: at
        // 14:35 the cut-off is 13:00.
        const QDateTime hour(now.date(), QTime(now.time().hour(), 0), Qt::UTC);
        cutOff = hour.addSecs(-3600);
    }
    // The file being written is never deleted, whatever its name says.
    const QString openFile = m_pFile ? QFileInfo(m_pFile->Write_FileName()).absoluteFilePath() : QString();

    bool result = false;
    for (;;) {
        while (!m_listFoundFiles.isEmpty()) {
            const StructFoundFile oldest = m_listFoundFiles.first();
            // The list is sorted ascending by start time, so the first file at or after the
            // cut-off ends the pass.
            if (oldest.StartTime >= cutOff)
                return true;
            if (!byAge) {
                const qint64 free = Raw_Free_Space();
                // Stops as soon as the free space reaches the minimum, or once it can no longer be
                // read.
                if (free == -1 || free >= m_llMinFreeSpace)
                    return true;
            }
            // Everything from the open file on is the current recording.
            if (!openFile.isEmpty() && QFileInfo(oldest.Path).absoluteFilePath() == openFile)
                return true;
            if (QFileInfo::exists(oldest.Path)) {
                if (QFile::remove(oldest.Path)) {
                    // Existence is checked again after the removal, and only a file that is then
                    // gone counts as deleted.
                    if (!QFileInfo::exists(oldest.Path)) {
                        if (m_bLogMode)
                            qInfo("Delete old file: '%s'", oldest.Path.toUtf8().constData());
                        result = true;
                    } else {
                        emit Save_Status(QStringLiteral("FAILED to delete old file: '%1'!").arg(oldest.Path), 1, -1);
                    }
                } else {
                    emit Save_Status(QStringLiteral("Can not delete old file: '%1'!").arg(oldest.Path), 1, -1);
                }
            }
            // The entry leaves the list even when deletion failed, so the loop moves on to the
            // next file.
            m_listFoundFiles.removeFirst();
        }
        if (++searches > MaxSearches)
            break;
        // A new search refills the list with files the capped list could not hold; the pass ends
        // when none are left.
        if (!Raw_Search_Files() || m_listFoundFiles.isEmpty())
            break;
    }
    return result;
}

bool COndaroSaveResult::CallBack_Find_OldestFile(void *user, const QString &folder, const QString &name)
{
    auto *self = static_cast<COndaroSaveResult *>(user);
    // A name is the time text in m_strTimeFormat followed by the tail, e.g. 16 characters of time
    // plus "_Ondaro.mf" make 26.
    const int timeLength = self->m_strTimeFormat.length();
    const QString tail = self->Raw_Get_FileName(false);
    // Only this recorder's own names: the time, then exactly the tail (not "_Site2.mf" for "Site").
    if (name.length() != timeLength + tail.length() || !name.endsWith(tail))
        return true;
    const QString timeText = name.left(timeLength);
    QDateTime start = QDateTime::fromString(timeText, self->m_strTimeFormat);
    if (!start.isValid()) {
        qDebug("Error can not parse time and date from file: '%s'", qUtf8Printable(timeText));
        return true;
    }
    // The parsed date and time are taken as UTC without any conversion.
    start = QDateTime(start.date(), start.time(), Qt::UTC);

    QList<StructFoundFile> &found = self->m_listFoundFiles;
    // The list holds at most 337 of the oldest files: when it is full, a file newer than the last
    // entry is ignored; otherwise the newest entry gives way.
    if (found.size() > MaxFoundFiles) {
        if (found.last().StartTime < start)
            return true;
        found.removeLast();
    }
    int at = 0;
    // Inserts after entries with an equal time, keeping the list sorted ascending.
    while (at < found.size() && !(found.at(at).StartTime > start))
        ++at;
    found.insert(at, StructFoundFile{start, folder + name});
    return true;
}
