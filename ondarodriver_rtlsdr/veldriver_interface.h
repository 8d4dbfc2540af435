#pragma once
// Binary interface between a receiver driver plug-in and its host (the recorder).
//
// The plug-in and the host are built separately, so every record below is a fixed binary
// layout: x86-64, little-endian, natural alignment, 8-byte pointers. Padding is spelled out
// as named fields so that nothing depends on the compiler's choices, and every size and
// every field offset is checked at compile time at the end of this header.
//
// This header has no dependencies beyond the fixed-width integer types, so any host can
// include it without Qt.

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------------------------
// Result codes (signed 32-bit) returned by the driver exports and carried in status records.
enum EnumVelDriverResult : int32_t {
    DriverResult_Ok = 0,
    DriverResult_GeneralError = -1,         // this driver: a required pointer was null
    DriverResult_VersionNotSupported = -2,  // interface level or record version not supported
    DriverResult_NotSupported = -3,         // the function is not offered by this driver
    DriverResult_UnknownRecordHandle = -4,  // no record with this handle
    DriverResult_UnknownDriverHandle = -5,  // no such device, or the device was lost
    DriverResult_NoMemory = -6,             // memory or a thread could not be obtained
    DriverResult_RecordRunning = -7,        // a configuration is still pending on the device
    DriverResult_RecordFailed = -8          // set-up failed, start timed out, or interrupted
};

// Interface level the host passes to VelDriver_Init ({major, minor}).
enum : uint32_t { VelDriver_ApiMajor = 1, VelDriver_ApiMinor = 1 };

// StructVelDriverInfo::ullConnectionKinds
enum : uint64_t {
    VelDriverConnection_Usb = 0x2,
    VelDriverConnection_Ip = 0x4,
    VelDriverConnection_Usb2 = 0x10
};

// StructVelDriverInfo::ullCapabilities
enum : uint64_t {
    VelDriverCap_Search = 0x2,
    VelDriverCap_AddByConnectionString = 0x4,
    VelDriverCap_AddByIp = 0x10,
    VelDriverCap_AddByIpPort = 0x100
};

// StructVelDriverDeviceData5V::ullFlags
enum : uint64_t {
    VelDriverDevice_Calibrated = 0x1,
    VelDriverDevice_CalibrationWarning = 0x2,
    VelDriverDevice_GpsFrequencyCalibrated = 0x4,
    VelDriverDevice_TemperatureSensor = 0x8
};

// StructVelDriverDeviceData5V::ulFreqFlags
enum : uint32_t { VelDriverFreq_RangeValid = 0x1, VelDriverFreq_GapValid = 0x2 };

// StructVelDriverFftEntry::usOptions
enum : uint16_t {
    VelDriverFft_CalibratedDbm = 0x4,
    VelDriverFft_Standard = 0x10,
    VelDriverFft_Join = 0x20,
    VelDriverFft_Hdr = 0x40,
    VelDriverFft_SlowScan = 0x80
};

// StructVelDriverRecordCfg::ulRecordKind
enum : uint32_t { VelDriverRecord_IqSampling = 1, VelDriverRecord_Spectrum = 2 };

// StructVelDriverRecordCfg::ulTraceMode and StructVelDriverTrace::ulTraceKind
enum : uint32_t {
    VelDriverTrace_Minimum = 0,
    VelDriverTrace_Maximum = 1,
    VelDriverTrace_Average = 2,
    VelDriverTrace_All = 3, // trace mode only: minimum, maximum, average in this order
    VelDriverTrace_Hdr = 4  // only from FFT entries with VelDriverFft_Hdr (never this driver's)
};

// StructVelDriverRecordData::ucBlockKind
enum : uint8_t { VelDriverBlock_Spectrum = 1 };

// Values that mean "none".
#define VELDRIVER_NO_TEMPERATURE (-32768)
#define VELDRIVER_NO_AUX_VALUE (-2147483647 - 1)
// A trace bin that received no sample holds the smallest normal float (bit pattern 0x00800000).
#define VELDRIVER_NO_LEVEL 1.1754944e-38f

// VelDriver_StopRecord: stop every receiver.
#define VELDRIVER_ALL_RECORDS 0xFFFFFFFFu

struct StructVelDriverDeviceData5V;
struct StructVelDriverRecordData;
struct StructVelDriverRecordStatus;

// ---------------------------------------------------------------------------------------------
// Callbacks (plain functions, no result). The search callback runs on the driver's search
// thread, the record callbacks on the receiver thread of the receiver concerned.

