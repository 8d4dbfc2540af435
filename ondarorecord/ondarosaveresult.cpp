#include "ondarosaveresult.h"

#include "diskspace.h"
#include "ondarofileformat.h"
#include "systemsignalling.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstring>
#include <new>

namespace {
constexpr int DropReportIntervalMs = 60000;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The configuration id of a record: the second u32 of its structure.
uint32_t configId(const StructMonitorRecord &r)
{
    switch (r.RecordKind) {
    case MonitorRecord_RecordCfg: return r.RecordCfg.RecordCfgNr;
    case MonitorRecord_EventCfg: return r.EventCfg.EventCfgNr;
    case MonitorRecord_SdrInfo: return r.SdrInfo.SdrNr;
    case MonitorRecord_AssignRecord: return r.AssignRecord.AssignRecordNr;
    case MonitorRecord_AssignEvent: return r.AssignEvent.AssignEventNr;
    default: return 0;
    }
}

void copyText(char *dst, size_t size, const QByteArray &text)
{
    std::memset(dst, 0, size);
    std::memcpy(dst, text.constData(), size_t(qMin<qsizetype>(text.size(), qsizetype(size) - 1)));
}
} // namespace

COndaroSaveResult::COndaroSaveResult(QObject *parent)
    : QThread(parent)
    , m_pRunEvents(new QWaitForMultipleObjects())
    , m_pDoneEvents(new QWaitForMultipleObjects())
    , m_pFile(new COndaroFileFormat())
    , m_ullDropped(0)
    , m_fnClock([]() { return QDateTime::currentSecsSinceEpoch(); })
    , m_fnFreeSpace([](const QString &folder) { return GetFreeDiskSpace(folder); })
{
}

COndaroSaveResult::~COndaroSaveResult()
{
    if (isRunning())
        Raw_Stop();
    // Never destroy a running thread: it was told to stop, let it finish its last records.
    if (isRunning())
        wait(5000);
    delete m_pRunEvents;
    delete m_pDoneEvents;
    delete m_pFile;
    delete[] m_pRing;
    qDeleteAll(m_listConfig);
    m_listConfig.clear();
    m_listFoundFiles.clear();
}

void COndaroSaveResult::SetClock(std::function<qint64()> clock)
{
    if (clock)
        m_fnClock = std::move(clock);
}

void COndaroSaveResult::SetFreeSpaceQuery(std::function<qint64(const QString &)> query)
{
    if (query)
        m_fnFreeSpace = std::move(query);
}

QString COndaroSaveResult::CleanBaseName(const QString &name)
{
    QString cleaned = name;
    for (QChar c : {QChar('*'), QChar('?'), QChar('/'), QChar('\\'), QChar(':')})
        cleaned.remove(c);
    if (cleaned.endsWith(QLatin1String(".mf")))
        cleaned.chop(3);
    return cleaned;
}

bool COndaroSaveResult::StartThread(const StructSaveResultSettings &settings)
{
    m_strRecordPath = settings.RecordPath;
    if (!m_strRecordPath.isEmpty() && !m_strRecordPath.endsWith(QLatin1Char('/')))
        m_strRecordPath += QLatin1Char('/');
    m_strBaseName = CleanBaseName(settings.BaseFileName);
    m_bLogMode = settings.LogMode;

    if (isRunning()) {
        emit Save_Status(QStringLiteral("Error already running!"), -1, -1);
        return false;
    }
    if (m_pRunEvents == nullptr || m_pDoneEvents == nullptr || m_pFile == nullptr) {
        emit Save_Status(QStringLiteral("Error can not create internal resources!"), -1, -1);
        return false;
    }
    m_pRunEvents->CloseAllEvents();
    m_pDoneEvents->CloseAllEvents();
    m_llNextMidnight = -1;
    m_llBytesSinceCheck = 0;
    m_llNextCheck = -1;
    m_llNextFileTime = -1;
    m_llLastNameTime = -1;
    m_bStoreFailed = false;
    m_pFile->Write_Close(nullptr);

    m_iStopEvent = m_pRunEvents->CreateEvent(false);
    m_iDataEvent = m_pRunEvents->CreateEvent(true);
    m_iDoneEvent = m_pDoneEvents->CreateEvent(false);
    auto bad = [](int e) { return e < 0 || e >= QWaitForMultipleObjects::MaxEvents; };
    if (bad(m_iStopEvent) || bad(m_iDataEvent) || bad(m_iDoneEvent)) {
        emit Save_Status(QStringLiteral("Error can not create internal resources!"), -1, -1);
        m_pRunEvents->CloseEvent(m_iStopEvent);
        m_pRunEvents->CloseEvent(m_iDataEvent);
        m_iStopEvent = m_iDataEvent = m_iDoneEvent = -1;
        return false;
    }

    m_lMaxAge = settings.MaxAge > 0 ? -settings.MaxAge : settings.MaxAge;
    m_llMinFreeSpace = qMax(settings.MinDiskSpace, MinFreeSpaceFloor);

    const qint64 now = m_fnClock();
    if (!Raw_Check_DiskSpace(true, now)) {
        m_pRunEvents->CloseEvent(m_iStopEvent);
        m_pRunEvents->CloseEvent(m_iDataEvent);
        return false;
    }
    const qint64 hour = now - (now - floorDiv(now, 3600) * 3600);
    const qint64 minute = floorDiv(now - hour, 60);
    m_ullFileIdCounter = quint32(hour + minute);
    start(InheritPriority);
    return true;
}

