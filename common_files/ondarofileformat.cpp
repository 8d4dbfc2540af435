/*
 * Writes and reads monitor files, which hold a magic text, a header block, and then framed blocks
 * that each carry their own CRC. A writer encodes each record into a main buffer, or, when
 * compression is on, into a container buffer. Raw_Flush packs the container into one compressed
 * block in the main buffer and hands the main buffer to the disk. A reader checks the magic and
 * the header, then parses blocks from its main buffer, unpacks container blocks into its container
 * buffer, and reads that buffer before the main one. After damage, Raw_Resync searches for the
 * next block whose CRC matches and reports the gap as a warning. COndaroConfig reuses all of this
 * with its own magic and keeps only configuration records.
 */
#include "ondarofileformat.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <new>

namespace {
// Both states take one allocation of twice this size. The first half is the main buffer and the
// second is the container buffer, so 0x40000 gives 262144 bytes each and 524288 bytes in all.
constexpr uint32_t kBufferSize = 0x40000;       // each of the two halves
// A block header that announces more than this is rejected as a candidate while reading. A
// compressed container larger than this is refused while writing. That keeps every accepted
// payload within the container half of the reader.
constexpr uint32_t kMaxPayload = 0x20000;       // larger payloads are taken for damage
// The least count of unread bytes at which a block header is parsed, both in the main buffer and
// in a container.
constexpr uint32_t kMinBlock = 11;              // header and at least one payload byte
// The default flush interval for a file opened with the periodic option. Write_SetOption type 1
// can replace it.
constexpr int64_t kPeriodicInterval = 5;        // s
// 365 * 86400 = 31536000 s. It only sets NextFlushTime far ahead, because timed flushes also
// require w.Periodic.
constexpr int64_t kNoPeriodicInterval = 31536000; // 365 days
}

// Each text has 27 characters plus its terminating zero, which fills the 28 bytes. The
// configuration reader compares all 28 bytes (m_MagicLength 28), the zero included.
const char COndaroFileFormat::kDataMagic[28] = "MONITORFILEFORMAT_V1_______";
const char COndaroFileFormat::kConfigMagic[28] = "MONITORCFGFORMAT_V1________";

// The compress callback is used when packing a container, and the uncompress callback when reading
// a container block with flag bit 0 set. Each must return 1 on success and store the produced
// length through the pointer, which holds the capacity on entry.
void CVirtualMonitorFileFormat::Set_Compression(void *user, MonitorCompressFunc compress,
                                                MonitorCompressFunc uncompress)
{
    m_CompressUser = user;
    m_Compress = compress;
    m_Uncompress = uncompress;
}

COndaroFileFormat::COndaroFileFormat(QObject *parent) : CVirtualMonitorFileFormat(parent)
{
    m_Text.DataValue = tr("Can not write data: Error in data valaue!");
    m_Text.Unsupported = tr("Can not write data: Error unsupported data!");
    m_Text.WriteFailedArg = tr("Can not write data: %1!");
    m_Text.WriteFailed = tr("Can not write data: Write to disk failed!");
    m_Text.WriteNotOpen = tr("Can not write data: File not open");
    m_Text.OpenOutOfMemory = tr("Can not open File: Out of memory!");
    m_Text.OpenFailed = tr("Can not open File: File open failed!");
    m_Text.OpenFailedArg = tr("Can not open File: %1!");
    m_Text.OpenUnsupported = tr("Can not open File: No supported fileformat!");
    m_Text.ReadNotOpen = tr("Can not read data: File not open");
    m_Text.ReadFailed = tr("Can not read data: Read from disk failed!");
    m_Text.ReadNoNewData = tr("Can not read data: No new data yet!");
    m_Text.ReadEof = tr("Can not read data: End of File (EOF)!");
    m_Text.OptionUnsupported = tr("Option: is not supported!");
    m_Text.CompressionUnsupported = tr("Option: Compression is not supported!");
}

// An installed buffer source takes precedence. Otherwise nothrow new returns null instead of
// throwing, and the callers turn null into the OpenOutOfMemory text.
uint8_t *COndaroFileFormat::Raw_Take_Buffer(uint32_t bytes)
{
    if (m_BufferSource.Take)
        return m_BufferSource.Take(m_BufferSource.User, bytes);
    return new (std::nothrow) uint8_t[bytes];
}

// A block must go back to the same source it came from. Null is ignored, so close paths can run on
// a state that never got a buffer.
void COndaroFileFormat::Raw_Give_Buffer(uint8_t *block)
{
    if (!block)
        return;
    if (m_BufferSource.Give)
        m_BufferSource.Give(m_BufferSource.User, block);
    else
        delete[] block;
}

// Closing the writer still flushes what is buffered; its error text is dropped because no pointer
// is passed.
COndaroFileFormat::~COndaroFileFormat()
{
    COndaroFileFormat::Raw_Close_Write(m_Write, nullptr);
    COndaroFileFormat::Raw_Close_Read(m_Read);
}

// =========================================================================================
// Writing
// =========================================================================================

QString COndaroFileFormat::Write_Open(const QString &fileName, const StructMonitorFileHeader &header, int options)
{
    // A file still open is closed first, with a flush, so the file and the buffer of an earlier
    // run are released before the state is reset.
    Raw_Close_Write(m_Write, nullptr);
    return Raw_Create_File(fileName, header, options, m_Write);
}

uint8_t COndaroFileFormat::Write_Record(const StructMonitorRecord &record, QString *error)
{
    // EventDebug records reuse the Event member of the record. Kinds outside the list are refused
    // and leave the file untouched.
    switch (record.RecordKind) {
    case MonitorRecord_RecordCfg: return Write_RecordCfg(record.RecordCfg, error);
    case MonitorRecord_EventCfg: return Write_EventCfg(record.EventCfg, error);
    case MonitorRecord_SdrInfo: return Write_SdrInfo(record.SdrInfo, error);
    case MonitorRecord_AssignRecord: return Write_AssignRecord(record.AssignRecord, error);
    case MonitorRecord_AssignEvent: return Write_AssignEvent(record.AssignEvent, error);
    case MonitorRecord_Measurement: return Write_Measurement(record.Measurement, error);
    case MonitorRecord_Event: return Write_Event(record.Event, error);
    case MonitorRecord_EventDebug: return Write_EventDebug(record.Event, error);
    default:
        Raw_SetText(error, m_Text.Unsupported);
        return MonitorFile_DataRefused;
    }
}