// First block of the found receivers, or null when none was found. The blocks stay the
// driver's and valid until its next search pass or VelDriver_Deinit.
typedef void (*FnVelDriverSearchResult)(void *pUser, const StructVelDriverDeviceData5V *pFirst);
// Record data and status blocks are valid only during the call.
typedef void (*FnVelDriverRecordData)(void *pUser, uint64_t ullJobIndex,
                                      const StructVelDriverRecordData *pData);
typedef void (*FnVelDriverRecordStatus)(void *pUser, uint64_t ullJobIndex,
                                        const StructVelDriverRecordStatus *pStatus);

// ---------------------------------------------------------------------------------------------
// Records

// Filled by VelDriver_Init. 128 bytes.
struct StructVelDriverInfo {
    uint32_t ulStructVersion;      // 1, set by the host before the call
    uint32_t ulDriverLevel;
    uint64_t ullConnectionKinds;   // VelDriverConnection_*
    uint64_t ullCapabilities;      // VelDriverCap_*
    char szDriverName[80];
    char szVersionText[20];        // "V%u.%u.%u.%u" from ulVersion, most significant byte first
    uint32_t ulVersion;            // one byte per version part, most significant first
};

// Given to VelDriver_Search. 152 bytes.
struct StructVelDriverSearch {
    uint32_t ulStructVersion;      // 1
    uint8_t aucReserved[132];
    void *pUser;                   // first argument of the search callback
    FnVelDriverSearchResult fnSearchResult;  // may be null
};

// One calibration point in the device data: distance from the previous point (the first
// from 0 Hz) in units of 10 MHz, and the low bytes of the first and the last gain entry's
// second calibration value.
struct StructVelDriverCalPoint {
    uint8_t ucStep10MHz;
    uint8_t ucFirstGainValueB;
    uint8_t ucLastGainValueB;
};

// One I/Q sampling entry of the device data. 48 bytes.
struct StructVelDriverIqEntry {
    uint32_t ulKind;
    uint32_t ulPad;
    uint64_t ullValue1;
    uint64_t ullValue2;
    uint64_t ullValue3;
    uint64_t ullValue4;
    uint64_t ullValue5;
};

// One way the receiver can measure a spectrum. 72 bytes.
struct StructVelDriverFftEntry {
    uint16_t usOptions;            // VelDriverFft_*
    uint8_t ucSwitchTime;          // units of 10 ms
    uint8_t ucIterationTime;       // ms, duration of one block of samples
    float fBandwidth;              // usable bandwidth of one tuning step, Hz
    float afResolution[16];        // bin widths, Hz, largest first; ends at the first value <= 0
};

#define VELDRIVER_MAX_FFT_ENTRIES 16

// One found receiver; a singly linked chain handed to the search callback. 3712 bytes.
struct StructVelDriverDeviceData5V {
    uint32_t ulStructVersion;      // 3
    uint32_t ulDeviceId;           // 1, 2, 3 ... in order of discovery
    char szDeviceName[128];
    uint8_t ucReserved1;
    uint8_t aucPad1[7];
    StructVelDriverDeviceData5V *pNext;  // null in the last block
    uint8_t ucInfoPresent;
    uint8_t aucPad2[7];
    uint64_t ullFlags;             // VelDriverDevice_*
    char szFirmware[80];
    char szSerial[128];
    char szTypeName[80];
    uint8_t ucReserved2;
    uint8_t aucPad3[3];
    uint32_t ulReserved3;
    uint32_t ulReserved4;
    uint32_t ulReserved5;
    uint8_t ucReserved6;
    uint8_t aucPad4[271];
    uint32_t ulFreqInfoPresent;
    uint32_t ulPad5;
    uint32_t ulFreqFlags;          // VelDriverFreq_*
    uint32_t ulPad6;
    uint64_t ullFreqStart;         // Hz
    uint64_t ullFreqStop;          // Hz
    uint64_t ullFreqStep;          // Hz
    uint64_t ullGapStart;          // Hz
    uint64_t ullGapStop;           // Hz
    uint32_t ulGainInfoPresent;
    uint32_t ulReserved7;
    int16_t sGainIndexMin;
    int16_t sGainIndexMax;
    int16_t sGainIndexStep;
    int8_t acGainDb[32];           // whole dB per usable gain index; unused entries -127
    uint8_t ucReserved8;
    StructVelDriverCalPoint aCalPoints[32];
    uint8_t ucPad7;
    uint32_t ulReserved9;
    uint8_t aucPad8[64];
    uint32_t ulIqEntryCount;
    StructVelDriverIqEntry aIqEntries[2];
    uint8_t aucPad9[1440];
    uint32_t ulFftEntryCount;      // at most VELDRIVER_MAX_FFT_ENTRIES
    StructVelDriverFftEntry aFftEntries[VELDRIVER_MAX_FFT_ENTRIES];
    uint32_t ulPad10;
};