void COndaroSaveResult::StopThread()
{
    if (isRunning())
        Raw_Stop();
}

void COndaroSaveResult::Raw_Stop()
{
    if (m_iStopEvent >= 0)
        m_pRunEvents->SetEvent(uint(m_iStopEvent));
    if (m_iDoneEvent >= 0)
        m_pDoneEvents->WaitForEvents(1000);
    m_pRunEvents->CloseAllEvents();
    m_pDoneEvents->CloseAllEvents();
}

void COndaroSaveResult::AddResult(const StructMonitorRecord &record)
{
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&m_RingLock);
        if (m_pRing == nullptr) {
            m_pRing = new (std::nothrow) StructMonitorRecord[RingCapacity];
            if (m_pRing == nullptr) {
                m_ullDropped.fetchAndAddOrdered(1);
                lock.unlock();
                m_pRunEvents->SetEvent(uint(m_iDataEvent));
                return;
            }
            for (uint32_t i = 0; i < RingCapacity; ++i)
                m_pRing[i].RecordKind = 0;
            m_ulRingCapacity = RingCapacity;
            m_ulWriteIndex = 0;
        }
        StructMonitorRecord &slot = m_pRing[m_ulWriteIndex];
        if (slot.RecordKind == 0 && record.RecordKind != 0) {
            std::memcpy(&slot, &record, sizeof(StructMonitorRecord));
            m_ulWriteIndex = (m_ulWriteIndex + 1) % m_ulRingCapacity;
        } else if (record.RecordKind != 0) {
            m_ullDropped.fetchAndAddOrdered(1);
        }
    }
    m_pRunEvents->SetEvent(uint(m_iDataEvent));
}

void COndaroSaveResult::Raw_Drain_Ring()
{
    QMutexLocker lock(&m_RingLock);
    if (m_pRing == nullptr)
        return;
    for (;;) {
        StructMonitorRecord *found = nullptr;
        for (uint32_t n = 0; n < m_ulRingCapacity && found == nullptr; ++n) {
            StructMonitorRecord &slot = m_pRing[(m_ulWriteIndex + n) % m_ulRingCapacity];
            if (slot.RecordKind != 0)
                found = &slot;
        }
        if (found == nullptr)
            return;
        // The slot stays marked full while it is written, so producers cannot overwrite it.
        lock.unlock();
        Raw_Store_Record(*found, m_fnClock());
        lock.relock();
        found->RecordKind = 0;
    }
}

void COndaroSaveResult::Raw_Report_Drops()
{
    QElapsedTimer &sinceReport = m_DropReportTimer;
    const quint64 dropped = DroppedCount();
    if (dropped == m_ullDroppedReported)
        return;
    if (m_ullDroppedReported != 0 && sinceReport.isValid() && sinceReport.elapsed() < DropReportIntervalMs)
        return;
    sinceReport.start();
    m_ullDroppedReported = dropped;
    emit Save_Status(QStringLiteral("Results dropped, the result queue was full: %1 in all").arg(dropped), 1, -1);
}

