// Loading one stored measurement for display, and stepping from it to its neighbours and to
// the measurements that trigger one of the location's events.
#include "ondaroviewerdoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "codec.h"
#include "ondaroeventcheck.h"
#include "qmodellocationtime.h"
#include "timerange.h"

namespace {
// Sentinel time offsets: OffsetFirst asks for the location's first time and OffsetLast for its
// last, instead of a move by seconds. OffsetFirst, being negative, also marks "no time found" in
// the stepping code.
constexpr int64_t OffsetFirst = INT64_MIN;
constexpr int64_t OffsetLast = INT64_MAX;
// Sentinel counters for the rows of one second: CounterFirst picks the first row and CounterLast
// the last (in Measurement_LoadForDisplay, the last row whose MeasurePart is 0), when no row
// carries that counter.
constexpr uint64_t CounterLast = ~uint64_t(0);
constexpr uint64_t CounterFirst = ~uint64_t(0) - 1;

// True for a real offset in seconds, false for either sentinel; the callers take the sentinels as
// jumps to an end of the location's range.
bool ordinary(int64_t tOffset) { return tOffset != OffsetFirst && tOffset != OffsetLast; }

// Builds the key row without the measurement blob, field by field, so the large MeasureData array
// is not kept in the view's key.
StructSqlMeasureItemNoBlob rowOf(const StructSqlMeasureItem &stRow)
{
    StructSqlMeasureItemNoBlob stKey;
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
    return stKey;
}

// Two rows count as the same shown measurement when time, counter, location, assign record, SDR
// and both frequencies match. FileNr, DeviceNr, MeasureTemp, RecordCfgType and MeasurePart are not
// compared.
bool sameShown(const StructSqlMeasureItemNoBlob &a, const StructSqlMeasureItemNoBlob &b)
{
    return a.MeasureTime == b.MeasureTime && a.MeasureCounter == b.MeasureCounter && a.LocationNr == b.LocationNr
           && a.AssignRecordNr == b.AssignRecordNr && a.SdrNr == b.SdrNr && a.MeasureFreq1 == b.MeasureFreq1
           && a.MeasureFreq2 == b.MeasureFreq2;
}

// Names the record configuration type in "No more %1 results." messages; a type outside 1 to 8 is
// named just "measurement".
QString typeText(uint32_t ulType)
{
    switch (ulType) {
    case 1: return COndaroViewerDoc::tr("spectrum (avg)");
    case 2: return COndaroViewerDoc::tr("spectrum (min)");
    case 3: return COndaroViewerDoc::tr("spectrum (max)");
    case 4: return COndaroViewerDoc::tr("spectrum (HDR)");
    case 5: return COndaroViewerDoc::tr("spectrum (find)");
    case 6: return COndaroViewerDoc::tr("generic channel");
    case 7: return COndaroViewerDoc::tr("TETRA channel");
    case 8: return COndaroViewerDoc::tr("DMR channel");
    default: return COndaroViewerDoc::tr("measurement");
    }
}

// Empties the key, the decoded record, the message and the event results, and sets the event
// position to ViewNoEventPosition, so a failed load leaves no parts of the previous measurement
// behind.
void resetView(StructViewMeasurementData *pstView)
{
    std::memset(&pstView->stMeasurementSql, 0, sizeof pstView->stMeasurementSql);
    std::memset(&pstView->stRecord, 0, sizeof pstView->stRecord);
    pstView->clstrMessage.clear();
    pstView->clEventResults.clear();
    pstView->lUserDefinedData = ViewNoEventPosition;
}

// A measurement at time 0 counts as not shown, as does an empty record, so both fall back to the
// location's ends when stepping.
bool isShown(const StructViewMeasurementData &stView)
{
    return stView.stRecord.RecordKind != 0 && stView.stRecord.Measurement.MeasureTime != 0;
}
}

// Formats "location: error" plus a newline for the stepping functions' return text; with no query
// object the error part is empty.
QString COndaroViewerDoc::LastError_Take_Query(uint32_t ulLocation)
{
    return QStringLiteral("%1: %2\n").arg(ulLocation).arg(pclGet ? pclGet->clstrLastError : QString());
}

