// The driver host: binding of the driver plug-ins, the receiver search and its evaluation.
#include "ondaroscheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstring>

#include "platform/dynlib.h"
#include "systemsignalling.h"

namespace {
// Every search user block carries this value; the search callback checks it.
constexpr quint32 kSearchUserMarker = 0x4F4E4453u;
// Hosts the receiver driver plug-ins. Raw_Load_SdrDriver loads each needed library, binds its
// seven entry points, initialises it, appends it to m_lstDrivers and adds configured connection
// strings. Searches are started by Raw_Search_SdrDriver and Raw_Check_SearchInterval. Their
// results arrive on driver threads through CallBack_Search_Result, are merged into the driver's
// device list under m_Mutex, and wake the main loop, where Raw_Event_Search writes the device
// configuration or activates jobs once no driver is still searching. Drivers move from Loaded to
// Searching to Searched; deadline and next-search times are in epoch seconds, with -1 or 0 meaning
// unset. Stop-record calls are queued under the mutex and made later outside it.
const QString kDriverPrefix = QStringLiteral("OndaroDriver_");

QString cText(const char *text, size_t size)
{
    // Reading stops at the field size, so unterminated driver fields are safe to convert.
    return QString::fromUtf8(text, static_cast<int>(strnlen(text, size)));
}
#define CTEXT(field) cText(field, sizeof(field))

// Frequency text with unit.
QString frequencyText(double hz)
{
    // The unit follows the magnitude: 2 400 000 000 gives "2.400000 GHz", and 999 gives "999 Hz".
    const double a = hz < 0 ? -hz : hz;
    if (a >= 1e9)
        return QStringLiteral("%1 GHz").arg(hz / 1e9, 0, 'f', 6);
    if (a >= 1e6)
        return QStringLiteral("%1 MHz").arg(hz / 1e6, 0, 'f', 6);
    if (a >= 1e3)
        return QStringLiteral("%1 kHz").arg(hz / 1e3, 0, 'f', 3);
    return QStringLiteral("%1 Hz").arg(hz, 0, 'f', 0);
}
}

StructSdrDeviceList::StructSdrDeviceList()
{
    std::memset(&stDevice, 0, sizeof stDevice);
    std::memset(&stRecordCfg, 0, sizeof stRecordCfg);
    // The record configuration starts zeroed with structure version 1.
    stRecordCfg.ulStructVersion = 1;
}

StructActiveSdrList::StructActiveSdrList()
{
    std::memset(&stInfo, 0, sizeof stInfo);
    std::memset(&stSearch, 0, sizeof stSearch);
    // The marker is set from construction, so a search callback can reject a block that was never
    // set up.
    stUser.ulMarker = kSearchUserMarker;
    stUser.pScheduler = nullptr;
}

StructActiveSdrList::~StructActiveSdrList()
{
    // Each driver entry owns its device entries.
    qDeleteAll(lstDevices);
}

bool COndaroScheduler::Raw_Unload_SdrDriver()
{
    QList<StructActiveSdrList *> drivers;
    {
        QMutexLocker lock(&m_Mutex);
        // The list is taken out under m_Mutex, so callbacks and lookups can no longer find a
        // driver while it is deinitialised and unloaded outside the lock.
        drivers.swap(m_lstDrivers);
    }
    for (StructActiveSdrList *d : qAsConst(drivers)) {
        // Deinit runs before the unload, because the function pointers point into the library;
        // they are cleared afterwards.
        if (d->fnDeinit)
            d->fnDeinit();
        if (d->pLib)
            d->pLib->unload();
        d->fnInit = nullptr;
        d->fnDeinit = nullptr;
        d->fnSearch = nullptr;
        d->fnSearchStop = nullptr;
        d->fnAddNewDevice = nullptr;
        d->fnStartRecord = nullptr;
        d->fnStopRecord = nullptr;
        delete d;
    }
    return true;
}