void COndaroSaveResult::run()
{
    int code = 0;
    for (;;) {
        const int w = m_pRunEvents->WaitForEvents(-1);
        if (w <= -2) {
            code = -1;
            break;
        }
        if (w != m_iDataEvent)
            break;
        Raw_Drain_Ring();
        Raw_Report_Drops();
    }
    // Records queued before the stop are written too, so a normal end loses nothing.
    if (code == 0)
        Raw_Drain_Ring();

    QString error;
    const QString name = m_pFile->Write_FileName();
    if (m_pFile->Write_Close(&error) != 0)
        emit Save_Status(QStringLiteral("FAILED to write into file '%1': '%2'").arg(name, error), 1, -1);

    {
        QMutexLocker lock(&m_RingLock);
        delete[] m_pRing;
        m_pRing = nullptr;
        m_ulRingCapacity = 0;
        m_ulWriteIndex = 0;
    }
    if (DroppedCount() != m_ullDroppedReported) {
        m_ullDroppedReported = DroppedCount();
        emit Save_Status(QStringLiteral("Results dropped, the result queue was full: %1 in all").arg(m_ullDroppedReported), 1, -1);
    }
    qDeleteAll(m_listConfig);
    m_listConfig.clear();
    if (code == 0 && m_bStoreFailed)
        code = ExitCode_StoreFailed;
    m_pDoneEvents->SetEvent(uint(m_iDoneEvent));
    emit exitThread(code);
}

void COndaroSaveResult::Raw_Store_Record(const StructMonitorRecord &record, qint64 now)
{
    bool stored = true;
    switch (record.RecordKind) {
    case MonitorRecord_Header: {
        auto *copy = new StructMonitorRecord(record);
        if (m_listConfig.isEmpty())
            m_listConfig.append(copy);
        else if (m_listConfig.first()->RecordKind == MonitorRecord_Header) {
            delete m_listConfig.first();
            m_listConfig.first() = copy;
        } else
            m_listConfig.prepend(copy);
        break;
    }
    case MonitorRecord_RecordCfg:
    case MonitorRecord_EventCfg:
    case MonitorRecord_SdrInfo:
    case MonitorRecord_AssignRecord:
    case MonitorRecord_AssignEvent: {
        int lastOfKind = -1;
        bool replaced = false;
        for (int i = 0; i < m_listConfig.size(); ++i) {
            StructMonitorRecord *entry = m_listConfig.at(i);
            if (entry->RecordKind != record.RecordKind)
                continue;
            lastOfKind = i;
            if (configId(*entry) == configId(record)) {
                // Takes effect from the next file on.
                std::memcpy(entry, &record, sizeof(StructMonitorRecord));
                replaced = true;
                break;
            }
        }
        if (replaced)
            break;
        auto *copy = new StructMonitorRecord(record);
        if (lastOfKind >= 0)
            m_listConfig.insert(lastOfKind + 1, copy);
        else
            m_listConfig.append(copy);
        if (!m_bStoreFailed && !m_pFile->Write_FileName().isEmpty())
            stored = Raw_Write_Record(record, now);
        break;
    }
    case MonitorRecord_Measurement:
        stored = !m_bStoreFailed && Raw_Write_Record(record, record.Measurement.MeasureTime);
        break;
    case MonitorRecord_Event:
    case MonitorRecord_EventDebug:
        stored = !m_bStoreFailed && Raw_Write_Record(record, record.Event.EventEnd);
        break;
    default:
        return;
    }
    if (stored)
        m_llBytesSinceCheck += BytesPerRecord;
}

// Writes one record, a second time with an error text when the first attempt fails; after two
// failures the file is closed and the failure reported.
bool COndaroSaveResult::Raw_Write_Once(const StructMonitorRecord &record)
{
    if (m_pFile->Write_Record(record, nullptr) == 0)
        return true;
    QString error;
    if (m_pFile->Write_Record(record, &error) == 0)
        return true;
    const QString name = m_pFile->Write_FileName();
    m_pFile->Write_Close(nullptr);
    emit Save_Status(QStringLiteral("FAILED to write into file '%1': '%2'").arg(name, error), 1, -1);
    return false;
}

bool COndaroSaveResult::Raw_Write_Record(const StructMonitorRecord &record, qint64 time)
{
    if (!Raw_Open_HourFile(time)) {
        Raw_Fail(QString());
        return false;
    }
    if (Raw_Write_Once(record))
        return true;
    // The failed write closed the file: make room, open a fresh file for this hour and try once
    // more before recording is given up.
    if (!Raw_Check_DiskSpace(true, time) || !Raw_Open_HourFile(time, true) || !Raw_Write_Once(record)) {
        Raw_Fail(QString());
        return false;
    }
    return true;
}

void COndaroSaveResult::Raw_Fail(const QString &message)
{
    if (!message.isEmpty())
        emit Save_Status(message, 1, -1);
    if (!m_bStoreFailed) {
        m_bStoreFailed = true;
        emit Save_Status(QStringLiteral("Recording stopped: results can not be stored in '%1'!").arg(m_strRecordPath), 1, -1);
    }
    if (m_iStopEvent >= 0)
        m_pRunEvents->SetEvent(uint(m_iStopEvent));
}