// ---- loading ------------------------------------------------------------------------------------

void COndaroViewerDoc::LocationTime_ViewMeasurement(const StructSqlMeasureItemNoBlob *pstMeasurement, bool bForce)
{
    // Without a row or a query object only the message and record are cleared; the stored key in
    // stMeasurementSql is left as it was.
    if (!pstMeasurement || !pclGet) {
        stViewMeasurement.clstrMessage.clear();
        std::memset(&stViewMeasurement.stRecord, 0, sizeof stViewMeasurement.stRecord);
        emit ViewMeasurement_Update();
        return;
    }
    // Unless forced, a row equal to the one on display is not read again, so a repeated tree click
    // costs no query and keeps the event results.
    if (!bForce && sameShown(*pstMeasurement, stViewMeasurement.stMeasurementSql))
        return;
    {
        QMutexLocker clLock(&clMutex);
        // A failed or empty query returns without emitting an update, so the views keep showing
        // the previous measurement.
        if (!pclGet->GetData_Measurement(pstMeasurement, &clListDisplayed) || clListDisplayed.isEmpty())
            return;
    }
    // The row is picked from clListDisplayed by its counter; a row opened from the tree has no
    // event position.
    Measurement_LoadForDisplay(pstMeasurement->MeasureCounter, ViewNoEventPosition);
    const int32_t lKind = pstToolResult ? pstToolResult->lResultKind : 0;
    // A waterfall or density result set to follow the view is recomputed for the new measurement's
    // time, but only when the second's list is filled and no tool or event search is running.
    if (((lKind == ToolResult_Waterfall && WaterFall_Follow) || (lKind == ToolResult_Density && DensitySpectrum_Follow))
        && !clListSecondMeasurements.isEmpty() && !bToolRunning) {
        StructMeasurementToolRange stRequest;
        stRequest.stStartSql = *pstMeasurement;
        stRequest.ullFreqStart = 0;
        stRequest.ullFreqStop = 0;
        stRequest.tTimeStart = stRequest.tTimeEnd = stViewMeasurement.stRecord.Measurement.MeasureTime;
        if (lKind == ToolResult_Waterfall)
            Measurement_Tool_Waterfall(&stRequest, true, false);
        else
            Measurement_Tool_DensitySpectrum(&stRequest, true, false);
    }
    emit ViewMeasurement_Update();
}

void COndaroViewerDoc::LocationTime_ViewMeasurement(const StructSqlMeasureItemNoBlob *pstMeasurement)
{
    LocationTime_ViewMeasurement(pstMeasurement, false);
}

void COndaroViewerDoc::Measurement_LoadForDisplay(uint64_t ullCounter, uint32_t ulUserValue)
{
    // The view is reset first, so every early return below leaves an empty view rather than the
    // previous measurement.
    resetView(&stViewMeasurement);
    if (clListDisplayed.isEmpty()) {
        stViewMeasurement.clstrMessage = tr("No measurement data present...");
        return;
    }
    int lIndex = -1;
    // The row is chosen in three passes: the exact counter; for CounterLast, the last row with
    // MeasurePart 0; otherwise the first row with MeasurePart 0. For example, counters 5, 6, 7
    // with parts 0, 1, 0 and CounterLast give index 2. Counter 9 gives index 0.
    for (int i = 0; i < clListDisplayed.size() && lIndex < 0; ++i)
        if (clListDisplayed.at(i).MeasureCounter == ullCounter)
            lIndex = i;
    if (lIndex < 0 && ullCounter == CounterLast) {
        for (int i = clListDisplayed.size() - 1; i >= 0 && lIndex < 0; --i)
            if (clListDisplayed.at(i).MeasurePart == 0)
                lIndex = i;
    }
    if (lIndex < 0)
        for (int i = 0; i < clListDisplayed.size() && lIndex < 0; ++i)
            if (clListDisplayed.at(i).MeasurePart == 0)
                lIndex = i;
    // Rows that all have a nonzero MeasurePart and no matching counter leave the view empty, and
    // no message is set.
    if (lIndex < 0)
        return;
    if (!Measurement_CheckData(&clListDisplayed.at(lIndex), &stViewMeasurement)) {
        std::memset(&stViewMeasurement.stRecord, 0, sizeof stViewMeasurement.stRecord);
        stViewMeasurement.clEventResults.clear();
        return;
    }
    const StructMeasurement &stShown = stViewMeasurement.stRecord.Measurement;
    // Only the first event group of the shown measurement's assign record is evaluated, with a
    // fresh evaluator each time.
    for (const StructAssignRecordEvents &stGroup : qAsConst(clListEventGroups)) {
        if (stGroup.AssignRecordNr != stShown.AssignRecordNr)
            continue;
        std::unique_ptr<COndaroEvent> pclEvaluator(CreateStoredEventEvaluator());
        CheckStoredResult(pclEvaluator.get(), stViewMeasurement.stRecord, stGroup.EventList,
                          &stViewMeasurement.clEventResults);
        // The event position is kept only when some event matched; otherwise it stays
        // ViewNoEventPosition from the reset.
        if (!stViewMeasurement.clEventResults.isEmpty())
            stViewMeasurement.lUserDefinedData = int32_t(ulUserValue);
        break;
    }
    emit ViewTool_Xy_ShowMarker(stShown.AssignRecordNr, time_t(stShown.MeasureTime));
}