bool COndaroScheduler::Raw_Is_Driver_Needed(const QString &text) const
{
    // Generate and startup modes load every driver. Otherwise only drivers whose path names a
    // job's SdrHw are loaded.
    if (m_bGenerate || m_bStartUp)
        return true;
    for (const StructJobList *job : m_lstJobs)
        if (text.contains(kDriverPrefix + CTEXT(job->SdrInfo.SdrHw), Qt::CaseSensitive))
            return true;
    return false;
}

bool COndaroScheduler::Raw_Load_SdrDriver()
{
    auto fail = [this](const QString &text) {
        Raw_Save_Status(text, RecordAction_ErrorDriver, RecordResult_Error);
        Raw_Unload_SdrDriver();
        return false;
    };
    Raw_Unload_SdrDriver();
    // Entry flags: bit 1 means the device was added, bit 2 means its driver was skipped as not
    // needed. The final check tests both with mask 3.
    QList<StructLocaleSdrEntry> &entries = m_pSettings->lstSdr;
    for (StructLocaleSdrEntry &e : entries)
        e.ulFlags = 0;
    const StructDriverFileList files = m_pDriverFiles ? *m_pDriverFiles : StructDriverFileList();
    for (const QString &path : files) {
        if (!Raw_Is_Driver_Needed(path)) {
            for (StructLocaleSdrEntry &e : entries)
                if (path.contains(kDriverPrefix + e.strDriver, Qt::CaseSensitive)) {
                    // A skipped driver marks only the first entry whose driver name its path
                    // contains.
                    e.ulFlags |= 2;
                    break;
                }
            continue;
        }
        auto *d = new StructActiveSdrList();
        d->strDllPath = path;
        d->pLib = std::make_unique<Platform::DynLib>();
        if (!d->pLib->load(path)) {
            delete d;
            // fail saves the status and unloads every driver loaded so far, so a failure leaves no
            // driver bound.
            return fail(tr("Error: Driver '%1', can not loaded!").arg(path));
        }
        d->fnInit = reinterpret_cast<FnVelDriver_Init>(d->pLib->symbol("VelDriver_Init"));
        d->fnDeinit = reinterpret_cast<FnVelDriver_Deinit>(d->pLib->symbol("VelDriver_Deinit"));
        d->fnSearch = reinterpret_cast<FnVelDriver_Search>(d->pLib->symbol("VelDriver_Search"));
        d->fnSearchStop = reinterpret_cast<FnVelDriver_SearchStop>(d->pLib->symbol("VelDriver_SearchStop"));
        d->fnAddNewDevice = reinterpret_cast<FnVelDriver_AddNewDevice>(d->pLib->symbol("VelDriver_AddNewDevice"));
        d->fnStartRecord = reinterpret_cast<FnVelDriver_StartRecord>(d->pLib->symbol("VelDriver_StartRecord"));
        d->fnStopRecord = reinterpret_cast<FnVelDriver_StopRecord>(d->pLib->symbol("VelDriver_StopRecord"));
        if (!d->fnInit || !d->fnDeinit || !d->fnSearch || !d->fnSearchStop || !d->fnAddNewDevice
            || !d->fnStartRecord || !d->fnStopRecord) {
            // Deinit is not called for a driver that was never initialised.
            d->fnDeinit = nullptr;
            d->pLib->unload();
            delete d;
            return fail(tr("Error: Driver '%1', not the expected functions present!").arg(path));
        }
        const quint32 apiVersion[2] = {1, 1};
        d->stInfo.ulStructVersion = 1;
        const qint32 rc = d->fnInit(apiVersion, &d->stInfo);
        if (rc != 0) {
            // A rejected init still gets Deinit before the library is unloaded.
            d->fnDeinit();
            d->pLib->unload();
            delete d;
            return fail(tr("Error: Driver '%1', is not compatible (%2)!").arg(path, DriverResultText(rc)));
        }
        d->ucState = DriverState_Loaded;
        d->stSearch.ulStructVersion = 1;
        d->stSearch.fnSearchResult = &COndaroScheduler::CallBack_Search_Result;
        d->stUser.ulMarker = kSearchUserMarker;
        d->stUser.strDllPath = path;
        d->stUser.pScheduler = this;
        {
            QMutexLocker lock(&m_Mutex);
            // The driver is appended under m_Mutex because search results look drivers up under
            // it.
            m_lstDrivers.append(d);
        }
        // pUser points into the driver's own heap entry, which stays in place while the list holds
        // it.
        d->stSearch.pUser = &d->stUser;
        Raw_Load_SdrDriver_PrintInfo(*d);
        for (StructLocaleSdrEntry &e : entries) {
            if (!path.contains(kDriverPrefix + e.strDriver, Qt::CaseSensitive))
                continue;
            const QByteArray connect = e.strConnect.toUtf8();
            // Each driver adds only the first configured entry that names it; the loop breaks
            // after that add.
            const qint32 arc = d->fnAddNewDevice(2, connect.constData(), 1);
            if (arc != 0)
                return fail(tr("Error: Driver '%1' (%2), Can not add device (%3)!")
                                .arg(path, DriverResultText(arc), e.strConnect));
            e.ulFlags |= 1;
            qInfo("Driver %s: Added device: '%s'", CTEXT(d->stInfo.szDriverName).toUtf8().constData(),
                  connect.constData());
            break;
        }
    }
    // An entry that was neither added nor skipped fails loading when its driver is needed, for
    // example a configured driver whose file was not among the driver files.
    for (const StructLocaleSdrEntry &e : qAsConst(entries))
        if (!(e.ulFlags & 3) && Raw_Is_Driver_Needed(e.strDriver))
            return fail(tr("Error: Driver '%1', not added/connected (%2)! (%3)").arg(e.strDriver, e.strConnect, m_strLocaleCfg));
    return true;
}

