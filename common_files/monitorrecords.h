#pragma once
// In-memory form of every record that monitor files, configuration files and the database
// BLOBs carry. The wire form (big-endian payloads behind a 10-byte block header) is produced
// and parsed by the codec (codec.h); these structures are never written to disk as they stand.
#include <cstdint>

// Record kinds: the tag of StructMonitorRecord.
enum EnumMonitorRecordKind : uint8_t {
    MonitorRecord_Header = 1,
    MonitorRecord_RecordCfg = 2,
    MonitorRecord_EventCfg = 3,
    MonitorRecord_SdrInfo = 4,
    MonitorRecord_AssignRecord = 5,
    MonitorRecord_AssignEvent = 6,
    MonitorRecord_Measurement = 7,
    MonitorRecord_Event = 8,
    MonitorRecord_EventDebug = 9,
};

// Block types: the type byte of the block header.
enum EnumMonitorBlockType : uint8_t {
    MonitorBlock_Container = 0,
    MonitorBlock_Header = 8,
    MonitorBlock_RecordCfgStop = 9,
    MonitorBlock_RecordCfgSpectrum = 10,
    MonitorBlock_RecordCfgCarrier = 11,
    MonitorBlock_EventCfgTemperature = 12,
    MonitorBlock_EventCfgGpsLost = 13,
    MonitorBlock_EventCfgNoise = 14,
    MonitorBlock_EventCfgPower = 15,
    MonitorBlock_EventCfgSnr = 16,
    MonitorBlock_EventCfgPeaks = 17,
    MonitorBlock_EventCfgAmplitudeError = 18,
    MonitorBlock_EventCfgPhaseError = 19,
    MonitorBlock_EventCfgRmsError = 20,
    MonitorBlock_EventCfgBitError = 21,
    MonitorBlock_EventCfgBlockError = 22,
    MonitorBlock_SdrInfo = 23,
    MonitorBlock_AssignRecord = 24,
    MonitorBlock_AssignEvent = 25,
    MonitorBlock_MeasureSpectrum = 26,
    MonitorBlock_MeasureSpectrumFind = 27,
    MonitorBlock_MeasureCarrier = 28,
    MonitorBlock_MeasureTetra = 29,
    MonitorBlock_MeasureDmr = 30,
    MonitorBlock_Event = 31,
    MonitorBlock_EventDebug = 32,
    MonitorBlock_Extended = 255,
};

// Record configuration types.
enum EnumRecordType : uint8_t {
    RecordType_Stop = 1,
    RecordType_Spectrum = 2,
    RecordType_Scan = 3,
    RecordType_Carrier = 4,
    RecordType_Tetra = 5,
    RecordType_Dmr = 6,
};

// Measurement types.
enum EnumMeasureType : uint8_t {
    MeasureType_SpectrumAvg = 1,
    MeasureType_SpectrumMin = 2,
    MeasureType_SpectrumMax = 3,
    MeasureType_SpectrumHdr = 4,
    MeasureType_SpectrumFind = 5,
    MeasureType_Carrier = 6,
    MeasureType_Tetra = 7,
    MeasureType_Dmr = 8,
};

// Event types (of event configurations and of event records).
enum EnumEventType : uint32_t {
    EventType_Debug1 = 1,
    EventType_Debug2 = 2,
    EventType_Debug3 = 3,
    EventType_Info = 4,
    EventType_Warning = 5,
    EventType_Error = 6,
    EventType_RecordStart = 8,
    EventType_RecordEnd = 9,
    EventType_Reboot = 10,
    EventType_Temperature = 0x20,
    EventType_GpsLost = 0x21,
    EventType_Noise = 0x30,
    EventType_Power = 0x31,
    EventType_Snr = 0x32,
    EventType_Peaks = 0x33,
    EventType_AmplitudeError = 0x34,
    EventType_PhaseError = 0x35,
    EventType_RmsError = 0x36,
    EventType_BitError = 0x37,
    EventType_BlockError = 0x38,
};

// Limits of the variable parts.
enum : uint32_t {
    MonitorMaxBins = 4096,
    MonitorMaxFound = 48,
    MonitorMaxCarrierSamples = 1024,
    MonitorMaxEventText = 512,
    MonitorMaxCommandLine = 512,
};

// "No value" markers.
constexpr int32_t MonitorNoLevel = INT32_MIN;
constexpr int64_t MonitorNoEventValue = INT64_MIN;

// ---- file header (kind 1, block 8) --------------------------------------------------------
struct StructMonitorFileHeader {
    uint32_t Version;
    uint64_t FileId;
    uint32_t LocationNr;
    char LocationName[128];
    uint32_t DeviceNr;
    char DeviceSer[64];
    char Creator[64];
    int64_t CreateTime;
};

// ---- record configuration (kind 2, blocks 9 to 11) ----------------------------------------
struct StructRecordCfgStop {
    uint32_t StopRecordCfgNr; // the configuration this one stops
    uint32_t Spare1;
    uint64_t Spare2[5];
};

