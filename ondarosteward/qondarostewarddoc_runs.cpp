// The steward's document: export of a device's record configuration, the import of a fetched
// device configuration by the configuration program, and the edit of a location's settings.
#include "qondarostewarddoc.h"

#include "appsupport/prompt.h"
#include "common_files/ondarofileformat.h"
#include "qasynceditor.h"
#include "qmodeldevices.h"
#include "qondaroexport2file.h"
#include "stewardhelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <unistd.h>

void QOndaroStewardDoc::ExportDeviceConfig(bool bForce, uint ulDeviceNr, QString *pclstrError)
{
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d)
        return;
    QString result;
    if (!d->clstrTempPath.isEmpty()) {
        const QString path = d->clstrTempPath + QStringLiteral("/sqlexport.velcfg");
        if (bForce || !QFile::exists(path)) {
            COndaroConfig reader;
            StructMonitorFileHeader header{};
            if (!reader.Read_Open(d->clstrTempPath + QStringLiteral("/generate.velcfg"), &header, 0).isEmpty())
                header = StructMonitorFileHeader{};
            reader.Read_Close();
            if (header.Version == 1 && m_pListRecordCfg) {
                QOndaroExport2File exporter;
                exporter.pListRecordCfg = m_pListRecordCfg;
                exporter.pListAssignRecord = m_pListAssignRecord;
                exporter.pListDeviceSdr = m_pListDeviceSdr;
                exporter.pListEventCfg = m_pListEventCfg;
                exporter.pListAssignEvent = m_pListAssignEvent;
                exporter.pListUnreadable = &m_ListUnreadable;
                result = exporter.ExportLocation(path, header.LocationNr);
                if (!result.isEmpty())
                    QFile::remove(path);
            } else {
                QFile::remove(path);
            }
        }
    }
    if (ulDeviceNr == m_ulSelectedDevice)
        emit Signal_Device_Control_Set(ulDeviceNr, result);
    if (pclstrError)
        *pclstrError = result;
}

// The configuration program imports the fetched device configuration into the shared database.
// It runs without blocking the window; its exit code tells whether the import held.
void QOndaroStewardDoc::Raw_StartImport(StructDeviceInstance *d, uint8_t ucCommand)
{
    const uint nr = d->ulDeviceNr;
    if (SqlConnect.isEmpty() || !HasSqlDb()) {
        Raw_ImportEnded(nr, false, tr("no configuration database open"));
        return;
    }
    auto *proc = new QProcess;
    d->pclImport = proc;
    d->ucImportCommand = ucCommand;
    proc->setWorkingDirectory(QCoreApplication::applicationDirPath());
    proc->setStandardInputFile(QProcess::nullDevice());
    proc->setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList args{QStringLiteral("--sqlite=") + SqlConnect,
                           QStringLiteral("--import=") + d->clstrTempPath + QStringLiteral("/generate.velcfg"),
                           QStringLiteral("--nogui"), QStringLiteral("--exit")};
    auto *timer = new QTimer(proc);
    timer->setSingleShot(true);
    // Set when the steward itself ended the run: that is a time-out, any other signal a crash.
    proc->setProperty("ondaroTimedOut", false);
    connect(timer, &QTimer::timeout, proc, [proc] {
        proc->setProperty("ondaroTimedOut", true);
        proc->kill();
    });
    connect(proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, nr, proc](int code, QProcess::ExitStatus status) {
                StructDeviceInstance *dev = GetDevice(nr);
                if (!dev || dev->pclImport != proc)
                    return;
                dev->pclImport = nullptr;
                proc->deleteLater();
                if (proc->property("ondaroTimedOut").toBool())
                    Raw_ImportEnded(nr, false,
                                    tr("the configuration program did not end in time (%1 s)").arg(m_lImportTimeoutMs / 1000));
                else if (status != QProcess::NormalExit)
                    Raw_ImportEnded(nr, false, tr("the configuration program crashed (signal %1)").arg(code));
                else if (code != 0)
                    Raw_ImportEnded(nr, false, tr("the configuration program ended with code %1").arg(code));
                else
                    Raw_ImportEnded(nr, true, QString());
            });
    connect(proc, &QProcess::errorOccurred, this, [this, nr, proc](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        StructDeviceInstance *dev = GetDevice(nr);
        if (!dev || dev->pclImport != proc)
            return;
        dev->pclImport = nullptr;
        proc->deleteLater();
        Raw_ImportEnded(nr, false, tr("the configuration program could not be started"));
    });
    timer->start(m_lImportTimeoutMs);
    proc->start(ConfigProgram(), args);
}