// Each generated Write_ method refuses the record with MonitorFile_NotOpen when no file is open;
// otherwise it encodes through the shared writer state m_Write.
#define ONDARO_WRITE_OP(Name, Type)                                                                                  \
    uint8_t COndaroFileFormat::Write_##Name(const Type &record, QString *error)                                      \
    {                                                                                                                \
        if (!m_Write.File) {                                                                                         \
            Raw_SetText(error, m_Text.WriteNotOpen);                                                                 \
            return MonitorFile_NotOpen;                                                                              \
        }                                                                                                            \
        return Raw_Encode_##Name(record, error, m_Write);                                                            \
    }

ONDARO_WRITE_OP(RecordCfg, StructRecordCfg)
ONDARO_WRITE_OP(EventCfg, StructEventCfg)
ONDARO_WRITE_OP(SdrInfo, StructSdrInfo)
ONDARO_WRITE_OP(AssignRecord, StructAssignRecord)
ONDARO_WRITE_OP(AssignEvent, StructAssignEvent)
ONDARO_WRITE_OP(Measurement, StructMeasurement)
ONDARO_WRITE_OP(Event, StructGeneralEvent)
ONDARO_WRITE_OP(EventDebug, StructGeneralEvent)
#undef ONDARO_WRITE_OP

QString COndaroFileFormat::Write_FileName()
{
    return m_Write.File ? m_Write.FileName : QString();
}

// Type 1 sets the periodic flush interval in seconds, and 0 turns periodic flushing off. Type 2
// stores a value clamped to 240, so 300 becomes 240. A value of 0 or less clears the option bit,
// but Option2Set stays true. The empty text means success.
QString COndaroFileFormat::Write_SetOption(int type, int64_t value)
{
    if (type != 1 && type != 2)
        return m_Text.OptionUnsupported;
    if (!m_Write.File)
        return m_Text.WriteNotOpen;
    if (type == 1) {
        if (value != 0) {
            m_Write.FlushInterval = value;
            m_Write.Options |= MonitorFileOption_Periodic;
            m_Write.Periodic = true;
        } else {
            m_Write.Options &= ~uint32_t(MonitorFileOption_Periodic);
            m_Write.Periodic = false;
        }
    } else {
        m_Write.Option2Set = true;
        if (value > 0) {
            m_Write.Option2Value = uint8_t(value > 240 ? 240 : value);
            m_Write.Options |= MonitorFileOption_Option2;
        } else {
            m_Write.Options &= ~uint32_t(MonitorFileOption_Option2);
        }
    }
    return m_Empty;
}

// The option bits as they stand after any Write_SetOption calls, or 0 when no file is open.
int COndaroFileFormat::Write_GetOptions()
{
    return m_Write.File ? int(m_Write.Options) : 0;
}

uint8_t COndaroFileFormat::Write_Close(QString *error)
{
    return Raw_Close_Write(m_Write, error);
}

// Builds a writer state from scratch and leaves a file that already holds the magic and the header
// on disk. Any failure closes the state again and returns the first error text, so an empty return
// is the only success. With the periodic option and CreateTime 1000, the first timed flush is due
// at 1005.
QString COndaroFileFormat::Raw_Create_File(const QString &fileName, const StructMonitorFileHeader &header,
                                           int options, StructMonitorWriterState &w)
{
    // The caller's state is overwritten without releasing anything, so a file it held must already
    // be closed, as Write_Open does.
    w = StructMonitorWriterState();
    w.Options = uint32_t(options);
    w.Periodic = (options & MonitorFileOption_Periodic) != 0;
    w.Compress = (options & MonitorFileOption_Compress) != 0;
    w.FlushInterval = w.Periodic ? kPeriodicInterval : kNoPeriodicInterval;
    w.NextFlushTime = header.CreateTime + w.FlushInterval;

    QString failure;
    // The main buffer starts the block, so giving back MainBuffer later returns the container half
    // too.
    uint8_t *block = Raw_Take_Buffer(2 * kBufferSize);
    if (!block) {
        failure = m_Text.OpenOutOfMemory;
    } else {
        w.BufferSize = kBufferSize;
        w.MainBuffer = block;
        w.ContainerBuffer = block + kBufferSize;
        w.File = new QFile(fileName);
        // Unbuffered: every write reaches the system at once, so its failure is seen here.
        if (!w.File->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            // The system text is cut to 79 bytes, and the file name is appended in quotes.
            const QByteArray system = w.File->errorString().toUtf8().left(79);
            failure = system.isEmpty() ? m_Text.OpenFailed : m_Text.OpenFailedArg.arg(QString::fromUtf8(system));
            failure += QStringLiteral(" '%1'").arg(fileName);
            delete w.File;
            w.File = nullptr;
        } else {
            w.FileName = fileName;
            std::memcpy(w.MainBuffer, m_Magic, m_MagicLength);
            w.MainUsed = m_MagicLength;
            // The encoder returns the bytes written. A result of 0 or an error code means the
            // header could not be encoded into the room left.
            const uint32_t n = Codec_Encode_Header(header, w.MainBuffer + w.MainUsed, w.BufferSize - w.MainUsed);
            if (n == 0 || Codec_IsError(n)) {
                failure = m_Text.WriteFailed;
            } else {
                w.MainUsed += n;
                // The forced flush writes the header at once, so an unwritable target is reported
                // by Write_Open and not by the first record.
                if (Raw_Flush(w, &failure, true) == MonitorFile_Ok)
                    return m_Empty;
            }
        }
    }
    // This closes the file if one was opened and gives back the buffer. The close result is
    // ignored, so the text of the first failure is the one returned.
    Raw_Close_Write(w, nullptr);
    return failure;
}

