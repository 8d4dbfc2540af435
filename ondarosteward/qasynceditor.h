#pragma once
// One edit of a location's settings: runs the operator's editor in a thread of its own, waits
// until it is closed and reports the end.
#include <QProcess>
#include <QThread>
#include <atomic>
#include <cstdint>

class QOndaroStewardDoc;

class QAsyncEditor : public QThread
{
    Q_OBJECT
public:
    // ullEntryId and clstrAddress: the entry and the location the file was fetched from; the
    // edit is uploaded only while the entry with the device number is still that one.
    QAsyncEditor(const QString &clstrProgram, const QString &clstrFile, QOndaroStewardDoc *pclDoc,
                 uint32_t ulDeviceNr, uint64_t ullEntryId = 0, const QString &clstrAddress = QString());
    ~QAsyncEditor() override;

    QString file() const { return m_clstrFile; }
    uint32_t deviceNr() const { return m_ulDeviceNr; }
    uint32_t checksum() const { return m_ulChecksum; }
    uint64_t entryId() const { return m_ullEntryId; }
    QString address() const { return m_clstrAddress; }
    // The thread has reported the end of its editor (set before the report is sent).
    bool reported() const { return m_bReported.load(); }
    // The editor program could not be started (not installed, not executable): set before the
    // end is reported.
    bool startFailed() const { return m_bStartFailed.load(); }
    // The editor program and its arguments for a setting: a program with arguments is split.
    static QStringList EditorCommand(const QString &clstrProgram, const QString &clstrFile);

signals:
    void Signal_Device_UploadBaseCfg(const QString &clstrErrorMsg, const unsigned int ulDeviceNr);

protected:
    void run() override;

private:
    QString m_clstrProgram;
    QString m_clstrFile;
    QOndaroStewardDoc *m_pclDoc;
    uint32_t m_ulDeviceNr;
    uint32_t m_ulChecksum;
    uint64_t m_ullEntryId;
    QString m_clstrAddress;
    std::atomic<bool> m_bStartFailed{false};
    std::atomic<bool> m_bReported{false};
};
