// The measurement tools: minimum, maximum and average spectrum of a time range, level over
// time, and the rows of the waterfall and density diagrams.
//
// The document mutex is held only while a page of measurements is read. Between pages the
// progress lets the GUI process events (a stop, the real-time import's signals, a view's
// reload) and none of them may find the mutex taken by the GUI thread itself.
#include "ondaroviewerdoc.h"

#include <QMutexLocker>
#include <QSettings>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "binhelper.h"
#include "codec.h"
#include "monitortexts.h"
#include "prompt.h"
#include "timerange.h"

namespace {
// Rows handed on between two progress steps in the range and level tools, and also the page size
// of each statement in Tool_Rows, which shows no progress.
constexpr uint32_t ToolPageRows = 100;
// Growth step of pscToolBins in bytes, one int8_t per bin. For example, 1024 bins per row fill the
// first step after 1024 rows, and the 1025th row grows the buffer to 2097152.
constexpr uint32_t ToolBinsStep = 1048576;

// The range check holds only as long as the spectrum measure types are numbered contiguously from
// MeasureType_SpectrumAvg to MeasureType_SpectrumFind.
bool isSpectrumType(uint32_t ulType) { return ulType >= MeasureType_SpectrumAvg && ulType <= MeasureType_SpectrumFind; }

// No text for a time beyond any date.
QString utcText(int64_t t) { return TimeUtc(t).toString(QStringLiteral("yyyy-MM-dd hh:mm")); }

// A request covers the seconds tTimeStart to tTimeEnd - 1: none when the end is not after the start.
bool coversSeconds(const StructMeasurementToolRange &stRequest) { return stRequest.tTimeEnd > stRequest.tTimeStart; }

// Turns a summed linear power into a level as 10·log10(mean / 0.001), rounded and clamped to
// -127..127. For example, a mean of 0.1 gives 10·log10(100) = 20, and a mean of 0.001 gives 0. The
// callers pass only a count above zero.
int8_t levelOf(float fSum, float fCount)
{
    const float m = fSum / fCount;
    // A mean that is zero, negative or NaN fails this test, since NaN never compares greater, and
    // gives -127.
    if (!(m > 0.0f))
        return -127;
    const double dLevel = std::lround(10.0 * std::log10(double(m) / 0.001));
    return int8_t(std::max(-127.0, std::min(127.0, dLevel)));
}

// A spectrum row decoded over the scratch record of the row before, without first clearing the
// whole record (8 KB against a BLOB of about 1 KB): a spectrum block's decoding writes every
// field a fold reads (the measurement's header, the trace range, the bin count and that many
// bins). false for any other row (another block, short, corrupt), which then goes through the
// document's full check; it clears the record and decodes afresh, so the outcome is the same.
bool decodeSpectrumOver(const StructSqlMeasureItem &stRow, StructViewMeasurementData *pstTarget)
{
    const QByteArray &clData = stRow.MeasureData;
    // A BLOB of 8 bytes or fewer is left to the full check.
    if (clData.size() <= 8)
        return false;
    const uint8_t *pucData = reinterpret_cast<const uint8_t *>(clData.constData());
    const uint32_t ulSize = uint32_t(clData.size());
    StructMonitorBlockHeader stHeader;
    // The block header is read first so that only the two spectrum block types are decoded here.
    const uint32_t ulHeader = Codec_Read_BlockHeader(stHeader, pucData, ulSize);
    if (ulHeader == 0 || Codec_IsError(ulHeader)
        || (stHeader.BlockType != MonitorBlock_MeasureSpectrum && stHeader.BlockType != MonitorBlock_MeasureSpectrumFind))
        return false;
    // The record is decoded over whatever the scratch record still holds from the previous row.
    // The comment above explains why that is enough.
    const uint32_t ulUsed = Codec_Decode_Record(pstTarget->stRecord, pucData, ulSize);
    if (ulUsed == 0 || Codec_IsError(ulUsed) || pstTarget->stRecord.RecordKind != MonitorRecord_Measurement)
        return false;
    // The full check is skipped here, so the SQL key fields come from the row itself. The tools
    // read MeasureCounter from here to select the earliest measurement.
    StructSqlMeasureItemNoBlob &stKey = pstTarget->stMeasurementSql;
    stKey.MeasureTime = stRow.MeasureTime;
    stKey.MeasureCounter = stRow.MeasureCounter;
    stKey.LocationNr = stRow.LocationNr;
    stKey.AssignRecordNr = stRow.AssignRecordNr;
    stKey.FileNr = stRow.FileNr;
    stKey.DeviceNr = stRow.DeviceNr;
    stKey.SdrNr = stRow.SdrNr;
    stKey.MeasureTemp = stRow.MeasureTemp;
    stKey.RecordCfgType = stRow.RecordCfgType;
    stKey.MeasureFreq1 = stRow.MeasureFreq1;
    stKey.MeasureFreq2 = stRow.MeasureFreq2;
    stKey.MeasurePart = stRow.MeasurePart;
    // A message left over from an earlier row must not stay attached to this one.
    pstTarget->clstrMessage.clear();
    return true;
}

// Running page position of a tool's reading, in (time, counter) order.
struct PageKey {
    // The first read has bAfter false and starts at the range start. Each later read passes the
    // last row's time and counter, so the statement continues after that row.
    bool bAfter = false;
    int64_t tTime = 0;
    uint64_t ullCounter = 0;
};

// The range and level tools read ToolReadRows rows per statement (the statements cost less the
// fewer they are) and hand them on in steps of ToolPageRows, after each of which the progress
// is shown and a stop is taken. read(key, page) reads the page past the key; each(row) takes
// one row; step(last row of the step) returns false to end the reading.
constexpr int ToolReadRows = 1000;

// The key passes from one read to the next, so each statement returns the rows following the
// previous one. No row is read twice.
template <typename Read, typename Each, typename Step> void readInSteps(Read read, Each each, Step step)
{
    PageKey stKey;
    QList<StructSqlMeasureItem> clPage;
    for (;;) {
        // A failed read or an empty page ends the reading. The caller treats the run like any
        // other end.
        if (!read(stKey, &clPage) || clPage.isEmpty())
            return;
        const int n = clPage.size();
        // The page is cut into steps, and the last step may be shorter. A page of 250 rows gives
        // steps ending at rows 99, 199 and 249, and step() gets each of those rows.
        for (int lFrom = 0; lFrom < n; lFrom += int(ToolPageRows)) {
            const int lTo = std::min(n, lFrom + int(ToolPageRows));
            for (int i = lFrom; i < lTo; ++i)
                each(clPage.at(i));
            if (!step(clPage.at(lTo - 1)))
                return;
        }
        // A page shorter than ToolReadRows means the range is used up. A page of exactly 1000 rows
        // costs one more statement, which comes back empty.
        if (n < ToolReadRows)
            return;
        // The next page starts after the last row read, in (time, counter) order.
        stKey = {true, clPage.last().MeasureTime, clPage.last().MeasureCounter};
    }
}
}