void COndaroScheduler::Raw_Load_SdrDriver_PrintInfo(const StructActiveSdrList &driver)
{
    // Without log mode nothing is printed; the capability line appears only in generate mode.
    if (!m_bLogMode)
        return;
    const QByteArray name = CTEXT(driver.stInfo.szDriverName).toUtf8();
    qInfo("Driver %s: Driver loaded (%s)", name.constData(), CTEXT(driver.stInfo.szVersionText).toUtf8().constData());
    if (!m_bGenerate)
        return;
    const quint64 caps = driver.stInfo.ullCapabilities;
    const quint64 kinds = driver.stInfo.ullConnectionKinds;
    QStringList parts;
    if (caps & 0x2) {
        QStringList k;
        if (kinds & 0x2)
            k << QStringLiteral("USB");
        if (kinds & 0x4)
            k << QStringLiteral("IP");
        if (kinds & 0x10)
            k << QStringLiteral("USB");
        if (kinds & 0xFFFFFFFFull & ~quint64(0x16))
            k << QStringLiteral("Unknwon");
        parts << tr("Find SDR's (%1)").arg(k.join(QStringLiteral(", ")));
    }
    // Capability 0x4 reads as "allowed" together with search support 0x2, and as "need" without
    // it.
    if ((caps & 0x2) && (caps & 0x4))
        parts << tr("SDR's allowed to add");
    else if (caps & 0x4)
        parts << tr("SDR's need to be added");
    if (caps & 0x10)
        parts << tr("Add SDR's with 'IP'");
    if (caps & 0x100)
        parts << tr("Add SDR's with 'IP:PORT'");
    // Bit 0x1000 announces receivers that are added by a proprietary connection string.
    if (caps & 0x1000)
        parts << tr("Add SDR's with proprietary string");
    qInfo("Driver %s: %s", name.constData(), parts.join(QStringLiteral(", ")).toUtf8().constData());
}

