// The steward's document: request bits, the dispatcher and the handling of job progress and ends.
#include "qondarostewarddoc.h"

#include "common_files/ondarocontrolprotocol.h"
#include "common_files/ondarofileformat.h"
#include "qmodeldevices.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>

namespace {
const char *const kGenerate = "generate.velcfg";
const char *const kRecord = "record.velcfg";
const char *const kExport = "sqlexport.velcfg";
const char *const kLocation = "ondarolocation.ini";

QString workFile(const StructDeviceInstance *d, const char *name)
{
    return d->clstrTempPath + QLatin1Char('/') + QLatin1String(name);
}

void removeThree(const StructDeviceInstance *d)
{
    QFile::remove(workFile(d, kRecord));
    QFile::remove(workFile(d, kGenerate));
    QFile::remove(workFile(d, kExport));
}
} // namespace

// ---- request setters ----

QString QOndaroStewardDoc::RequestUpdate(uint ulDeviceNr)
{
    ReloadFromSqlDb(false);
    if (ulDeviceNr == 0) {
        if (m_lstDevices.isEmpty())
            return tr("No device in list to update...");
        for (StructDeviceInstance *d : qAsConst(m_lstDevices))
            d->usRequestFlags = uint16_t((d->usRequestFlags & ~DeviceRequest_Status) | DeviceRequest_Update);
    } else {
        StructDeviceInstance *d = GetDevice(ulDeviceNr);
        if (!d)
            return tr("Device %1 not found!").arg(ulDeviceNr);
        d->usRequestFlags = uint16_t((d->usRequestFlags & ~DeviceRequest_Status) | DeviceRequest_Update);
    }
    DispatchRequests(ulDeviceNr);
    return QString();
}

QString QOndaroStewardDoc::RequestSync(uint ulDeviceNr)
{
    ReloadFromSqlDb(false);
    // A synchronisation stops the recorder first and can only record again after the upload of
    // what the configuration database exports: without a database it would leave it stopped.
    if (!HasSqlDb())
        return tr("No configuration database open!\nSynchronisation would stop the recorder and upload nothing.");
    const uint16_t clear = DeviceRequest_ForceDeviceInfo | DeviceRequest_Update | DeviceRequest_Status;
    if (ulDeviceNr == 0) {
        if (m_lstDevices.isEmpty())
            return tr("No device in list to sync...");
        for (StructDeviceInstance *d : qAsConst(m_lstDevices))
            d->usRequestFlags = uint16_t((d->usRequestFlags & ~clear) | DeviceRequest_Sync);
    } else {
        StructDeviceInstance *d = GetDevice(ulDeviceNr);
        if (!d)
            return tr("Device %1 not found!").arg(ulDeviceNr);
        d->usRequestFlags = uint16_t((d->usRequestFlags & ~clear) | DeviceRequest_Sync);
    }
    DispatchRequests(ulDeviceNr);
    return QString();
}

QString QOndaroStewardDoc::RequestStatus(uint ulDeviceNr)
{
    if (ulDeviceNr == 0) {
        if (m_lstDevices.isEmpty())
            return tr("No device in list to update...");
        for (StructDeviceInstance *d : qAsConst(m_lstDevices))
            d->usRequestFlags |= DeviceRequest_Status;
        DispatchRequests(0);
        return QString();
    }
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d)
        return tr("Device %1 not found!").arg(ulDeviceNr);
    if (d->usRequestFlags & DeviceRequest_Reboot)
        return tr("Device is about to rebooting...");
    if (d->usRequestFlags & DeviceRequest_Update)
        return QString();
    d->usRequestFlags |= DeviceRequest_Status;
    DispatchRequests(ulDeviceNr);
    return QString();
}

QString QOndaroStewardDoc::Raw_OneDeviceRequest(uint ulDeviceNr, uint16_t usBit)
{
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d)
        return tr("Device %1 not found!").arg(ulDeviceNr);
    if (d->usRequestFlags & DeviceRequest_Reboot)
        return tr("Device is about to rebooting...");
    d->usRequestFlags |= usBit;
    DispatchRequests(ulDeviceNr);
    return QString();
}

QString QOndaroStewardDoc::RequestForceDeviceInfo(uint ulDeviceNr)
{
    return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_ForceDeviceInfo);
}
QString QOndaroStewardDoc::RequestStart(uint ulDeviceNr) { return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_Start); }
QString QOndaroStewardDoc::RequestStop(uint ulDeviceNr) { return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_Stop); }
QString QOndaroStewardDoc::RequestEditBaseCfg(uint ulDeviceNr)
{
    return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_EditBaseCfg);
}
QString QOndaroStewardDoc::RequestExportRecordCfg(uint ulDeviceNr)
{
    return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_ExportRecordCfg);
}
QString QOndaroStewardDoc::RequestClearError(uint ulDeviceNr)
{
    return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_ClearError);
}