// Given to VelDriver_StartRecord; the driver copies it before the call returns. 320 bytes.
struct StructVelDriverRecordCfg {
    uint32_t ulStructVersion;      // 1
    uint32_t ulDeviceId;
    uint16_t usCfgReserved1;
    char szDeviceName[190];
    void *pUser;                   // first argument of both record callbacks
    uint64_t ullJobIndex;          // second argument of both record callbacks
    FnVelDriverRecordData fnRecordData;      // null: stop after the first complete spectrum
    FnVelDriverRecordStatus fnRecordStatus;  // may be null
    uint32_t ulJobValue1;          // receiver of the device
    uint32_t ulJobValue2;          // stream of that receiver
    uint8_t ucCfgReserved2;
    uint8_t aucPad1[7];
    uint64_t ullCfgReserved3;
    uint64_t ullCfgReserved4;
    uint8_t ucEcho1;
    uint8_t ucPad2;
    uint16_t usGainIndex;          // read as a signed 16-bit index
    uint8_t ucEcho2;
    uint8_t ucEcho3;
    uint16_t usPad3;
    uint32_t ulRecordKind;         // VelDriverRecord_*
    uint32_t ulPad4;
    int64_t llStartHz;
    float fResolution;             // Hz, one of the offered resolutions exactly
    uint32_t ulMultiple;           // 0 counts as 1
    uint32_t ulBins;               // at least 3
    uint32_t ulPad5;
    uint32_t ulDurationMs;         // 0 = until stopped
    uint32_t ulCfgReserved5;       // 0 (read together with ulDurationMs as one u64)
    uint32_t ulTraceMode;          // VelDriverTrace_*
    uint32_t ulStepTimeMs;
};

// One trace of a data block. 24 bytes.
struct StructVelDriverTrace {
    uint32_t ulTraceKind;          // VelDriverTrace_Minimum / _Maximum / _Average
    uint32_t ulCount;              // values in the trace (= bins)
    uint32_t ulCapacity;           // values the buffer holds
    uint32_t ulPad;
    float *pfValues;               // dBm, lowest frequency first, -127..127 or VELDRIVER_NO_LEVEL
};

// Handed to the data callback. 152 bytes.
struct StructVelDriverRecordData {
    uint32_t ulDataReserved1;
    uint32_t ulRecordHandle;
    uint32_t ulDataReserved2;
    uint32_t ulDataReserved3;
    uint32_t ulDurationMs;
    uint8_t ucEnded;
    uint8_t ucBlockKind;           // VelDriverBlock_Spectrum
    uint16_t usPad1;
    uint64_t ullStartHz;
    uint64_t ullStopHz;
    uint8_t ucEcho1;
    uint8_t ucPad2;
    uint16_t usGainIndex;
    uint8_t ucEcho2;
    uint8_t ucEcho3;
    int16_t sTemperature;          // VELDRIVER_NO_TEMPERATURE = none
    uint8_t ucAuxState1;
    uint8_t ucAuxState2;
    uint16_t usPad3;
    int32_t lAuxValue1;            // VELDRIVER_NO_AUX_VALUE = none
    int32_t lAuxValue2;
    uint32_t ulBins;
    uint8_t ucTraceCount;
    uint8_t aucPad4[3];
    uint32_t ulDataReserved4;
    uint32_t ulDataReserved5;
    uint32_t ulPad5;
    StructVelDriverTrace aTraces[3];
};

// Handed to the status callback. 24 bytes.
struct StructVelDriverRecordStatus {
    uint32_t ulStructVersion;      // 1
    uint32_t ulRecordHandle;
    int32_t lCode;                 // EnumVelDriverResult
    uint32_t ulPad;
    const char *pszText;           // constant text with the reason, never null
};