struct StructRecordCfgSpectrum { // types 2 (Spectrum) and 3 (Scan)
    uint64_t StartFreq;
    uint64_t StopFreq;
    uint32_t FullJobTime;   // 0 continuous, 1 once, else ms
    uint32_t CollectTime;   // ms
    uint16_t PowerValues;   // spectrum points over the range
    uint8_t TraceSelect;    // 1 min, 2 max, 4 avg, 8 HDR
    uint8_t JoinCount;
    uint32_t Spare1;
    uint64_t Spare2;
    uint64_t Spare3;
};

struct StructRecordCfgCarrier { // types 4 (Carrier), 5 (TETRA), 6 (DMR)
    uint64_t CenterFreq;
    uint32_t MeasureTime;   // ms
    uint32_t ChannelBw;     // Hz
    uint64_t Spare[4];
};

struct StructRecordCfg {
    uint32_t Version;
    uint32_t RecordCfgNr;
    char RecordCfgName[128];
    int64_t CreateTime;
    uint8_t RecordCfgType; // EnumRecordType
    union {
        StructRecordCfgStop Stop;
        StructRecordCfgSpectrum Spectrum;
        StructRecordCfgCarrier Carrier;
    };
};

// ---- event configuration (kind 3, blocks 12 to 22) ----------------------------------------
struct StructEventCfgTemperature {
    uint8_t Sensor;
    int32_t LowerLimit;
    int32_t UpperLimit;
    uint32_t MinDuration;
    uint64_t Spare[4];
};

struct StructEventCfgGpsLost {
    uint32_t MinDuration;
    uint64_t Spare[4];
};

struct StructEventCfgLevel { // '0' background noise, '1' power level
    uint64_t StartFreq;
    uint64_t StopFreq;
    int32_t LowerLimit;
    int32_t UpperLimit;
    uint32_t MinDuration;
    uint64_t Spare[4];
};

struct StructEventCfgPeaks {
    uint64_t StartFreq;
    uint64_t StopFreq;
    int32_t PeakLevel;      // dB above the noise floor
    uint32_t PeakBandwidth; // Hz
    uint32_t MinDuration;
    uint64_t Spare[4];
};

struct StructEventCfgSnr {
    uint64_t StartFreq;
    uint64_t StopFreq;
    uint64_t ChannelFreq;
    uint32_t ChannelBw;
    int32_t LowerLimit;
    int32_t UpperLimit;
    int32_t LeftMargin;
    int32_t RightMargin;
    uint32_t MinDuration;
    uint64_t Spare[4];
};

struct StructEventCfgError { // '4' amplitude, '5' phase, '6' RMS error
    uint8_t Value1;
    int32_t Value2;
    uint64_t Value3;
    uint32_t Value4;
    uint64_t Spare[4];
};

struct StructEventCfgBitError { // '7' bit error, '8' block error
    uint8_t Value1;
    int32_t Value2;
    uint64_t Value3;
    uint64_t Spare[4];
};

struct StructEventCfg {
    uint32_t Version;
    uint32_t EventCfgNr;
    char EventCfgName[128];
    uint8_t EventCfgType; // EnumEventType (0x20 to 0x38)
    union {
        StructEventCfgTemperature Temperature;
        StructEventCfgGpsLost GpsLost;
        StructEventCfgLevel Level;
        StructEventCfgPeaks Peaks;
        StructEventCfgSnr Snr;
        StructEventCfgError Error;
        StructEventCfgBitError BitError;
    };
};

// ---- receiver information (kind 4, block 23) ----------------------------------------------
struct StructSdrMode {
    float Bandwidth;     // Hz
    uint16_t Points[8];  // bandwidth / resolution, 0 where the mode has none
};

struct StructSdrInfo {
    uint32_t Version;
    uint32_t SdrNr;
    char SdrHw[64];
    char SdrInfo[96];
    char SdrSer[64];
    uint16_t Capabilities;  // 0x01 dBm, 0x02 join, 0x04 HDR, 0x08 calibrated, ...
    uint16_t SwitchTime;    // ms
    uint8_t IterationTime;  // ms
    uint8_t Spare1;
    uint16_t Spare2;
    uint32_t FreqLow;       // kHz
    uint32_t FreqHigh;      // kHz
    uint8_t ReceiverCount;
    uint8_t StreamCount;
    uint16_t StreamBandwidth; // 100 kHz units
    int16_t GainLow;
    int16_t GainHigh;
    int8_t GainTable[32];
    uint8_t CalibByte;
    uint8_t CalibPoints[96]; // 32 points of 3 bytes
    StructSdrMode Modes[8];
    uint32_t GapStart;      // kHz
    uint32_t GapStop;       // kHz
    uint64_t Spare3[7];
};

