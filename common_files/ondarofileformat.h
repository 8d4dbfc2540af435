#pragma once
// Monitor files (.mf) and configuration files (.velcfg): a 28-byte magic, the header block,
// then record blocks or containers of record blocks. One object writes one file and reads
// another; it is used by one thread at a time.
#include "codec.h"
#include "monitorrecords.h"

#include <QObject>
#include <QString>

class QFile;

// Compression hook: on entry *destinationLength is the room at destination; on success the
// hook sets it to the bytes produced and returns 1.
typedef uint8_t (*MonitorCompressFunc)(void *user, const uint8_t *source, uint32_t sourceLength,
                                       uint8_t *destination, uint32_t *destinationLength);

// Option bits of Write_Open / Read_Open.
enum EnumMonitorFileOption : int {
    MonitorFileOption_Periodic = 1,  // writing: flush by record time every interval
    MonitorFileOption_Follow = 1,    // reading: the file may still grow
    MonitorFileOption_Option2 = 2,   // writing: set by Write_SetOption type 2
    MonitorFileOption_Reopen = 2,    // reading: follow, closing the file while no data comes
    MonitorFileOption_Compress = 8,  // writing: compressed containers (needs Set_Compression)
};

// Results of the read and write operations.
enum EnumMonitorFileResult : uint8_t {
    MonitorFile_Ok = 0,
    MonitorFile_NoNewData = 1,
    MonitorFile_EndOfFile = 2,
    MonitorFile_ReadFailed = 3,
    MonitorFile_NotOpen = 4,
    MonitorFile_DataRefused = 6,
    MonitorFile_WriteFailed = 9,
    MonitorFile_CompressFailed = 10,
};

// Warning bits of Read_GetWarnings.
enum EnumMonitorReadWarning : uint64_t {
    MonitorWarning_EndOfData = 1,   // the data ended with no partial block left
    MonitorWarning_Corrupt = 2,     // corrupt data skipped, or a container could not be unpacked
    MonitorWarning_Skipped = 4,     // bytes of a container skipped
};

// Where the work buffer of an open file (two halves of 256 KiB) comes from. Without functions it
// is taken from the heap at every open and given back at close. A subclass may hand out a
// buffer it keeps instead (the fuzzing harness does: under its sanitizers a fresh large block
// per input costs far more than reading the input); such a subclass closes its files in its
// own destructor.
struct StructMonitorBufferSource {
    void *User = nullptr;
    uint8_t *(*Take)(void *user, uint32_t bytes) = nullptr; // null on failure
    void (*Give)(void *user, uint8_t *block) = nullptr;
};

struct StructMonitorWriterState {
    uint32_t BufferSize = 0;
    uint8_t *MainBuffer = nullptr;
    uint32_t MainUsed = 0;
    uint8_t *ContainerBuffer = nullptr;
    uint32_t ContainerUsed = 0;
    bool Compress = false;
    QFile *File = nullptr;
    uint32_t Options = 0;
    bool Periodic = false;
    bool Option2Set = false;
    uint8_t Option2Value = 0;
    int64_t NextFlushTime = 0;
    int64_t FlushInterval = 0;
    QString FileName;
};

struct StructMonitorReaderState {
    uint32_t BufferSize = 0;
    uint8_t *MainBuffer = nullptr;
    uint32_t Filled = 0;
    uint32_t Position = 0;
    uint8_t *ContainerBuffer = nullptr;
    uint32_t ContainerPosition = 0;
    uint32_t ContainerFilled = 0;
    uint8_t EmptyReads = 0;
    uint8_t EmptyReadLimit = 0;
    QFile *File = nullptr;
    int64_t SavedPosition = 0;
    uint32_t Options = 0;
    bool Follow = false;
    bool Reopen = false;
    uint64_t BytesRead = 0;
    uint64_t Warnings = 0;
    int64_t FileSize = 0;
    uint8_t ParseState = 0; // 0 a block header is due, 2 corrupt data: resynchronise
    bool Checked = false;   // the block at Position has passed its CRC check
    struct {
        bool Valid = false;
        bool Hit = false;
        uint32_t From = 0;   // buffer offset the search started at
        uint32_t Filled = 0; // bytes in the buffer then
        uint32_t Found = 0;
    } Search; // the last search for an intact block
    StructMonitorBlockHeader BlockHeader{};
    StructMonitorRecord HeaderRecord{};
    QString FileName;
};