bool COndaroViewerDoc::Measurement_CheckData(const StructSqlMeasureItem *pstRow, StructViewMeasurementData *pstTarget)
{
    // The key is stored even when decoding fails below, so the target still names the row that
    // could not be shown.
    pstTarget->stMeasurementSql = rowOf(*pstRow);
    std::memset(&pstTarget->stRecord, 0, sizeof pstTarget->stRecord);
    pstTarget->clstrMessage.clear();
    const QByteArray &clData = pstRow->MeasureData;
    // Blob data of 8 bytes or fewer is treated as no data, before the decoder is called.
    if (clData.isNull() || clData.size() <= 8) {
        pstTarget->clstrMessage = tr("No measurement data present...");
        return false;
    }
    const uint32_t ulUsed = Codec_Decode_Record(pstTarget->stRecord, reinterpret_cast<const uint8_t *>(clData.constData()),
                                                uint32_t(clData.size()));
    // The decoder's used count at or above 0x1000000 is taken as a decode failure; the half-filled
    // record is wiped so no caller sees a partial decode.
    if (ulUsed >= 0x1000000u) {
        std::memset(&pstTarget->stRecord, 0, sizeof pstTarget->stRecord);
        pstTarget->clstrMessage = tr("Measurement data corrupt!");
        return false;
    }
    // Only measurement records can be displayed; other record kinds decoded from the blob are
    // wiped and reported as unsupported.
    if (pstTarget->stRecord.RecordKind != MonitorRecord_Measurement) {
        std::memset(&pstTarget->stRecord, 0, sizeof pstTarget->stRecord);
        pstTarget->clstrMessage = tr("Measurement data unsupported!");
        return false;
    }
    return true;
}

// ---- stepping -----------------------------------------------------------------------------------

QString COndaroViewerDoc::Measurement_NextOrLast(const StructViewMeasurementData &stStart, time_t tTimeOffset,
                                                 bool bDirectionIsNext)
{
    // The key is copied before forwarding because the start may be the shown row, which the load
    // resets to zeros.
    const StructSqlMeasureItemNoBlob stRow = stStart.stMeasurementSql;
    return Measurement_NextOrLast(stRow, tTimeOffset, bDirectionIsNext);
}