// ---------------------------------------------------------------------------------------------
// Spectrum calculator offered by the driver. The order of the three operations is part of the
// interface; there is no virtual destructor (a calculator is freed through DeleteSpectrum).
class ISpectrum
{
public:
    virtual void Configure(uint32_t ulSampleCount, uint32_t ulFftSize, uint32_t ulAverages,
                           uint8_t ucDcRemoval) = 0;
    // samples: I, Q pairs. Results: 0 a spectrum was written, 1 more samples are needed,
    // 3 output too small, 5 not configured.
    virtual uint32_t Process(const float *pfSamples, uint32_t ulPairCount, uint64_t ullSampleRate,
                             float *pfOut, uint32_t ulOutCapacity, int16_t *psTenths,
                             uint32_t ulTenthsCapacity) = 0;
    virtual void Reset() = 0;

protected:
    ~ISpectrum() = default;
};

enum : uint32_t {
    SpectrumResult_Done = 0,
    SpectrumResult_NeedMore = 1,
    SpectrumResult_OutputTooSmall = 3,
    SpectrumResult_NotConfigured = 5
};

// ---------------------------------------------------------------------------------------------
// Exported functions, as the host binds them by name.
extern "C" {
typedef int32_t (*FnVelDriver_Init)(const uint32_t apiVersion[2], StructVelDriverInfo *pInfo);
typedef int32_t (*FnVelDriver_Deinit)(void);
typedef int32_t (*FnVelDriver_Search)(const StructVelDriverSearch *pSearch);
typedef int32_t (*FnVelDriver_SearchStop)(void);
typedef int32_t (*FnVelDriver_AddNewDevice)(int32_t lKind, const char *pszConnection, uint8_t ucFlag);
typedef int32_t (*FnVelDriver_StartRecord)(const StructVelDriverRecordCfg *pCfg,
                                           uint32_t *pulRecordHandle);
typedef int32_t (*FnVelDriver_StopRecord)(uint32_t ulRecordHandle);
typedef ISpectrum *(*FnNewSpectrum)(uint32_t ulSampleCount, uint32_t ulFftSize,
                                    uint32_t ulAverages, uint8_t ucDcRemoval);
typedef void (*FnSetSpectrumCfg)(ISpectrum *pSpectrum, uint32_t ulSampleCount, uint32_t ulFftSize,
                                 uint32_t ulAverages, uint8_t ucDcRemoval);
typedef void (*FnResetSpectrumData)(ISpectrum *pSpectrum);
typedef void (*FnDeleteSpectrum)(ISpectrum *pSpectrum);
}

// ---------------------------------------------------------------------------------------------
// Layout checks (x86-64 Linux).
static_assert(sizeof(void *) == 8, "the driver interface is defined for 64-bit pointers");
static_assert(sizeof(float) == 4, "f32 levels");