bool COndaroScheduler::Raw_Search_SdrDriver()
{
    QString message;
    bool answer = false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (StructActiveSdrList *d : qAsConst(m_lstDrivers)) {
        quint8 state = d->ucState;
        if (state == DriverState_Searching) {
            // A search still inside its deadline makes the whole call return true without touching
            // later drivers; past the deadline, or with no deadline, the old search is stopped and
            // restarted.
            if (m_llSearchDeadline > 0 && m_llSearchDeadline >= now)
                return true;
            qWarning("Warning driver '%s', Stop old searching!", CTEXT(d->stInfo.szDriverName).toUtf8().constData());
            d->fnSearchStop();
        }
        if (state == DriverState_Searching || state == DriverState_Loaded || state == DriverState_Searched) {
            const quint8 before = d->ucState;
            d->ucState = DriverState_Searching;
            const qint32 rc = d->fnSearch(&d->stSearch);
            if (rc == 0) {
                answer = true;
            } else {
                message = tr("Error: Driver '%1', %2!").arg(CTEXT(d->stInfo.szDriverName), DriverResultText(rc));
                // On failure the previous state is restored; only the last failing driver's
                // message is saved.
                d->ucState = before;
            }
        }
    }
    if (answer) {
        // The deadline starts only when at least one search began, and periodic searching is
        // paused meanwhile.
        m_llSearchDeadline = now + m_pSettings->lSearchTimeOut;
        m_llNextSearchTime = -1;
    }
    if (!message.isEmpty())
        Raw_Save_Status(message, RecordAction_None, RecordResult_Error);
    return answer;
}

void COndaroScheduler::CallBack_Search_Result(void *user, const StructVelDriverDeviceData5V *first)
{
    if (!user)
        return;
    const SearchUserBlock *block = static_cast<const SearchUserBlock *>(user);
    // Blocks without the marker or without a scheduler are ignored.
    if (block->ulMarker != kSearchUserMarker || !block->pScheduler)
        return;
    block->pScheduler->Raw_Search_SdrDriver_Result(first, block->strDllPath);
}

void COndaroScheduler::Raw_Search_SdrDriver_Result(const StructVelDriverDeviceData5V *first, const QString &dllPath)
{
    // The whole merge runs on the driver's thread under m_Mutex.
    QMutexLocker lock(&m_Mutex);
    StructActiveSdrList *driver = nullptr;
    int driverIndex = -1;
    for (int i = 0; i < m_lstDrivers.size(); ++i)
        if (m_lstDrivers.at(i)->strDllPath == dllPath) {
            driver = m_lstDrivers.at(i);
            driverIndex = i;
            break;
        }
    if (!driver) {
        Raw_Save_Status(tr("%1: Searching results but no SDR!").arg(dllPath), RecordAction_ErrorDriver, RecordResult_Error);
        return;
    }
    // Results that arrive while the driver is not searching, such as late results after a timeout,
    // are dropped.
    if (driver->ucState != DriverState_Searching) {
        qWarning("Driver %s: Searching result but not searching!", CTEXT(driver->stInfo.szDriverName).toUtf8().constData());
        return;
    }
    // Device flag bit 1 means "seen in this result". It is cleared here and set for each reported
    // receiver; entries left unset are removed below.
    for (StructSdrDeviceList *dev : qAsConst(driver->lstDevices))
        dev->ulFlags &= ~1u;
    // A chain longer than any driver can report is cut, so a broken chain cannot loop forever.
    int guard = 0;
    for (const StructVelDriverDeviceData5V *b = first; b && guard < 4096; b = b->pNext, ++guard) {
        StructSdrDeviceList *known = nullptr;
        for (StructSdrDeviceList *dev : qAsConst(driver->lstDevices))
            if (dev->stDevice.ulDeviceId == b->ulDeviceId)
                known = dev;
        if (known) {
            known->ulFlags |= 1;
            // A receiver marked as lost by a failed start that the driver reports present
            // again is usable again; otherwise the stored copy stays as it was.
            if (!known->stDevice.ucInfoPresent && b->ucInfoPresent && known->ulJobId == 0) {
                // The whole driver record is copied; pNext is cleared so the stored copy never
                // points into the driver's chain.
                std::memcpy(&known->stDevice, b, sizeof known->stDevice);
                known->stDevice.pNext = nullptr;
            }
            continue;
        }
        auto *dev = new StructSdrDeviceList();
        // The driver index is the driver's position in m_lstDrivers at this moment.
        dev->lDriverIndex = driverIndex;
        std::memcpy(&dev->stDevice, b, sizeof dev->stDevice);
        dev->stDevice.pNext = nullptr;
        dev->ulFlags = 1;
        driver->lstDevices.append(dev);
    }
    for (int i = 0; i < driver->lstDevices.size();) {
        StructSdrDeviceList *dev = driver->lstDevices.at(i);
        if (dev->ulFlags & 1) {
            ++i;
            continue;
        }
        // A receiver that vanished while a job was recording is passed to Raw_Stop_Record before
        // its entry is deleted.
        if (dev->ulJobId)
            Raw_Stop_Record(dev->ulJobId, true);
        driver->lstDevices.removeAt(i);
        delete dev;
    }
    // Driver flag bit 1 tells Raw_Event_Search to print this driver's device list once.
    driver->ulFlags |= 1;
    driver->ucState = DriverState_Searched;
    m_pWaitA->SetEvent(static_cast<uint>(m_iEventSearchDone));
}

