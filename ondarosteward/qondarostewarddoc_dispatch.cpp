// The steward's document: request bits, the dispatcher and the handling of job progress and ends.
#include "qondarostewarddoc.h"

#include "common_files/ondarocontrolprotocol.h"
#include "common_files/ondarofileformat.h"
#include "qmodeldevices.h"
#include "stewardhelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>

namespace {
// The operator's order a job of the dispatcher carries out (0: none).
uint8_t orderOf(uint8_t ucCommand)
{
    return ucCommand == DeviceCommand_Start || ucCommand == DeviceCommand_Stop ? ucCommand : 0;
}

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
    // A synchronisation that runs is not begun again: a new one would read the recorder it
    // stopped as stopped. The running one goes on.
    if (ulDeviceNr == 0) {
        if (m_lstDevices.isEmpty())
            return tr("No device in list to sync...");
        for (StructDeviceInstance *d : qAsConst(m_lstDevices))
            if (!d->bSyncChain)
                d->usRequestFlags = uint16_t((d->usRequestFlags & ~clear) | DeviceRequest_Sync);
    } else {
        StructDeviceInstance *d = GetDevice(ulDeviceNr);
        if (!d)
            return tr("Device %1 not found!").arg(ulDeviceNr);
        if (d->bSyncChain)
            return tr("The synchronisation of this location is still running.\nWait for its end before you synchronise again.");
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

QString QOndaroStewardDoc::Raw_OneDeviceRequest(uint ulDeviceNr, uint16_t usBit, uint16_t usCancels, uint8_t ucOrder)
{
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d)
        return tr("Device %1 not found!").arg(ulDeviceNr);
    if (d->usRequestFlags & DeviceRequest_Reboot)
        return tr("Device is about to rebooting...");
    d->usRequestFlags = uint16_t((d->usRequestFlags & ~usCancels) | usBit);
    if (ucOrder) {
        // A new order: it waits until the location runs as it says; an earlier one's retry is void.
        Raw_DropOrder(d);
        d->ucLastOrder = ucOrder;
        d->ullOrderStamp = StructDeviceInstance::NextOrderStamp();
        d->bOrderWaits = true;
        d->clstrOrderRefusal.clear(); // what the location said to the earlier order
        // After a Stop nothing starts the recorder, from no job; a Start lifts that.
        if (d->pclClient)
            d->pclClient->forbidStarts(ucOrder == DeviceCommand_Stop);
        Raw_RefreshRow(d); // the note of an ended synchronisation names the last order
    }
    DispatchRequests(ulDeviceNr);
    return QString();
}

QString QOndaroStewardDoc::RequestForceDeviceInfo(uint ulDeviceNr)
{
    return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_ForceDeviceInfo);
}
// The operator's last order stands: a start or stop cancels the other one while that still waits
// for its turn (both wait while a synchronisation's import runs).
QString QOndaroStewardDoc::RequestStart(uint ulDeviceNr)
{
    return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_Start, DeviceRequest_Stop, DeviceCommand_Start);
}
QString QOndaroStewardDoc::RequestStop(uint ulDeviceNr)
{
    return Raw_OneDeviceRequest(ulDeviceNr, DeviceRequest_Stop, DeviceRequest_Start, DeviceCommand_Stop);
}
QString QOndaroStewardDoc::RequestEditBaseCfg(uint ulDeviceNr)
{
    QString open;
    if (Raw_DisownedEditOpen(ulDeviceNr, &open))
        return open;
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
    // A waiting Start or Stop stays until the location has taken the reboot that replaces it:
    // queued, it is sent after the reboot's job once that did not hold.
    if (d->bOrderWaits && (d->usRequestFlags & (DeviceRequest_Start | DeviceRequest_Stop)))
        d->bOrderDue = true;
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
        // A starter of this device is on the stack (this is a nested dispatch from the end of
        // the job it ended): its job comes first, the bits wait for its end.
        if (nr == m_ulStartingDevice)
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
            // The location as the address comparison knows it: the same location, reached the same way.
            d->pclClient = new QOndaroClient(AddressHost(d->clstrAddress), nr);
            d->pclClient->forbidStarts(d->ucLastOrder == DeviceCommand_Stop);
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
        // The record configuration is with the location and its answer on the way: a request
        // that would end the running job waits for that answer, and the job ends there (its end
        // dispatches again), so that the row tells what the location holds.
        const uint16_t endsRunningJob = DeviceRequest_EditBaseCfg | DeviceRequest_UploadBaseCfg | DeviceRequest_Sync
                                        | DeviceRequest_ExportRecordCfg | DeviceRequest_ForceDeviceInfo
                                        | DeviceRequest_Update | DeviceRequest_Start | DeviceRequest_Stop;
        if ((d->usRequestFlags & endsRunningJob) && c->awaitsRecordUploadAnswer()) {
            c->endJobAfterRequest();
            d->bWaitsForUploadAnswer = true;
            continue;
        }
        // Location settings go only to the location they were fetched from, and are fetched only
        // into a file no editor of another location holds.
        if ((d->usRequestFlags & DeviceRequest_UploadBaseCfg) && d->ullUploadEntryId != d->ullEntryId) {
            d->usRequestFlags = uint16_t(d->usRequestFlags & ~DeviceRequest_UploadBaseCfg);
            const QString file = Raw_KeepEditedFile(workFile(d, kLocation)), address = d->clstrUploadAddress;
            QTimer::singleShot(0, this, [this, nr, file, address] { Raw_TellEditNotUploaded(address, nr, file); });
        }
        QString editOpen;
        if ((d->usRequestFlags & DeviceRequest_EditBaseCfg) && Raw_DisownedEditOpen(nr, &editOpen)) {
            d->usRequestFlags = uint16_t(d->usRequestFlags & ~DeviceRequest_EditBaseCfg);
            d->clstrStatus = OndaroCtrl_TaggedText(ControlWord_Failed, editOpen);
            Raw_RefreshRow(d);
        }
        if (d->usRequestFlags == 0)
            continue;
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
            d->bSyncChain = true;
            d->clstrSyncFailure.clear(); // a new synchronisation: the last one's failure goes
            d->bSyncStopped = false;
            d->ucSyncEndOrder = 0;
        } else if ((f & DeviceRequest_SyncUpload) && (f & DeviceRequest_Stop)) {
            // The operator's last order while the import ran was Stop: the chain ends here, its
            // upload half would start the recorder against it.
            d->usRequestFlags = uint16_t(d->usRequestFlags & ~(DeviceRequest_Sync | DeviceRequest_SyncUpload));
            Raw_SyncChainFailed(d, tr("stopped at the operator's request"), DeviceCommand_Stop);
            serve(DeviceRequest_Stop, DeviceCommand_Stop, [=] { return c->jobStop(); });
            Raw_OrderTried(d, DeviceCommand_Stop);
        } else if (f & DeviceRequest_SyncUpload) {
            // The operator's last order while the import ran was Start: the upload half carries
            // it out, starting the recorder after the new configuration (a start of its own
            // afterwards would stop and start it once more).
            const bool startOrdered = f & DeviceRequest_Start;
            serve(DeviceRequest_Sync | DeviceRequest_SyncUpload, DeviceCommand_SyncUpload, [=] {
                if (startOrdered)
                    c->oweStart();
                return c->jobSync(folder, 1);
            });
            if (!Raw_PrepareRecordFile(d)) {
                start = nullptr;
                Raw_SyncChainFailed(d, d->clstrStatus);
            } else if (startOrdered) {
                d->usRequestFlags = uint16_t(d->usRequestFlags & ~DeviceRequest_Start);
            }
        } else if (f & DeviceRequest_ExportRecordCfg) {
            // The export carries out a waiting Start or Stop: it starts the recorder after the new
            // configuration when the last order is Start, and leaves it stopped after a Stop. The
            // order is dropped only once the export ran; a retry waiting for its pause is void.
            const bool startOrdered = d->bOrderWaits && d->ucLastOrder == DeviceCommand_Start;
            serve(DeviceRequest_ExportRecordCfg | DeviceRequest_Status | DeviceRequest_Stop | DeviceRequest_Start,
                  DeviceCommand_ExportRecordCfg, [=] {
                      if (startOrdered)
                          c->oweStart();
                      return c->jobExportRecordCfg(folder);
                  });
            if (!Raw_PrepareRecordFile(d)) {
                start = nullptr;
                if (d->bOrderWaits) // nothing was sent: the order is tried on its own
                    Raw_ServeDueOrder(d, false);
            } else if (d->bOrderWaits) {
                Raw_OrderTried(d, d->ucLastOrder);
            }
        } else if (f & DeviceRequest_ForceDeviceInfo) {
            serve(DeviceRequest_ForceDeviceInfo | DeviceRequest_Update | DeviceRequest_Status,
                  DeviceCommand_ForceDeviceInfo, [=] { return c->jobForceDeviceInfo(folder); });
            removeThree(d);
        } else if (f & DeviceRequest_Update) {
            serve(DeviceRequest_Update | DeviceRequest_Status, DeviceCommand_Update, [=] { return c->jobUpdate(folder); });
            removeThree(d);
        } else if (f & DeviceRequest_Start) {
            serve(DeviceRequest_Start, DeviceCommand_Start, [=] { return c->jobStart(); });
            Raw_OrderTried(d, DeviceCommand_Start);
        } else if (f & DeviceRequest_Stop) {
            serve(DeviceRequest_Stop, DeviceCommand_Stop, [=] { return c->jobStop(); });
            Raw_OrderTried(d, DeviceCommand_Stop);
        } else if (f & DeviceRequest_ClearError) {
            serve(DeviceRequest_ClearError | DeviceRequest_Status, DeviceCommand_ClearError,
                  [=] { return c->jobClearError(); });
            d->clstrSyncFailure.clear(); // the operator has seen the failure
            d->clstrOrderRefusal.clear();
            d->bSyncStopped = false;
            d->ucSyncEndOrder = 0;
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
            if (d->usRequestFlags) // an order that waited with the upload half (a start) comes next
                QTimer::singleShot(0, this, [this, nr] { DispatchRequests(nr); });
            continue;
        }
        // The starter may end a running job, whose end handling runs inside it (its dispatch
        // waits for the event loop).
        const uint outerStarting = m_ulStartingDevice;
        const uint8_t outerCommand = m_ucStartingCommand;
        m_ulStartingDevice = nr;
        m_ucStartingCommand = command;
        const bool started = start();
        m_ulStartingDevice = outerStarting;
        m_ucStartingCommand = outerCommand;
        d = GetDevice(nr);
        if (!d)
            continue;
        if (started) {
            d->clstrStatus = OndaroCtrl_TaggedText(ControlWord_Connecting, tr("Connecting..."));
            d->ucActiveCommand = command;
            ++running;
        } else {
            d->clstrStatus = d->pclClient ? d->pclClient->lastMessage() : QString();
            if (command == DeviceCommand_Sync || command == DeviceCommand_SyncUpload)
                Raw_SyncChainFailed(d, d->clstrStatus);
            // The job that was to carry the waiting order could not begin here: an export leaves
            // the order to its own try; the order's own job settles it (the row says why).
            if (d->bOrderWaits && command == DeviceCommand_ExportRecordCfg) {
                Raw_ServeDueOrder(d, false);
                if (d->usRequestFlags)
                    QTimer::singleShot(0, this, [this, nr] { DispatchRequests(nr); });
            } else if (d->bOrderWaits && command == d->ucLastOrder
                       && !(d->usRequestFlags & (DeviceRequest_Start | DeviceRequest_Stop))) {
                Raw_DropOrder(d);
            }
        }
        Raw_RefreshRow(d);
    }
}

