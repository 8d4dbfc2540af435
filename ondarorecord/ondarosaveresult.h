#pragma once
// The recorder's result-saving thread: takes the header, configuration, measurement and event
// records through a ring, writes them into hourly monitor files in the result folder and keeps
// that folder within its age and free-space limits.
#include "monitorrecords.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <functional>

class COndaroFileFormat;
class QWaitForMultipleObjects;

// Storage part of the location settings, filled by the scheduler.
struct StructSaveResultSettings {
    QString RecordPath;     // result folder, normalised, ending with a separator
    QString BaseFileName;   // base name of the result files
    qint32 MaxAge = 0;      // days; 0 = no deletion by age
    qint64 MinDiskSpace = 0; // bytes to keep free on the result drive
    bool LogMode = false;
};

// One result file found by the clean-up.
struct StructFoundFile {
    QDateTime StartTime; // UTC, from the file name
    QString Path;        // folder + name
};

class COndaroSaveResult : public QThread
{
    Q_OBJECT
public:
    static constexpr uint32_t RingCapacity = 100;
    static constexpr qint64 MinFreeSpaceFloor = 10485760; // 0xA00000
    static constexpr qint64 BytesPerRecord = 8064;
    static constexpr qint64 CheckInterval = 300;
    static constexpr int MaxFoundFiles = 336;
    // Names tried, a minute apart, before a new file is given up: a week of minutes.
    static constexpr int MaxNameTries = 7 * 24 * 60;
    // Exit code when the thread had to stop recording because results could not be stored
    // (write, open or clean-up failure); the reason stands in the last status.
    static constexpr int ExitCode_StoreFailed = -4;

    explicit COndaroSaveResult(QObject *parent = nullptr);
    ~COndaroSaveResult() override;

    bool StartThread(const StructSaveResultSettings &settings);
    void AddResult(const StructMonitorRecord &record);

    // Records dropped because the ring was full (or could not be allocated) since construction.
    quint64 DroppedCount() const { return m_ullDropped.loadAcquire(); }

    // Sources of the current time (seconds since 1970 UTC) and of the free space of a folder
    // (bytes, -1 = unknown). Tests replace them; set them before StartThread.
    void SetClock(std::function<qint64()> clock);
    void SetFreeSpaceQuery(std::function<qint64(const QString &)> query);

    // Name tail of this recorder's result files: "_", the base name (or "Ondaro"), ".mf";
    // with pattern set, the search pattern for them.
    QString Raw_Get_FileName(bool pattern) const;
    // Cleans a configured base name the way StartThread does.
    static QString CleanBaseName(const QString &name);

public slots:
    void StopThread();

signals:
    void exitThread(int);
    void Save_Status(const QString &clstrMessage, const int eAction, const int eResult);

protected:
    void run() override;

    // Housekeeping of the result folder (ondarosaveresult_cleanup.cpp).
    bool Raw_Check_DiskSpace(bool force, qint64 now);
    bool Raw_Delete_OldestDataFile(const bool byAge);
    static bool CallBack_Find_OldestFile(void *user, const QString &folder, const QString &name);
    bool Raw_Search_Files();
    qint64 Raw_Free_Space() const;

    // Writing.
    void Raw_Store_Record(const StructMonitorRecord &record, qint64 now);
    bool Raw_Write_Record(const StructMonitorRecord &record, qint64 time);
    bool Raw_Write_Once(const StructMonitorRecord &record);
    bool Raw_Open_HourFile(qint64 t, bool reopen = false);
    // The name of a new file: the first free one from start on (a minute apart), never at or
    // before this run's last one; reserved tells whether an empty file now holds it.
    bool Raw_Reserve_FileName(qint64 start, QString &name, bool &reserved);
    void Raw_Fail(const QString &message);
    void Raw_Report_Drops();
    void Raw_Drain_Ring();
    void Raw_Stop();

    QWaitForMultipleObjects *m_pRunEvents;
    QWaitForMultipleObjects *m_pDoneEvents;
    int m_iStopEvent = -1;
    int m_iDoneEvent = -1;
    int m_iDataEvent = -1;

    QMutex m_RingLock;
    StructMonitorRecord *m_pRing = nullptr;
    uint32_t m_ulRingCapacity = 0;
    uint32_t m_ulWriteIndex = 0;

    QList<StructMonitorRecord *> m_listConfig;
    COndaroFileFormat *m_pFile;
    quint64 m_ullFileIdCounter = 0;
    qint64 m_llNextFileTime = -1;
    qint64 m_llLastNameTime = -1; // time in the name of this run's last file; -1 none yet

    QString m_strRecordPath;
    QString m_strBaseName;
    qint32 m_lMaxAge = 0;
    qint64 m_llMinFreeSpace = MinFreeSpaceFloor;
    bool m_bLogMode = true;
    const QString m_strTimeFormat = QStringLiteral("yyyy-MM-dd_hh.mm");

    qint64 m_llNextMidnight = -1;
    qint64 m_llBytesSinceCheck = 0;
    qint64 m_llNextCheck = -1;
    qint64 m_llCheckInterval = CheckInterval;
    qint64 m_llCheckNow = 0;
    QList<StructFoundFile> m_listFoundFiles;

    bool m_bStoreFailed = false;
    QAtomicInteger<quint64> m_ullDropped;
    quint64 m_ullDroppedReported = 0;
    QElapsedTimer m_DropReportTimer;
    std::function<qint64()> m_fnClock;
    std::function<qint64(const QString &)> m_fnFreeSpace;
};