QString COndaroViewerDoc::Measurement_NextOrLast(const StructSqlMeasureItemNoBlob &stStartSql, int64_t tTimeOffset,
                                                 bool bDirectionIsNext)
{
    // Without a query object there is nothing to step to, and an empty text means no message.
    if (!pclGet)
        return QString();
    const StructSqlMeasureItemNoBlob stStart = stStartSql; // the start may be the shown row itself
    const int64_t tOffset = int64_t(tTimeOffset);
    QString clstrResult;
    bool bFound = false;
    uint64_t ullFoundCounter = 0;
    int64_t t = 0;
    {
        QMutexLocker clLock(&clMutex);
        int64_t tFirst = 0, tLast = 0;
        // The location's first and last stored times bound every step; a failed query returns its
        // error text.
        if (!pclGet->GetData_Time_MinMax_Location(stStart.LocationNr, &tFirst, &tLast))
            return LastError_Take_Query(stStart.LocationNr);
        // A start row without a location steps within the selected location.
        const uint32_t ulLocation = stStart.LocationNr ? stStart.LocationNr : ulSelectedLocation.load();
        uint64_t c = stStart.MeasureCounter;
        bool bSameSecond = false, bBeyond = false;
        // A time moved past the ends of the range holds no measurement.
        if (stStart.MeasureTime >= 1 && ordinary(tOffset)) {
            bBeyond = !TimeMove(stStart.MeasureTime, tOffset, &t);
            bSameSecond = tOffset == 0;
        } else if (isShown(stViewMeasurement) && ordinary(tOffset)) {
            if (stViewMeasurement.stRecord.Measurement.MeasureTime < 0)
                return tr("No measurement type selected for searching!");
            bBeyond = !TimeMove(stViewMeasurement.stRecord.Measurement.MeasureTime, tOffset, &t);
            c = stViewMeasurement.stMeasurementSql.MeasureCounter;
            bSameSecond = true;
        } else {
            // OffsetLast and an ordinary forward step start at the last time; OffsetFirst and an
            // ordinary backward step start at the first.
            t = (tOffset == OffsetLast || (ordinary(tOffset) && bDirectionIsNext)) ? tLast : tFirst;
            bSameSecond = t == stStart.MeasureTime && ordinary(tOffset);
        }
        if (bSameSecond && !bBeyond) {
            // Inside the start's second, the next (or previous) row after counter c with the same
            // assign record is taken. For example, rows 10(A), 11(B), 12(A), start 10 on A, going
            // next gives 12. Going previous finds none, so t moves one second back.
            if (!pclGet->GetList_MeasureAtTime(&clListDisplayed, t, ulLocation))
                return LastError_Take_Query(stStart.LocationNr);
            int lAt = -1;
            for (int i = 0; i < clListDisplayed.size() && lAt < 0; ++i)
                if (clListDisplayed.at(i).MeasureCounter == c)
                    lAt = i;
            if (lAt >= 0) {
                const int lStep = bDirectionIsNext ? 1 : -1;
                for (int i = lAt + lStep; i >= 0 && i < clListDisplayed.size(); i += lStep)
                    if (clListDisplayed.at(i).AssignRecordNr == stStart.AssignRecordNr) {
                        bFound = true;
                        ullFoundCounter = clListDisplayed.at(i).MeasureCounter;
                        break;
                    }
                // The second after (or before) this one; there is none past the ends of the range.
                if (!bFound && !TimeMove(t, lStep, &t))
                    bBeyond = true;
            }
        }
        // A time moved past the ends of the range gives the "no more" text without any further
        // query.
        if (!bFound && bBeyond) {
            clstrResult = tr("No more %1 results.").arg(typeText(stStart.RecordCfgType));
        } else if (!bFound) {
            if (bDirectionIsNext) {
                QList<StructSqlMeasureItem> clOne;
                // Forward: the first matching row from t on (a limit of one row) gives the target
                // second. No row gives OffsetFirst, which is negative and so becomes "No more" at
                // the check below.
                if (!pclGet->GetList_MeasurementRange(&clOne, t, SqlOpenBound, 1, 0, &stStart, false))
                    return LastError_Take_Query(stStart.LocationNr);
                t = clOne.isEmpty() ? OffsetFirst : clOne.first().MeasureTime;
            } else {
                int64_t tPrevious = OffsetFirst;
                // Backward: a failed lookup with an empty error text means there is no earlier
                // time, and tPrevious stays OffsetFirst.
                if (!pclGet->GetData_Previous_Time(&tPrevious, t, &stStart) && !pclGet->clstrLastError.isEmpty())
                    return LastError_Take_Query(stStart.LocationNr);
                t = tPrevious;
            }
            if (t < 0) {
                clstrResult = tr("No more %1 results.").arg(typeText(stStart.RecordCfgType));
            } else if (!pclGet->GetList_MeasureAtTime(&clListDisplayed, t, ulLocation)) {
                return LastError_Take_Query(stStart.LocationNr);
            } else if (clListDisplayed.isEmpty()) {
                clstrResult = tr("Error in measurements (%1).")
                                  .arg(QDateTime::fromSecsSinceEpoch(qint64(uint32_t(t)), Qt::UTC).toString(Qt::TextDate));
            } else {
                // The target second's rows are scanned from the front when going forward and from
                // the back when going backward. The first row on the start's assign record is the
                // result.
                const int n = clListDisplayed.size();
                for (int k = 0; k < n && !bFound; ++k) {
                    const StructSqlMeasureItem &stRow = clListDisplayed.at(bDirectionIsNext ? k : n - 1 - k);
                    if (stRow.AssignRecordNr == stStart.AssignRecordNr) {
                        bFound = true;
                        ullFoundCounter = stRow.MeasureCounter;
                    }
                }
            }
        }
    }
    // The found measurement is loaded and the tree follows it. If nothing was found, the shown
    // measurement is selected again so the tree returns to it.
    if (bFound) {
        Measurement_LoadForDisplay(ullFoundCounter, ViewNoEventPosition);
        emit ViewMeasurement_Update();
        Measurement_Select(time_t(t), ullFoundCounter);
    } else if (stViewMeasurement.stRecord.Measurement.MeasureTime != 0) {
        Measurement_Select(time_t(stViewMeasurement.stRecord.Measurement.MeasureTime),
                           stViewMeasurement.stMeasurementSql.MeasureCounter);
    }
    return clstrResult;
}