// The chain of a synchronisation ended without its upload half's success. The reason stays in
// the row; a recorder it stopped is owed a start, tried at once.
void QOndaroStewardDoc::Raw_SyncChainFailed(StructDeviceInstance *d, const QString &clstrReason, uint8_t ucOrder)
{
    if (!d->bSyncChain)
        return;
    d->bSyncChain = false;
    d->ucSyncEndOrder = ucOrder;
    d->bSyncEndDelivered = d->pclClient && d->pclClient->recordConfigurationDelivered();
    // Tags of the reason would be read as the row's status word.
    const QString reason = QModelDevices::StatusMessage(clstrReason).trimmed();
    d->clstrSyncFailure = reason.isEmpty() ? tr("the synchronisation ended early") : reason;
    // The operator's stop ended it, or waits its turn: the recorder is to stay stopped, nothing
    // is owed.
    const bool operatorStop = (d->ulDeviceNr == m_ulStartingDevice && m_ucStartingCommand == DeviceCommand_Stop)
                              || (d->usRequestFlags & DeviceRequest_Stop);
    d->bSyncStopped = !operatorStop && d->pclClient && d->pclClient->owesStart();
    Raw_ServeOwedStart(d, true);
}

// The end of a job runs inside the client's signals, which may come from inside its socket's
// own signals (a lost connection): the next requests are started from the event loop.
void QOndaroStewardDoc::Raw_DispatchLater()
{
    if (m_bDispatchQueued)
        return;
    m_bDispatchQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_bDispatchQueued = false;
        DispatchRequests(0);
    });
}

