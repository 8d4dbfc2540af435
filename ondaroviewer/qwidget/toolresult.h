#pragma once
// Request and result of the viewer's measurement tools, as the result widgets read them.
#include <QString>
#include <cstdint>

#include "common_files/monitorrecords.h"
#include "sqlclasses/sqlget.h"

enum : uint32_t {
    ToolMaxSlots = 4096,   // level-over-time slots
    ToolMaxRows = 2048,    // waterfall and density rows
};

struct StructMeasurementToolRange
{
    StructSqlMeasureItemNoBlob stStartSql;
    uint64_t ullFreqStart;
    uint64_t ullFreqStop;
    int64_t tTimeStart;
    int64_t tTimeEnd;
};

struct StructToolRow
{
    int64_t tTime;
    uint16_t usMark;
};
static_assert(sizeof(StructToolRow) == 16, "row entries are 16 bytes");

// lResultKind: 0 none, 1 min/max/avg spectra, 2 spectrum to time, 3 waterfall, 4 density.
struct StructToolResultMeasurement
{
    StructMeasurementToolRange stOptions;
    int32_t lResultKind;
    uint64_t ullFreqStart;
    uint64_t ullFreqStop;
    int64_t tTimeStart;
    int64_t tTimeEnd;
    // kind 1
    StructMonitorRecord stRecordMin;
    StructMonitorRecord stRecordMax;
    StructMonitorRecord stRecordAvg;
    // kind 2
    uint32_t ulSlotCount;
    uint8_t ucEndSlotUsed;
    int8_t scMin[ToolMaxSlots + 1];
    int8_t scMax[ToolMaxSlots + 1];
    int8_t scAvg[ToolMaxSlots + 1];
    int8_t scNoise[ToolMaxSlots + 1];
    // kinds 3 and 4
    uint32_t ulBinCount;
    uint32_t ulRowCount;
    StructToolRow stRows[ToolMaxRows];
    const int8_t *pscBins;
    QString clstrInfo;
};