bool COndaroViewerDoc::Measurement_Event_CheckForEvent(const StructSqlMeasureItem &stData, uint ulUserDefinedData,
                                                       const QList<StructEventList> *pclEventList,
                                                       COndaroEvent *pclOndaroEvent)
{
    // Decodes into the scratch view, not the displayed one, so a long search never changes what is
    // on display.
    if (!Measurement_CheckData(&stData, &stToolScratch) || !pclEventList)
        return false;
    CheckStoredResult(pclOndaroEvent, stToolScratch.stRecord, *pclEventList, &stToolScratch.clEventResults);
    if (stToolScratch.clEventResults.isEmpty())
        return false;
    // A user value of 0 accepts any matching event; otherwise an event must sit at that position
    // in the event list.
    if (ulUserDefinedData == 0)
        return true;
    for (const StructEventResult &stResult : qAsConst(stToolScratch.clEventResults))
        if (StoredEventPosition(stResult, *pclEventList) == int(ulUserDefinedData))
            return true;
    return false;
}

bool COndaroViewerDoc::Progress_Step(int lValue)
{
    // The value is clamped to 0..10000. Processing events lets the cancel slot run, and other
    // requests too, which is why the callers guard with bToolRunning and the database generation.
    emit Measurement_Progress_SetValue(std::max(0, std::min(10000, lValue)));
    QCoreApplication::processEvents();
    return ucMeasureCancel.load() == 0;
}

// Only sets the flag; the running search sees it after its next progress step.
void COndaroViewerDoc::Measurement_Progress_Canceled() { ucMeasureCancel = 1; }

