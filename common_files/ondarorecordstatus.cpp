#include "ondarorecordstatus.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QTemporaryFile>
#include <QTimer>

namespace {
const QString KeySequenceNr = QStringLiteral("SequenceNr");
const QString KeyLastAction = QStringLiteral("LastAction");
const QString KeyLastActionResult = QStringLiteral("LastActionResult");
const QString KeyMessage = QStringLiteral("Message");
constexpr quint32 MissingSequenceNr = 0xFFFFFFFFu;
constexpr int MissingCode = 0x7FFFFFFF;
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
    // The file is read once as it stands (a save replaces it whole) and that copy is parsed.
    // QSettings keeps the file it parsed per path and takes it as unchanged while size and
    // modification time stay the same; two saves of equal size within one tick of the file
    // system's clock have the same time, so a read by the path could return the older status
    // for good. A copy under a name of its own is always parsed anew.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    source.close();
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/ondarorecordstatus-XXXXXX.ini"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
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

    return settings.status() == QSettings::NoError;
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