QString QOndaroStewardDoc::RequestReboot(uint ulDeviceNr)
{
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d)
        return tr("Device %1 not found!").arg(ulDeviceNr);
    if (d->usRequestFlags & DeviceRequest_Reboot)
        return tr("Device is already rebooting...");
    d->usRequestFlags = DeviceRequest_Reboot;
    DispatchRequests(ulDeviceNr);
    emit Signal_Device_Control_Update(ulDeviceNr);
    return QString();
}

// ---- dispatcher ----

bool QOndaroStewardDoc::Raw_PrepareRecordFile(StructDeviceInstance *d)
{
    QFile::remove(workFile(d, kExport));
    QString error;
    ExportDeviceConfig(true, d->ulDeviceNr, &error);
    if (!error.isEmpty() || !QFile::exists(workFile(d, kExport))) {
        d->clstrStatus = tr("No record configuration to export!");
        return false;
    }
    QFile::remove(workFile(d, kRecord));
    if (!QFile::rename(workFile(d, kExport), workFile(d, kRecord))) {
        d->clstrStatus = tr("Can not prepare record file!");
        return false;
    }
    return true;
}

void QOndaroStewardDoc::DispatchRequests(uint ulDeviceNr)
{
    uint running = 0;
    if (ulDeviceNr == 0)
        for (const StructDeviceInstance *d : qAsConst(m_lstDevices))
            if (d->ucActiveCommand != 0 || d->pclImport)
                ++running;

    // A nested dispatch (a job end inside a starter) may change the list: walk by number.
    QList<uint> numbers;
    for (const StructDeviceInstance *d : qAsConst(m_lstDevices))
        numbers << d->ulDeviceNr;
    for (const uint nr : qAsConst(numbers)) {
        StructDeviceInstance *d = GetDevice(nr);
        if (!d || (ulDeviceNr != 0 && nr != ulDeviceNr) || d->usRequestFlags == 0)
            continue;
        // While its fetched configuration is imported the device waits; the import's end dispatches.
        if (d->pclImport)
            continue;
        if (running >= uint(MaxClientRequest)) {
            if (d->ucActiveCommand == 0) {
                const QString queued = OndaroCtrl_TaggedText(ControlWord_None, tr("In queue, waiting..."));
                if (d->clstrStatus != queued) {
                    d->clstrStatus = queued;
                    Raw_RefreshRow(d);
                }
            }
            continue;
        }
        if (!d->pclClient) {
            d->clstrTempPath = WorkBase().isEmpty() ? QString() : WorkBase() + QLatin1Char('/') + QString::number(nr);
            if (d->clstrTempPath.isEmpty() || !QDir().mkpath(d->clstrTempPath)) {
                d->clstrStatus = OndaroCtrl_TaggedText(ControlWord_InternalError, tr("No temp path!"));
                Raw_RefreshRow(d);
                continue;
            }
            QFile::setPermissions(WorkBase(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::setPermissions(d->clstrTempPath,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            removeThree(d);
            d->pclClient = new QOndaroClient(d->clstrAddress, nr);
            EnsureRootPassword();
            d->pclClient->setCredentials(QStringLiteral("root"),
                                         m_pclSettings->value(QLatin1String(kRootPasswordKey)).toString());
            if (m_fnClientSetup)
                m_fnClientSetup(d->pclClient);
            if (!connect(d->pclClient, &QOndaroClient::signalProgress, this,
                         &QOndaroStewardDoc::QOndaroClient_signalProgress)
                || !connect(d->pclClient, &QOndaroClient::signalFinished, this,
                            &QOndaroStewardDoc::QOndaroClient_signalFinished)) {
                delete d->pclClient;
                d->pclClient = nullptr;
                d->clstrStatus = OndaroCtrl_TaggedText(ControlWord_InternalError, tr("Internal error!"));
                Raw_RefreshRow(d);
                continue;
            }
        }
        QOndaroClient *c = d->pclClient;
        const QString folder = d->clstrTempPath;
        const uint16_t f = d->usRequestFlags;
        uint8_t command = 0;
        std::function<bool()> start;
        auto serve = [&](uint16_t clear, uint8_t cmd, std::function<bool()> starter) {
            d->usRequestFlags = uint16_t(d->usRequestFlags & ~clear);
            command = cmd;
            start = std::move(starter);
        };
        if (f & DeviceRequest_EditBaseCfg) {
            serve(DeviceRequest_EditBaseCfg | DeviceRequest_UploadBaseCfg, DeviceCommand_EditBaseCfg,
                  [=] { return c->jobGetFile(folder, QLatin1String(kLocation), CtrlFileType_Location); });
            QFile::remove(workFile(d, kLocation));
        } else if (f & DeviceRequest_UploadBaseCfg) {
            serve(DeviceRequest_EditBaseCfg | DeviceRequest_UploadBaseCfg, DeviceCommand_UploadBaseCfg,
                  [=] { return c->jobSendFile(folder, QLatin1String(kLocation), CtrlFileType_Location); });
        } else if (f & DeviceRequest_Sync) {
            serve(DeviceRequest_Sync | DeviceRequest_SyncUpload, DeviceCommand_Sync, [=] { return c->jobSync(folder, 0); });
            removeThree(d);
            d->bSyncRestart = false;
            d->clstrSyncFailure.clear();
        } else if (f & DeviceRequest_SyncUpload) {
            serve(DeviceRequest_Sync | DeviceRequest_SyncUpload, DeviceCommand_SyncUpload,
                  [=] { return c->jobSync(folder, 1); });
            if (!Raw_PrepareRecordFile(d)) {
                start = nullptr;
                Raw_SyncChainEnded(d, d->clstrStatus);
            }
        } else if (f & DeviceRequest_ExportRecordCfg) {
            serve(DeviceRequest_ExportRecordCfg | DeviceRequest_Status | DeviceRequest_Stop | DeviceRequest_Start,
                  DeviceCommand_ExportRecordCfg, [=] { return c->jobExportRecordCfg(folder); });
            if (!Raw_PrepareRecordFile(d))
                start = nullptr;
        } else if (f & DeviceRequest_ForceDeviceInfo) {
            serve(DeviceRequest_ForceDeviceInfo | DeviceRequest_Update | DeviceRequest_Status,
                  DeviceCommand_ForceDeviceInfo, [=] { return c->jobForceDeviceInfo(folder); });
            removeThree(d);
        } else if (f & DeviceRequest_Update) {
            serve(DeviceRequest_Update | DeviceRequest_Status, DeviceCommand_Update, [=] { return c->jobUpdate(folder); });
            removeThree(d);
        } else if (f & DeviceRequest_Start) {
            serve(DeviceRequest_Start, DeviceCommand_Start, [=] { return c->jobStart(); });
        } else if (f & DeviceRequest_Stop) {
            serve(DeviceRequest_Stop, DeviceCommand_Stop, [=] { return c->jobStop(); });
        } else if (f & DeviceRequest_ClearError) {
            serve(DeviceRequest_ClearError | DeviceRequest_Status, DeviceCommand_ClearError,
                  [=] { return c->jobClearError(); });
        } else if (f & DeviceRequest_Status) {
            serve(DeviceRequest_Status, DeviceCommand_Status, [=] { return c->jobStatus(); });
        } else if (f & DeviceRequest_Reboot) {
            serve(DeviceRequest_Reboot, DeviceCommand_Reboot, [=] { return c->jobRestartDevice(); });
            removeThree(d);
        } else {
            d->usRequestFlags = 0; // only unused bits
            continue;
        }
        if (!start) { // the record file could not be prepared
            Raw_RefreshRow(d);
            continue;
        }
        // The starter may end a running job, whose end handling runs (and dispatches) inside it.
        const bool started = start();
        d = GetDevice(nr);
        if (!d)
            continue;
        if (started) {
            d->clstrStatus = OndaroCtrl_TaggedText(ControlWord_Connecting, tr("Connecting..."));
            d->ucActiveCommand = command;
            ++running;
        } else {
            d->clstrStatus = d->pclClient ? d->pclClient->lastMessage() : QString();
            if (command == DeviceCommand_SyncUpload)
                Raw_SyncChainEnded(d, QModelDevices::StatusMessage(d->clstrStatus));
        }
        Raw_RefreshRow(d);
    }
}

// The chain of a synchronisation ended before its upload, which would have started the recorder
// again: a recorder that ran before is started now, and the reason stays in the status.
void QOndaroStewardDoc::Raw_SyncChainEnded(StructDeviceInstance *d, const QString &clstrReason)
{
    if (!d->bSyncRestart)
        return;
    d->bSyncRestart = false;
    d->clstrSyncFailure = clstrReason.isEmpty() ? tr("the synchronisation ended early") : clstrReason;
    d->usRequestFlags |= DeviceRequest_Start;
    const uint nr = d->ulDeviceNr;
    QTimer::singleShot(0, this, [this, nr] { DispatchRequests(nr); });
}

// ---- job progress and ends ----

void QOndaroStewardDoc::QOndaroClient_signalProgress(const unsigned int ulMagic, const OndaroControlState requestState,
                                                     const float fProgress, const QString &clstrStep)
{
    StructDeviceInstance *d = GetDevice(ulMagic);
    if (!d)
        return;
    QString step = clstrStep;
    if (step.isEmpty())
        step = requestState == ControlState_Connecting ? tr("Connecting...")
                                                       : QModelDevices::StatusMessage(d->clstrStatus);
    const QString percent = QString::number(double(fProgress), 'f', 0);
    QString format;
    switch (requestState) {
    case ControlState_Connecting: format = QStringLiteral("<(%1%) Connecting>%2"); break;
    case ControlState_Executing: format = QStringLiteral("<(%1%) Executing>%2"); break;
    case ControlState_WaitForResult: format = QStringLiteral("<(%1%) Waiting for result>%2"); break;
    default: format = QStringLiteral("<(%1%) Closing>%2"); break;
    }
    d->clstrStatus = format.arg(percent, step);
    Raw_RefreshRow(d);
}

void QOndaroStewardDoc::Raw_CommonEnd(StructDeviceInstance *d, OndaroControlResult eResult, const QString &errorMsg)
{
    if (eResult == ControlResult_Ok)
        ReadDeviceName(d);
    if (!errorMsg.isEmpty())
        d->clstrStatus = errorMsg;
    Raw_RefreshRow(d);
}

void QOndaroStewardDoc::QOndaroClient_signalFinished(const unsigned int ulMagic, const OndaroControlResult eResult,
                                                     const QString &errorMsg)
{
    StructDeviceInstance *d = GetDevice(ulMagic);
    if (!d) {
        DispatchRequests(0);
        return;
    }
    const uint8_t command = d->ucActiveCommand;
    d->ucActiveCommand = 0;
    switch (command) {
    case DeviceCommand_ForceDeviceInfo:
    case DeviceCommand_ExportRecordCfg:
        Raw_CommonEnd(d, eResult, errorMsg);
        if (QFile::exists(workFile(d, kGenerate))) // nothing fetched: the job's message stays the status
            Raw_StartImport(d, command);
        break;
    case DeviceCommand_Update:
    case DeviceCommand_SyncUpload:
        if (command == DeviceCommand_SyncUpload)
            d->bSyncRestart = false; // the upload half started the recorder itself
        Raw_CommonEnd(d, eResult, errorMsg);
        break;
    case DeviceCommand_Start:
        d->clstrStatus = errorMsg;
        if (!d->clstrSyncFailure.isEmpty()) { // started again after a synchronisation that failed
            d->clstrStatus += QLatin1Char(' ') + tr("(Synchronisation failed: %1)").arg(d->clstrSyncFailure);
            d->clstrSyncFailure.clear();
        }
        Raw_RefreshRow(d);
        break;
    case DeviceCommand_Stop:
    case DeviceCommand_Status:
    case DeviceCommand_Reboot:
    case DeviceCommand_ClearError:
        d->clstrStatus = errorMsg;
        Raw_RefreshRow(d);
        break;
    case DeviceCommand_EditBaseCfg:
        Raw_StartEditor(d, eResult, errorMsg);
        break;
    case DeviceCommand_UploadBaseCfg:
        if (eResult == ControlResult_Ok)
            d->usRequestFlags |= DeviceRequest_Status;
        d->clstrStatus = errorMsg;
        Raw_RefreshRow(d);
        break;
    case DeviceCommand_Sync:
        // The first half stopped a running recorder; the upload half starts it again.
        d->bSyncRestart = d->pclClient && d->pclClient->runStatus() == RunStatus_Running;
        Raw_CommonEnd(d, eResult, errorMsg);
        d->usRequestFlags = uint16_t(d->usRequestFlags
                                     & ~(DeviceRequest_ForceDeviceInfo | DeviceRequest_Update | DeviceRequest_Status));
        // The upload follows once the import has ended and the rows were reloaded.
        if (QFile::exists(workFile(d, kGenerate)))
            Raw_StartImport(d, command);
        else
            Raw_SyncChainEnded(d, eResult == ControlResult_Ok ? tr("no device configuration was fetched")
                                                              : QModelDevices::StatusMessage(errorMsg));
        break;
    default:
        break;
    }
    if (d->ulDeviceNr == m_ulSelectedDevice)
        ExportDeviceConfig(false, d->ulDeviceNr, nullptr);
    emit Signal_Device_Control_Update(d->ulDeviceNr);
    DispatchRequests(0);
}

void QOndaroStewardDoc::ReadDeviceName(StructDeviceInstance *d)
{
    COndaroConfig reader;
    StructMonitorFileHeader header{};
    reader.Read_Close();
    d->clstrStatus = reader.Read_Open(workFile(d, kGenerate), &header, 0);
    reader.Read_Close();
    if (!d->clstrStatus.isEmpty())
        d->clstrName = tr("Unknown name");
    else
        d->clstrName = QString::fromUtf8(header.LocationName, int(qstrnlen(header.LocationName, sizeof header.LocationName)));
}