// Encodes one record into the free room. An encoder returns 0 or an error code when the record
// does not fit, and the loop then forces a flush and tries again. A record that fails with both
// buffers empty can never fit, so it is refused instead of looping. Timed records also trigger the
// periodic flush: with interval 5 and NextFlushTime 1005, a record at 1007 flushes and moves
// NextFlushTime to 1012.
template <typename Encode>
uint8_t COndaroFileFormat::encodeRecord(StructMonitorWriterState &w, QString *error, Encode encode, bool timed,
                                        int64_t time)
{
    for (;;) {
        uint8_t *dest;
        uint32_t room;
        uint32_t *used;
        if (!w.Compress) {
            dest = w.MainBuffer + w.MainUsed;
            room = w.BufferSize - w.MainUsed;
            used = &w.MainUsed;
        } else {
            // A container with m_WriteAhead bytes or fewer free is reported as having no room. The
            // encoder then fails, and the loop packs and writes it before the container runs full.
            const uint32_t free = w.BufferSize - w.ContainerUsed;
            dest = w.ContainerBuffer + w.ContainerUsed;
            room = free <= m_WriteAhead ? 0 : free;
            used = &w.ContainerUsed;
        }
        const uint32_t n = encode(dest, room);
        if (n != 0 && !Codec_IsError(n)) {
            *used += n;
            if (timed && w.Periodic && time >= w.NextFlushTime) {
                w.NextFlushTime = time + w.FlushInterval;
                return Raw_Flush(w, error, true);
            }
            Raw_SetText(error, m_Empty);
            return MonitorFile_Ok;
        }
        // Nothing is buffered, so a flush cannot make room; the record alone is larger than the
        // buffer or its values could not be encoded.
        if (w.MainUsed == 0 && w.ContainerUsed == 0) {
            Raw_SetText(error, m_Text.DataValue);
            return MonitorFile_DataRefused;
        }
        // A forced flush packs the container into the main buffer and writes the main buffer, so
        // the next pass sees the most room the buffers can offer.
        const uint8_t r = Raw_Flush(w, error, true);
        if (r != MonitorFile_Ok)
            return r;
    }
}

// An unknown RecordCfgType makes the encoder return 0. If data is buffered, encodeRecord flushes
// first; on the retry with empty buffers, it refuses the record with the DataValue text.
uint8_t COndaroFileFormat::Raw_Encode_RecordCfg(const StructRecordCfg &rec, QString *error,
                                                StructMonitorWriterState &w)
{
    return encodeRecord(
        w, error,
        [&rec](uint8_t *out, uint32_t room) -> uint32_t {
            switch (rec.RecordCfgType) {
            case RecordType_Stop: return Codec_Encode_RecordCfgStop(rec, out, room);
            case RecordType_Spectrum:
            case RecordType_Scan: return Codec_Encode_RecordCfgSpectrum(rec, out, room);
            case RecordType_Carrier:
            case RecordType_Tetra:
            case RecordType_Dmr: return Codec_Encode_RecordCfgCarrier(rec, out, room);
            default: return 0;
            }
        },
        false, 0);
}

uint8_t COndaroFileFormat::Raw_Encode_EventCfg(const StructEventCfg &rec, QString *error, StructMonitorWriterState &w)
{
    return encodeRecord(
        w, error, [&rec](uint8_t *out, uint32_t room) { return Codec_Encode_EventCfg(rec, out, room); }, false, 0);
}

uint8_t COndaroFileFormat::Raw_Encode_SdrInfo(const StructSdrInfo &rec, QString *error, StructMonitorWriterState &w)
{
    return encodeRecord(
        w, error, [&rec](uint8_t *out, uint32_t room) { return Codec_Encode_SdrInfo(rec, out, room); }, false, 0);
}

uint8_t COndaroFileFormat::Raw_Encode_AssignRecord(const StructAssignRecord &rec, QString *error,
                                                   StructMonitorWriterState &w)
{
    return encodeRecord(
        w, error, [&rec](uint8_t *out, uint32_t room) { return Codec_Encode_AssignRecord(rec, out, room); }, false,
        0);
}

uint8_t COndaroFileFormat::Raw_Encode_AssignEvent(const StructAssignEvent &rec, QString *error,
                                                  StructMonitorWriterState &w)
{
    return encodeRecord(
        w, error, [&rec](uint8_t *out, uint32_t room) { return Codec_Encode_AssignEvent(rec, out, room); }, false,
        0);
}

uint8_t COndaroFileFormat::Raw_Encode_Measurement(const StructMeasurement &rec, QString *error,
                                                  StructMonitorWriterState &w)
{
    // Types outside this range are refused before anything is buffered. Types inside it without a
    // case of their own use the spectrum encoder.
    if (rec.MeasureType < MeasureType_SpectrumAvg || rec.MeasureType > MeasureType_Dmr) {
        Raw_SetText(error, m_Text.Unsupported);
        return MonitorFile_DataRefused;
    }
    // Measurements are timed by MeasureTime, so a periodic file flushes when a measurement reaches
    // NextFlushTime.
    return encodeRecord(
        w, error,
        [&rec](uint8_t *out, uint32_t room) -> uint32_t {
            switch (rec.MeasureType) {
            case MeasureType_SpectrumFind: return Codec_Encode_MeasureSpectrumFind(rec, out, room);
            case MeasureType_Carrier: return Codec_Encode_MeasureCarrier(rec, out, room);
            case MeasureType_Tetra: return Codec_Encode_MeasureTetra(rec, out, room);
            case MeasureType_Dmr: return Codec_Encode_MeasureDmr(rec, out, room);
            default: return Codec_Encode_MeasureSpectrum(rec, out, room);
            }
        },
        true, rec.MeasureTime);
}

uint8_t COndaroFileFormat::Raw_Encode_Event(const StructGeneralEvent &rec, QString *error,
                                            StructMonitorWriterState &w)
{
    // Events are timed by their end time.
    return encodeRecord(
        w, error, [&rec](uint8_t *out, uint32_t room) { return Codec_Encode_Event(rec, out, room); }, true,
        rec.EventEnd);
}

uint8_t COndaroFileFormat::Raw_Encode_EventDebug(const StructGeneralEvent &rec, QString *error,
                                                 StructMonitorWriterState &w)
{
    return encodeRecord(
        w, error, [&rec](uint8_t *out, uint32_t room) { return Codec_Encode_EventDebug(rec, out, room); }, true,
        rec.EventEnd);
}

// Any container content is packed first, so that block is in the main buffer before the main
// buffer is written. Without force, the disk write happens only once the main buffer is within
// m_WriteAhead bytes of full.
uint8_t COndaroFileFormat::Raw_Flush(StructMonitorWriterState &w, QString *error, bool force)
{
    if (w.ContainerUsed > 0) {
        const uint8_t r = Raw_Pack_Container(w, error, force);
        if (r != MonitorFile_Ok)
            return r;
    }
    if (force || w.MainUsed >= w.BufferSize - m_WriteAhead)
        return Raw_Write_Disk(w, error);
    Raw_SetText(error, m_Empty);
    return MonitorFile_Ok;
}