#define VELDRIVER_AT(rec, field, off) \
    static_assert(offsetof(rec, field) == (off), #rec "::" #field " offset")

static_assert(sizeof(StructVelDriverInfo) == 128, "StructVelDriverInfo size");
VELDRIVER_AT(StructVelDriverInfo, ulStructVersion, 0);
VELDRIVER_AT(StructVelDriverInfo, ulDriverLevel, 4);
VELDRIVER_AT(StructVelDriverInfo, ullConnectionKinds, 8);
VELDRIVER_AT(StructVelDriverInfo, ullCapabilities, 16);
VELDRIVER_AT(StructVelDriverInfo, szDriverName, 24);
VELDRIVER_AT(StructVelDriverInfo, szVersionText, 104);
VELDRIVER_AT(StructVelDriverInfo, ulVersion, 124);

static_assert(sizeof(StructVelDriverSearch) == 152, "StructVelDriverSearch size");
VELDRIVER_AT(StructVelDriverSearch, ulStructVersion, 0);
VELDRIVER_AT(StructVelDriverSearch, aucReserved, 4);
VELDRIVER_AT(StructVelDriverSearch, pUser, 136);
VELDRIVER_AT(StructVelDriverSearch, fnSearchResult, 144);

static_assert(sizeof(StructVelDriverCalPoint) == 3, "StructVelDriverCalPoint size");
static_assert(sizeof(StructVelDriverIqEntry) == 48, "StructVelDriverIqEntry size");
VELDRIVER_AT(StructVelDriverIqEntry, ulKind, 0);
VELDRIVER_AT(StructVelDriverIqEntry, ullValue1, 8);
VELDRIVER_AT(StructVelDriverIqEntry, ullValue5, 40);
static_assert(sizeof(StructVelDriverFftEntry) == 72, "StructVelDriverFftEntry size");
VELDRIVER_AT(StructVelDriverFftEntry, usOptions, 0);
VELDRIVER_AT(StructVelDriverFftEntry, ucSwitchTime, 2);
VELDRIVER_AT(StructVelDriverFftEntry, ucIterationTime, 3);
VELDRIVER_AT(StructVelDriverFftEntry, fBandwidth, 4);
VELDRIVER_AT(StructVelDriverFftEntry, afResolution, 8);

static_assert(sizeof(StructVelDriverDeviceData5V) == 3712, "StructVelDriverDeviceData5V size");
VELDRIVER_AT(StructVelDriverDeviceData5V, ulStructVersion, 0);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulDeviceId, 4);
VELDRIVER_AT(StructVelDriverDeviceData5V, szDeviceName, 8);
VELDRIVER_AT(StructVelDriverDeviceData5V, ucReserved1, 136);
VELDRIVER_AT(StructVelDriverDeviceData5V, pNext, 144);
VELDRIVER_AT(StructVelDriverDeviceData5V, ucInfoPresent, 152);
VELDRIVER_AT(StructVelDriverDeviceData5V, ullFlags, 160);
VELDRIVER_AT(StructVelDriverDeviceData5V, szFirmware, 168);
VELDRIVER_AT(StructVelDriverDeviceData5V, szSerial, 248);
VELDRIVER_AT(StructVelDriverDeviceData5V, szTypeName, 376);
VELDRIVER_AT(StructVelDriverDeviceData5V, ucReserved2, 456);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulReserved3, 460);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulReserved4, 464);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulReserved5, 468);
VELDRIVER_AT(StructVelDriverDeviceData5V, ucReserved6, 472);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulFreqInfoPresent, 744);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulFreqFlags, 752);
VELDRIVER_AT(StructVelDriverDeviceData5V, ullFreqStart, 760);
VELDRIVER_AT(StructVelDriverDeviceData5V, ullFreqStop, 768);
VELDRIVER_AT(StructVelDriverDeviceData5V, ullFreqStep, 776);
VELDRIVER_AT(StructVelDriverDeviceData5V, ullGapStart, 784);
VELDRIVER_AT(StructVelDriverDeviceData5V, ullGapStop, 792);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulGainInfoPresent, 800);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulReserved7, 804);
VELDRIVER_AT(StructVelDriverDeviceData5V, sGainIndexMin, 808);
VELDRIVER_AT(StructVelDriverDeviceData5V, sGainIndexMax, 810);
VELDRIVER_AT(StructVelDriverDeviceData5V, sGainIndexStep, 812);
VELDRIVER_AT(StructVelDriverDeviceData5V, acGainDb, 814);
VELDRIVER_AT(StructVelDriverDeviceData5V, ucReserved8, 846);
VELDRIVER_AT(StructVelDriverDeviceData5V, aCalPoints, 847);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulReserved9, 944);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulIqEntryCount, 1012);
VELDRIVER_AT(StructVelDriverDeviceData5V, aIqEntries, 1016);
VELDRIVER_AT(StructVelDriverDeviceData5V, ulFftEntryCount, 2552);
VELDRIVER_AT(StructVelDriverDeviceData5V, aFftEntries, 2556);