// Why a synchronisation's job ended for another job of the device (ucCommand), and what the
// location holds then.
QString QOndaroStewardDoc::Raw_EndedByAnotherRequest(const StructDeviceInstance *d, uint8_t ucCommand,
                                                     const QString &clstrMsg) const
{
    const bool delivered = d->pclClient && d->pclClient->recordConfigurationDelivered();
    if (ucCommand == DeviceCommand_Stop)
        return delivered ? tr("stopped at the operator's request; the location holds the new record configuration")
                         : tr("stopped at the operator's request");
    return delivered ? tr("another request ended it; the location holds the new record configuration")
                     : tr("another request ended it: %1").arg(clstrMsg);
}

// One rule for a location whose recorder a job stopped and left without a start: whenever no
// job of it runs and nothing pending would start it anyway, a start is asked for; at once after
// the chain ended (bContact set), and otherwise after the next job that reached the location
// (the status poll). The start job stops a recorder it finds running first (a device search
// that another request left behind runs the recorder too), so the start itself always goes out.
void QOndaroStewardDoc::Raw_ServeOwedStart(StructDeviceInstance *d, bool bContact)
{
    QOndaroClient *c = d->pclClient;
    if (!bContact || !c || !c->owesStart())
        return;
    if (d->bSyncChain || d->pclImport || d->ucActiveCommand != 0 || c->isJobRunning() || c->isBusy()
        || d->ulDeviceNr == m_ulStartingDevice)
        return;
    const uint16_t startsAnyway = DeviceRequest_Start | DeviceRequest_Sync | DeviceRequest_SyncUpload
                                  | DeviceRequest_ExportRecordCfg | DeviceRequest_ForceDeviceInfo | DeviceRequest_Reboot;
    // A stop the operator asked for and that waits for its turn cancels what is owed.
    if (d->usRequestFlags & (startsAnyway | DeviceRequest_Stop))
        return;
    d->usRequestFlags |= DeviceRequest_Start;
    const uint nr = d->ulDeviceNr;
    QTimer::singleShot(0, this, [this, nr] { DispatchRequests(nr); });
}

