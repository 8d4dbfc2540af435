/*
 * Writes receiver bindings into DeviceSdr_Table of the configuration database and answers whether
 * a binding is stored. A binding's key is the Codec_Crc32 value over the receiver and location
 * numbers. AddData_DeviceSdr first asks Exists_DeviceSdr, then encodes the whole record into a
 * buffer the object owns and binds it, with the header's text fields, into one insert on the
 * object's own query. Keys known to be stored are kept in CacheDeviceSdr, so Forget_DeviceSdr has
 * to be called after such a row is deleted, or the key would still count as present.
 */
#include "sqladdconfig.h"

#include <QCoreApplication>

#include "codec.h"
#include "sqlcreate.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>

namespace {
// Size of the encode buffer. Codec_Encode_Record gets it as its limit, and AddData_DeviceSdr also
// rejects any result above CodecMaxBlockLength.
constexpr uint32_t kRecordBufferSize = 0x6000;

// A fixed text field as UTF-8 up to its terminating zero (or the field's end).
template <size_t N> QByteArray fieldText(const char (&field)[N])
{
    // Stops at the first zero byte but never reads past N. A char[8] holding "ABC" and zeros gives
    // 3 bytes; one filled with 8 letters and no zero gives all 8.
    return QByteArray(field, int(qstrnlen(field, uint(N))));
}
}

uint32_t DeviceSdrMagic(uint32_t sdrNr, uint32_t locationNr)
{
    // Both numbers go in most significant byte first, receiver before location, so swapping the
    // two arguments gives a different key.
    const uint8_t bytes[8] = {uint8_t(sdrNr >> 24),      uint8_t(sdrNr >> 16),      uint8_t(sdrNr >> 8),
                              uint8_t(sdrNr),            uint8_t(locationNr >> 24), uint8_t(locationNr >> 16),
                              uint8_t(locationNr >> 8),  uint8_t(locationNr)};
    return Codec_Crc32(bytes, sizeof bytes);
}

CSQLaddConfig::CSQLaddConfig(CSQLdriver *driver)
    : CSQLadd(driver), m_pDriver(driver),
      m_pQuery(driver ? new QSqlQuery(*static_cast<QSqlDatabase *>(driver)) : new QSqlQuery()),
      m_pRecordBuffer(new uint8_t[kRecordBufferSize]()), m_pState(new StructImportState())
{
    // Zeroes the whole state, HourCache included, so the destructor's delete of that pointer does
    // nothing when nothing set it.
    std::memset(m_pState, 0, sizeof(StructImportState));
    // Filled once here; every insert of AddData_DeviceSdr binds against this list.
    CSQLcreate::ColumnList_DeviceSdr(&ColumnList_DeviceSdr);
}

CSQLaddConfig::~CSQLaddConfig()
{
    delete m_pQuery;
    delete[] m_pRecordBuffer;
    // HourCache belongs to the state and is freed before the state itself.
    delete m_pState->HourCache;
    delete m_pState;
}

bool CSQLaddConfig::AddData_DeviceSdr(const StructMonitorRecord *record, const StructMonitorFileHeader *header)
{
    const StructSdrInfo &sdr = record->SdrInfo;
    if (sdr.Version != 1) {
        clstrLastError = QCoreApplication::translate("CSQLadd", "%1 Unsupported version of SDR-info!").arg(clstrClassText);
        return false;
    }
    const uint32_t key = DeviceSdrMagic(sdr.SdrNr, header->LocationNr);
    // An existing binding counts as success and is left as it is, so importing the same file twice
    // writes one row.
    if (Exists_DeviceSdr(key))
        return true;
    const uint32_t length = Codec_Encode_Record(*record, m_pRecordBuffer, kRecordBufferSize);
    // Zero means the encoder failed; a length above CodecMaxBlockLength is refused as well.
    if (length == 0 || length > CodecMaxBlockLength) {
        clstrLastError = QCoreApplication::translate("CSQLadd", "%1 Can not add measurement data for SQL-DB!").arg(clstrClassText);
        return false;
    }
    const QByteArray locationName = fieldText(header->LocationName), deviceSer = fieldText(header->DeviceSer);
    const QByteArray hw = fieldText(sdr.SdrHw), ser = fieldText(sdr.SdrSer), info = fieldText(sdr.SdrInfo);
    // Without a driver nothing is bound, and the add ends with the statement error below.
    const bool bound = m_pDriver && m_pDriver->Driver_Insert_Bound(
        m_pQuery, QStringLiteral("DeviceSdr_Table"), &ColumnList_DeviceSdr, uint(key), uint(header->LocationNr),
        locationName.constData(), uint(header->DeviceNr), deviceSer.constData(), uint(sdr.SdrNr), hw.constData(),
        ser.constData(), info.constData(), static_cast<const void *>(m_pRecordBuffer), uint(length));
    if (!bound) {
        // A statement that could not be built completely is not run: the query may still hold
        // the values of the row before.
        clstrLastError = QCoreApplication::translate("CSQLadd", "%1 (AddRow) Error in statement!").arg(clstrClassText);
        return false;
    }
    if (!m_pQuery->exec()) {
        clstrLastError = QCoreApplication::translate("CSQLadd", "%1 (AddRow) %2").arg(clstrClassText, m_pQuery->lastError().text());
        return false;
    }
    // The key enters the cache only after the insert ran, so a failed insert is asked about again
    // next time.
    CacheDeviceSdr.append(key);
    return true;
}

bool CSQLaddConfig::Exists_DeviceSdr(uint32_t key)
{
    // The cache holds only keys seen as stored; a miss always goes to the database.
    if (CacheDeviceSdr.contains(key))
        return true;
    if (!m_pDriver)
        return false;
    const QString text = m_pDriver->Driver_Get_Exists(QStringLiteral("DeviceSdr_Table"), QStringLiteral("DeviceSdrNr"), key);
    // An empty statement, a failed query or no result row all count as not stored.
    if (text.isEmpty() || !m_pQuery->exec(text) || !m_pQuery->next())
        return false;
    bool ok = false;
    const qulonglong present = m_pQuery->value(0).toULongLong(&ok);
    m_pQuery->finish();
    // A value that is not a number, or a count of 0, means no row with this key.
    if (!ok || present == 0)
        return false;
    // Found keys are cached, so later calls for the same receiver and location skip the query.
    CacheDeviceSdr.append(key);
    return true;
}

void CSQLaddConfig::Forget_DeviceSdr(uint32_t key)
{
    // removeAll drops every copy of the key, should it have been appended more than once.
    CacheDeviceSdr.removeAll(key);
}
