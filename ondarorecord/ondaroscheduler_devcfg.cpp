// The device configuration file: header and one receiver record per found receiver.
#include "ondaroscheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codec.h"
#include "ondarofileformat.h"
#include "platform/machineserial.h"

namespace {
// Writes the device configuration file. Raw_Event_Search_WriteCfg first requires that every
// receiver named by a local connection string was found by its driver and that no serial number
// repeats. It then builds a header with a file id, location and device numbers and the creator
// text, and opens the file. For each found receiver with device data, frequency data and a serial,
// it converts the driver data through buildSdrInfo and appends one receiver record before closing
// the file. copyText and fieldBytes move fixed-size char fields to and from QByteArray, always
// bounded by the field size.
void copyText(char *dst, size_t size, const QByteArray &src)
{
    std::memset(dst, 0, size);
    // The field is zeroed and at most size-1 bytes are copied, so it always ends in NUL: a 15-byte
    // source in a 10-byte field keeps 9 bytes.
    std::memcpy(dst, src.constData(), qMin(size - 1, size_t(src.size())));
}
QByteArray fieldBytes(const char *text, size_t size)
{
    // strnlen stops at the field size, so an unterminated field is read to its full width and no
    // further.
    return QByteArray(text, static_cast<int>(strnlen(text, size)));
}
}

QString COndaroScheduler::Raw_Read_BiosSerial()
{
    return Platform::machineSerial();
}

// Fills a receiver record from a found receiver's device data; false when its stream data
// cannot be interpreted.
static bool buildSdrInfo(const StructVelDriverDeviceData5V &dd, StructSdrInfo &info)
{
    // Zeroing first leaves every field not set below at 0: modes beyond the considered entries,
    // the gap without its flag, and the calibration points without gain info.
    std::memset(&info, 0, sizeof info);
    info.Version = 1;
    const QByteArray serial = fieldBytes(dd.szSerial, sizeof dd.szSerial);
    // SdrNr is the CRC32 of the serial bytes without terminator, so the same serial always yields
    // the same number.
    info.SdrNr = Codec_Crc32(serial.constData(), static_cast<quint64>(serial.size()));
    copyText(info.SdrHw, sizeof info.SdrHw, fieldBytes(dd.szTypeName, sizeof dd.szTypeName));
    const QByteArray firmware = fieldBytes(dd.szFirmware, sizeof dd.szFirmware);
    // The firmware text is preferred; the device name is used only when the firmware field is
    // empty.
    copyText(info.SdrInfo, sizeof info.SdrInfo, firmware.isEmpty() ? fieldBytes(dd.szDeviceName, sizeof dd.szDeviceName) : firmware);
    copyText(info.SdrSer, sizeof info.SdrSer, serial);

    // Device flag bits 0x1..0x8 become capability bits 0x08..0x40, and the FFT option bits 0x4,
    // 0x20, 0x40 and 0x80 become 0x01, 0x02, 0x04 and 0x80.
    quint16 caps = 0;
    if (dd.ullFlags & 0x1) caps |= 0x08;
    if (dd.ullFlags & 0x2) caps |= 0x10;
    if (dd.ullFlags & 0x4) caps |= 0x20;
    if (dd.ullFlags & 0x8) caps |= 0x40;
    // The considered FFT entries: in order, up to the first without a bandwidth.
    const quint32 entries = qMin<quint32>(dd.ulFftEntryCount, 16);
    quint32 considered = 0;
    // For example, entries with bandwidths 10, 5, 0, 8 give considered = 2; the entry after the
    // zero is ignored.
    while (considered < entries && dd.aFftEntries[considered].fBandwidth > 0)
        ++considered;
    quint8 maxSwitch = 0, maxIter = 0;
    // Capabilities and times use up to nine considered entries, while the modes further down take
    // only eight.
    for (quint32 i = 0; i < considered && i < 9; ++i) {
        const auto &fe = dd.aFftEntries[i];
        if (fe.usOptions & 0x4) caps |= 0x01;
        if (fe.usOptions & 0x20) caps |= 0x02;
        if (fe.usOptions & 0x40) caps |= 0x04;
        if (fe.usOptions & 0x80) caps |= 0x80;
        maxSwitch = qMax(maxSwitch, fe.ucSwitchTime);
        maxIter = qMax(maxIter, fe.ucIterationTime);
    }
    info.Capabilities = caps;
    // Switch time is ten times the largest entry value: 3 gives 30, and 0 falls back to 10, giving
    // 100. Iteration time falls back to 100.
    info.SwitchTime = static_cast<quint16>(10 * (maxSwitch ? maxSwitch : 10));
    info.IterationTime = maxIter ? maxIter : 100;
    // Frequencies are stored in kHz, truncated: 24 000 500 Hz becomes 24000.
    info.FreqLow = static_cast<quint32>(dd.ullFreqStart / 1000);
    info.FreqHigh = static_cast<quint32>(dd.ullFreqStop / 1000);
    info.ReceiverCount = static_cast<quint8>(dd.ulReserved3 & 0xFF);
    const quint32 streams = qMin(dd.ulReserved4, dd.ulReserved5);
    // The stream count is the smaller of the two reserved counts, low byte only; 0 becomes 1.
    info.StreamCount = streams ? static_cast<quint8>(streams & 0xFF) : 1;
    // Multi-stream receivers need a stream bandwidth whose position depends on ucReserved6. Any
    // other value makes the function fail, and the caller skips the receiver. The bandwidth is
    // stored in units of 100 kHz: 20 000 000 gives 200.
    if (info.StreamCount >= 2) {
        const quint8 *raw = reinterpret_cast<const quint8 *>(&dd);
        quint64 bw = 0;
        if (dd.ucReserved6 == 1 || dd.ucReserved6 == 2)
            std::memcpy(&bw, raw + 488, sizeof bw);
        else if (dd.ucReserved6 == 3)
            std::memcpy(&bw, raw + 616, sizeof bw);
        else
            return false;
        info.StreamBandwidth = static_cast<quint16>(bw / 100000);
    }
    // Without gain info, low and high are both -32768 and every table byte is -127; the
    // calibration points stay zero from the memset.
    if (dd.ulGainInfoPresent) {
        info.GainLow = dd.sGainIndexMin;
        info.GainHigh = dd.sGainIndexMax;
        std::memcpy(info.GainTable, dd.acGainDb, sizeof info.GainTable);
        info.CalibByte = dd.ucReserved8;
        std::memcpy(info.CalibPoints, dd.aCalPoints, sizeof info.CalibPoints);
    } else {
        info.GainLow = -32768;
        info.GainHigh = -32768;
        std::memset(info.GainTable, -127, sizeof info.GainTable);
        info.CalibByte = 0;
    }
    for (quint32 i = 0; i < considered && i < 8; ++i) {
        const auto &fe = dd.aFftEntries[i];
        info.Modes[i].Bandwidth = fe.fBandwidth;
        for (int r = 0; r < 8; ++r) {
            const float res = fe.afResolution[r];
            // Points is bandwidth over resolution, truncated: 2 000 000 / 1000 gives 2000. A
            // non-positive resolution gives 0.
            info.Modes[i].Points[r] = res > 0 ? static_cast<quint16>(static_cast<qint64>(fe.fBandwidth / res)) : 0;
        }
    }
    // The gap range is written only when frequency flag 0x2 is set; otherwise it stays 0.
    if (dd.ulFreqFlags & 0x2) {
        info.GapStart = static_cast<quint32>(dd.ullGapStart / 1000);
        info.GapStop = static_cast<quint32>(dd.ullGapStop / 1000);
    }
    return true;
}