void COndaroScheduler::Raw_Event_Search()
{
    qDebug("Raw_Event_Search()");
    // Finished drivers are printed once. Duplicate serials stop the scheduler. The remaining steps
    // run only when no driver is still searching.
    bool complete = true;
    for (StructActiveSdrList *d : qAsConst(m_lstDrivers)) {
        if (d->ucState == DriverState_Searching) {
            complete = false;
        } else if (d->ulFlags & 1) {
            Raw_Event_Search_PrintInfo(*d);
            d->ulFlags &= ~1u;
        }
    }
    QString pair;
    if (Raw_Check_DoubleSerial(pair)) {
        Raw_Save_Status(tr("Error: Double SDR's serial number found (%1), can not generate device configuration file!").arg(pair),
                        RecordAction_ErrorDriver, RecordResult_Error);
        m_pWaitA->SetEvent(static_cast<uint>(m_iEventStop));
        return;
    }
    if (!complete)
        return;
    m_llSearchDeadline = -1;
    // With the search complete, no deadline applies and the next periodic search is one interval
    // away.
    m_llNextSearchTime = QDateTime::currentSecsSinceEpoch() + m_pSettings->lSearchInterval;
    if (m_bLogMode)
        qInfo("-----------------------------------------");
    if (m_bGenerate || m_bStartUp) {
        // A failed write forces generate mode, which skips job activation below and leads to the
        // stop event.
        if (!Raw_Event_Search_WriteCfg())
            m_bGenerate = true;
        else
            Raw_Save_Status(tr("Device configuration stored."), RecordAction_Generate, RecordResult_Ok);
    }
    // Only successful job activation returns with the scheduler still running; every other path
    // sets the stop event.
    if (!m_bGenerate) {
        if (m_lstJobs.isEmpty()) {
            Raw_Save_Status(tr("Error: Device configuration no jobs!"), RecordAction_ErrorRecordCfg, RecordResult_Error);
            m_bGenerate = true;
        } else if (Raw_Activate_Jobs()) {
            if (m_bStartUp)
                Raw_Save_Status(QString(), RecordAction_Record, RecordResult_Ok);
            m_bStartUp = false;
            return;
        }
    }
    m_pWaitA->SetEvent(static_cast<uint>(m_iEventStop));
    m_bStartUp = false;
}