class CVirtualMonitorFileFormat : public QObject
{
    Q_OBJECT
public:
    explicit CVirtualMonitorFileFormat(QObject *parent = nullptr) : QObject(parent) {}

    virtual void Set_Compression(void *user, MonitorCompressFunc compress, MonitorCompressFunc uncompress);

    virtual QString Write_Open(const QString &fileName, const StructMonitorFileHeader &header, int options) = 0;
    virtual uint8_t Write_Record(const StructMonitorRecord &record, QString *error) = 0;
    virtual uint8_t Write_RecordCfg(const StructRecordCfg &record, QString *error) = 0;
    virtual uint8_t Write_EventCfg(const StructEventCfg &record, QString *error) = 0;
    virtual uint8_t Write_SdrInfo(const StructSdrInfo &record, QString *error) = 0;
    virtual uint8_t Write_AssignRecord(const StructAssignRecord &record, QString *error) = 0;
    virtual uint8_t Write_AssignEvent(const StructAssignEvent &record, QString *error) = 0;
    virtual uint8_t Write_Measurement(const StructMeasurement &record, QString *error) = 0;
    virtual uint8_t Write_Event(const StructGeneralEvent &record, QString *error) = 0;
    virtual uint8_t Write_EventDebug(const StructGeneralEvent &record, QString *error) = 0;
    virtual QString Write_FileName() = 0;
    virtual QString Write_SetOption(int type, int64_t value) = 0;
    virtual int Write_GetOptions() = 0;
    virtual uint8_t Write_Close(QString *error) = 0;

    virtual QString Read_Open(const QString &fileName, StructMonitorFileHeader *header, int options) = 0;
    virtual uint8_t Read_Record(StructMonitorRecord *record, QString *error) = 0;
    virtual uint64_t Read_GetWarnings() = 0;
    virtual QString Read_SetOption(int type, int64_t value) = 0;
    virtual int Read_GetOptions() = 0;
    virtual double Read_GetProgress() = 0;
    virtual QString Read_FileName() = 0;
    virtual void Read_Close() = 0;

protected:
    void *m_CompressUser = nullptr;
    MonitorCompressFunc m_Compress = nullptr;
    MonitorCompressFunc m_Uncompress = nullptr;
};

class COndaroFileFormat : public CVirtualMonitorFileFormat
{
    Q_OBJECT
public:
    explicit COndaroFileFormat(QObject *parent = nullptr);
    ~COndaroFileFormat() override;

    QString Write_Open(const QString &fileName, const StructMonitorFileHeader &header, int options) override;
    uint8_t Write_Record(const StructMonitorRecord &record, QString *error) override;
    uint8_t Write_RecordCfg(const StructRecordCfg &record, QString *error) override;
    uint8_t Write_EventCfg(const StructEventCfg &record, QString *error) override;
    uint8_t Write_SdrInfo(const StructSdrInfo &record, QString *error) override;
    uint8_t Write_AssignRecord(const StructAssignRecord &record, QString *error) override;
    uint8_t Write_AssignEvent(const StructAssignEvent &record, QString *error) override;
    uint8_t Write_Measurement(const StructMeasurement &record, QString *error) override;
    uint8_t Write_Event(const StructGeneralEvent &record, QString *error) override;
    uint8_t Write_EventDebug(const StructGeneralEvent &record, QString *error) override;
    QString Write_FileName() override;
    QString Write_SetOption(int type, int64_t value) override;
    int Write_GetOptions() override;
    uint8_t Write_Close(QString *error) override;

    QString Read_Open(const QString &fileName, StructMonitorFileHeader *header, int options) override;
    uint8_t Read_Record(StructMonitorRecord *record, QString *error) override;
    uint64_t Read_GetWarnings() override;
    QString Read_SetOption(int type, int64_t value) override;
    int Read_GetOptions() override;
    double Read_GetProgress() override;
    QString Read_FileName() override;
    void Read_Close() override;