// lResultKind 0 is the document's sign of "no result". The memset covers only the plain
// StructToolResultData part; clstrInfo lies outside it and is cleared on its own.
void ToolResult_Clear(StructToolResultMeasurement *pstResult)
{
    std::memset(static_cast<StructToolResultData *>(pstResult), 0, sizeof(StructToolResultData));
    pstResult->clstrInfo.clear();
}

// Refuses to run while another tool is running. Both result buffers are allocated on first use.
// The current result is kept as the previous one, so Measurement_Tool_NextOrLast can put it back.
bool COndaroViewerDoc::Tool_Begin()
{
    if (bToolRunning)
        return false;
    if (!pstToolResult)
        pstToolResult = new (std::nothrow) StructToolResultMeasurement();
    if (!pstToolPrevious)
        pstToolPrevious = new (std::nothrow) StructToolResultMeasurement();
    if (!pstToolResult || !pstToolPrevious) {
        Prompt()->critical(QStringLiteral("Error"), tr("Out of memory error!"));
        return false;
    }
    *pstToolPrevious = *pstToolResult;
    ToolResult_Clear(pstToolResult);
    bToolRunning = true;
    // The stop flag is reset so that a stop from an earlier run does not end this one.
    ucMeasureCancel = 0;
    return true;
}

// The lock covers only this one statement, as the file's header requires. The rows land in
// clListDisplayed. With no reader open the call returns false and the list is left as it was.
bool COndaroViewerDoc::Tool_ReadPage(const StructMeasurementToolRange *pstOptions, int64_t tFrom, int64_t tTo,
                                     bool bAfterKey, int64_t tKeyTime, uint64_t ullKeyCounter, uint32_t ulLimit)
{
    QMutexLocker clLock(&clMutex);
    if (!pclGet)
        return false;
    return pclGet->GetList_MeasurementPage(&clListDisplayed, tFrom, tTo, bAfterKey, tKeyTime, ullKeyCounter, ulLimit,
                                           &pstOptions->stStartSql, false);
}