void COndaroScheduler::Raw_Event_Search_PrintInfo(const StructActiveSdrList &driver)
{
    const QByteArray name = CTEXT(driver.stInfo.szDriverName).toUtf8();
    // An empty device list is warned about even without log mode.
    if (driver.lstDevices.isEmpty()) {
        qWarning("Driver %s: No SDR's found", name.constData());
        return;
    }
    if (!m_bLogMode)
        return;
    for (int i = 0; i < driver.lstDevices.size(); ++i) {
        const StructVelDriverDeviceData5V &dd = driver.lstDevices.at(i)->stDevice;
        QString line = QStringLiteral("%1: ").arg(i) + QStringLiteral("Serial-Number: '%1'").arg(CTEXT(dd.szSerial))
            + QStringLiteral("; Firmware: '%1'").arg(CTEXT(dd.szFirmware));
        qInfo("Driver %s: %s", name.constData(), line.toUtf8().constData());
        if (!dd.ucInfoPresent) {
            line = QStringLiteral("%1: SDR: '").arg(i) + QStringLiteral("No device information avaible!!");
            qInfo("Driver %s: %s", name.constData(), line.toUtf8().constData());
            continue;
        }
        line = QStringLiteral("%1: SDR: '").arg(i)
            + ((dd.ullFlags & 0x1) ? QStringLiteral("Calibrated") : QStringLiteral("Not calibrated"));
        if (dd.ullFlags & 0x2)
            line += QStringLiteral(", !!! Calibrate Warning !!!");
        if (dd.ullFlags & 0x4)
            line += QStringLiteral(", GPS frequency calibrated");
        if (dd.ullFlags & 0x8)
            line += QStringLiteral(", Temperature sensor");
        qInfo("Driver %s: %s'", name.constData(), line.toUtf8().constData());
        if (dd.ulFreqInfoPresent) {
            line = QStringLiteral("%1: Frequency: '").arg(i) + frequencyText(double(dd.ullFreqStart)) + QStringLiteral(" to ")
                + frequencyText(double(dd.ullFreqStop));
            if (dd.ullFreqStep != 1)
                line += QStringLiteral("; Step: %1").arg(dd.ullFreqStep);
            if (dd.ulFreqFlags & 0x2)
                line += QStringLiteral(", Gap: %1").arg(frequencyText(double(dd.ullGapStart)))
                    + QStringLiteral(" to %1").arg(frequencyText(double(dd.ullGapStop)));
            qInfo("Driver %s: %s'", name.constData(), line.toUtf8().constData());
        }
        const quint32 fftCount = qMin<quint32>(dd.ulFftEntryCount, 16);
        for (quint32 f = 0; f < fftCount; ++f) {
            const auto &fe = dd.aFftEntries[f];
            line = QStringLiteral("%1: ").arg(i)
                + QStringLiteral("FFT-Bandwith: '%1'").arg(frequencyText(double(qRound64(fe.fBandwidth))))
                + QStringLiteral("; Power-Resolution: '");
            // Up to 16 resolutions are printed in kHz, such as 2500 Hz as 2.5, while buildSdrInfo
            // stores only the first eight.
            for (int r = 0; r < 16 && fe.afResolution[r] > 0; ++r)
                line += (r ? QStringLiteral(";%1") : QStringLiteral("%1")).arg(qRound64(fe.afResolution[r]) / 1000.0);
            line += QStringLiteral(" kHz'") + QStringLiteral("; Options: '");
            QStringList opts;
            if (fe.usOptions & 0x4)
                opts << QStringLiteral("dBm");
            if (fe.usOptions & 0x20)
                opts << QStringLiteral("Join");
            if (fe.usOptions & 0x40)
                opts << QStringLiteral("HDR");
            line += opts.join(QStringLiteral(", ")) + QLatin1Char('\'');
            qInfo("Driver %s: %s", name.constData(), line.toUtf8().constData());
        }
    }
}

bool COndaroScheduler::Raw_Check_DoubleSerial(QString &text) const
{
    // Duplicates are searched only within one driver's list. Only receivers with device data,
    // frequency data and a serial are checked against the others, and the first pair found is
    // reported as serial, type and index of both.
    for (const StructActiveSdrList *d : m_lstDrivers) {
        const auto &devs = d->lstDevices;
        for (int a = 0; a < devs.size(); ++a) {
            const StructVelDriverDeviceData5V &A = devs.at(a)->stDevice;
            if (!A.ucInfoPresent || !A.ulFreqInfoPresent || A.szSerial[0] == 0)
                continue;
            for (int b = 0; b < devs.size(); ++b) {
                if (b == a)
                    continue;
                const StructVelDriverDeviceData5V &B = devs.at(b)->stDevice;
                if (strncmp(A.szSerial, B.szSerial, sizeof A.szSerial) == 0) {
                    text = QStringLiteral("'%1': %2:%3 = %4:%5")
                               .arg(CTEXT(A.szSerial), CTEXT(A.szTypeName))
                               .arg(a)
                               .arg(CTEXT(B.szTypeName))
                               .arg(b);
                    return true;
                }
            }
        }
    }
    return false;
}