QList<uint> QOndaroStewardDoc::DevicesOwedStart() const
{
    QList<uint> owed;
    for (const StructDeviceInstance *d : m_lstDevices)
        if (d->pclClient && d->pclClient->owesStart())
            owed << d->ulDeviceNr;
    return owed;
}

int QOndaroStewardDoc::OrderRetryPauseMs(int lTries)
{
    return lTries >= 4 ? 16000 : 1000 << qMax(lTries, 0);
}

uint8_t QOndaroStewardDoc::WaitingOrder(const StructDeviceInstance *d) const
{
    if (!d)
        return 0;
    if (d->bOrderWaits)
        return d->ucLastOrder;
    if (d->usRequestFlags & DeviceRequest_Stop)
        return DeviceCommand_Stop;
    if ((d->usRequestFlags & DeviceRequest_Start) || (d->pclClient && d->pclClient->owesStart()))
        return DeviceCommand_Start;
    return 0;
}

QList<uint> QOndaroStewardDoc::DevicesWithWaitingOrders() const
{
    QList<uint> waiting;
    for (const StructDeviceInstance *d : m_lstDevices)
        if (WaitingOrder(d))
            waiting << d->ulDeviceNr;
    return waiting;
}

QString QOndaroStewardDoc::WaitingOrderLines(const QList<uint> &devices) const
{
    QStringList lines;
    for (const uint nr : devices) {
        const StructDeviceInstance *d = GetDevice(nr);
        if (!d)
            continue;
        const QString name = QStringLiteral("%1 (%2)").arg(d->clstrName.isEmpty() ? d->clstrAddress : d->clstrName, d->clstrAddress);
        if (WaitingOrder(d) == DeviceCommand_Stop)
            lines << tr("%1: stop the recorder").arg(name);
        else if (!d->bOrderWaits && d->pclClient && d->pclClient->owesStart())
            lines << tr("%1: start the recorder a synchronisation stopped").arg(name);
        else
            lines << tr("%1: start the recorder").arg(name);
    }
    return lines.join(QLatin1Char('\n'));
}