bool COndaroScheduler::Raw_Event_Search_WriteCfg()
{
    COndaroConfig file;
    // Receivers announced by a connection string must have been found by their driver. The
    // driver's device data carries no connection string: such a receiver is recognised by a
    // serial number or device name equal to the connection string.
    for (const StructLocaleSdrEntry &e : qAsConst(m_pSettings->lstSdr)) {
        // A driver is found by its path containing the prefix and the configured driver name; the
        // first match is used.
        const QString needle = QStringLiteral("OndaroDriver_") + e.strDriver;
        StructActiveSdrList *driver = nullptr;
        for (StructActiveSdrList *d : qAsConst(m_lstDrivers))
            if (d->strDllPath.contains(needle, Qt::CaseSensitive)) {
                driver = d;
                break;
            }
        if (!driver)
            continue;
        const QByteArray connect = e.strConnect.toUtf8();
        bool present = false;
        // The connection string must equal a serial or device name byte for byte, with no case
        // folding.
        for (const StructSdrDeviceList *dev : qAsConst(driver->lstDevices))
            if (fieldBytes(dev->stDevice.szSerial, sizeof dev->stDevice.szSerial) == connect
                || fieldBytes(dev->stDevice.szDeviceName, sizeof dev->stDevice.szDeviceName) == connect)
                present = true;
        if (!present) {
            Raw_Save_Status(tr("Local defined driver '%1', Connect '%2' is not present! (%3)").arg(e.strDriver, e.strConnect, m_strLocaleCfg),
                            RecordAction_Generate, RecordResult_Error);
            // A missing receiver aborts before the file is opened, so no partial file is written.
            return false;
        }
    }
    // count only decides the error status at the end; a file with no receivers is still written
    // and true returned.
    int count = 0;
    for (const StructActiveSdrList *d : qAsConst(m_lstDrivers))
        for (const StructSdrDeviceList *dev : d->lstDevices)
            if (dev->stDevice.ucInfoPresent)
                ++count;
    QString pair;
    // A duplicate serial stops generation here without a status message of its own.
    if (Raw_Check_DoubleSerial(pair))
        return false;

    StructMonitorFileHeader header;
    std::memset(&header, 0, sizeof header);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // FileId's upper 32 bits come from two 15-bit random values (r1 = 1, r2 = 2 gives 0x00010002),
    // and its lower 32 bits are the low half of the current epoch seconds.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const quint64 r1 = static_cast<quint64>(std::rand() & 0x7FFF), r2 = static_cast<quint64>(std::rand() & 0x7FFF);
    header.Version = 1;
    header.FileId = (((r1 * 65536) | r2) << 32) | (static_cast<quint64>(now) & 0xFFFFFFFFull);
    copyText(header.LocationName, sizeof header.LocationName, m_pSettings->LocationName.toUtf8());
    const QByteArray location = fieldBytes(header.LocationName, sizeof header.LocationName);
    // LocationNr is the CRC32 of the name as stored, after truncation to the field.
    header.LocationNr = Codec_Crc32(location.constData(), static_cast<quint64>(location.size()));
    copyText(header.DeviceSer, sizeof header.DeviceSer, Raw_Read_BiosSerial().toUtf8());
    const QByteArray serial = fieldBytes(header.DeviceSer, sizeof header.DeviceSer);
    // Without a machine serial, DeviceNr is the bitwise complement of LocationNr, so it still
    // differs from it.
    header.DeviceNr = serial.isEmpty() ? ~header.LocationNr
                                       : Codec_Crc32(serial.constData(), static_cast<quint64>(serial.size()));
    copyText(header.Creator, sizeof header.Creator,
             QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()).toUtf8());
    header.CreateTime = now;

    QString error;
    error = file.Write_Open(m_strDeviceCfg, header, 0);
    if (!error.isEmpty()) {
        Raw_Save_Status(tr("Error: Can not generate device configuration file: '%1'").arg(error), RecordAction_Generate,
                        RecordResult_Error);
        return false;
    }
    QStringList written;
    for (const StructActiveSdrList *d : qAsConst(m_lstDrivers)) {
        for (int p = 0; p < d->lstDevices.size(); ++p) {
            const StructVelDriverDeviceData5V &dd = d->lstDevices.at(p)->stDevice;
            // These skip criteria match the ones Raw_Check_DoubleSerial uses for the receiver it
            // checks.
            if (!dd.ucInfoPresent || !dd.ulFreqInfoPresent || dd.szSerial[0] == 0) {
                qWarning("Warning, %s:%d No SDR data!", fieldBytes(dd.szTypeName, sizeof dd.szTypeName).constData(), p);
                continue;
            }
            StructSdrInfo info;
            if (!buildSdrInfo(dd, info)) {
                qWarning("Warning, can not interpret SDR stream-bandwidth data '%s'!", d->strDllPath.toUtf8().constData());
                continue;
            }
            QString werr;
            if (file.Write_SdrInfo(info, &werr) != 0) {
                Raw_Save_Status(tr("Can not write data: '%1'").arg(werr), RecordAction_Generate, RecordResult_Error);
                // A write error leaves only this driver's loop; the remaining drivers are still
                // tried before the file is closed.
                break;
            }
            written << QStringLiteral("%1:%2").arg(QString::fromUtf8(fieldBytes(info.SdrHw, sizeof info.SdrHw)),
                                                   QString::fromUtf8(fieldBytes(info.SdrSer, sizeof info.SdrSer)));
        }
    }
    QString cerr;
    if (file.Write_Close(&cerr) != 0) {
        Raw_Save_Status(tr("Can not write data: '%1'").arg(cerr), RecordAction_Generate, RecordResult_Error);
        return false;
    }
    if (m_bLogMode) {
        qInfo("Successfully generated basic device file:");
        qInfo("'%s'", m_strDeviceCfg.toUtf8().constData());
        qInfo("Location: '%s'", location.constData());
        for (const QString &w : qAsConst(written))
            qInfo("SDR     : %s", w.toUtf8().constData());
        qInfo("-----------------------------------------");
    }
    // An empty receiver list is reported as an error, but the function still returns true.
    if (count == 0)
        Raw_Save_Status(tr("Error: No SDR's found, can not generate device configuration file!"), RecordAction_Generate,
                        RecordResult_Error);
    return true;
}