// Folds each spectrum in the time range into three bin helpers (minimum, maximum, average) over
// the requested frequencies. It writes three result records, then selects the earliest measurement
// counted.
bool COndaroViewerDoc::Measurement_Tool_Range(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData,
                                              bool bClearOldSelection)
{
    if (!pstOptions || !Tool_Begin())
        return false;
    const StructMeasurementToolRange stRequest = *pstOptions;
    bool bCancelled = false;
    uint32_t ulCounted = 0;
    int64_t tEarliest = 0, tLatest = 0;
    uint64_t ullEarliest = 0;
    // Other record types, or an end not after the start, skip the reading. The result then stays
    // cleared and Tool_End reports no result.
    if (isSpectrumType(stRequest.stStartSql.RecordCfgType) && coversSeconds(stRequest)) {
        emit Measurement_Progress_Start();
        COndaroHelper aclBins[3]; // minimum, maximum, average
        const int32_t alModes[3] = {OndaroBins::ModeMinimum, OndaroBins::ModeMaximum, OndaroBins::ModeAverage};
        StructMonitorRecord *apstRecords[3] = {&pstToolResult->stRecordMin, &pstToolResult->stRecordMax,
                                               &pstToolResult->stRecordAvg};
        bool bSetUp = false, bAbandon = false;
        // The span is at least 1 so that the progress division below never divides by zero.
        const int64_t tRange = std::max<int64_t>(1, TimeSpanSigned(stRequest.tTimeStart, stRequest.tTimeEnd));
        const auto read = [&](const PageKey &stKey, QList<StructSqlMeasureItem> *pclPage) {
            // tTimeEnd - 1 is passed, so the statement stops at the last second the request
            // covers.
            const bool bOk = Tool_ReadPage(&stRequest, stRequest.tTimeStart, stRequest.tTimeEnd - 1, stKey.bAfter,
                                           stKey.tTime, stKey.ullCounter, ToolReadRows);
            pclPage->swap(clListDisplayed); // the GUI may reload the displayed rows between steps
            clListDisplayed.clear();
            return bOk;
        };
        const auto each = [&](const StructSqlMeasureItem &stRow) {
            // Until the result records are set up from a row, each row is fully checked (the
            // records are copied from the cleared scratch record).
            if (!(bSetUp && decodeSpectrumOver(stRow, &stToolScratch)) && !Measurement_CheckData(&stRow, &stToolScratch))
                return;
            const StructMeasurement &stM = stToolScratch.stRecord.Measurement;
            if (!isSpectrumType(stM.MeasureType))
                return;
            const StructMeasureSpectrum &stS = stM.Spectrum;
            if (!bSetUp) {
                // bAll is tested last, so all three helpers are set up even after one has failed.
                bool bAll = true;
                for (int k = 0; k < 3; ++k)
                    bAll = aclBins[k].Bins_SetupRange(stS.TraceStart, stS.TraceStop, stS.BinCount,
                                                      stRequest.ullFreqStart, stRequest.ullFreqStop, alModes[k])
                           && aclBins[k].BinCount() <= MonitorMaxBins && bAll;
                // If any helper fails or exceeds MonitorMaxBins, all three are freed and this row
                // is skipped. The next spectrum row tries the setup again.
                if (!bAll) {
                    for (COndaroHelper &clBins : aclBins)
                        clBins.Bins_Free();
                    return;
                }
                bSetUp = true;
                // All three result records start as copies of the first row that fits. Only their
                // frequency range and bin count are replaced by the helpers' range.
                for (int k = 0; k < 3; ++k) {
                    *apstRecords[k] = stToolScratch.stRecord;
                    StructMeasurement &stOut = apstRecords[k]->Measurement;
                    stOut.MeasureFreq1 = stOut.Spectrum.TraceStart = aclBins[k].RangeStart();
                    stOut.MeasureFreq2 = stOut.Spectrum.TraceStop = aclBins[k].RangeStop();
                    stOut.Spectrum.BinCount = aclBins[k].BinCount();
                }
            }
            // A bin count above MonitorMaxBins is cut to MonitorMaxBins. A row the helpers reject
            // is not counted.
            if (!COndaroHelper::Bins_AddScanMinMaxAvg(aclBins[0], aclBins[1], aclBins[2], stS.TraceStart, stS.TraceStop,
                                                      std::min<uint32_t>(stS.BinCount, MonitorMaxBins), stS.Bins))
                return;
            // Alongside the earliest time, its counter is kept, so Tool_End can select exactly
            // that row.
            if (ulCounted == 0 || stM.MeasureTime < tEarliest) {
                tEarliest = stM.MeasureTime;
                ullEarliest = stToolScratch.stMeasurementSql.MeasureCounter;
            }
            if (ulCounted == 0 || stM.MeasureTime > tLatest)
                tLatest = stM.MeasureTime;
            ++ulCounted;
        };
        const auto step = [&](const StructSqlMeasureItem &stLast) {
            // bSetUp never goes back to false, so this can end the run only at the first step's
            // end.
            if (!bSetUp) {
                bAbandon = true; // no spectrum of the first step fits the request
                return false;
            }
            const int64_t d = TimeSpanSigned(stRequest.tTimeStart, stLast.MeasureTime);
            // The progress is whole hundredths of the span times 100. For a span of 3600 s, a row
            // 1800 s in gives 1800/36·100 = 5000, and one 1799 s in gives 4900. A span under 100 s
            // divides by 1, so a row 25 s in gives 2500.
            if (!Progress_Step(int(d / std::max<int64_t>(1, tRange / 100) * 100))) {
                bCancelled = true;
                return false;
            }
            return true;
        };
        readInSteps(read, each, step);
        if (!bAbandon && ulCounted > 0) {
            // The result kind is set only when the records were filled from a spectrum and all
            // three helpers return bins. A failure (0xFFFFFFFF) or zero bins leaves the kind at 0
            // even though the text is still written.
            bool bFilled = isSpectrumType(pstToolResult->stRecordMin.Measurement.MeasureType);
            for (int k = 0; k < 3 && bFilled; ++k) {
                const uint32_t ulFilled = aclBins[k].Bins_GetResult(apstRecords[k]->Measurement.Spectrum.Bins);
                bFilled = ulFilled != 0xFFFFFFFFu && ulFilled > 0;
            }
            if (bFilled)
                pstToolResult->lResultKind = ToolResult_Range;
            pstToolResult->stOptions = stRequest;
            pstToolResult->ullFreqStart = stRequest.ullFreqStart;
            pstToolResult->ullFreqStop = stRequest.ullFreqStop;
            pstToolResult->tTimeStart = stRequest.tTimeStart;
            pstToolResult->tTimeEnd = stRequest.tTimeEnd;
            QString clstrText = tr("Min/Max/Avg spectrum\n");
            clstrText += tr("Type\t: %1\n").arg(Text_MeasurementType(uint8_t(stRequest.stStartSql.RecordCfgType),
                                                                     stRequest.ullFreqStart, stRequest.ullFreqStop));
            clstrText += tr("Time\t: %1 to %2\n").arg(utcText(stRequest.tTimeStart), utcText(stRequest.tTimeEnd));
            // A single time (one measurement, or all at the same second) is shown once as "At".
            if (tEarliest == tLatest)
                clstrText += tr("Number\t: %1 measurements (At: %2)\n").arg(ulCounted).arg(utcText(tEarliest));
            else
                clstrText += tr("Number\t: %1 measurements (First: %2, Last: %3)\n")
                                 .arg(ulCounted)
                                 .arg(utcText(tEarliest), utcText(tLatest));
            if (bCancelled)
                clstrText += tr("Info\t: !!! User canceled data gathering !!!");
            pstToolResult->clstrInfo = clstrText;
        }
        emit Measurement_Progress_End();
    }
    // This is also reached when no reading ran, so the displayed list is left empty on every path.
    clListDisplayed.clear();
    return Tool_End(pstToolResult->lResultKind != 0, bAcceptNoData, bClearOldSelection, true, tEarliest, ullEarliest);
}