void QOndaroStewardDoc::Raw_DropOrder(StructDeviceInstance *d)
{
    d->bOrderWaits = false;
    d->bOrderDue = false;
    d->ucOrderTries = 0;
    d->ucOrderRetryCause = 0;
    ++d->ulOrderSerial;
}

// A job that carries the waiting order (its own Start or Stop) is about to start: a retry
// still waiting for its pause is void, this try takes its place.
void QOndaroStewardDoc::Raw_OrderTried(StructDeviceInstance *d, uint8_t ucCommand)
{
    if (!d->bOrderWaits || d->ucLastOrder != ucCommand)
        return;
    d->bOrderDue = false;
    d->ucOrderRetryCause = 0;
    ++d->ulOrderSerial;
}

// The note behind the row while the operator's order waits for its next try.
QString QOndaroStewardDoc::OrderWaitNote(const StructDeviceInstance *d) const
{
    if (!d || !d->bOrderWaits || !d->ucOrderRetryCause)
        return QString();
    const bool start = d->ucLastOrder == DeviceCommand_Start;
    if (d->bOrderDue)
        return start ? tr("(Not carried out yet: the start is sent again once the running job has ended)")
                     : tr("(Not carried out yet: the stop is sent again once the running job has ended)");
    const qint64 left = qMax<qint64>(0, d->llOrderRetryAtMs - QDateTime::currentMSecsSinceEpoch());
    const qint64 seconds = (left + 999) / 1000;
    QString note;
    if (d->ucOrderRetryCause == JobEnd_Busy)
        note = start ? tr("(The location was busy: the start is sent again in %1 s)")
                     : tr("(The location was busy: the stop is sent again in %1 s)");
    else if (d->ucOrderRetryCause == JobEnd_NoAnswer)
        note = start ? tr("(No answer from the location: the start is sent again in %1 s)")
                     : tr("(No answer from the location: the stop is sent again in %1 s)");
    else
        note = start ? tr("(Not carried out yet: the start is sent again in %1 s)")
                     : tr("(Not carried out yet: the stop is sent again in %1 s)");
    return note.arg(seconds);
}