QString COndaroViewerDoc::Measurement_Event_NextOrLast(const StructSqlMeasureItemNoBlob &stStartSql, time_t tTimeOffset,
                                                       bool bDirectionIsNext, uint ulUserDefinedData)
{
    // One search or tool at a time: the progress lets events through, which may ask again.
    if (bToolRunning)
        return QString();
    // A copy, because the start may be the shown row, which the load at the end resets.
    const StructSqlMeasureItemNoBlob stStart = stStartSql;
    const int64_t tOffset = int64_t(tTimeOffset);
    std::unique_ptr<COndaroEvent> pclEvaluator(CreateStoredEventEvaluator());
    if (!pclGet || !pclEvaluator)
        return tr("Out of memory!");
    QList<StructEventList> clEvents;
    // The first event group of the start's assign record supplies the events; with none defined
    // there is nothing to search for.
    for (const StructAssignRecordEvents &stGroup : qAsConst(clListEventGroups))
        if (stGroup.AssignRecordNr == stStart.AssignRecordNr) {
            clEvents = stGroup.EventList;
            break;
        }
    if (clEvents.isEmpty())
        return tr("No events for this measurement defined!");
    int64_t tFirst = 0, tLast = 0;
    {
        QMutexLocker clLock(&clMutex);
        if (!pclGet->GetData_Time_MinMax_Location(stStart.LocationNr, &tFirst, &tLast))
            return LastError_Take_Query(stStart.LocationNr);
    }
    // r keeps the second used for the fallback check after a cancel or failure; t is where the
    // page scan begins.
    int64_t r = stStart.MeasureTime;
    int64_t t = TimeMoved(r, ordinary(tOffset) ? tOffset : 0);
    uint64_t c = stStart.MeasureCounter;
    bool bSameSecond = ordinary(tOffset);
    // With no start time or a sentinel offset, the scan starts from the shown measurement, else
    // from the range end opposite the direction: forward from the first time, backward from the
    // last.
    if (stStart.MeasureTime < 1 || !ordinary(tOffset)) {
        if (isShown(stViewMeasurement) && ordinary(tOffset)) {
            if (stViewMeasurement.stRecord.Measurement.MeasureTime < 0)
                return tr("No measurement type selected for searching!");
            r = t = TimeMoved(stViewMeasurement.stRecord.Measurement.MeasureTime, tOffset);
            c = stViewMeasurement.stMeasurementSql.MeasureCounter;
            bSameSecond = true;
        } else {
            t = bDirectionIsNext ? tFirst : tLast;
            bSameSecond = t == r && ordinary(tOffset);
        }
    }

    // Set before the first progress step, so requests arriving while events are processed return
    // at once.
    bToolRunning = true;
    ucMeasureCancel = 0;
    emit Measurement_Progress_Start();
    // The progress lets events through: the database may be closed (File -> Close) meanwhile.
    const uint32_t ulGeneration = ulDatabaseGeneration;
    // Also true when the database was closed and another opened, since the generation changes; any
    // key from before would be stale.
    const auto databaseGone = [&]() { return !pclGet || ulDatabaseGeneration != ulGeneration; };
    QString clstrResult;
    bool bFound = false, bFailed = false;
    uint64_t ullFound = 0;
    int64_t tFound = 0;
    // The scan runs in (time, counter) order from a key: past the start measurement when it is
    // in the second it starts from, else from the first row of that second.
    bool bAfterKey = false;
    int64_t tKey = t;
    uint64_t ullKey = c;
    QList<StructSqlMeasureItem> clPage;
    // When the start counter is in its second, the scan resumes after (t, c), so the start
    // measurement itself is not found again. Otherwise it starts at the second's first row.
    if (bSameSecond) {
        QMutexLocker clLock(&clMutex);
        if (!pclGet->GetList_MeasurementRange(&clPage, t, t, 0, 0, &stStart, false)) {
            clstrResult = LastError_Take_Query(stStart.LocationNr);
            bFailed = true;
        }
        for (const StructSqlMeasureItem &stRow : qAsConst(clPage))
            if (stRow.MeasureCounter == c)
                bAfterKey = true;
    }
    // A hundredth of the location's span, taken without the subtraction that overflows for
    // stored times at the ends of the range.
    const int64_t tSpan = std::max<int64_t>(1, int64_t(TimeSpan(tFirst, tLast) / 100));
    while (!bFound && !bFailed && ucMeasureCancel.load() == 0) {
        if (databaseGone()) {
            clstrResult = tr("No SQL-DB open!");
            bFailed = true;
            break;
        }
        {
            QMutexLocker clLock(&clMutex);
            // Pages of up to 3000 rows in (time, counter) order, descending for a backward search,
            // continue after the key.
            if (!pclGet->GetList_MeasurementPage(&clPage, t, SqlOpenBound, bAfterKey, tKey, ullKey, 3000, &stStart,
                                                 !bDirectionIsNext)) {
                clstrResult = LastError_Take_Query(stStart.LocationNr);
                bFailed = true;
                break;
            }
        }
        // An empty page means the range is exhausted in this direction.
        if (clPage.isEmpty()) {
            clstrResult = tr("No more events.");
            break;
        }
        for (const StructSqlMeasureItem &stRow : qAsConst(clPage)) {
            if (Measurement_Event_CheckForEvent(stRow, ulUserDefinedData, &clEvents, pclEvaluator.get())) {
                bFound = true;
                ullFound = stRow.MeasureCounter;
                tFound = stRow.MeasureTime;
                break;
            }
        }
        // The key moves to the page's last row, so the next page starts just past it.
        bAfterKey = true;
        tKey = clPage.last().MeasureTime;
        ullKey = clPage.last().MeasureCounter;
        // Progress is the key's distance from the first time in hundredths of the span, times 100.
        // For example, first 0, last 1000 gives span 10; a key at 250 gives 25, shown as 2500 of
        // 10000. A cancel ends the loop.
        if (!bFound && !Progress_Step(int(std::min<int64_t>(100, TimeSpanSigned(tFirst, tKey) / tSpan) * 100)))
            break;
    }
    const bool bCancelled = ucMeasureCancel.load() != 0;
    // A closed database outranks any other outcome, since the fallback below would query it.
    if (!bFound && databaseGone()) {
        clstrResult = tr("No SQL-DB open!");
    } else if (!bFound && (bCancelled || bFailed)) {
        // After a cancel or failure, a start without a valid time has no second to fall back on; a
        // cancel adds no text.
        if (r < 0) {
            if (!bCancelled)
                clstrResult = tr("No more events.");
        } else {
            QMutexLocker clLock(&clMutex);
            // Fallback: the start's own second is checked row by row in the search direction, and
            // the first row with a matching event is the result.
            if (!pclGet->GetList_MeasurementRange(&clPage, r, r, 0, 0, &stStart, false)) {
                clstrResult = LastError_Take_Query(stStart.LocationNr);
            } else {
                const int n = clPage.size();
                // The rows are a local copy, so the mutex is released before the slower event
                // checks.
                clLock.unlock();
                for (int k = 0; k < n && !bFound; ++k) {
                    const StructSqlMeasureItem &stRow = clPage.at(bDirectionIsNext ? k : n - 1 - k);
                    if (Measurement_Event_CheckForEvent(stRow, ulUserDefinedData, &clEvents, pclEvaluator.get())) {
                        bFound = true;
                        ullFound = stRow.MeasureCounter;
                        tFound = stRow.MeasureTime;
                    }
                }
            }
        }
    }
    emit Measurement_Progress_End();
    // Cleared before loading the result, so the load can recompute a followed waterfall or
    // density, which is skipped while bToolRunning is set.
    bToolRunning = false;
    // A row found before the database went away is not loaded from the new one.
    if (bFound && databaseGone()) {
        bFound = false;
        clstrResult = tr("No SQL-DB open!");
    }
    if (bFound) {
        clstrResult.clear();
        {
            QMutexLocker clLock(&clMutex);
            // The found second's rows are read into clListDisplayed because
            // Measurement_LoadForDisplay picks its row from that list.
            pclGet->GetList_MeasureAtTime(&clListDisplayed, tFound,
                                          stStart.LocationNr ? stStart.LocationNr : ulSelectedLocation.load());
        }
        // The user value is kept as the event position of the loaded measurement.
        Measurement_LoadForDisplay(ullFound, ulUserDefinedData);
        emit ViewMeasurement_Update();
        Measurement_Select(time_t(stViewMeasurement.stRecord.Measurement.MeasureTime), ullFound);
    }
    return clstrResult;
}

