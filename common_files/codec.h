#pragma once
// Block codec of monitor files, configuration files and database BLOBs.
//
// A block is a 10-byte header (u32 BE total length, u8 type, u8 flags, u32 BE CRC of the
// payload) followed by a big-endian payload. Every block function returns a u32 result:
//   0                     need more data / too little room
//   1 .. 0xFFFFFF         bytes written or consumed (header included where a frame is handled)
//   Codec_Error_*         see below
#include "monitorrecords.h"

#include <cstdint>

enum : uint32_t {
    Codec_Error_Length = 0x1000000, // total length outside 11 .. 0xFFFFFF, or a count that does not fit
    Codec_Error_Crc = 0x1000001,    // payload CRC differs from the header's
    Codec_Error_Type = 0x1000002,   // block type without a record, or a sub-type byte of another block
};

constexpr uint32_t CodecBlockHeaderSize = 10;
constexpr uint32_t CodecMaxBlockLength = 0xFFFFFF;

inline bool Codec_IsError(uint32_t result) { return result >= Codec_Error_Length; }

// The parsed block header.
struct StructMonitorBlockHeader {
    uint32_t PayloadLength;
    uint8_t BlockType;
    uint8_t ExtendedType; // only for type 255
    uint8_t Flags;
    uint32_t Crc;
    uint32_t HeaderLength; // 10, or 11 for the extended form
};

// Reflected CRC-32, polynomial 0xEDB88320, preset 0xFFFFFFFF, no final inversion.
uint32_t Codec_Crc32(const void *data, uint64_t length);
// Continues a CRC over further bytes (start with 0xFFFFFFFF).
uint32_t Codec_Crc32_Update(uint32_t crc, const void *data, uint64_t length);

void Codec_Write_BlockHeader(uint8_t type, uint8_t flags, uint8_t *block, uint32_t payloadLength);
uint32_t Codec_Read_BlockHeader(StructMonitorBlockHeader &header, const uint8_t *data, uint32_t available);

// A new file id: 30 random bits (from the system's generator) over the low 32 bits of the time.
uint64_t Codec_Make_FileId(int64_t createTime);

// ---- payload encoders (write payload at out + 10 and the block header at out) --------------
uint32_t Codec_Encode_Header(const StructMonitorFileHeader &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_RecordCfgStop(const StructRecordCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_RecordCfgSpectrum(const StructRecordCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_RecordCfgCarrier(const StructRecordCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfg(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgTemperature(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgGpsLost(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgNoise(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgPower(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgSnr(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgPeaks(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgAmplitudeError(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgPhaseError(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgRmsError(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgBitError(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventCfgBlockError(const StructEventCfg &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_SdrInfo(const StructSdrInfo &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_AssignRecord(const StructAssignRecord &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_AssignEvent(const StructAssignEvent &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_MeasureSpectrum(const StructMeasurement &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_MeasureSpectrumFind(const StructMeasurement &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_MeasureCarrier(const StructMeasurement &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_MeasureTetra(const StructMeasurement &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_MeasureDmr(const StructMeasurement &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_Event(const StructGeneralEvent &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Encode_EventDebug(const StructGeneralEvent &rec, uint8_t *out, uint32_t room);

// ---- payload decoders (payload bytes only; return the payload bytes consumed) -------------
uint32_t Codec_Decode_Header(StructMonitorFileHeader &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_RecordCfgStop(StructRecordCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_RecordCfgSpectrum(StructRecordCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_RecordCfgCarrier(StructRecordCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_EventCfgTemperature(StructEventCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_EventCfgGpsLost(StructEventCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_EventCfgLevel(StructEventCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_EventCfgSnr(StructEventCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_EventCfgError(StructEventCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_EventCfgPhaseError(StructEventCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_EventCfgBitError(StructEventCfg &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_SdrInfo(StructSdrInfo &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_AssignRecord(StructAssignRecord &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_AssignEvent(StructAssignEvent &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_MeasureSpectrum(StructMeasurement &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_MeasureSpectrumFind(StructMeasurement &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_MeasureCarrier(StructMeasurement &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_MeasureTetra(StructMeasurement &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_MeasureDmr(StructMeasurement &rec, const uint8_t *in, uint32_t available);
uint32_t Codec_Decode_Event(StructGeneralEvent &rec, const uint8_t *in, uint32_t available);

// ---- whole records ------------------------------------------------------------------------
uint32_t Codec_Encode_Record(const StructMonitorRecord &rec, uint8_t *out, uint32_t room);
uint32_t Codec_Decode_Record(StructMonitorRecord &rec, const uint8_t *in, uint32_t available);
// Decodes one payload of the given block type into rec (kind set by the type); the count of
// payload bytes consumed, 0, or an error. Block type 0 and unassigned types give Codec_Error_Type,
// and so does a payload whose measure type or event type byte belongs to another block type
// (such a record would be stored re-encoded as that other block).
uint32_t Codec_Decode_Payload(StructMonitorRecord &rec, uint8_t blockType, const uint8_t *payload,
                              uint32_t available);
