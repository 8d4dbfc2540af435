/*
 * Loads a calibration file into a singly linked list of groups and looks up interpolated
 * correction values in it. loadData reads a tagged header chunk that gives the group count. Each
 * group then follows as a tagged chunk holding its serial and entry count, and each entry as an
 * untagged chunk checked by CRC-32. Every chunk lands in the single m_aucChunk buffer, which
 * Raw_Take and Raw_U8 to Raw_U64 walk with m_usReadPos. A failure after the file opens frees the
 * whole list. Lookups go from Raw_Find_Group by serial to Raw_Find_Entry, then to
 * Raw_Get_Calibration, which interpolates over frequency and, through Raw_Get_GainValue, over gain
 * index.
 */
#include "sdrcaltable.h"

#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Reads whole chunks from the file; any short read counts as a failed stream.
class CSdrCalTable::CReader
{
public:
    explicit CReader(QFile &file) : m_file(file) {}
    bool Read(void *pDst, qint64 llBytes) { return m_file.read(static_cast<char *>(pDst), llBytes) == llBytes; }

private:
    QFile &m_file;
};

CSdrCalTable::CSdrCalTable()
{
    // The chunk buffer starts zeroed; each Raw_Read_Chunk call then overwrites only as many bytes
    // as the chunk carries.
    std::memset(m_aucChunk, 0, sizeof m_aucChunk);
}

CSdrCalTable::~CSdrCalTable()
{
    Raw_Free_CalTable();
}

// A table type outside 1 to 3 gives 0 entries, and Raw_New_Group then fails, so a table of such a
// type can hold no groups.
uint32_t CSdrCalTable::EntriesPerGroup(uint8_t ucTableType)
{
    switch (ucTableType) {
    case 1: return 6;
    case 2: return 12;
    case 3: return 1;
    default: return 0;
    }
}