static_assert(sizeof(StructVelDriverRecordCfg) == 320, "StructVelDriverRecordCfg size");
VELDRIVER_AT(StructVelDriverRecordCfg, ulStructVersion, 0);
VELDRIVER_AT(StructVelDriverRecordCfg, ulDeviceId, 4);
VELDRIVER_AT(StructVelDriverRecordCfg, usCfgReserved1, 8);
VELDRIVER_AT(StructVelDriverRecordCfg, szDeviceName, 10);
VELDRIVER_AT(StructVelDriverRecordCfg, pUser, 200);
VELDRIVER_AT(StructVelDriverRecordCfg, ullJobIndex, 208);
VELDRIVER_AT(StructVelDriverRecordCfg, fnRecordData, 216);
VELDRIVER_AT(StructVelDriverRecordCfg, fnRecordStatus, 224);
VELDRIVER_AT(StructVelDriverRecordCfg, ulJobValue1, 232);
VELDRIVER_AT(StructVelDriverRecordCfg, ulJobValue2, 236);
VELDRIVER_AT(StructVelDriverRecordCfg, ucCfgReserved2, 240);
VELDRIVER_AT(StructVelDriverRecordCfg, ullCfgReserved3, 248);
VELDRIVER_AT(StructVelDriverRecordCfg, ullCfgReserved4, 256);
VELDRIVER_AT(StructVelDriverRecordCfg, ucEcho1, 264);
VELDRIVER_AT(StructVelDriverRecordCfg, usGainIndex, 266);
VELDRIVER_AT(StructVelDriverRecordCfg, ucEcho2, 268);
VELDRIVER_AT(StructVelDriverRecordCfg, ucEcho3, 269);
VELDRIVER_AT(StructVelDriverRecordCfg, ulRecordKind, 272);
VELDRIVER_AT(StructVelDriverRecordCfg, llStartHz, 280);
VELDRIVER_AT(StructVelDriverRecordCfg, fResolution, 288);
VELDRIVER_AT(StructVelDriverRecordCfg, ulMultiple, 292);
VELDRIVER_AT(StructVelDriverRecordCfg, ulBins, 296);
VELDRIVER_AT(StructVelDriverRecordCfg, ulDurationMs, 304);
VELDRIVER_AT(StructVelDriverRecordCfg, ulCfgReserved5, 308);
VELDRIVER_AT(StructVelDriverRecordCfg, ulTraceMode, 312);
VELDRIVER_AT(StructVelDriverRecordCfg, ulStepTimeMs, 316);

static_assert(sizeof(StructVelDriverTrace) == 24, "StructVelDriverTrace size");
VELDRIVER_AT(StructVelDriverTrace, ulTraceKind, 0);
VELDRIVER_AT(StructVelDriverTrace, ulCount, 4);
VELDRIVER_AT(StructVelDriverTrace, ulCapacity, 8);
VELDRIVER_AT(StructVelDriverTrace, pfValues, 16);

static_assert(sizeof(StructVelDriverRecordData) == 152, "StructVelDriverRecordData size");
VELDRIVER_AT(StructVelDriverRecordData, ulDataReserved1, 0);
VELDRIVER_AT(StructVelDriverRecordData, ulRecordHandle, 4);
VELDRIVER_AT(StructVelDriverRecordData, ulDataReserved2, 8);
VELDRIVER_AT(StructVelDriverRecordData, ulDataReserved3, 12);
VELDRIVER_AT(StructVelDriverRecordData, ulDurationMs, 16);
VELDRIVER_AT(StructVelDriverRecordData, ucEnded, 20);
VELDRIVER_AT(StructVelDriverRecordData, ucBlockKind, 21);
VELDRIVER_AT(StructVelDriverRecordData, ullStartHz, 24);
VELDRIVER_AT(StructVelDriverRecordData, ullStopHz, 32);
VELDRIVER_AT(StructVelDriverRecordData, ucEcho1, 40);
VELDRIVER_AT(StructVelDriverRecordData, usGainIndex, 42);
VELDRIVER_AT(StructVelDriverRecordData, ucEcho2, 44);
VELDRIVER_AT(StructVelDriverRecordData, ucEcho3, 45);
VELDRIVER_AT(StructVelDriverRecordData, sTemperature, 46);
VELDRIVER_AT(StructVelDriverRecordData, ucAuxState1, 48);
VELDRIVER_AT(StructVelDriverRecordData, ucAuxState2, 49);
VELDRIVER_AT(StructVelDriverRecordData, lAuxValue1, 52);
VELDRIVER_AT(StructVelDriverRecordData, lAuxValue2, 56);
VELDRIVER_AT(StructVelDriverRecordData, ulBins, 60);
VELDRIVER_AT(StructVelDriverRecordData, ucTraceCount, 64);
VELDRIVER_AT(StructVelDriverRecordData, ulDataReserved4, 68);
VELDRIVER_AT(StructVelDriverRecordData, ulDataReserved5, 72);
VELDRIVER_AT(StructVelDriverRecordData, aTraces, 80);

static_assert(sizeof(StructVelDriverRecordStatus) == 24, "StructVelDriverRecordStatus size");
VELDRIVER_AT(StructVelDriverRecordStatus, ulStructVersion, 0);
VELDRIVER_AT(StructVelDriverRecordStatus, ulRecordHandle, 4);
VELDRIVER_AT(StructVelDriverRecordStatus, lCode, 8);
VELDRIVER_AT(StructVelDriverRecordStatus, pszText, 16);

#undef VELDRIVER_AT