void QOndaroStewardDoc::Raw_ImportEnded(uint ulDeviceNr, bool bOk, const QString &clstrReason)
{
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d)
        return;
    const uint8_t command = d->ucImportCommand;
    d->ucImportCommand = 0;
    if (bOk) {
        // The rows the import wrote are read before anything is exported from them.
        ReloadFromSqlDb(ulDeviceNr == m_ulSelectedDevice);
        // The upload half follows; a start or stop the operator gave meanwhile (the last one
        // stands) decides at its dispatch whether it runs.
        if (command == DeviceCommand_Sync)
            d->usRequestFlags |= DeviceRequest_SyncUpload;
    } else {
        const QString text = tr("Import of the device configuration failed: %1").arg(clstrReason);
        d->clstrStatus = OndaroCtrl_TaggedText(ControlWord_Failed, text);
        if (command == DeviceCommand_Sync)
            Raw_SyncChainFailed(d, text);
    }
    Raw_RefreshRow(d);
    emit Signal_Device_Control_Update(ulDeviceNr);
    Raw_DispatchLater();
}

void QOndaroStewardDoc::Raw_StartEditor(StructDeviceInstance *d, OndaroControlResult eResult, const QString &errorMsg)
{
    if (eResult != ControlResult_Ok) {
        d->clstrStatus = errorMsg;
        Raw_RefreshRow(d);
        return;
    }
    d->clstrStatus = tr("Change configuration, save and quit editor...");
    // A new edit of the same location replaces the one still open; an edit fetched for an entry
    // removed since keeps its editor and reports its own end.
    for (int i = m_lstEditors.size() - 1; i >= 0; --i)
        if (m_lstEditors[i]->deviceNr() == d->ulDeviceNr && m_lstEditors[i]->entryId() == d->ullEntryId) {
            QAsyncEditor *old = m_lstEditors.takeAt(i);
            old->disconnect(this); // its late report must not be taken for the new edit
            delete old;
        }
    auto *editor = new QAsyncEditor(TextEditor, d->clstrTempPath + QStringLiteral("/ondarolocation.ini"), this,
                                    d->ulDeviceNr, d->ullEntryId, d->clstrAddress);
    m_lstEditors.append(editor);
    connect(editor, &QAsyncEditor::Signal_Device_UploadBaseCfg, this,
            &QOndaroStewardDoc::QOndaroClient_Device_UploadBaseCfg, Qt::QueuedConnection);
    editor->start(QThread::InheritPriority);
    if (!editor->isRunning() && !editor->isFinished()) {
        m_lstEditors.removeAll(editor);
        delete editor;
        d->clstrStatus = tr("Can not start editor!");
    }
    Raw_RefreshRow(d);
}

QString QOndaroStewardDoc::Raw_LocationName(const QString &clstrAddress, uint ulDeviceNr) const
{
    return tr("%1 (entry %2)").arg(clstrAddress).arg(ulDeviceNr);
}

// The edit of a location the entry no longer stands for is moved out of the way of the entry's
// next fetch, which would delete it: to a name of its own beside it, kept until the operator
// removes it. The name it has now (the one it had when it could not be moved).
QString QOndaroStewardDoc::Raw_KeepEditedFile(const QString &clstrFile)
{
    const QFileInfo info(clstrFile);
    if (!info.isFile())
        return clstrFile;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= 100; ++n) {
        const QString name = QStringLiteral("%1/%2-edited-%3%4.%5")
                                 .arg(info.path(), info.completeBaseName(), stamp,
                                      n == 1 ? QString() : QStringLiteral("-%1").arg(n), info.suffix());
        if (QFileInfo(name).isSymLink() || QFileInfo::exists(name))
            continue;
        // A hard link then the removal of the old name: an edit another program put there meanwhile
        // is never replaced.
        if (::link(QFile::encodeName(clstrFile).constData(), QFile::encodeName(name).constData()) != 0)
            return clstrFile;
        QFile::remove(clstrFile);
        return name;
    }
    return clstrFile;
}