// The running flag is cleared before any signal is sent. The views are updated on a result, or
// when the caller accepts no data. A measurement is selected only on a result and when asked.
bool COndaroViewerDoc::Tool_End(bool bResult, bool bAcceptNoData, bool bClearOldSelection, bool bSelect,
                                int64_t tSelect, uint64_t ullSelect)
{
    bToolRunning = false;
    if (bResult || bAcceptNoData)
        emit ViewMeasurementResult_Update(bClearOldSelection);
    if (bResult && bSelect)
        Measurement_Select(time_t(tSelect), ullSelect);
    return bResult;
}

// Builds level-over-time slots for the requested frequencies: per slot the minimum, maximum,
// average power and average noise. It selects the earliest spectrum row read.
bool COndaroViewerDoc::Measurement_Tool_ToXy(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData,
                                             bool bClearOldSelection)
{
    if (!pstOptions)
        return false;
    // Each array has ToolXySlots + 1 entries. Index ToolXySlots collects rows that fall exactly at
    // slot N. They are allocated before Tool_Begin, so an allocation failure leaves the current
    // result untouched.
    std::unique_ptr<float[]> pfPower(new (std::nothrow) float[ToolXySlots + 1]);
    std::unique_ptr<float[]> pfPowerCount(new (std::nothrow) float[ToolXySlots + 1]);
    std::unique_ptr<float[]> pfNoise(new (std::nothrow) float[ToolXySlots + 1]);
    std::unique_ptr<float[]> pfNoiseCount(new (std::nothrow) float[ToolXySlots + 1]);
    if (!pfPower || !pfPowerCount || !pfNoise || !pfNoiseCount) {
        Prompt()->critical(QStringLiteral("Error"), tr("Out of memory error!"));
        return false;
    }
    if (!Tool_Begin())
        return false;
    const StructMeasurementToolRange stRequest = *pstOptions;
    StructToolResultMeasurement &stR = *pstToolResult;
    uint32_t ulCounted = 0;
    int64_t tEarliest = 0;
    uint64_t ullEarliest = 0;
    bool bAny = false;
    if (isSpectrumType(stRequest.stStartSql.RecordCfgType)) {
        const int64_t tRange = std::max<int64_t>(1, TimeSpanSigned(stRequest.tTimeStart, stRequest.tTimeEnd));
        // There is one slot per second up to ToolXySlots. If ToolXySlots is at least 60, a 60 s
        // range gives N = 60 and dScale = 1, so a row 30 s in goes to slot 30.
        const uint32_t N = uint32_t(std::min<int64_t>(ToolXySlots, tRange));
        const double dScale = double(N) / double(tRange);
        for (uint32_t k = 0; k <= ToolXySlots; ++k) {
            // Only the N slots in use and the end slot get the extreme start values. Slots from N
            // to ToolXySlots - 1 keep the zeros of the cleared result.
            if (k < N || k == ToolXySlots) {
                stR.scMin[k] = 127;
                stR.scMax[k] = stR.scAvg[k] = stR.scNoise[k] = -128;
            }
            pfPower[k] = pfPowerCount[k] = pfNoise[k] = pfNoiseCount[k] = 0.0f;
        }
        stR.ulSlotCount = N;
        if (coversSeconds(stRequest)) {
            emit Measurement_Progress_Start();
            // Offsetting by 128 lets a signed byte level from -128 to 127 index the table
            // directly.
            const float *pfBytePower = OndaroBins::Grid::BytePowers() + 128; // the power of each byte level
            const auto read = [&](const PageKey &stKey, QList<StructSqlMeasureItem> *pclPage) {
                const bool bOk = Tool_ReadPage(&stRequest, stRequest.tTimeStart, stRequest.tTimeEnd - 1, stKey.bAfter,
                                               stKey.tTime, stKey.ullCounter, ToolReadRows);
                pclPage->swap(clListDisplayed);
                clListDisplayed.clear();
                return bOk;
            };
            const auto each = [&](const StructSqlMeasureItem &stRow) {
                if (!Measurement_CheckData(&stRow, &stToolScratch))
                    return;
                const StructMeasurement &stM = stToolScratch.stRecord.Measurement;
                if (!isSpectrumType(stM.MeasureType))
                    return;
                // The earliest row is taken before the frequency and slot checks. A row that adds
                // nothing to any slot can still be the one selected.
                if (!bAny || stM.MeasureTime < tEarliest) {
                    tEarliest = stM.MeasureTime;
                    ullEarliest = stToolScratch.stMeasurementSql.MeasureCounter;
                }
                bAny = true;
                const StructMeasureSpectrum &stS = stM.Spectrum;
                const uint32_t ulBins = std::min<uint32_t>(stS.BinCount, MonitorMaxBins);
                if (ulBins == 0 || stS.TraceStop <= stS.TraceStart)
                    return;
                // w is the bin width in hertz, and binOf rounds to the nearest bin, clamped to the
                // trace. For example, 100 MHz to 101 MHz over 1000 bins gives w = 1000 Hz, and
                // 100.5 MHz maps to bin 500.
                const double w = double(stS.TraceStop - stS.TraceStart) / ulBins;
                const auto binOf = [&](uint64_t f) {
                    const double i = std::round((double(f) - double(stS.TraceStart)) / w);
                    return int64_t(std::max(0.0, std::min(double(ulBins - 1), i)));
                };
                const int64_t i1 = binOf(stRequest.ullFreqStart), i2 = binOf(stRequest.ullFreqStop);
                // A request whose stop maps below its start adds nothing from this row.
                if (i1 > i2)
                    return;
                // The rows lie from the start on; the span is exact where a difference of
                // the times as doubles would lose the seconds of far times.
                const int32_t lSlot =
                    int32_t(std::lround(double(TimeSpan(stRequest.tTimeStart, stM.MeasureTime)) * dScale));
                uint32_t k;
                // Slot N holds a row rounded up to the very end; it goes to the extra end slot and
                // marks it used. Negative slots, and those beyond N, are dropped.
                if (lSlot >= 0 && uint32_t(lSlot) < N)
                    k = uint32_t(lSlot);
                else if (lSlot >= 0 && uint32_t(lSlot) == N) {
                    k = ToolXySlots;
                    stR.ucEndSlotUsed = 1;
                } else
                    return;
                for (int64_t i = i1; i <= i2; ++i) {
                    const int8_t v = stS.Bins[i];
                    stR.scMin[k] = std::min(stR.scMin[k], v);
                    stR.scMax[k] = std::max(stR.scMax[k], v);
                    // Power is summed as linear power, not as levels, and levelOf turns the mean
                    // back into a level.
                    pfPower[k] += pfBytePower[v];
                    pfPowerCount[k] += 1.0f;
                }
                if (stS.NoiseLevel != INT32_MIN && stS.NoiseLevel != INT32_MAX) {
                    // A level outside a signed byte is clamped, never wrapped.
                    const int32_t n = std::max(-128, std::min(127, stS.NoiseLevel));
                    pfNoise[k] += pfBytePower[n];
                    pfNoiseCount[k] += 1.0f;
                }
                // Rows that land in the end slot are not counted, so a run with only such rows
                // gives no result.
                if (k != ToolXySlots)
                    ++ulCounted;
            };
            const auto step = [&](const StructSqlMeasureItem &stLast) {
                const int64_t d = TimeSpanSigned(stRequest.tTimeStart, stLast.MeasureTime);
                return Progress_Step(int(d / std::max<int64_t>(1, tRange / 100) * 100));
            };
            readInSteps(read, each, step);
            emit Measurement_Progress_End();
        }
        // Only slots that received bins or noise get an average. The others keep -128 from the
        // initialisation.
        const auto finish = [&](uint32_t k) {
            if (pfPowerCount[k] > 0.0f)
                stR.scAvg[k] = levelOf(pfPower[k], pfPowerCount[k]);
            if (pfNoiseCount[k] > 0.0f)
                stR.scNoise[k] = levelOf(pfNoise[k], pfNoiseCount[k]);
        };
        for (uint32_t k = 0; k < N; ++k)
            finish(k);
        if (stR.ucEndSlotUsed == 1) {
            finish(ToolXySlots);
            // When N < ToolXySlots, the end slot is also copied to slot N, right after the last
            // slot in use.
            if (N < ToolXySlots) {
                stR.scMin[N] = stR.scMin[ToolXySlots];
                stR.scMax[N] = stR.scMax[ToolXySlots];
                stR.scAvg[N] = stR.scAvg[ToolXySlots];
                stR.scNoise[N] = stR.scNoise[ToolXySlots];
            }
        }
        if (ulCounted > 0) {
            stR.lResultKind = ToolResult_Xy;
            stR.stOptions = stRequest;
            stR.ullFreqStart = stRequest.ullFreqStart;
            stR.ullFreqStop = stRequest.ullFreqStop;
            stR.tTimeStart = stRequest.tTimeStart;
            stR.tTimeEnd = stRequest.tTimeEnd;
            QString clstrText = tr("Spectrum to time X/Y (Min/Max/Avg/Noise)\n");
            clstrText += tr("Type\t: %1\n").arg(Text_MeasurementType(uint8_t(stRequest.stStartSql.RecordCfgType),
                                                                     stRequest.ullFreqStart, stRequest.ullFreqStop));
            clstrText += tr("Time\t: %1 to %2\n").arg(utcText(stRequest.tTimeStart), utcText(stRequest.tTimeEnd));
            clstrText += tr("Number\t: %1 measurements").arg(ulCounted);
            stR.clstrInfo = clstrText;
        } else {
            // Without a counted row the whole result is cleared, including ulSlotCount and
            // ucEndSlotUsed.
            ToolResult_Clear(pstToolResult);
        }
    }
    clListDisplayed.clear();
    return Tool_End(stR.lResultKind != 0, bAcceptNoData, bClearOldSelection, true, tEarliest, ullEarliest);
}

