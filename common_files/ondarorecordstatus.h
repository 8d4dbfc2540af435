#pragma once
// The recorder's status file ("velrecordstatus.ini"): what the recorder did last, read by the
// control program on request and watched for changes.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QFileSystemWatcher;

// Stored as "LastAction".
enum EnumOndaroRecordAction : qint32 {
    RecordAction_ErrorRecordCfg = -5,
    RecordAction_ErrorLocationCfg = -4,
    RecordAction_ErrorDriver = -3,
    RecordAction_ErrorCommandLine = -2,
    RecordAction_ErrorStart = -1,
    RecordAction_None = 0,
    RecordAction_Record = 1,
    RecordAction_Generate = 2,
    RecordAction_Stop = 5
};

// Stored as "LastActionResult".
enum EnumOndaroRecordResult : qint32 {
    RecordResult_Error = -1,
    RecordResult_Ok = 0,
    RecordResult_Running = 1
};

struct StructOndaroRecordStatus {
    quint32 ulSequenceNumber = 0;
    EnumOndaroRecordAction eLastAction = RecordAction_None;
    EnumOndaroRecordResult eLastActionResult = RecordResult_Ok;
    QString clstrStatusMsg;

    bool operator==(const StructOndaroRecordStatus &o) const
    {
        return ulSequenceNumber == o.ulSequenceNumber && eLastAction == o.eLastAction
               && eLastActionResult == o.eLastActionResult && clstrStatusMsg == o.clstrStatusMsg;
    }
    bool operator!=(const StructOndaroRecordStatus &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(StructOndaroRecordStatus)

class QTimer;

class QOndaroRecordStatus : public QObject
{
    Q_OBJECT
public:
    explicit QOndaroRecordStatus(QObject *parent = nullptr);
    ~QOndaroRecordStatus() override;

    // Registers StructOndaroRecordStatus under its name for queued signals (done by the
    // constructor too; idempotent).
    static void RegisterMetaType();

    static bool LoadStatus(const QString &path, StructOndaroRecordStatus &status);
    static bool SaveStatus(const QString &path, const StructOndaroRecordStatus &status);

    // Watches one file; every change is passed on by Signal_FileChanged, delayMs after the
    // change (0 = at once). A change that does not read back completely is passed on too, with
    // the default or partly read values and an empty message. An empty path stops watching.
    bool setWatchFile(const QString &path, int delayMs);

    StructOndaroRecordStatus status() const { return m_stStatus; }

signals:
    void Signal_FileChanged(StructOndaroRecordStatus stNewStatus);

public slots:
    void Slot_fileChanged(const QString &path);
    void Slot_fileChanged_delayed();

private:
    void Raw_Rewatch();
    void Raw_LoadAndEmit(const QString &path);
    void Raw_CheckMissedChange();

    QFileSystemWatcher *m_pWatcher = nullptr;
    QTimer *m_pCheckTimer = nullptr;
    QString m_clstrWatchedFile;
    int m_iDelayMs = 0;
    QString m_clstrPendingPath;
    StructOndaroRecordStatus m_stStatus;
    StructOndaroRecordStatus m_stLastRead; // the file's content at the last read, for the check
};