void QOndaroStewardDoc::Raw_TellEditNotUploaded(const QString &clstrAddress, uint ulDeviceNr, const QString &clstrFile)
{
    if (!m_pclPrompt)
        return;
    m_pclPrompt->warning(tr("Change basic config..."),
                         tr("The settings of location %1 were not uploaded: the device list no longer holds "
                            "that location under this entry (the entry was removed, or its address changed).\n"
                            "The edited file stays at:\n%2")
                             .arg(Raw_LocationName(clstrAddress, ulDeviceNr), QDir::toNativeSeparators(clstrFile)));
}

bool QOndaroStewardDoc::Raw_DisownedEditOpen(uint ulDeviceNr, QString *pclstrMessage) const
{
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    for (const QAsyncEditor *e : m_lstEditors)
        if (d && e->deviceNr() == ulDeviceNr && e->entryId() != d->ullEntryId && !e->reported()) {
            if (pclstrMessage)
                *pclstrMessage = tr("The settings of location %1, fetched for an entry the device list no longer "
                                    "holds, are still open in the editor:\n%2\nClose that editor before the "
                                    "settings of %3 are fetched into the same file.")
                                     .arg(Raw_LocationName(e->address(), ulDeviceNr),
                                          QDir::toNativeSeparators(e->file()),
                                          Raw_LocationName(d->clstrAddress, ulDeviceNr));
            return true;
        }
    return false;
}

void QOndaroStewardDoc::QOndaroClient_Device_UploadBaseCfg(const QString &clstrErrorMsg, const unsigned int ulDeviceNr)
{
    // The edit whose editor ended: the report carries the device number only, and edits of
    // entries removed since may bear the same number.
    QAsyncEditor *editor = nullptr;
    for (QAsyncEditor *e : qAsConst(m_lstEditors))
        if (e->deviceNr() == ulDeviceNr && e->reported()) {
            editor = e;
            break;
        }
    if (!editor)
        return;
    m_lstEditors.removeAll(editor);
    editor->wait(10000);
    const QString file = editor->file(), address = editor->address();
    const uint64_t entryId = editor->entryId();
    const uint32_t checksum = editor->checksum();
    const bool startFailed = editor->startFailed();
    editor->deleteLater();
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d || d->ullEntryId != entryId) {
        // Fetched from a location the entry with this number is not any more: the edit goes
        // nowhere, and the operator learns where it is.
        if (!startFailed)
            Raw_TellEditNotUploaded(address, ulDeviceNr, Raw_KeepEditedFile(file));
        return;
    }
    if (startFailed) {
        // Nothing visible happened: the row says why, and no status job overwrites it.
        d->clstrStatus = OndaroCtrl_TaggedText(ControlWord_Failed, tr("Can not start editor!") + QLatin1Char(' ') + clstrErrorMsg);
        Raw_RefreshRow(d);
        return;
    }
    const bool upload = FileCrc32(file) != checksum && m_pclPrompt
                        && m_pclPrompt->question(tr("Change basic config..."),
                                                 tr("Location %1\n\n").arg(Raw_LocationName(d->clstrAddress, ulDeviceNr))
                                                     + tr("Do you want upload the changed configuration?\nAfter that "
                                                          "you need to restart the Ondaro,\nand/or 'Force new device "
                                                          "information'."),
                                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes)
                               == QMessageBox::Yes;
    // The question is modal: the list may have changed while it was open.
    d = GetDevice(ulDeviceNr);
    if (!d || d->ullEntryId != entryId) {
        if (upload)
            Raw_TellEditNotUploaded(address, ulDeviceNr, Raw_KeepEditedFile(file));
        return;
    }
    if (upload) {
        d->usRequestFlags |= DeviceRequest_UploadBaseCfg;
        d->ullUploadEntryId = d->ullEntryId;
        d->clstrUploadAddress = d->clstrAddress;
    }
    if (!(d->usRequestFlags & DeviceRequest_UploadBaseCfg))
        d->usRequestFlags |= DeviceRequest_Status;
    DispatchRequests(ulDeviceNr);
}
