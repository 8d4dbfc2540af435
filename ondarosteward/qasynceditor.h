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
    QAsyncEditor(const QString &clstrProgram, const QString &clstrFile, QOndaroStewardDoc *pclDoc,
                 uint32_t ulDeviceNr);
    ~QAsyncEditor() override;

    QString file() const { return m_clstrFile; }
    uint32_t deviceNr() const { return m_ulDeviceNr; }
    uint32_t checksum() const { return m_ulChecksum; }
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
    std::atomic<bool> m_bStartFailed{false};
};