void COndaroScheduler::Raw_Check_SearchTimeOut()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The checks run at most once per wall-clock second; later calls in the same second return at
    // once.
    if (m_llLastCheckTime >= now)
        return;
    m_llLastCheckTime = now;
    // A search past its deadline stops the whole scheduler.
    if (m_llSearchDeadline > 0 && m_llSearchDeadline < now) {
        for (StructActiveSdrList *d : qAsConst(m_lstDrivers))
            if (d->ucState == DriverState_Searching) {
                Raw_Save_Status(tr("Driver %1: Search time out!").arg(CTEXT(d->stInfo.szDriverName)),
                                RecordAction_ErrorDriver, RecordResult_Error);
                m_pWaitA->SetEvent(static_cast<uint>(m_iEventStop));
                return;
            }
    }
    // Silent records, then jobs, then the search interval are checked, in that order.
    Raw_Check_Silent_Records(Raw_Steady_Ms());
    Raw_Check_Jobs(now);
    Raw_Check_SearchInterval();
}

void COndaroScheduler::Raw_Check_SearchInterval()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A next search time of -1 disables periodic searching while a search is running.
    if (m_llNextSearchTime < 0 || m_llNextSearchTime > now)
        return;
    QStringList types;
    // Only receiver types needed by jobs that lack a receiver trigger a search, matched against
    // the driver name.
    for (const StructJobList *job : qAsConst(m_lstJobs))
        if (job->ucState == JobState_NoSdr) {
            const QString t = CTEXT(job->SdrInfo.SdrHw);
            if (!types.contains(t))
                types << t;
        }
    if (types.isEmpty()) {
        m_llSearchDeadline = -1;
        m_llNextSearchTime = now + m_pSettings->lSearchInterval;
        return;
    }
    bool started = false, searching = false;
    for (const QString &t : qAsConst(types))
        for (StructActiveSdrList *d : qAsConst(m_lstDrivers)) {
            if (CTEXT(d->stInfo.szDriverName) != t)
                continue;
            if (d->ucState == DriverState_Loaded || d->ucState == DriverState_Searched) {
                const qint32 rc = d->fnSearch(&d->stSearch);
                if (rc == 0) {
                    d->ucState = DriverState_Searching;
                    started = true;
                } else {
                    Raw_Save_Status(tr("Error: Driver '%1', %2!").arg(CTEXT(d->stInfo.szDriverName), DriverResultText(rc)),
                                    RecordAction_ErrorDriver, RecordResult_Error);
                }
            } else if (d->ucState == DriverState_Searching) {
                searching = true;
            }
        }
    // A new search sets the deadline and pauses the interval. An ongoing search only reschedules.
    // With neither, the timer is simply rearmed.
    if (started) {
        m_llSearchDeadline = now + m_pSettings->lSearchTimeOut;
        m_llNextSearchTime = -1;
    } else if (searching) {
        m_llNextSearchTime = now + m_pSettings->lSearchInterval;
    } else {
        m_llSearchDeadline = -1;
        m_llNextSearchTime = now + m_pSettings->lSearchInterval;
    }
}

StructSdrDeviceList *COndaroScheduler::Raw_Find_SdrDevice(const char *sdrHw, const char *sdrSer)
{
    // Misses return a per-thread default object, reset on every miss, so callers always get a
    // non-null pointer.
    static thread_local StructSdrDeviceList none;
    for (int i = 0; i < m_lstDrivers.size(); ++i) {
        StructActiveSdrList *d = m_lstDrivers.at(i);
        if (strncmp(d->stInfo.szDriverName, sdrHw, 64) != 0)
            continue;
        for (StructSdrDeviceList *dev : qAsConst(d->lstDevices))
            if (dev->stDevice.ucInfoPresent
                && strncmp(dev->stDevice.szSerial, sdrSer, 64) == 0) {
                // The driver index is refreshed to the driver's current position in the list.
                dev->lDriverIndex = i;
                return dev;
            }
    }
    none = StructSdrDeviceList();
    return &none;
}