    static const char kDataMagic[28];
    static const char kConfigMagic[28];

protected:
    virtual QString Raw_Create_File(const QString &fileName, const StructMonitorFileHeader &header, int options,
                                    StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_RecordCfg(const StructRecordCfg &record, QString *error, StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_EventCfg(const StructEventCfg &record, QString *error, StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_SdrInfo(const StructSdrInfo &record, QString *error, StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_AssignRecord(const StructAssignRecord &record, QString *error,
                                            StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_AssignEvent(const StructAssignEvent &record, QString *error,
                                           StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_Measurement(const StructMeasurement &record, QString *error,
                                           StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_Event(const StructGeneralEvent &record, QString *error, StructMonitorWriterState &w);
    virtual uint8_t Raw_Encode_EventDebug(const StructGeneralEvent &record, QString *error,
                                          StructMonitorWriterState &w);
    virtual uint8_t Raw_Flush(StructMonitorWriterState &w, QString *error, bool force);
    virtual uint8_t Raw_Pack_Container(StructMonitorWriterState &w, QString *error, bool force);
    virtual uint8_t Raw_Write_Disk(StructMonitorWriterState &w, QString *error);
    virtual uint8_t Raw_Close_Write(StructMonitorWriterState &w, QString *error);
    virtual QString Raw_Open_Read(const QString &fileName, StructMonitorFileHeader *header, int options,
                                  StructMonitorReaderState &r);
    virtual uint8_t Raw_Read_Record(StructMonitorRecord *record, StructMonitorReaderState &r);
    virtual void Raw_Close_Read(StructMonitorReaderState &r);

    uint8_t Raw_Read_Block(StructMonitorRecord *record, StructMonitorReaderState &r);
    uint8_t Raw_Resync(StructMonitorReaderState &r);
    static void Raw_Mark_CutAtEnd(StructMonitorReaderState &r);
    uint8_t Raw_Fill_Buffer(StructMonitorReaderState &r);
    void Raw_Drop_Consumed(StructMonitorReaderState &r);
    qint64 Raw_Read_More(StructMonitorReaderState &r);

    // Text of a read result (empty for success).
    QString Raw_Read_ResultText(uint8_t result) const;

    static void Raw_SetText(QString *error, const QString &text)
    {
        if (error)
            *error = text;
    }

    struct Texts {
        QString DataValue, Unsupported, WriteFailedArg, WriteFailed, WriteNotOpen, OpenOutOfMemory, OpenFailed,
            OpenFailedArg, OpenUnsupported, ReadNotOpen, ReadFailed, ReadNoNewData, ReadEof, OptionUnsupported,
            CompressionUnsupported;
    };
    Texts m_Text;
    const QString m_Empty;
    const uint32_t m_WriteAhead = 7754;
    const char *m_Magic = kDataMagic;
    uint32_t m_MagicLength = 28;

    StructMonitorWriterState m_Write;
    StructMonitorReaderState m_Read;
    StructMonitorBufferSource m_BufferSource;

    uint8_t *Raw_Take_Buffer(uint32_t bytes);
    void Raw_Give_Buffer(uint8_t *block);

private:
    template <typename Encode>
    uint8_t encodeRecord(StructMonitorWriterState &w, QString *error, Encode encode, bool timed, int64_t time);
    bool findIntactBlock(const StructMonitorReaderState &r, uint32_t from, uint32_t *found) const;
    bool findIntactBlockOnce(StructMonitorReaderState &r, uint32_t from, uint32_t *found) const;
};

// Configuration files: another magic, and only the configuration kinds of records (1 to 6).
class COndaroConfig : public COndaroFileFormat
{
    Q_OBJECT
public:
    explicit COndaroConfig(QObject *parent = nullptr);

    uint8_t Write_Measurement(const StructMeasurement &record, QString *error) override;
    uint8_t Write_Event(const StructGeneralEvent &record, QString *error) override;
    uint8_t Write_EventDebug(const StructGeneralEvent &record, QString *error) override;
    uint8_t Read_Record(StructMonitorRecord *record, QString *error) override;

protected:
    uint8_t Write_Unsupported(QString *error);
};