// Bitwise CRC-8, most significant bit first, with polynomial 0x07, a start value of 0 and no final
// XOR; an empty buffer gives 0.
uint8_t CSdrCalTable::Crc8(const uint8_t *pData, uint32_t ulLength)
{
    uint8_t crc = 0;
    for (uint32_t i = 0; i < ulLength; ++i) {
        crc ^= pData[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

// Same scheme at 32 bits with polynomial 0x04C11DB7: each byte enters the top of the register, the
// start value is 0, and there is no reflection and no final XOR.
uint32_t CSdrCalTable::Crc32(const uint8_t *pData, uint32_t ulLength)
{
    uint32_t crc = 0;
    for (uint32_t i = 0; i < ulLength; ++i) {
        crc ^= static_cast<uint32_t>(pData[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
    return crc;
}

// Frees each node, its group and the group's entry array, then resets head, tail and count; on an
// empty list it only resets those fields.
void CSdrCalTable::Raw_Free_CalTable()
{
    StructGroupNode *pNode = m_pFirst;
    while (pNode) {
        StructGroupNode *pNext = pNode->pNext;
        if (pNode->pGroup) {
            delete[] pNode->pGroup->pEntries;
            delete pNode->pGroup;
        }
        delete pNode;
        pNode = pNext;
    }
    m_pFirst = m_pLast = nullptr;
    m_ullGroups = 0;
}

// Walks the list from the head, so a lookup takes ullIndex steps; an index at or past the group
// count gives nullptr.
const StructCalGroup *CSdrCalTable::Group(uint64_t ullIndex) const
{
    const StructGroupNode *pNode = m_pFirst;
    for (uint64_t i = 0; pNode && i < ullIndex; ++i)
        pNode = pNode->pNext;
    return pNode ? pNode->pGroup : nullptr;
}

StructCalGroup *CSdrCalTable::Raw_New_Group()
{
    const uint32_t ulEntries = EntriesPerGroup(m_ucTableType);
    // If any allocation fails, or the table type gives no entries, everything allocated is
    // released and nullptr is returned, which loadData reports as Load_TooLarge.
    StructCalGroup *pGroup = new (std::nothrow) StructCalGroup();
    StructGroupNode *pNode = new (std::nothrow) StructGroupNode();
    StructCalEntry *pEntries = ulEntries ? new (std::nothrow) StructCalEntry[ulEntries]() : nullptr;
    if (!pGroup || !pNode || !pEntries) {
        delete pGroup;
        delete pNode;
        delete[] pEntries;
        return nullptr;
    }
    for (uint32_t i = 0; i < ulEntries; ++i) {
        pEntries[i].ucKind = KindEntry;
        pEntries[i].ucTableType = m_ucTableType;
    }
    pGroup->ucKind = KindGroup;
    pGroup->ucTableType = m_ucTableType;
    pGroup->pEntries = pEntries;
    pNode->pGroup = pGroup;
    pNode->pNext = nullptr;
    // Appending at the tail keeps file order, so Group(i) returns the i-th group read.
    if (m_pLast)
        m_pLast->pNext = pNode;
    else
        m_pFirst = pNode;
    m_pLast = pNode;
    ++m_ullGroups;
    return pGroup;
}

// Reads one chunk into the chunk buffer and checks it; the read position starts at 0.
uint8_t CSdrCalTable::Raw_Read_Chunk(CReader &reader, bool bTagged, bool bCrc32)
{
    // Length and position are reset first, so after a failed read Raw_Take admits no leftover
    // payload.
    m_usChunkLength = 0;
    m_usReadPos = 0;
    if (bTagged) {
        uint8_t ucTag = 0;
        if (!reader.Read(&ucTag, 1))
            return Load_FileError;
        if (ucTag != ChunkTag)
            return Load_WrongTag;
    }
    uint8_t aucLength[2];
    if (!reader.Read(aucLength, 2))
        return Load_FileError;
    // The length is little-endian: bytes 0x10 0x01 give 272.
    const uint32_t ulLength = aucLength[0] | (static_cast<uint32_t>(aucLength[1]) << 8);
    if (ulLength > MaxPayload)
        return Load_TooLarge;
    if (!reader.Read(m_aucChunk, ulLength))
        return Load_FileError;
    m_usChunkLength = static_cast<uint16_t>(ulLength);
    // Entry chunks end with a 4-byte little-endian CRC-32, while header and group chunks end with
    // one CRC-8 byte; both cover only the payload, not the tag or the length.
    if (bCrc32) {
        uint8_t c[4];
        if (!reader.Read(c, 4))
            return Load_FileError;
        const uint32_t ulStored = c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<uint32_t>(c[3]) << 24);
        if (ulStored != Crc32(m_aucChunk, ulLength))
            return Load_CheckFailed;
    } else {
        uint8_t ucStored = 0;
        if (!reader.Read(&ucStored, 1))
            return Load_FileError;
        if (ucStored != Crc8(m_aucChunk, ulLength))
            return Load_CheckFailed;
    }
    return Load_Ok;
}

bool CSdrCalTable::Raw_Take(uint32_t ulBytes)
{
    // Widened to 32 bits so the sum cannot wrap the 16-bit position; the Raw_U* readers do no
    // bounds check of their own, so callers test with this first.
    return static_cast<uint32_t>(m_usReadPos) + ulBytes <= m_usChunkLength;
}

uint8_t CSdrCalTable::Raw_U8()
{
    return m_aucChunk[m_usReadPos++];
}

uint16_t CSdrCalTable::Raw_U16()
{
    // Payload fields are big-endian, unlike the chunk length and CRC: bytes 0x01 0x2C give 300.
    const uint16_t v = static_cast<uint16_t>((m_aucChunk[m_usReadPos] << 8) | m_aucChunk[m_usReadPos + 1]);
    m_usReadPos = static_cast<uint16_t>(m_usReadPos + 2);
    return v;
}

uint32_t CSdrCalTable::Raw_U32()
{
    // The high word is read in its own statement so it is certainly taken before the low one;
    // Raw_U64 does the same.
    const uint32_t hi = Raw_U16();
    return (hi << 16) | Raw_U16();
}

uint64_t CSdrCalTable::Raw_U64()
{
    const uint64_t hi = Raw_U32();
    return (hi << 32) | Raw_U32();
}

// Fields of an entry chunk. Counts above what an entry or a point holds give Load_TooLarge,
// a payload shorter than the fields it announces Load_CheckFailed.
uint8_t CSdrCalTable::Raw_Parse_Entry(StructCalEntry &entry)
{
    // The 10 bytes cover the id bytes and the three 16-bit fields after them.
    if (!Raw_Take(10))
        return Load_CheckFailed;
    for (uint8_t &b : entry.aucId)
        b = Raw_U8();
    entry.sGainIndexMin = static_cast<int16_t>(Raw_U16());
    entry.sGainIndexMax = static_cast<int16_t>(Raw_U16());
    const uint16_t usPoints = Raw_U16();
    if (usPoints > MaxPoints)
        return Load_TooLarge;
    entry.usPointCount = usPoints;
    for (uint16_t p = 0; p < usPoints; ++p) {
        StructCalPoint &point = entry.aPoints[p];
        // 14 bytes per point: an 8-byte frequency, two single bytes and a 4-byte field; after that
        // come 8 bytes per gain entry.
        if (!Raw_Take(14))
            return Load_CheckFailed;
        point.ullFrequencyHz = Raw_U64();
        point.ucReserved = Raw_U8();
        const uint8_t ucGains = Raw_U8();
        point.ulReserved = Raw_U32();
        if (ucGains > MaxGains)
            return Load_TooLarge;
        if (!Raw_Take(8u * ucGains))
            return Load_CheckFailed;
        point.ucGainCount = ucGains;
        for (uint8_t g = 0; g < ucGains; ++g) {
            point.aGains[g].sGainIndex = static_cast<int16_t>(Raw_U16());
            point.aGains[g].usValueA = Raw_U16();
            point.aGains[g].usValueB = Raw_U16();
            point.aGains[g].sCorrection = static_cast<int16_t>(Raw_U16());
        }
    }
    return Load_Ok;
}

uint8_t CSdrCalTable::loadData(const QString &sFilePath)
{
    QFile file(sFilePath);
    // The file is opened before the old table is freed, so a path that cannot be opened leaves the
    // previous table in place.
    if (!file.open(QIODevice::ReadOnly))
        return Load_FileError;
    Raw_Free_CalTable();
    CReader reader(file);

    uint8_t ucResult = Raw_Read_Chunk(reader, true, false);
    // The header needs at least 3 bytes, because its first byte is skipped and the next two, read
    // big-endian, give the group count; a count of 0 loads an empty table with Load_Ok.
    if (ucResult == Load_Ok && m_usChunkLength < 3)
        ucResult = Load_CheckFailed;
    if (ucResult != Load_Ok) {
        Raw_Free_CalTable();
        return ucResult;
    }
    m_usReadPos = 1;
    const uint16_t usGroups = Raw_U16();

    for (uint32_t g = 0; g < usGroups && ucResult == Load_Ok; ++g) {
        ucResult = Raw_Read_Chunk(reader, true, false);
        // A wrong tag is reported on stdout and then fails the load like any other error.
        if (ucResult == Load_WrongTag)
            std::fputs("[ERROR] fileversion and header version not equal!\n", stdout);
        if (ucResult != Load_Ok)
            break;
        // A group chunk needs 131 bytes: byte 0, the serial from byte 1, byte 129 and the entry
        // count at byte 130.
        if (m_usChunkLength < 131) {
            ucResult = Load_CheckFailed;
            break;
        }
        // The group is linked in before its entries are parsed, so a later failure frees it
        // together with the rest.
        StructCalGroup *pGroup = Raw_New_Group();
        if (!pGroup) {
            ucResult = Load_TooLarge;
            break;
        }
        pGroup->ucByte0 = m_aucChunk[0];
        std::memcpy(pGroup->szSerial, m_aucChunk + 1, sizeof pGroup->szSerial);
        pGroup->ucByte129 = m_aucChunk[129];
        const uint8_t ucEntries = m_aucChunk[130];
        // A group holds a fixed number of entries; a file announcing more is refused.
        if (ucEntries > EntriesPerGroup(m_ucTableType)) {
            ucResult = Load_TooLarge;
            break;
        }
        pGroup->ucEntryCount = ucEntries;
        for (uint8_t e = 0; e < ucEntries && ucResult == Load_Ok; ++e) {
            // Each entry is its own chunk with a CRC-32, parsed from read position 0.
            ucResult = Raw_Read_Chunk(reader, false, true);
            if (ucResult != Load_Ok)
                break;
            ucResult = Raw_Parse_Entry(pGroup->pEntries[e]);
        }
    }
    if (ucResult != Load_Ok)
        Raw_Free_CalTable();
    // Chunk state is cleared so that nothing from the file stays readable through the Raw_*
    // readers afterwards.
    m_usChunkLength = 0;
    m_usReadPos = 0;
    return ucResult;
}

// Returns true on failure and false on success, leaving fValue untouched on failure. Gain entries
// are taken as ascending by index, since the range check reads only the first and last. Example:
// entries (10, 20) and (20, 40) asked for index 15 give dv 20, dg 10 and x 10, so 30.
bool CSdrCalTable::Raw_Get_GainValue(const StructCalPoint *pPoint, int32_t lGainIndex, float &fValue)
{
    if (!pPoint || pPoint->ucGainCount == 0 || pPoint->ucGainCount > MaxGains)
        return true;
    const uint32_t n = pPoint->ucGainCount;
    const StructCalGainEntry *g = pPoint->aGains;
    if (lGainIndex < g[0].sGainIndex || lGainIndex > g[n - 1].sGainIndex)
        return true;
    const StructCalGainEntry *pLo = nullptr;
    const StructCalGainEntry *pHi = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (g[i].sGainIndex == lGainIndex) {
            fValue = g[i].sCorrection;
            return false;
        }
        // pLo ends as the last entry below the index and pHi as the first one above it.
        if (g[i].sGainIndex < lGainIndex)
            pLo = &g[i];
        else if (!pHi)
            pHi = &g[i];
    }
    if (!pLo || !pHi)
        return true;
    // Both differences are absolute, because the direction is applied by the comparison that sets
    // fValue.
    const float dv = std::fabs(static_cast<float>(pLo->sCorrection) - pHi->sCorrection);
    const float dg = std::fabs(static_cast<float>(pHi->sGainIndex) - pLo->sGainIndex);
    const float x = dv / dg * std::fabs(static_cast<float>(lGainIndex) - pLo->sGainIndex);
    fValue = pHi->sCorrection > pLo->sCorrection ? pLo->sCorrection + x : pLo->sCorrection - x;
    return false;
}

uint8_t CSdrCalTable::Raw_Get_Calibration(const StructCalEntry *pEntry, uint64_t ullFrequencyHz,
                                          int32_t lGainIndex, float &fCorrection) const
{
    // Each check returns its own code before any arithmetic, in this order: kind, table type, id
    // byte 2, gain range, point count and frequency range.
    if (!pEntry || pEntry->ucKind != KindEntry)
        return Cal_NotEntry;
    if (pEntry->ucTableType != m_ucTableType)
        return Cal_WrongType;
    if (pEntry->aucId[2] != 0)
        return Cal_IdNotUsable;
    if (lGainIndex < pEntry->sGainIndexMin || lGainIndex > pEntry->sGainIndexMax)
        return Cal_GainOutside;
    const uint32_t n = pEntry->usPointCount;
    if (n == 0 || n > MaxPoints)
        return Cal_NoPoint;
    const StructCalPoint *pts = pEntry->aPoints;
    if (ullFrequencyHz < pts[0].ullFrequencyHz || ullFrequencyHz > pts[n - 1].ullFrequencyHz)
        return Cal_FrequencyOutside;

    const StructCalPoint *pLo = nullptr;
    const StructCalPoint *pHi = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        // An exact frequency match uses that point's gain value alone, with no frequency
        // interpolation.
        if (pts[i].ullFrequencyHz == ullFrequencyHz) {
            float v = 0.0f;
            if (Raw_Get_GainValue(&pts[i], lGainIndex, v))
                return Cal_GainOutside;
            fCorrection = v;
            return Cal_Ok;
        }
        if (pts[i].ullFrequencyHz < ullFrequencyHz)
            pLo = &pts[i];
        else if (!pHi)
            pHi = &pts[i];
    }
    if (!pLo || !pHi)
        return Cal_NoPoint;
    float vLo = 0.0f, vHi = 0.0f;
    if (Raw_Get_GainValue(pLo, lGainIndex, vLo) || Raw_Get_GainValue(pHi, lGainIndex, vHi))
        return Cal_GainOutside;
    // Interpolation runs in whole MHz; the value gap is truncated toward zero and the step is
    // rounded. Example: points at 100 MHz with value 10.0 and 110 MHz with 14.6, asked for 105
    // MHz, give d 4 and x 2, so the result is 12.0.
    const uint64_t ullMHz = ullFrequencyHz / 1000000u;
    const uint64_t ullLoMHz = pLo->ullFrequencyHz / 1000000u;
    const uint64_t ullHiMHz = pHi->ullFrequencyHz / 1000000u;
    const float d = std::trunc(std::fabs(vLo - vHi));
    // Two points within the same whole MHz leave no span to interpolate over: take the lower.
    const float x = ullHiMHz > ullLoMHz
                        ? d / static_cast<float>(ullHiMHz - ullLoMHz) * static_cast<float>(ullMHz - ullLoMHz)
                        : 0.0f;
    // When the upper point's value is lower, the step is taken down from vLo instead.
    fCorrection = vHi > vLo ? vLo + std::round(x) : vLo - std::round(x);
    return Cal_Ok;
}

// Compares at most the serial field's length, so a serial that fills the field needs no
// terminator; only groups of the current table type match.
const StructCalGroup *CSdrCalTable::Raw_Find_Group(const char *pszSerial) const
{
    if (!pszSerial)
        return nullptr;
    for (const StructGroupNode *pNode = m_pFirst; pNode; pNode = pNode->pNext) {
        const StructCalGroup *pGroup = pNode->pGroup;
        if (pGroup && pGroup->ucKind == KindGroup && pGroup->ucTableType == m_ucTableType &&
            std::strncmp(pGroup->szSerial, pszSerial, sizeof pGroup->szSerial) == 0)
            return pGroup;
    }
    return nullptr;
}

// Returns the first entry whose id has a nonzero byte 0 and zeros in bytes 1 to 3. The count is
// capped at the type's entry number, so an ucEntryCount above that still stays within pEntries.
const StructCalEntry *CSdrCalTable::Raw_Find_Entry(const StructCalGroup *pGroup)
{
    if (!pGroup || !pGroup->pEntries)
        return nullptr;
    const uint32_t n = qMin<uint32_t>(pGroup->ucEntryCount, EntriesPerGroup(pGroup->ucTableType));
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *id = pGroup->pEntries[i].aucId;
        if (id[0] != 0 && id[1] == 0 && id[2] == 0 && id[3] == 0)
            return &pGroup->pEntries[i];
    }
    return nullptr;
}