// A job of the device ended: does the operator's last Start or Stop hold now? The location's
// busy answer and a lost or missing connection say "not now": the order is sent again after a
// pause that grows with each such answer (from the event loop, never at once), or after the
// device's running job when one runs then. Any other end settles it: the location runs as
// ordered, or it refused the order itself and the row says why.
void QOndaroStewardDoc::Raw_SettleOrder(StructDeviceInstance *d, uint8_t ucCommand, OndaroControlResult eResult)
{
    QOndaroClient *c = d->pclClient;
    if (!c)
        return;
    // A later request of this device ended the job and starts now. A later Start or Stop is
    // the order now, and an export carries the order itself (its end settles it); any other
    // job (a synchronisation, an update) leaves the order to be sent again after its end.
    if (d->ulDeviceNr == m_ulStartingDevice) {
        if (d->bOrderWaits && !orderOf(m_ucStartingCommand) && m_ucStartingCommand != DeviceCommand_ExportRecordCfg)
            d->bOrderDue = true;
        return;
    }
    // The order is queued (again), or waits with a synchronisation's import.
    if (d->usRequestFlags & (DeviceRequest_Start | DeviceRequest_Stop))
        return;
    const EnumJobEnd end = c->lastJobEnd();
    // A reboot the location took replaces the last order, whether it still waited or was
    // carried out before: after it the location runs as its control program starts it, and
    // nothing holds starts back any more. A reboot that did not hold leaves the order waiting.
    if (ucCommand == DeviceCommand_Reboot && eResult == ControlResult_Ok && end == JobEnd_Answered) {
        Raw_DropOrder(d);
        d->ucLastOrder = 0;
        c->forbidStarts(false);
        return;
    }
    if (!d->bOrderWaits)
        return;
    const bool start = d->ucLastOrder == DeviceCommand_Start;
    // The upload half of a synchronisation carries out a Start that waited for its import; an
    // export carries out either order.
    const bool carries = ucCommand == d->ucLastOrder || ucCommand == DeviceCommand_ExportRecordCfg
                         || (ucCommand == DeviceCommand_SyncUpload && d->ucLastOrder == DeviceCommand_Start);
    if (!carries) {
        if (d->bOrderDue)
            Raw_ServeDueOrder(d, false); // the dispatch after this end serves it
        return;
    }
    // The location's certificate did not pass the check: it answered, but it is not the
    // location this steward trusts. Asking again cannot help until the operator acts.
    if (end == JobEnd_PeerRefused) {
        d->clstrOrderRefusal = start ? tr("(The start was not sent: the location's certificate did not pass the check)")
                                     : tr("(The stop was not sent: the location's certificate did not pass the check)");
        Raw_DropOrder(d);
        return;
    }
    // The location refused the order's own request, or refused this user: asking again cannot help.
    const int code = c->lastReplyResult();
    const bool refused = end == JobEnd_Answered
                         && (c->lastJobEndCommand() == (start ? ControlCmd_Start : ControlCmd_Stop)
                             || (code >= CtrlResult_NoPermission && code <= CtrlResult_UserMgmtError));
    if (eResult != ControlResult_Ok && end != JobEnd_Local && !refused) {
        const int pause = OrderRetryPauseMs(d->ucOrderTries);
        if (d->ucOrderTries < 255)
            ++d->ucOrderTries;
        const uint nr = d->ulDeviceNr;
        const uint32_t serial = d->ulOrderSerial;
        QTimer::singleShot(pause, this, [this, nr, serial] {
            StructDeviceInstance *dev = GetDevice(nr);
            if (dev && dev->bOrderWaits && dev->ulOrderSerial == serial)
                Raw_ServeDueOrder(dev, true);
        });
        d->ucOrderRetryCause = uint8_t(end == JobEnd_Busy || end == JobEnd_NoAnswer ? end : JobEnd_Answered);
        d->llOrderRetryAtMs = QDateTime::currentMSecsSinceEpoch() + pause;
        return;
    }
    // The location refused the order with a code the control client shows as a bare number.
    if (eResult != ControlResult_Ok && refused) {
        QString why;
        switch (code) {
        case CtrlResult_NotHandled: why = tr("it did not handle the request"); break;
        case CtrlResult_ProcessNotStarted:
            why = start ? tr("its recorder did not start within 10 s") : tr("no recorder has been started there"); break;
        case CtrlResult_NoTempDirectory: why = tr("its control program has no temporary folder set"); break;
        case CtrlResult_NoWorkingDirectory: why = tr("its control program has no working folder set"); break;
        case CtrlResult_NoProgramName: why = tr("its control program has no recorder program set"); break;
        case CtrlResult_NoArguments: why = tr("its control program has no recorder arguments set"); break;
        default: break;
        }
        if (!why.isEmpty())
            d->clstrOrderRefusal = (start ? tr("(The location refused the start: %1)") : tr("(The location refused the stop: %1)")).arg(why);
    }
    Raw_DropOrder(d); // settled
}