// ---- selection in the time tree -----------------------------------------------------------------

QString COndaroViewerDoc::Measurement_Select(time_t tSelectTime, qulonglong ullMeasurementCounter)
{
    const uint32_t ulLocation = ulSelectedLocation;
    if (ulLocation == 0)
        return tr("No location selected...");
    if (!pclGet)
        return tr("Can not get measurement...");
    int64_t t = int64_t(tSelectTime);
    // Selection hint passed with the tree index: 3 for a real time, 1 for the location's first
    // time, 2 for its last.
    int lHint = 3;
    // A sentinel time is replaced by the location's first or last stored time.
    if (!ordinary(t)) {
        QMutexLocker clLock(&clMutex);
        int64_t tFirst = 0, tLast = 0;
        if (!pclGet->GetData_Time_MinMax_Location(ulLocation, &tFirst, &tLast))
            return LastError_Take_Query(ulLocation);
        lHint = t == OffsetFirst ? 1 : 2;
        t = t == OffsetFirst ? tFirst : tLast;
    }
    {
        QMutexLocker clLock(&clMutex);
        // An empty second counts as a failure, so nothing is selected for a time without
        // measurements.
        if (!pclGet->GetList_Measurement(&clListSecondMeasurements, t, ulLocation) || clListSecondMeasurements.isEmpty())
            return tr("Can not get measurement...");
    }
    // A time beyond any date has no place in the tree: its measurement is still shown.
    const QDateTime clTime = TimeUtc(t);
    // Tree levels 0 to 5 are loaded down to the second, so FindItem can find the second at level 5
    // below.
    for (uint32_t ulLevel = 0; ulLevel <= 5 && clTime.isValid(); ++ulLevel)
        LocationTime_LoadLevel(clTime, ulLevel, nullptr);
    // A second with one measurement is that measurement's own item; one with several has a
    // child item per measurement.
    const QList<StructSqlMeasureItemNoBlob> clSecond = clListSecondMeasurements;
    // A single row is chosen whatever the counter. Among several, CounterFirst gives the first
    // row, an exact counter its row, and CounterLast the last. For example, counters 20, 21, 22
    // with CounterLast give 2; counter 99 gives no row, and only the second is selected.
    int lChosen = -1;
    if (clSecond.size() == 1) {
        lChosen = 0;
    } else if (!clSecond.isEmpty()) {
        if (ullMeasurementCounter == CounterFirst)
            lChosen = 0;
        for (int i = 0; i < clSecond.size() && lChosen < 0; ++i)
            if (clSecond.at(i).MeasureCounter == ullMeasurementCounter)
                lChosen = i;
        if (lChosen < 0 && ullMeasurementCounter == CounterLast)
            lChosen = clSecond.size() - 1;
    }
    // The measurement on display is not loaded again: it keeps the event position it was found for.
    if (lChosen >= 0 && !(isShown(stViewMeasurement) && sameShown(clSecond.at(lChosen), stViewMeasurement.stMeasurementSql)))
        LocationTime_ViewMeasurement(&clSecond.at(lChosen), true);
    // The tree follows: the chosen measurement's item (a child of the second when the second
    // holds several), else the second's own item, selected and scrolled into view.
    if (pclModelLocationTime) {
        QModelIndex clIndex;
        // Children store the raw key row bytes under Qt::UserRole + 2; a child whose bytes differ
        // in size from the key struct is skipped rather than copied.
        if (QStandardItem *pclSecond = clTime.isValid() ? pclModelLocationTime->FindItem(clTime, 5) : nullptr) {
            clIndex = pclSecond->index();
            // With no chosen row, the caller's counter is still searched among the children.
            const uint64_t ullWanted = lChosen >= 0 ? clSecond.at(lChosen).MeasureCounter : ullMeasurementCounter;
            for (int i = 0; i < pclSecond->rowCount(); ++i) {
                const QStandardItem *pclChild = pclSecond->child(i, 0);
                const QByteArray clBytes = pclChild ? pclChild->data(Qt::UserRole + 2).toByteArray() : QByteArray();
                StructSqlMeasureItemNoBlob stRow;
                if (clBytes.size() != int(sizeof stRow))
                    continue;
                std::memcpy(&stRow, clBytes.constData(), sizeof stRow);
                if (stRow.MeasureCounter == ullWanted) {
                    clIndex = pclChild->index();
                    break;
                }
            }
        }
        // The tree is collapsed before the selection, so only the path to the chosen item stays
        // open.
        if (clIndex.isValid()) {
            emit pclModelLocationTime->collapseAll();
            emit pclModelLocationTime->SelectItem(clIndex, lHint);
        }
    }
    // The marker shows whatever is on display now, which may be the previous measurement if none
    // was chosen.
    emit ViewTool_Xy_ShowMarker(stViewMeasurement.stRecord.Measurement.AssignRecordNr,
                                time_t(stViewMeasurement.stRecord.Measurement.MeasureTime));
    return QString();
}