bool COndaroViewerDoc::Measurement_Tool_Waterfall(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData,
                                                  bool bSelectCurrent)
{
    return Tool_Rows(pstOptions, bAcceptNoData, bSelectCurrent, ToolResult_Waterfall);
}

bool COndaroViewerDoc::Measurement_Tool_DensitySpectrum(const StructMeasurementToolRange *pstOptions,
                                                        bool bAcceptNoData, bool bSelectCurrent)
{
    return Tool_Rows(pstOptions, bAcceptNoData, bSelectCurrent, ToolResult_Density);
}

// Collects whole spectrum rows of one bin count into pscToolBins, one row after another, together
// with each row's time. This is the data for the waterfall or density view.
bool COndaroViewerDoc::Tool_Rows(const StructMeasurementToolRange *pstOptions, bool bAcceptNoData, bool bSelectCurrent,
                                 int32_t lKind)
{
    if (!pstOptions || !Tool_Begin())
        return false;
    const StructMeasurementToolRange stRequest = *pstOptions;
    StructToolResultMeasurement &stR = *pstToolResult;
    int64_t tEarliest = 0;
    uint64_t ullEarliest = 0;
    bool bFailed = false;
    if (isSpectrumType(stRequest.stStartSql.RecordCfgType)) {
        const int lView = lKind == ToolResult_Waterfall ? WaterFall_View : DensitySpectrum_View;
        const int64_t t0 = stRequest.tTimeStart;
        // The window is held at the ends of the range.
        const int64_t tFrom = lView == 1 ? TimeMoved(t0, -30) : lView == 2 ? t0 : TimeMoved(t0, -60);
        const int64_t tTo = lView == 1 ? TimeMoved(t0, 30) : lView == 2 ? TimeMoved(t0, 60) : t0;
        PageKey stKey;
        bool bDone = false;
        while (!bDone && !bFailed) {
            if (!Tool_ReadPage(&stRequest, tFrom, tTo, stKey.bAfter, stKey.tTime, stKey.ullCounter, ToolPageRows)
                || clListDisplayed.isEmpty())
                break;
            for (const StructSqlMeasureItem &stRow : qAsConst(clListDisplayed)) {
                // Rows past ToolWaterfallRows end the reading.
                if (stR.ulRowCount >= ToolWaterfallRows) {
                    bDone = true;
                    break;
                }
                if (!Measurement_CheckData(&stRow, &stToolScratch))
                    continue;
                const StructMeasurement &stM = stToolScratch.stRecord.Measurement;
                if (!isSpectrumType(stM.MeasureType) || stM.Spectrum.BinCount > MonitorMaxBins)
                    continue;
                const StructMeasureSpectrum &stS = stM.Spectrum;
                // The first spectrum row fixes the frequency range and bin count. A row with zero
                // bins stores nothing and is skipped, and the next row tries again because both
                // counts are still 0.
                if (stR.ulRowCount == 0 && stR.ulBinCount == 0) {
                    stR.ullFreqStart = stS.TraceStart;
                    stR.ullFreqStop = stS.TraceStop;
                    stR.ulBinCount = stS.BinCount;
                    stR.tTimeStart = stRequest.tTimeStart;
                    stR.tTimeEnd = stRequest.tTimeEnd;
                    tEarliest = stM.MeasureTime;
                    ullEarliest = stToolScratch.stMeasurementSql.MeasureCounter;
                    if (stR.ulBinCount == 0)
                        continue;
                }
                // A row with another bin count is skipped, so every stored row has the same width.
                if (stS.BinCount != stR.ulBinCount)
                    continue;
                // The buffer grows by one ToolBinsStep per row that needs it, and the old bytes
                // are copied over. A size above UINT32_MAX counts as a failure.
                const uint64_t ullNeed = uint64_t(stR.ulRowCount + 1) * stR.ulBinCount;
                if (ullNeed > ulToolBinsCapacity) {
                    const uint64_t ullCapacity = uint64_t(ulToolBinsCapacity) + ToolBinsStep;
                    int8_t *pscNew = ullCapacity <= UINT32_MAX ? new (std::nothrow) int8_t[ullCapacity] : nullptr;
                    if (!pscNew) {
                        bFailed = true;
                        break;
                    }
                    if (pscToolBins)
                        std::memcpy(pscNew, pscToolBins, ulToolBinsCapacity);
                    delete[] pscToolBins;
                    pscToolBins = pscNew;
                    ulToolBinsCapacity = uint32_t(ullCapacity);
                }
                // Row r starts at byte r·ulBinCount.
                std::memcpy(pscToolBins + uint64_t(stR.ulRowCount) * stR.ulBinCount, stS.Bins, stR.ulBinCount);
                stR.stRows[stR.ulRowCount].tTime = stM.MeasureTime;
                stR.stRows[stR.ulRowCount].usMark = 0;
                ++stR.ulRowCount;
            }
            if (clListDisplayed.size() < int(ToolPageRows))
                break;
            const StructSqlMeasureItem &stLast = clListDisplayed.last();
            stKey = {true, stLast.MeasureTime, stLast.MeasureCounter};
        }
        if (bFailed) {
            // On a failed growth the result is cleared completely, and nothing stored so far is
            // kept.
            ToolResult_Clear(pstToolResult);
        } else if (stR.ulRowCount > 0) {
            stR.lResultKind = lKind;
            // The result points into the document's own buffer. A later growth replaces that
            // buffer.
            stR.pscBins = pscToolBins;
            stR.stOptions = stRequest;
        }
    }
    clListDisplayed.clear();
    const bool bResult = stR.lResultKind != 0;
    // When the current row is selected, following is switched off during Tool_End and restored
    // afterwards.
    const bool bWaterFallFollow = WaterFall_Follow, bDensityFollow = DensitySpectrum_Follow;
    if (bSelectCurrent) {
        WaterFall_Follow = false;
        DensitySpectrum_Follow = false;
    }
    Tool_End(bResult, bAcceptNoData, true, bSelectCurrent, tEarliest, ullEarliest);
    WaterFall_Follow = bWaterFallFollow;
    DensitySpectrum_Follow = bDensityFollow;
    return bResult;
}