// ---- record assignment (kind 5, block 24) -------------------------------------------------
struct StructAssignRecord {
    uint32_t Version;
    uint32_t AssignRecordNr;
    int64_t AddTime;
    uint32_t LocationNr;
    uint32_t RecordCfgNr;
    uint32_t SdrNr;
    uint8_t SdrReceiver;
    uint8_t SdrStream;
    int16_t SdrGain;
    uint8_t RunType;   // 1 loop, 2 once at the start time, 3 periodically
    uint8_t Priority;
    uint8_t Options[7];
    int64_t StartTime;
    int64_t Period;    // s
    uint64_t Spare1;
    uint64_t Spare2[7];
};

// ---- event assignment (kind 6, block 25) --------------------------------------------------
struct StructAssignEvent {
    uint32_t Version;
    uint32_t AssignEventNr;
    int64_t AddTime;
    uint32_t LocationNr;
    uint32_t EventCfgNr;
    uint32_t SdrNr;
    uint32_t AssignRecordNr;
    uint8_t StartCmdType; // 0 every time, 1 N times in a moving period, 2 N times in a fixed period
    union {
        struct {
            uint64_t Spare[2];
        } Always;
        struct {
            uint32_t Period; // s
            uint32_t Count;
            uint64_t Spare;
        } Moving;
        struct {
            int64_t Reference;
            uint32_t Period; // s
            uint32_t Count;
        } Fixed;
    } StartCmd;
    uint64_t Spare1;
    uint64_t Spare2[8];
    char CommandLine[512];
};

// ---- measurement (kind 7, blocks 26 to 30) ------------------------------------------------
struct StructFoundSignal {
    uint8_t Type;
    uint64_t Freq;
    uint8_t Data[64];
};

struct StructMeasureSpectrum { // measure types 1 to 5
    uint16_t PartCount;
    uint16_t PartNr;
    uint64_t TraceStart;
    uint64_t TraceStop;
    uint32_t DbmFlag;
    int32_t NoiseLevel;
    uint32_t BinCount;               // at most 4096
    int8_t Bins[MonitorMaxBins];
    uint32_t FoundCount;             // type 5 only, at most 48
    StructFoundSignal Found[MonitorMaxFound];
};

struct StructMeasureCarrier { // measure type 6
    uint64_t SpanStart;
    uint64_t SpanStop;
    uint32_t ChannelBw;
    uint32_t SampleCount;            // at most 1024
    int8_t Samples[MonitorMaxCarrierSamples];
    int32_t NoiseLevel;
    int32_t ChannelLevel;
    int32_t LowerBandLevel;
    int32_t UpperBandLevel;
};

struct StructMeasureDmr { // measure type 8
    uint32_t Values[5];
};

struct StructMeasureTetra { // measure type 7
    uint32_t Values[5];
    int32_t Levels[12];
    uint8_t Data[255];
    uint16_t Array1[255];
    uint16_t Array2[255];
};

struct StructMeasurement {
    uint32_t Version;
    int64_t MeasureTime;
    uint32_t MeasuringTime; // ms
    uint32_t RecordCfgNr;
    uint32_t SdrNr;
    uint32_t AssignRecordNr;
    uint8_t Spare1;
    uint8_t Spare2;
    uint16_t GainIndex;
    int8_t MeasureTemp;     // -128 = no reading
    uint64_t MeasureFreq1;
    uint64_t MeasureFreq2;
    uint32_t RecordType;    // EnumRecordType of the job
    uint8_t MeasureType;    // EnumMeasureType
    union {
        StructMeasureSpectrum Spectrum;
        StructMeasureCarrier Carrier;
        StructMeasureTetra Tetra;
        StructMeasureDmr Dmr;
    };
};

// ---- event and debug event (kinds 8 and 9, blocks 31 and 32) ------------------------------
// Values: 32 bytes whose fields (positions by event type) are held little-endian; on the wire
// they travel as four big-endian 64-bit words, word k holding bytes 8k..8k+7.
struct StructGeneralEvent {
    uint32_t Version;
    uint32_t EventType;
    uint32_t EventPriority;
    uint32_t AssignEventNr;
    uint32_t EventCfgNr;
    uint64_t EventMagic;
    int64_t EventStart;
    int64_t EventEnd;
    uint32_t EventRepeat;
    uint32_t SdrNr;
    uint32_t AssignRecordNr;
    int64_t FirstHit;
    uint8_t Values[32];
    char Text[512];
};

// ---- one record of any kind ---------------------------------------------------------------
struct StructMonitorRecord {
    uint8_t RecordKind; // EnumMonitorRecordKind
    union {
        StructMonitorFileHeader Header;
        StructRecordCfg RecordCfg;
        StructEventCfg EventCfg;
        StructSdrInfo SdrInfo;
        StructAssignRecord AssignRecord;
        StructAssignEvent AssignEvent;
        StructMeasurement Measurement;
        StructGeneralEvent Event; // kinds 8 and 9
    };
};