bool COndaroSaveResult::Raw_Open_HourFile(qint64 t, bool reopen)
{
    if (!Raw_Check_DiskSpace(false, t))
        return false;
    const bool fileOpen = !m_pFile->Write_FileName().isEmpty();
    if (!reopen && fileOpen && t < m_llNextFileTime)
        return true;

    if (fileOpen) {
        QString error;
        const QString oldName = m_pFile->Write_FileName();
        if (m_pFile->Write_Close(&error) != 0) {
            emit Save_Status(QStringLiteral("FAILED to write into file '%1': '%2'").arg(oldName, error), 1, -1);
            return false;
        }
    }
    if (m_listConfig.isEmpty() || m_listConfig.first()->RecordKind != MonitorRecord_Header) {
        emit Save_Status(QStringLiteral("Internal error: No file configuration given configured!"), 1, -1);
        return false;
    }

    // The first file of a run (and a file opened again after a failure) is named with its
    // minute, every later one with its full hour.
    const qint64 hourStart = floorDiv(t, 3600) * 3600;
    const bool byMinute = m_llNextFileTime == -1 || reopen || (!fileOpen && t < m_llNextFileTime);
    const qint64 start = byMinute ? floorDiv(t, 60) * 60 : hourStart;
    QString name;
    const bool firstOfRun = m_llLastNameTime == -1;
    bool reserved = false;
    if (!Raw_Reserve_FileName(start, name, reserved))
        return false;
    if (firstOfRun) {
        // The file id follows the name the first file got (its hour in seconds plus its
        // minute), so that a start within the minute of an earlier one, whose file takes the
        // next free minute, does not repeat that one's id: the viewer stores a file id once.
        const qint64 named = m_llLastNameTime;
        const qint64 namedHour = floorDiv(named, 3600) * 3600;
        m_ullFileIdCounter = quint32(namedHour + (named - namedHour) / 60);
    }

    StructMonitorFileHeader &header = m_listConfig.first()->Header;
    copyText(header.Creator, sizeof(header.Creator),
             QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()).toUtf8());
    header.CreateTime = t;
    header.FileId = (quint64(header.LocationNr & 0x7FFFFFFFu) << 32) | quint64(quint32(m_ullFileIdCounter));
    ++m_ullFileIdCounter;

    const QString error = m_pFile->Write_Open(name, header, MonitorFileOption_Periodic);
    if (!error.isEmpty()) {
        // The empty file that reserved the name is ours: nothing of value is lost.
        if (reserved && QFileInfo(name).size() == 0)
            QFile::remove(name);
        emit Save_Status(QStringLiteral("Can not open file for writing: '%1': '%2'").arg(name, error), 1, -1);
        return false;
    }
    for (int i = 1; i < m_listConfig.size(); ++i) {
        if (!Raw_Write_Once(*m_listConfig.at(i)))
            return false;
        m_llBytesSinceCheck += BytesPerRecord;
    }
    m_llNextFileTime = hourStart + 3600;
    return true;
}

bool COndaroSaveResult::Raw_Reserve_FileName(qint64 start, QString &name, bool &reserved)
{
    reserved = false;
    // A name is never used twice, so no file is ever overwritten, and recording never stops
    // because a name is taken (a restart within the same minute, many restarts within one
    // hour, a file that has just failed). A taken name moves the file on by a minute, into the
    // next hour when need be, and never behind the file before it of this run: the names keep
    // the order in which the files were written, which the viewer follows from file to file,
    // and keep the shape the clean-up reads.
    qint64 s = start;
    if (m_llLastNameTime != -1 && s <= m_llLastNameTime)
        s = m_llLastNameTime + 60;
    for (int tries = 0; tries < MaxNameTries; ++tries, s += 60) {
        name = m_strRecordPath + QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(m_strTimeFormat)
            + Raw_Get_FileName(false);
        // Created only when it is not there yet, in one step: not even another process writing
        // into the same folder can have it overwritten.
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            reserved = true;
            if (s != start && m_bLogMode)
                qInfo("Result file name taken, using: '%s'", qUtf8Printable(name));
            m_llLastNameTime = s;
            return true;
        }
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) {
            // Not taken but not creatable either (no folder, no right, no space): the open
            // that follows fails and says why.
            m_llLastNameTime = s;
            return true;
        }
    }
    emit Save_Status(QStringLiteral("Can not open file for writing: '%1': '%2'").arg(name, QStringLiteral("File exists")), 1, -1);
    return false;
}