void COndaroViewerDoc::Measurement_Tool_Clear()
{
    if (pstToolResult)
        ToolResult_Clear(pstToolResult);
    emit ViewMeasurementResult_Update(true);
}

// Runs the previous result's tool again with its time range moved by tTimeOffset and its frequency
// range kept. An empty string means a new result; otherwise the text says that nothing more was
// found.
QString COndaroViewerDoc::Measurement_Tool_NextOrLast(const StructToolResultMeasurement *pstStartingPoint,
                                                      time_t tTimeOffset)
{
    if (!pstStartingPoint)
        return QString();
    const int32_t lKind = pstStartingPoint->lResultKind;
    StructMeasurementToolRange stRequest = pstStartingPoint->stOptions;
    stRequest.ullFreqStart = pstStartingPoint->ullFreqStart;
    stRequest.ullFreqStop = pstStartingPoint->ullFreqStop;
    // A step past the ends of the range finds nothing there.
    const bool bInRange = TimeMove(pstStartingPoint->stOptions.tTimeStart, int64_t(tTimeOffset), &stRequest.tTimeStart)
                          && TimeMove(pstStartingPoint->stOptions.tTimeEnd, int64_t(tTimeOffset), &stRequest.tTimeEnd);
    bool bResult = false;
    // A move that overflows the time range runs no tool.
    switch (bInRange ? lKind : 0) {
    case ToolResult_Range: bResult = Measurement_Tool_Range(&stRequest, false, false); break;
    case ToolResult_Xy: bResult = Measurement_Tool_ToXy(&stRequest, false, false); break;
    case ToolResult_Waterfall: bResult = Measurement_Tool_Waterfall(&stRequest, false, true); break;
    case ToolResult_Density: bResult = Measurement_Tool_DensitySpectrum(&stRequest, false, true); break;
    default: break;
    }
    if (bResult)
        return QString();
    // A run that made no result gives the previous one back; a step that ran nothing keeps it.
    if (bInRange && pstToolResult && pstToolPrevious && !bToolRunning)
        *pstToolResult = *pstToolPrevious;
    QString clstrWhat;
    switch (lKind) {
    case ToolResult_Range: {
        // Measure types 1 to 8 map to entries 0 to 7. Any other type leaves the name empty.
        static const char *const apszTypes[] = {"spectrum (avg)", "spectrum (min)", "spectrum (max)", "spectrum (HDR)",
                                                "spectrum (find)", "generic channel", "TETRA channel", "DMR channel"};
        const uint8_t ucType = pstToolResult ? pstToolResult->stRecordMin.Measurement.MeasureType : 0;
        if (ucType >= 1 && ucType <= 8)
            clstrWhat = tr(apszTypes[ucType - 1]);
        break;
    }
    case ToolResult_Xy: clstrWhat = tr("Power over time"); break;
    case ToolResult_Waterfall: clstrWhat = tr("Waterfall"); break;
    case ToolResult_Density: clstrWhat = tr("Density Spectrum"); break;
    default: break;
    }
    return tr("No more %1 results.").arg(clstrWhat);
}

// Stores the waterfall options and saves the settings at once.
void COndaroViewerDoc::WaterFall_SetOptions(int lView, bool bFollow, int lContrast, int lDynamic)
{
    WaterFall_View = lView;
    WaterFall_Follow = bFollow;
    WaterFall_Contrast = lContrast;
    WaterFall_Dynamic = lDynamic;
    Settings_Save(pclSettings);
}

// Stores the density spectrum options and saves the settings at once.
void COndaroViewerDoc::DensitySpectrum_SetOptions(int lView, bool bFollow, uint8_t ucPenSize, int8_t cMin, int8_t cMax)
{
    DensitySpectrum_View = lView;
    DensitySpectrum_Follow = bFollow;
    DensitySpectrum_PenSize = ucPenSize;
    DensitySpectrum_Min = cMin;
    DensitySpectrum_Max = cMax;
    Settings_Save(pclSettings);
}