// Moves the container into the main buffer. When the main buffer cannot take the container plus
// kMinBlock bytes, it is written to disk first. A partial disk write can leave too little room,
// and that ends in WriteFailed. A compressed container becomes one container block with flag 1,
// and its payload is compressed directly behind the header space.
uint8_t COndaroFileFormat::Raw_Pack_Container(StructMonitorWriterState &w, QString *error, bool)
{
    if (w.ContainerUsed == 0) {
        Raw_SetText(error, m_Empty);
        return MonitorFile_Ok;
    }
    if (w.BufferSize - w.MainUsed < w.ContainerUsed + kMinBlock) {
        const uint8_t r = Raw_Write_Disk(w, error);
        if (r != MonitorFile_Ok)
            return r;
        if (w.BufferSize - w.MainUsed < kMinBlock) {
            Raw_SetText(error, m_Text.WriteFailed);
            return MonitorFile_WriteFailed;
        }
    }
    uint8_t *block = w.MainBuffer + w.MainUsed;
    const uint32_t capacity = w.BufferSize - w.MainUsed - CodecBlockHeaderSize;
    if (w.Compress) {
        // On entry this holds the room after the header. The callback returns the produced size
        // here, and a size of 0, or one beyond the room or kMaxPayload, counts as a failure.
        uint32_t produced = capacity;
        if (!m_Compress ||
            m_Compress(m_CompressUser, w.ContainerBuffer, w.ContainerUsed, block + CodecBlockHeaderSize, &produced) !=
                1 ||
            produced == 0 || produced > capacity || produced > kMaxPayload) {
            Raw_SetText(error, m_Text.CompressionUnsupported);
            return MonitorFile_CompressFailed;
        }
        Codec_Write_BlockHeader(MonitorBlock_Container, 1, block, produced);
        w.MainUsed += produced + CodecBlockHeaderSize;
    } else {
        if (w.ContainerUsed > w.BufferSize - w.MainUsed) {
            Raw_SetText(error, m_Text.WriteFailed);
            return MonitorFile_WriteFailed;
        }
        std::memcpy(block, w.ContainerBuffer, w.ContainerUsed);
        w.MainUsed += w.ContainerUsed;
    }
    // The container is only emptied once its bytes are in the main buffer. On every failure path
    // above it keeps its content.
    w.ContainerUsed = 0;
    Raw_SetText(error, m_Empty);
    return MonitorFile_Ok;
}

// A write of 0 bytes counts as a failure, just like -1. The device error is cleared afterwards, so
// the next call gets a fresh error text. Bytes the system did not take stay at the front: with
// 1000 buffered and 600 written, the other 400 move down and MainUsed becomes 400.
uint8_t COndaroFileFormat::Raw_Write_Disk(StructMonitorWriterState &w, QString *error)
{
    if (w.MainUsed == 0) {
        Raw_SetText(error, m_Empty);
        return MonitorFile_Ok;
    }
    const qint64 n = w.File ? w.File->write(reinterpret_cast<const char *>(w.MainBuffer), w.MainUsed) : -1;
    if (n < 1) {
        if (w.File && w.File->error() != QFileDevice::NoError && !w.File->errorString().isEmpty())
            Raw_SetText(error, m_Text.WriteFailedArg.arg(w.File->errorString()));
        else
            Raw_SetText(error, m_Text.WriteFailed);
        if (w.File)
            w.File->unsetError();
        return MonitorFile_WriteFailed;
    }
    if (uint32_t(n) < w.MainUsed) {
        std::memmove(w.MainBuffer, w.MainBuffer + n, w.MainUsed - uint32_t(n));
        w.MainUsed -= uint32_t(n);
    } else {
        w.MainUsed = 0;
        // QFile::flush is only called once the whole buffer is out.
        w.File->flush();
    }
    Raw_SetText(error, m_Empty);
    return MonitorFile_Ok;
}

// The file is closed and deleted even when the final flush fails, so data that could not be
// written is lost, and the flush result is what the caller receives. The buffer is given back and
// the state reset in every case, including a state that never opened a file.
uint8_t COndaroFileFormat::Raw_Close_Write(StructMonitorWriterState &w, QString *error)
{
    uint8_t result = MonitorFile_Ok;
    if (w.File) {
        result = Raw_Flush(w, error, true);
        w.File->close();
        delete w.File;
    } else {
        Raw_SetText(error, m_Empty);
    }
    Raw_Give_Buffer(w.MainBuffer);
    w = StructMonitorWriterState();
    return result;
}

// =========================================================================================
// Reading
// =========================================================================================

QString COndaroFileFormat::Read_Open(const QString &fileName, StructMonitorFileHeader *header, int options)
{
    // A file that is open is closed first, so its buffer is given back before the state is
    // rebuilt.
    Raw_Close_Read(m_Read);
    return Raw_Open_Read(fileName, header, options, m_Read);
}

// Every code without a text of its own, such as read failures, maps to the generic ReadFailed
// text.
QString COndaroFileFormat::Raw_Read_ResultText(uint8_t result) const
{
    switch (result) {
    case MonitorFile_Ok: return m_Empty;
    case MonitorFile_NoNewData: return m_Text.ReadNoNewData;
    case MonitorFile_EndOfFile: return m_Text.ReadEof;
    case MonitorFile_NotOpen: return m_Text.ReadNotOpen;
    default: return m_Text.ReadFailed;
    }
}

uint8_t COndaroFileFormat::Read_Record(StructMonitorRecord *record, QString *error)
{
    if (!m_Read.File) {
        Raw_SetText(error, m_Text.ReadNotOpen);
        return MonitorFile_NotOpen;
    }
    const uint8_t r = Raw_Read_Record(record, m_Read);
    Raw_SetText(error, Raw_Read_ResultText(r));
    return r;
}

// Warning bits only accumulate while a file is open; opening resets them.
uint64_t COndaroFileFormat::Read_GetWarnings()
{
    return m_Read.File ? m_Read.Warnings : 0;
}

QString COndaroFileFormat::Read_SetOption(int, int64_t)
{
    return m_Text.OptionUnsupported;
}

int COndaroFileFormat::Read_GetOptions()
{
    return m_Read.File ? int(m_Read.Options) : 0;
}

