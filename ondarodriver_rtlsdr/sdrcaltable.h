#pragma once
#include <QString>
#include <stdint.h>

// Calibration table of the RTL-SDR driver: per receiver serial number, level corrections in dB
// over frequency and tuner gain index, loaded from the binary file "OndaroDriver_RtlSdr.ad".
//
// File layout (values inside payloads big-endian; chunk lengths and CRC-32 words little-endian):
//   header chunk:  u8 tag 4, u16 length, payload, u8 CRC-8   (payload bytes 1-2: group count G)
//   G times:
//     group chunk: u8 tag 4, u16 length, payload, u8 CRC-8   (serial, entry count E at byte 130)
//     E entry chunks: u16 length, payload, u32 CRC-32          (id, gain range, points)
// Loaded once; read-only afterwards, so every receiver thread may read it without a lock.

struct StructCalGainEntry {
    int16_t sGainIndex;
    uint16_t usValueA;
    uint16_t usValueB;
    int16_t sCorrection;  // dB
};

struct StructCalPoint {
    uint64_t ullFrequencyHz;
    uint8_t ucReserved;
    uint8_t ucGainCount;
    uint32_t ulReserved;
    StructCalGainEntry aGains[50];
};

struct StructCalEntry {
    uint8_t ucKind;       // 2
    uint8_t ucTableType;
    uint8_t aucId[4];
    int16_t sGainIndexMin;
    int16_t sGainIndexMax;
    uint16_t usPointCount;
    StructCalPoint aPoints[100];
};

struct StructCalGroup {
    uint8_t ucKind;       // 1
    uint8_t ucTableType;
    uint8_t ucByte0;      // kept, not interpreted
    char szSerial[128];   // NUL-padded; not terminated when all 128 bytes are used
    uint8_t ucByte129;    // kept, not interpreted
    uint8_t ucEntryCount;
    StructCalEntry *pEntries;
};

class CSdrCalTable
{
public:
    enum : uint8_t {
        KindGroup = 1,
        KindEntry = 2,
        TableType = 3,
        ChunkTag = 4,
        MaxPoints = 100,
        MaxGains = 50
    };
    static constexpr uint32_t MaxPayload = 16383;

    // loadData results
    enum : uint8_t {
        Load_Ok = 0,
        Load_FileError = 8,
        Load_TooLarge = 10,    // payload of 16384 bytes or more, counts above capacity, no memory
        Load_WrongTag = 12,
        Load_CheckFailed = 13  // a CRC that does not match, or a payload shorter than its fields
    };
    // Raw_Get_Calibration results
    enum : uint8_t {
        Cal_Ok = 0,
        Cal_GainOutside = 1,
        Cal_FrequencyOutside = 2,
        Cal_NoPoint = 7,
        Cal_IdNotUsable = 15,
        Cal_NotEntry = 18,
        Cal_WrongType = 19
    };

    CSdrCalTable();
    ~CSdrCalTable();
    CSdrCalTable(const CSdrCalTable &) = delete;
    CSdrCalTable &operator=(const CSdrCalTable &) = delete;

    uint8_t loadData(const QString &sFilePath);
    void Raw_Free_CalTable();

    uint8_t Raw_Get_Calibration(const StructCalEntry *pEntry, uint64_t ullFrequencyHz,
                                int32_t lGainIndex, float &fCorrection) const;
    // True when the gain index lies outside the point's gain entries.
    static bool Raw_Get_GainValue(const StructCalPoint *pPoint, int32_t lGainIndex, float &fValue);

    // The first group whose serial equals the given one over at most 128 characters and
    // whose kind and type fit; null when none.
    const StructCalGroup *Raw_Find_Group(const char *pszSerial) const;
    // The group's first entry whose id bytes are {not 0, 0, 0, 0}; null when none.
    static const StructCalEntry *Raw_Find_Entry(const StructCalGroup *pGroup);

    uint8_t ObjectKind() const { return m_ucMarker; }  // 4: a calibration table
    uint8_t TableTypeOf() const { return m_ucTableType; }
    uint64_t GroupCount() const { return m_ullGroups; }
    const StructCalGroup *Group(uint64_t ullIndex) const;

    // Entries a group of the given table type holds.
    static uint32_t EntriesPerGroup(uint8_t ucTableType);

    // CRC-8 (polynomial 0x07, initial 0, no reflection, no final XOR).
    static uint8_t Crc8(const uint8_t *pData, uint32_t ulLength);
    // CRC-32 (polynomial 0x04C11DB7, initial 0, no reflection, no final XOR).
    static uint32_t Crc32(const uint8_t *pData, uint32_t ulLength);

private:
    struct StructGroupNode {
        StructCalGroup *pGroup;
        StructGroupNode *pNext;
    };

    class CReader;
    uint8_t Raw_Read_Chunk(CReader &reader, bool bTagged, bool bCrc32);
    uint8_t Raw_Parse_Entry(StructCalEntry &entry);
    StructCalGroup *Raw_New_Group();
    bool Raw_Take(uint32_t ulBytes);
    uint8_t Raw_U8();
    uint16_t Raw_U16();
    uint32_t Raw_U32();
    uint64_t Raw_U64();

    uint8_t m_ucMarker = 4;
    uint8_t m_ucTableType = TableType;
    uint8_t m_aucChunk[16384];
    uint16_t m_usChunkLength = 0;
    uint16_t m_usReadPos = 0;
    uint64_t m_ullGroups = 0;
    StructGroupNode *m_pFirst = nullptr;
    StructGroupNode *m_pLast = nullptr;
};