// The waiting order goes out again: its request bit is set (and dispatched at once when asked)
// unless a job of the device runs, which a Start or Stop would cut off: then after that job.
void QOndaroStewardDoc::Raw_ServeDueOrder(StructDeviceInstance *d, bool bDispatchNow)
{
    d->bOrderDue = false;
    if (!d->bOrderWaits || (d->usRequestFlags & (DeviceRequest_Start | DeviceRequest_Stop)))
        return;
    const QOndaroClient *c = d->pclClient;
    if (d->ucActiveCommand != 0 || d->ulDeviceNr == m_ulStartingDevice || (c && (c->isJobRunning() || c->isBusy()))) {
        d->bOrderDue = true;
        Raw_RefreshRow(d);
        return;
    }
    d->usRequestFlags |= d->ucLastOrder == DeviceCommand_Start ? DeviceRequest_Start : DeviceRequest_Stop;
    if (bDispatchNow)
        DispatchRequests(d->ulDeviceNr);
}

QString QOndaroStewardDoc::SyncFailureNote(const StructDeviceInstance *d) const
{
    if (!d || d->clstrSyncFailure.isEmpty())
        return QString();
    // An operator's order ended the chain: the note names the last order given since.
    QString reason = d->clstrSyncFailure;
    if (d->ucSyncEndOrder && d->ucLastOrder != d->ucSyncEndOrder) {
        if (d->ucLastOrder == DeviceCommand_Stop)
            reason = d->bSyncEndDelivered
                         ? tr("stopped at the operator's request; the location holds the new record configuration")
                         : tr("stopped at the operator's request");
        else
            reason = d->bSyncEndDelivered ? tr("another request ended it; the location holds the new record configuration")
                                          : tr("another request ended it");
    }
    if (!d->bSyncStopped)
        return tr("(Synchronisation failed: %1)").arg(reason);
    if (d->pclClient && d->pclClient->owesStart())
        return tr("(Synchronisation failed: %1; recording not resumed yet, the recorder is started at the next contact)")
            .arg(reason);
    return tr("(Synchronisation failed: %1; recording resumed)").arg(reason);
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
        Raw_DispatchLater();
        return;
    }
    const uint8_t command = d->ucActiveCommand;
    d->ucActiveCommand = 0;
    // A request of the device waited for this job's answer to its upload, and the job ended there.
    const bool endedForWaiting = d->bWaitsForUploadAnswer;
    d->bWaitsForUploadAnswer = false;
    const uint8_t waitingOrder = (d->usRequestFlags & DeviceRequest_Stop)    ? uint8_t(DeviceCommand_Stop)
                                 : (d->usRequestFlags & DeviceRequest_Start) ? uint8_t(DeviceCommand_Start)
                                                                             : uint8_t(0);
    switch (command) {
    case DeviceCommand_ForceDeviceInfo:
    case DeviceCommand_ExportRecordCfg:
        Raw_CommonEnd(d, eResult, errorMsg);
        if (QFile::exists(workFile(d, kGenerate))) // nothing fetched: the job's message stays the status
            Raw_StartImport(d, command);
        break;
    case DeviceCommand_Update:
        Raw_CommonEnd(d, eResult, errorMsg);
        break;
    case DeviceCommand_SyncUpload:
        Raw_CommonEnd(d, eResult, errorMsg);
        if (ulMagic == m_ulStartingDevice)
            Raw_SyncChainFailed(d, Raw_EndedByAnotherRequest(d, m_ucStartingCommand, errorMsg), orderOf(m_ucStartingCommand));
        else if (endedForWaiting && eResult != ControlResult_Ok && d->pclClient && d->pclClient->recordConfigurationDelivered())
            Raw_SyncChainFailed(d, Raw_EndedByAnotherRequest(
                                       d, (d->usRequestFlags & DeviceRequest_Stop) ? DeviceCommand_Stop : DeviceCommand_None, errorMsg),
                                waitingOrder);
        else if (eResult != ControlResult_Ok)
            Raw_SyncChainFailed(d, errorMsg);
        else if (d->pclClient && d->pclClient->owesStart())
            // The upload held, but the recorder it started does not run (or its start was not
            // asked for): the start is still owed, and the row says so as after any other ending.
            Raw_SyncChainFailed(d, tr("the recorder does not run after its start"));
        else
            d->bSyncChain = false; // done: the upload half started a recorder that was to record
        break;
    case DeviceCommand_Start:
        d->clstrStatus = errorMsg;
        // The start job stops a running recorder first: a refused stop is the start's failure.
        if (eResult != ControlResult_Ok && d->pclClient && d->pclClient->lastJobEndCommand() == ControlCmd_Stop)
            d->clstrStatus = tr("Can not start: the running recorder could not be stopped first: %1")
                                 .arg(d->pclClient->lastMessage());
        Raw_RefreshRow(d);
        break;
    case DeviceCommand_Stop:
        // The operator stopped it: the row no longer speaks of a start to come, also when the
        // location did not take the stop (nothing is started on its behalf any more).
        if (d->pclClient && !d->pclClient->owesStart())
            d->bSyncStopped = false;
        d->clstrStatus = errorMsg;
        Raw_RefreshRow(d);
        break;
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
        Raw_CommonEnd(d, eResult, errorMsg);
        d->usRequestFlags = uint16_t(d->usRequestFlags
                                     & ~(DeviceRequest_ForceDeviceInfo | DeviceRequest_Update | DeviceRequest_Status));
        if (ulMagic == m_ulStartingDevice) {
            // Another request ended the first half; its job runs now, the chain is over.
            Raw_SyncChainFailed(d, Raw_EndedByAnotherRequest(d, m_ucStartingCommand, errorMsg), orderOf(m_ucStartingCommand));
        } else if (QFile::exists(workFile(d, kGenerate))) {
            // The upload follows once the import has ended and the rows were reloaded.
            Raw_StartImport(d, command);
        } else {
            Raw_SyncChainFailed(d, eResult == ControlResult_Ok ? tr("no device configuration was fetched") : errorMsg);
        }
        break;
    default:
        break;
    }
    // A location owed a start gets it after a job that reached it: one that succeeded, or that
    // the location itself refused. A start that failed waits for the next contact (the poll).
    const QString word = QModelDevices::StatusWord(errorMsg);
    const bool answered = eResult == ControlResult_Ok || word == ControlStatusWords[ControlWord_Failed].word
                          || word == ControlStatusWords[ControlWord_Running].word
                          || word == ControlStatusWords[ControlWord_Stopped].word;
    Raw_ServeOwedStart(d, answered && command != DeviceCommand_Start);
    Raw_SettleOrder(d, command, eResult);
    Raw_RefreshRow(d);
    if (d->ulDeviceNr == m_ulSelectedDevice)
        ExportDeviceConfig(false, d->ulDeviceNr, nullptr);
    emit Signal_Device_Control_Update(d->ulDeviceNr);
    Raw_DispatchLater();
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