// Percent of the file read. When a followed file has grown past the size noted at open, the size
// is queried again. BytesRead 500 of FileSize 2000 gives 25. A file still smaller than what was
// read, or of size 0, gives 100. A closed reader gives -1.
double COndaroFileFormat::Read_GetProgress()
{
    if (!m_Read.File)
        return -1;
    if (m_Read.BytesRead > uint64_t(m_Read.FileSize)) {
        m_Read.FileSize = QFileInfo(m_Read.FileName).size();
        if (uint64_t(m_Read.FileSize) < m_Read.BytesRead)
            return 100;
    }
    if (m_Read.FileSize <= 0)
        return 100;
    return double(m_Read.BytesRead) / (double(m_Read.FileSize) / 100.0);
}

QString COndaroFileFormat::Read_FileName()
{
    return m_Read.File ? m_Read.FileName : QString();
}

void COndaroFileFormat::Read_Close()
{
    Raw_Close_Read(m_Read);
}

// Builds a reader state, checks the magic, and requires the first block to decode as a header.
// Reopen implies Follow. EmptyReadLimit 12 controls how long Raw_Fill_Buffer keeps a file closed
// in reopen mode and how many failed reads it tolerates while following. Every failure closes the
// state again before returning its text.
QString COndaroFileFormat::Raw_Open_Read(const QString &fileName, StructMonitorFileHeader *header, int options,
                                         StructMonitorReaderState &r)
{
    r = StructMonitorReaderState();
    r.Options = uint32_t(options);
    r.Reopen = (options & MonitorFileOption_Reopen) != 0;
    r.Follow = (options & (MonitorFileOption_Follow | MonitorFileOption_Reopen)) != 0;
    r.EmptyReadLimit = 12;
    uint8_t *block = Raw_Take_Buffer(2 * kBufferSize);
    if (!block) {
        Raw_Close_Read(r);
        return m_Text.OpenOutOfMemory;
    }
    r.BufferSize = kBufferSize;
    r.MainBuffer = block;
    r.ContainerBuffer = block + kBufferSize;

    // Only a regular file is opened: opening a FIFO named like a monitor file waits for a
    // writer without end (no Stop could end it), and a device or folder is no monitor file.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        Raw_Close_Read(r);
        return m_Text.OpenFailedArg.arg(tr("Not a regular file"));
    }
    r.File = new QFile(fileName);
    if (!r.File->open(QIODevice::ReadOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        const QString system = r.File->errorString();
        Raw_Close_Read(r);
        return system.isEmpty() ? m_Text.OpenFailed : m_Text.OpenFailedArg.arg(system);
    }
    // m_MagicLength must not exceed the 28 bytes of this array.
    char magic[28];
    if (r.File->read(magic, m_MagicLength) != qint64(m_MagicLength)) {
        Raw_Close_Read(r);
        return m_Text.OpenFailed;
    }
    if (std::memcmp(magic, m_Magic, m_MagicLength) != 0) {
        Raw_Close_Read(r);
        return m_Text.OpenUnsupported;
    }
    r.BytesRead = m_MagicLength;
    // Starting in state 0 makes the first block parse at once. A damaged header block sends
    // Raw_Read_Block into a resynchronisation, and the later block it returns is then refused as
    // not a header.
    r.ParseState = 0;
    // A followed file that holds nothing yet after the magic makes this return NoNewData, and the
    // open fails.
    if (Raw_Read_Block(&r.HeaderRecord, r) != MonitorFile_Ok) {
        Raw_Close_Read(r);
        return m_Text.OpenFailed;
    }
    if (r.HeaderRecord.RecordKind != MonitorRecord_Header) {
        Raw_Close_Read(r);
        return m_Text.OpenUnsupported;
    }
    r.FileName = fileName;
    if (header)
        *header = r.HeaderRecord.Header;
    // The size noted here is the base of Read_GetProgress until the reader passes it.
    r.FileSize = r.File->size();
    return m_Empty;
}

uint8_t COndaroFileFormat::Raw_Read_Record(StructMonitorRecord *record, StructMonitorReaderState &r)
{
    return Raw_Read_Block(record, r);
}

// Deleting the QFile closes it. The whole call also works on a partly built state, which is why
// every failure in Raw_Open_Read ends here.
void COndaroFileFormat::Raw_Close_Read(StructMonitorReaderState &r)
{
    delete r.File;
    Raw_Give_Buffer(r.MainBuffer);
    r = StructMonitorReaderState();
}

