#pragma once
// One stored measurement as the viewer shows it, and the request and result of a measurement tool.
#include <QList>
#include <QString>
#include <cstdint>
#include <ctime>

#include "monitorrecords.h"
#include "ondaroevent.h"
#include "sqlget.h"

// User value of a measurement that was not found by the event search.
constexpr int32_t ViewNoEventPosition = 2147483647;

struct StructViewMeasurementData {
    StructSqlMeasureItemNoBlob stMeasurementSql;
    StructMonitorRecord stRecord;                // kind 7 and the decoded measurement; kind 0 when none
    QString clstrMessage;                        // text of the last failure while loading
    QList<StructEventResult> clEventResults;     // events this measurement triggers
    int32_t lUserDefinedData = ViewNoEventPosition;
};

struct StructMeasurementToolRange {
    StructSqlMeasureItemNoBlob stStartSql;
    uint64_t ullFreqStart;
    uint64_t ullFreqStop;
    int64_t tTimeStart;
    int64_t tTimeEnd;
};

enum : int32_t {
    ToolResult_None = 0,
    ToolResult_Range = 1,
    ToolResult_Xy = 2,
    ToolResult_Waterfall = 3,
    ToolResult_Density = 4,
};

enum : uint32_t {
    ToolXySlots = 4096,          // slots 0 .. 4095; entry 4096 collects the end of the range
    ToolWaterfallRows = 2048,
};

struct StructToolRow {
    int64_t tTime;
    uint16_t usMark;
};
static_assert(sizeof(StructToolRow) == 16, "row entries are 16 bytes");

// The plain part of a tool result (zero-filled to clear it).
struct StructToolResultData {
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
    int8_t scMin[ToolXySlots + 1];
    int8_t scMax[ToolXySlots + 1];
    int8_t scAvg[ToolXySlots + 1];
    int8_t scNoise[ToolXySlots + 1];
    // kinds 3 and 4
    uint32_t ulBinCount;
    uint32_t ulRowCount;
    StructToolRow stRows[ToolWaterfallRows];
    const int8_t *pscBins;
};

struct StructToolResultMeasurement : StructToolResultData {
    QString clstrInfo; // report text of kinds 1 and 2
};

// Empties a result: kind 0, every range and value zero, no text.
void ToolResult_Clear(StructToolResultMeasurement *pstResult);