StructSdrDeviceList *COndaroScheduler::Raw_Find_SdrDevice(const StructSdrInfo &sdr)
{
    // The fixed fields may lack a terminator; the extra zero byte makes them valid strings for
    // strncmp.
    char hw[sizeof sdr.SdrHw + 1] = {};
    char ser[sizeof sdr.SdrSer + 1] = {};
    std::memcpy(hw, sdr.SdrHw, sizeof sdr.SdrHw);
    std::memcpy(ser, sdr.SdrSer, sizeof sdr.SdrSer);
    return Raw_Find_SdrDevice(hw, ser);
}

bool COndaroScheduler::Raw_Is_Stop_Queued(const StructSdrDeviceList *device) const
{
    // An index outside the driver list means no stop can be queued for the receiver.
    if (device->lDriverIndex < 0 || device->lDriverIndex >= m_lstDrivers.size())
        return false;
    const StructActiveSdrList *driver = m_lstDrivers.at(device->lDriverIndex);
    for (const StructQueuedStopRecord &s : m_lstQueuedStops)
        if (s.pDriver == driver && s.ulDeviceId == device->stDevice.ulDeviceId)
            return true;
    return false;
}

StructSdrDeviceList *COndaroScheduler::Raw_Find_SdrDevice_ByHandle(quint32 handle)
{
    static thread_local StructSdrDeviceList none;
    for (int i = 0; i < m_lstDrivers.size(); ++i)
        for (StructSdrDeviceList *dev : qAsConst(m_lstDrivers.at(i)->lstDevices))
            if (dev->stDevice.ucInfoPresent && dev->ulRecordHandle == handle) {
                dev->lDriverIndex = i;
                return dev;
            }
    none = StructSdrDeviceList();
    return &none;
}

void COndaroScheduler::Raw_Queue_StopRecord(StructActiveSdrList *driver, const StructSdrDeviceList &device,
                                            const StructJobList &job, bool report)
{
    // Without a record handle there is nothing to stop.
    if (!driver || !device.ulRecordHandle)
        return;
    StructQueuedStopRecord stop;
    stop.pDriver = driver;
    stop.ulRecordHandle = device.ulRecordHandle;
    stop.ulDeviceId = device.stDevice.ulDeviceId;
    stop.bReport = report;
    // The names are captured now because the queued call runs later, when the device entry may
    // already be gone.
    if (report) {
        stop.strTypeName = CTEXT(device.stDevice.szTypeName);
        stop.strSerial = CTEXT(device.stDevice.szSerial);
        stop.strJobName = Raw_Job_Name(job);
    }
    m_lstQueuedStops.append(stop);
}

void COndaroScheduler::Raw_Run_Queued_Driver_Calls()
{
    QList<StructQueuedStopRecord> stops;
    {
        QMutexLocker lock(&m_Mutex);
        // The list is swapped out under m_Mutex, and the driver calls then run without it, since
        // the driver callbacks take that mutex.
        stops.swap(m_lstQueuedStops);
    }
    if (stops.isEmpty())
        return;
    // Only the scheduler thread unloads drivers, so the entries stay valid here.
    QStringList failures;
    for (const StructQueuedStopRecord &s : qAsConst(stops)) {
        if (!s.pDriver->fnStopRecord)
            continue;
        const qint32 rc = s.pDriver->fnStopRecord(s.ulRecordHandle);
        // Failures are reported only for stops that were queued with report set.
        if (rc != 0 && s.bReport)
            failures << tr("Error: '%1:%2': Can not stop record '%3' (Return: %4)!")
                            .arg(s.strTypeName, s.strSerial, s.strJobName)
                            .arg(rc);
    }
    if (failures.isEmpty())
        return;
    // The status adds the job summary, which reads the lists.
    QMutexLocker lock(&m_Mutex);
    for (const QString &text : qAsConst(failures))
        Raw_Save_Status(text, RecordAction_Record, RecordResult_Error);
}