namespace {
// Zero positions mean the container has no unread bytes, so the next pass reads from the main
// buffer.
inline void emptyContainer(StructMonitorReaderState &r)
{
    r.ContainerPosition = 0;
    r.ContainerFilled = 0;
}

// A header that can start a block: a valid frame with a payload the reader accepts.
inline bool plausibleHeader(StructMonitorBlockHeader &h, const uint8_t *p, uint32_t available)
{
    // Frame checks come from the codec; the length limit is added here, so a damaged length cannot
    // claim more than a container can hold.
    const uint32_t res = Codec_Read_BlockHeader(h, p, available);
    return res != 0 && !Codec_IsError(res) && h.PayloadLength <= kMaxPayload;
}

// The first position in [from, end) where a plausible header may start, or end. Such a header
// has a total length of 11 .. kMaxPayload + 11 (the leading u32), so its first byte is 0: the
// search jumps from zero byte to zero byte instead of parsing a header at every position, and
// over runs of zero bytes, where no header starts before the run's last three bytes.
// Every position up to `end` - 1 must have 4 bytes readable.
inline uint32_t nextCandidate(const uint8_t *buffer, uint32_t from, uint32_t end)
{
    // The length sits in bytes 1 to 3 as a big-endian 24-bit value. The unsigned subtraction wraps
    // for totals below CodecBlockHeaderSize + 1, so only totals from CodecBlockHeaderSize + 1 to
    // that plus kMaxPayload pass the test.
    const uint32_t readable = end + 3;
    while (from < end) {
        const void *zero = std::memchr(buffer + from, 0, end - from);
        if (!zero)
            return end;
        from = uint32_t(static_cast<const uint8_t *>(zero) - buffer);
        const uint8_t *p = buffer + from;
        const uint32_t total = (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (total - (CodecBlockHeaderSize + 1) <= kMaxPayload)
            return from;
        if (total != 0) {
            ++from;
            continue;
        }
        // Four zero bytes give total 0. The run is then skipped, 8 bytes at a time and then byte
        // by byte. With zeros from 100 to 119 and byte 120 nonzero, the search resumes at 117, the
        // first position whose length bytes reach the nonzero byte. A run up to the readable end
        // gives end.
        uint32_t nonZero = from + 4;
        uint64_t word;
        while (nonZero + 8 <= readable && (std::memcpy(&word, buffer + nonZero, 8), word == 0))
            nonZero += 8;
        while (nonZero < readable && buffer[nonZero] == 0)
            ++nonZero;
        from = nonZero - 3;
    }
    return end;
}
}

// The last search for an intact block is remembered with the buffer it ran on: reading a block
// that is cut or has a false length searches, and the resynchronisation that follows would
// otherwise search the same bytes again (and a reader following a file that does not grow
// would search them at every poll).
bool COndaroFileFormat::findIntactBlockOnce(StructMonitorReaderState &r, uint32_t from, uint32_t *found) const
{
    if (r.Search.Valid && r.Search.From == from && r.Search.Filled == r.Filled) {
        *found = r.Search.Found;
        return r.Search.Hit;
    }
    r.Search.Hit = findIntactBlock(r, from, found);
    r.Search.Valid = true;
    r.Search.From = from;
    r.Search.Filled = r.Filled;
    r.Search.Found = r.Search.Hit ? *found : 0;
    return r.Search.Hit;
}

// A candidate counts only when its whole payload is in the buffer and its CRC matches. With Filled
// 100 and kMinBlock 11, positions 0 to 89 are tried.
bool COndaroFileFormat::findIntactBlock(const StructMonitorReaderState &r, uint32_t from, uint32_t *found) const
{
    if (r.Filled < kMinBlock)
        return false;
    const uint32_t end = r.Filled - kMinBlock + 1; // positions with room for a whole block
    StructMonitorBlockHeader h;
    for (uint32_t pos = from; pos < end; ++pos) {
        pos = nextCandidate(r.MainBuffer, pos, end);
        if (pos == end)
            break;
        const uint8_t *p = r.MainBuffer + pos;
        if (!plausibleHeader(h, p, r.Filled - pos))
            continue;
        // A candidate whose payload reaches past the filled bytes cannot be checked, so the search
        // goes on behind it.
        if (r.Filled - pos - h.HeaderLength < h.PayloadLength)
            continue;
        if (Codec_Crc32(p + h.HeaderLength, h.PayloadLength) == h.Crc) {
            *found = pos;
            return true;
        }
    }
    return false;
}

// Bytes left at the end of a file read once are a block that was cut: the data it held is lost.
// A followed file is still being written, and the same bytes are a block not yet complete.
void COndaroFileFormat::Raw_Mark_CutAtEnd(StructMonitorReaderState &r)
{
    if (!r.Follow && r.Filled > r.Position)
        r.Warnings |= MonitorWarning_Corrupt;
}

// Returns the next decoded record or a status. ParseState 2 marks damage: the next pass records a
// Corrupt warning and lets Raw_Resync place Position on a block with a matching CRC. Damage inside
// a container drops the rest of the container; structure errors resync the main buffer, and cut
// blocks only count as Skipped.
uint8_t COndaroFileFormat::Raw_Read_Block(StructMonitorRecord *record, StructMonitorReaderState &r)
{
    for (;;) {
        if (r.ParseState == 2) {
            r.Warnings |= MonitorWarning_Corrupt;
            const uint8_t res = Raw_Resync(r);
            if (res != MonitorFile_Ok)
                return res;
            r.ParseState = 0;
        }

        // A container's content is read before the main buffer.
        if (r.ContainerFilled > r.ContainerPosition) {
            const uint32_t unread = r.ContainerFilled - r.ContainerPosition;
            const uint8_t *p = r.ContainerBuffer + r.ContainerPosition;
            StructMonitorBlockHeader h;
            // A remainder too short for any block cannot be parsed; it is dropped and counted as
            // skipped.
            if (unread < kMinBlock) {
                r.Warnings |= MonitorWarning_Skipped;
                emptyContainer(r);
                continue;
            }
            if (!plausibleHeader(h, p, unread)) {
                emptyContainer(r);
                r.ParseState = 2;
                continue;
            }
            // A block cut off by the end of the container is dropped as skipped. The container
            // frame itself already passed its CRC.
            if (unread - h.HeaderLength < h.PayloadLength) {
                r.Warnings |= MonitorWarning_Skipped;
                emptyContainer(r);
                continue;
            }
            const uint8_t *payload = p + h.HeaderLength;
            if (Codec_Crc32(payload, h.PayloadLength) != h.Crc) {
                emptyContainer(r);
                r.ParseState = 2;
                continue;
            }
            // Containers are not read inside containers; such a block and the rest of the
            // container are skipped.
            if (h.BlockType == MonitorBlock_Container) {
                r.Warnings |= MonitorWarning_Skipped;
                emptyContainer(r);
                continue;
            }
            r.BlockHeader = h;
            const uint32_t d = Codec_Decode_Payload(*record, h.BlockType, payload, h.PayloadLength);
            // A decode must use at least the whole payload; anything less is handled as damage.
            if (d != 0 && !Codec_IsError(d) && d >= h.PayloadLength) {
                r.ContainerPosition += h.HeaderLength + h.PayloadLength;
                if (r.ContainerPosition >= r.ContainerFilled)
                    emptyContainer(r);
                return MonitorFile_Ok;
            }
            emptyContainer(r);
            r.ParseState = 2;
            continue;
        }
        // Once fully read, the container positions return to 0, so a later container starts at the
        // front of its buffer.
        emptyContainer(r);

        // The main buffer: a block header is due.
        if (r.Filled - r.Position < kMinBlock) {
            const uint8_t res = Raw_Fill_Buffer(r);
            if (res != MonitorFile_Ok) {
                // Ending exactly at a block boundary is a clean end and gets EndOfData. Leftover
                // bytes go to Raw_Mark_CutAtEnd.
                if (res == MonitorFile_EndOfFile && r.Filled == r.Position)
                    r.Warnings |= MonitorWarning_EndOfData;
                else if (res == MonitorFile_EndOfFile)
                    Raw_Mark_CutAtEnd(r);
                return res;
            }
            // The fill brought data, but too little for a header. A followed file waits for more;
            // a finished file ends here.
            if (r.Filled - r.Position < kMinBlock) {
                if (r.Follow)
                    return MonitorFile_NoNewData;
                Raw_Mark_CutAtEnd(r);
                return MonitorFile_EndOfFile;
            }
        }
        StructMonitorBlockHeader h;
        // No usable header at Position means the data lost its framing, so a resync starts from
        // here.
        if (!plausibleHeader(h, r.MainBuffer + r.Position, r.Filled - r.Position)) {
            r.ParseState = 2;
            continue;
        }
        const uint32_t need = h.HeaderLength + h.PayloadLength;
        if (r.Filled - r.Position < need) {
            // The header stays unconsumed until its whole payload is in the buffer.
            const uint8_t res = Raw_Fill_Buffer(r);
            if (res == MonitorFile_ReadFailed)
                return res;
            if (r.Filled - r.Position < need) {
                // Either the block is still being written (or was cut), or the header is false
                // and intact blocks follow it: those must not be held back.
                uint32_t found;
                // The search starts one byte after the header. Finding an intact block there shows
                // the header is false, so a resync skips forward instead of waiting.
                if (findIntactBlockOnce(r, r.Position + 1, &found)) {
                    r.ParseState = 2;
                    continue;
                }
                if (res == MonitorFile_EndOfFile || (res == MonitorFile_Ok && !r.Follow))
                    Raw_Mark_CutAtEnd(r);
                // Unless the fill itself failed or ended, a followed file returns NoNewData and
                // keeps the header for the next call.
                if (res != MonitorFile_Ok)
                    return res;
                return r.Follow ? MonitorFile_NoNewData : MonitorFile_EndOfFile;
            }
        }
        r.BlockHeader = h;
        const uint8_t *payload = r.MainBuffer + r.Position + h.HeaderLength;
        const bool checked = r.Checked; // the resynchronisation that found the block checked it
        r.Checked = false;
        // Position moves on by only one byte, so a resync also tries the bytes that a false length
        // would have covered.
        if (!checked && Codec_Crc32(payload, h.PayloadLength) != h.Crc) {
            // Search from the next byte: a damaged length must not hide the blocks behind it.
            r.Position += 1;
            r.ParseState = 2;
            continue;
        }
        if (h.BlockType == MonitorBlock_Container) {
            // An uncompressed container is copied as is; its payload is at most kMaxPayload, which
            // fits the container half.
            if ((h.Flags & 1) == 0) {
                std::memcpy(r.ContainerBuffer, payload, h.PayloadLength);
                r.ContainerFilled = h.PayloadLength;
                r.ContainerPosition = 0;
            } else if (!m_Uncompress) {
                // A compressed container with no callback, or one the callback cannot unpack, is
                // skipped as corrupt without a resync, because its frame passed the CRC and the
                // next block starts right behind it.
                r.Warnings |= MonitorWarning_Corrupt;
            } else {
                uint32_t produced = r.BufferSize;
                if (m_Uncompress(m_CompressUser, payload, h.PayloadLength, r.ContainerBuffer, &produced) == 1 &&
                    produced <= r.BufferSize) {
                    r.ContainerFilled = produced;
                    r.ContainerPosition = 0;
                } else {
                    r.Warnings |= MonitorWarning_Corrupt;
                }
            }
            // The loop then returns to the top and reads the new container content first.
            r.Position += need;
            continue;
        }
        const uint32_t d = Codec_Decode_Payload(*record, h.BlockType, payload, h.PayloadLength);
        if (d != 0 && !Codec_IsError(d) && d >= h.PayloadLength) {
            r.Position += need;
            return MonitorFile_Ok;
        }
        // A decode failure moves on by one byte and starts a resync, the same way a CRC failure
        // does.
        r.Position += 1;
        r.ParseState = 2;
    }
}

// Moves Position to the next block that is complete and whose CRC matches, and sets Checked so the
// caller does not compute the CRC again. It returns a non-Ok status when no such block can be
// reached yet. After one fill that brings nothing, it stops asking for data within this call.
uint8_t COndaroFileFormat::Raw_Resync(StructMonitorReaderState &r)
{
    bool noMoreData = false; // a fill in this call brought nothing: do not ask again
    uint8_t lastFill = MonitorFile_Ok;
    StructMonitorBlockHeader h;
    for (;;) {
        if (r.Filled - r.Position < kMinBlock) {
            if (noMoreData)
                return r.Follow ? uint8_t(MonitorFile_NoNewData) : lastFill;
            const uint8_t res = Raw_Fill_Buffer(r);
            if (res != MonitorFile_Ok)
                return res;
            if (r.Filled - r.Position < kMinBlock)
                return r.Follow ? MonitorFile_NoNewData : MonitorFile_EndOfFile;
        }
        const uint32_t end = r.Filled - kMinBlock + 1;
        r.Position = nextCandidate(r.MainBuffer, r.Position, end);
        // That leaves kMinBlock - 1 bytes unread, so the next pass either reads more data or ends.
        if (r.Position == end)
            continue; // too few bytes left for a block
        if (!plausibleHeader(h, r.MainBuffer + r.Position, r.Filled - r.Position)) {
            ++r.Position;
            continue;
        }
        const uint32_t need = h.HeaderLength + h.PayloadLength;
        // Unread bytes are counted rather than Filled, because a fill may drop consumed bytes and
        // move both Filled and Position.
        while (!noMoreData && r.Filled - r.Position < need) {
            const uint32_t before = r.Filled - r.Position;
            const uint8_t res = Raw_Fill_Buffer(r);
            if (res == MonitorFile_ReadFailed)
                return res;
            if (res != MonitorFile_Ok || r.Filled - r.Position == before) {
                noMoreData = true;
                lastFill = res != MonitorFile_Ok ? res : uint8_t(MonitorFile_EndOfFile);
            }
        }
        if (r.Filled - r.Position < need) {
            // The candidate cannot be checked with the data at hand. Intact blocks behind it
            // are not held back by it; at the end of a finished file it is simply rejected.
            uint32_t found;
            // In a finished file, a candidate whose payload runs past the end cannot be complete.
            // Every position before the found block would run into the same end, so the search
            // jumps there at once, or to kMinBlock - 1 bytes before the end, where the next pass
            // returns the last fill status.
            const bool hit = findIntactBlockOnce(r, r.Position + 1, &found);
            if (r.Follow) {
                if (hit) {
                    r.Position = found;
                    r.Checked = true;
                    return MonitorFile_Ok;
                }
                return MonitorFile_NoNewData;
            }
            // Every candidate before the intact block (or before the end) fails: go there at once.
            r.Position = hit ? found : r.Filled - kMinBlock + 1;
            continue;
        }
        // The CRC result is kept in Checked, and Raw_Read_Block relies on it unless a fill comes
        // in between.
        if (Codec_Crc32(r.MainBuffer + r.Position + h.HeaderLength, h.PayloadLength) == h.Crc) {
            r.Checked = true;
            return MonitorFile_Ok;
        }
        ++r.Position;
    }
}

// Drops the bytes already consumed from the front of the buffer.
void COndaroFileFormat::Raw_Drop_Consumed(StructMonitorReaderState &r)
{
    const uint32_t unread = r.Filled - r.Position;
    if (unread > 0 && r.Position > 0)
        std::memmove(r.MainBuffer, r.MainBuffer + r.Position, unread);
    // A remembered search moves with the bytes it ran on.
    if (r.Search.Valid && r.Search.From >= r.Position) {
        r.Search.From -= r.Position;
        r.Search.Filled -= r.Position;
        r.Search.Found -= r.Search.Hit ? r.Position : 0;
    } else {
        r.Search.Valid = false;
    }
    r.Filled = unread;
    r.Position = 0;
}

// Reads into the room behind the data; returns the bytes read (0 without room), or -1.
qint64 COndaroFileFormat::Raw_Read_More(StructMonitorReaderState &r)
{
    if (r.Filled >= r.BufferSize)
        return 0;
    const qint64 n = r.File->read(reinterpret_cast<char *>(r.MainBuffer + r.Filled), r.BufferSize - r.Filled);
    if (n > 0) {
        r.Filled += uint32_t(n);
        r.BytesRead += uint64_t(n);
    }
    return n;
}

// Reads more data. In follow mode, NoNewData stands for a poll that brought nothing. In reopen
// mode, the file is closed after an empty poll and opened again by name after more than
// EmptyReadLimit empty polls, at the same position. With limit 12, the file stays closed for 13
// polls and is reopened on the 14th.
uint8_t COndaroFileFormat::Raw_Fill_Buffer(StructMonitorReaderState &r)
{
    // Any fill clears the mark that the block at Position was already checked, so that block's CRC
    // is computed again.
    r.Checked = false;
    if (!(r.Reopen && !r.File->isOpen())) {
        // The consumed bytes are dropped only when the room behind the data is used up: near the
        // end of the data most fills bring nothing, and moving the rest of the buffer at each of
        // them made reading damaged data quadratic. A file delivers all it has up to the room
        // asked for, so what is read is the same as if they had been dropped first.
        if (r.Filled == r.BufferSize)
            Raw_Drop_Consumed(r);
        const qint64 n = Raw_Read_More(r);
        // The read filled the buffer while consumed bytes still sit at the front. Dropping them
        // makes room, and a second read uses it right away.
        if (n > 0 && r.Filled == r.BufferSize && r.Position > 0) {
            Raw_Drop_Consumed(r);
            Raw_Read_More(r); // what came first stands even if this read fails
        }
        if (n > 0) {
            r.EmptyReads = 0;
            return MonitorFile_Ok;
        }
        if (n < 0) {
            // A failed read is never taken for the end of the file.
            if (!r.Follow)
                return MonitorFile_ReadFailed;
            const QFileDevice::FileError err = r.File->error();
            if (err == QFileDevice::ReadError || err == QFileDevice::TimeOutError ||
                err == QFileDevice::PositionError) {
                ++r.EmptyReads;
                // In follow mode, these errors are taken as passing: up to 21 in a row with limit
                // 12 give NoNewData, and the 22nd gives ReadFailed.
                return r.EmptyReads < r.EmptyReadLimit + 10 ? MonitorFile_NoNewData : MonitorFile_ReadFailed;
            }
            return MonitorFile_ReadFailed;
        }
        // A read of 0 bytes in a file read once is its end.
        if (!r.Follow)
            return MonitorFile_EndOfFile;
    }

    // No data yet.
    if (!r.Reopen) {
        // Following without reopening just polls the open file again at the next call.
        r.EmptyReads = 0;
        return MonitorFile_NoNewData;
    }
    if (r.File->isOpen()) {
        // The read position is kept, so the reopened file continues where reading stopped.
        r.SavedPosition = r.File->pos();
        r.File->close();
    }
    if (r.EmptyReads <= r.EmptyReadLimit) {
        ++r.EmptyReads;
        return MonitorFile_NoNewData;
    }
    // Reopened by name: what stands there now must still be a regular file.
    if (!QFileInfo(r.FileName).isFile() ||
        !r.File->open(QIODevice::ReadOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered) ||
        !r.File->seek(r.SavedPosition))
        return MonitorFile_ReadFailed;
    r.EmptyReads = 0;
    return MonitorFile_NoNewData;
}

// =========================================================================================
// Configuration files
// =========================================================================================

COndaroConfig::COndaroConfig(QObject *parent) : COndaroFileFormat(parent)
{
    // Configuration files use their own magic. A data file is refused by this reader at the magic
    // check with the OpenUnsupported text.
    m_Magic = kConfigMagic;
    m_MagicLength = 28;
}

// Measurements and events have no place in a configuration file and are refused without touching
// it.
uint8_t COndaroConfig::Write_Unsupported(QString *error)
{
    Raw_SetText(error, m_Text.Unsupported);
    return MonitorFile_DataRefused;
}

uint8_t COndaroConfig::Write_Measurement(const StructMeasurement &, QString *error)
{
    return Write_Unsupported(error);
}

uint8_t COndaroConfig::Write_Event(const StructGeneralEvent &, QString *error)
{
    return Write_Unsupported(error);
}

uint8_t COndaroConfig::Write_EventDebug(const StructGeneralEvent &, QString *error)
{
    return Write_Unsupported(error);
}

uint8_t COndaroConfig::Read_Record(StructMonitorRecord *record, QString *error)
{
    if (!m_Read.File) {
        Raw_SetText(error, m_Text.ReadNotOpen);
        return MonitorFile_NotOpen;
    }
    for (;;) {
        const uint8_t r = Raw_Read_Record(record, m_Read);
        if (r == MonitorFile_Ok) {
            // Records outside the range from Header to AssignEvent, such as measurements and
            // events, are read past silently. The loop continues until a configuration record or a
            // status turns up.
            if (record->RecordKind >= MonitorRecord_Header && record->RecordKind <= MonitorRecord_AssignEvent) {
                Raw_SetText(error, m_Empty);
                return r;
            }
            continue;
        }
        // Both waiting for data and the end of the file carry the end-of-file text here; the
        // returned code still tells them apart.
        if (r == MonitorFile_NoNewData || r == MonitorFile_EndOfFile)
            Raw_SetText(error, m_Text.ReadEof);
        else
            Raw_SetText(error, Raw_Read_ResultText(r));
        return r;
    }
}
