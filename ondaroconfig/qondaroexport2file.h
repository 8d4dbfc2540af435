#pragma once
// Writes the configuration of one location into the configuration file its recorder runs: the
// receivers its record jobs use, their record configurations, the record jobs, the event
// configurations of its event jobs and the event jobs, behind a header. Built on five row lists
// of its creator (the configuration program's document, the steward's); used for one export.
#include "ondarofileformat.h"
#include "sqlget.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QOndaroExport2File : public COndaroConfig
{
    Q_OBJECT

public:
    explicit QOndaroExport2File(QObject *parent = nullptr);
    ~QOndaroExport2File() override;

    // The input lists (not owned; all five must be set before ExportLocation).
    const QList<StructSqlRecordCfgItem> *pListRecordCfg = nullptr;
    const QList<StructSqlAssignRecordItem> *pListAssignRecord = nullptr;
    const QList<StructSqlDeviceSdrItem> *pListDeviceSdr = nullptr;
    const QList<StructSqlEventCfgItem> *pListEventCfg = nullptr;
    const QList<StructSqlAssignEventItem> *pListAssignEvent = nullptr;
    // Stored job rows the lists were read without (optional). The export of a location refuses
    // while one of them may belong to it, and names them: a file without them would run a
    // configuration that is not the stored one.
    const QList<StructSqlUnreadableRow> *pListUnreadable = nullptr;

    // The clock of the header (seconds since 1970, UTC); the system clock unless replaced.
    void SetClock(std::function<int64_t()> clock) { m_Clock = std::move(clock); }

    // Exports the location into the file; the empty text when the file was written. The file is
    // written beside the target under another name and replaces it only when complete, so a
    // failed export leaves an earlier file as it was.
    virtual QString ExportLocation(const QString &fileName, uint32_t locationNr);

    // Reading and plain writing are not offered by this object.
    QString Write_Open(const QString &fileName, const StructMonitorFileHeader &header, int options) override;
    QString Read_Open(const QString &fileName, StructMonitorFileHeader *header, int options) override;
    uint8_t Read_Record(StructMonitorRecord *record, QString *error) override;
    uint64_t Read_GetWarnings() override;
    QString Read_SetOption(int type, int64_t value) override;
    double Read_GetProgress() override;
    QString Read_FileName() override;
    void Read_Close() override;

protected:
    QString Export_WriteHeader(const QString &fileName, uint32_t locationNr);
    QString Export_WriteFile(const QString &fileName, const StructMonitorFileHeader &header);

private:
    void Raw_ClearCollected();

    QList<StructSqlAssignRecordItem> m_AssignRecord;
    QList<uint32_t> m_AssignRecordKeys;
    QList<StructSqlRecordCfgItem> m_RecordCfg;
    QList<uint32_t> m_RecordCfgKeys;
    QList<StructSqlDeviceSdrItem> m_DeviceSdr;
    QList<uint64_t> m_DeviceSdrKeys;
    QList<StructSqlEventCfgItem> m_EventCfg;
    QList<uint32_t> m_EventCfgKeys;
    QList<StructSqlAssignEventItem> m_AssignEvent;
    QList<uint32_t> m_AssignEventKeys;
    std::function<int64_t()> m_Clock;
};
