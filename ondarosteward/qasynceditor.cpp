/*
 * Runs an external editor on one fetched file in a worker thread and reports its end through a
 * signal. The constructor stores the file's CRC32 as it is before any editing. run starts the
 * command that EditorCommand builds, checks every 200 ms for an interruption and kills the editor
 * when one is requested. It sets the flags before it emits the error text and the device number.
 */
#include "qasynceditor.h"

#include "stewardhelpers.h"

#include <QCoreApplication>

QAsyncEditor::QAsyncEditor(const QString &clstrProgram, const QString &clstrFile, QOndaroStewardDoc *pclDoc,
                           uint32_t ulDeviceNr, uint64_t ullEntryId, const QString &clstrAddress)
    : m_clstrProgram(clstrProgram), m_clstrFile(clstrFile), m_pclDoc(pclDoc), m_ulDeviceNr(ulDeviceNr),
      m_ulChecksum(FileCrc32(clstrFile)), m_ullEntryId(ullEntryId), m_clstrAddress(clstrAddress)
{
}

QAsyncEditor::~QAsyncEditor()
{
    // A thread that still waits for its editor ends it; the thread never outlives this object.
    if (isRunning()) {
        requestInterruption();
        // The wait is capped at 10 s; run notices the request within 200 ms and then waits up to 5
        // s for the killed process.
        wait(10000);
    }
}

QStringList QAsyncEditor::EditorCommand(const QString &clstrProgram, const QString &clstrFile)
{
    // An empty or unsplittable program gives an empty list, which run reports as "No editor!";
    // otherwise the file is appended as the last argument.
    QStringList command = SplitCommandLine(clstrProgram);
    if (command.isEmpty())
        return {};
    command << clstrFile;
    return command;
}

void QAsyncEditor::run()
{
    if (!m_pclDoc)
        return;
    QStringList command = EditorCommand(m_clstrProgram, m_clstrFile);
    QString error;
    if (command.isEmpty()) {
        error = QStringLiteral("No editor!");
        m_bStartFailed = true;
    } else {
        QProcess proc;
        proc.setWorkingDirectory(QCoreApplication::applicationDirPath());
        proc.setStandardInputFile(QProcess::nullDevice());
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.setStandardErrorFile(QProcess::nullDevice());
        const QString program = command.takeFirst();
        proc.start(program, command, QIODevice::NotOpen);
        // If the editor has not started within 30 s, there is no polling loop and the error comes
        // from proc.error() below.
        if (proc.waitForStarted(30000)) {
            while (!proc.waitForFinished(200)) {
                if (isInterruptionRequested()) {
                    proc.kill();
                    proc.waitForFinished(5000);
                    error = QStringLiteral("Editor stopped!");
                    break;
                }
            }
        }
        // An interruption message takes precedence over the process error text.
        if (error.isEmpty() && proc.error() != QProcess::UnknownError)
            error = proc.errorString();
        if (proc.error() == QProcess::FailedToStart)
            m_bStartFailed = true;
    }
    m_bReported = true;
    emit Signal_Device_UploadBaseCfg(error, m_ulDeviceNr);
}
