/*
 * Helper functions for the measurement dock and the tool-result view. They turn document data into
 * event lines, event-type lists and titles, and pick which event row to select. They also map
 * command numbers to a time offset and a direction. The only shared state is the static document
 * returned by Dock_NoDocument. Dock_EventGroup is the lookup the event helpers build on.
 */
#include "measurementdock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTime>
#include <climits>
#include <cstring>

#include "ondaroeventcheck.h"
#include "ondaroviewerdoc.h"
#include "timerange.h"

namespace {
QString trMeasurement(const char *pszText) { return QCoreApplication::translate("CWidgetViewMeasurement", pszText); }
QString trResult(const char *pszText) { return QCoreApplication::translate("CWidgetViewToolResult", pszText); }

// strnlen stops at the first NUL or at N, so an array with no terminator is read to its full
// length.
template <size_t N> QString utf8(const char (&acText)[N]) { return QString::fromUtf8(acText, int(strnlen(acText, N))); }

// No text for a time beyond any date.
QString utcText(int64_t t) { return TimeUtc(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }
}

IDiagramDocument *Dock_NoDocument()
{
    // A document for views that have none. Its diagram settings are zero except the fixed value,
    // font and density ranges, and it never finds a next or last measurement. One static instance,
    // made on first call, is returned each time.
    class CNoDocument : public IDiagramDocument
    {
    public:
        CNoDocument()
        {
            std::memset(&stSettings, 0, sizeof stSettings);
            stSettings.Min_Value = -120;
            stSettings.Max_Value = -40;
            stSettings.FontSize = 7.0f;
            stSettings.WaterFall_Dynamic = 80;
            stSettings.DensitySpectrum_PenSize = 1;
            stSettings.DensitySpectrum_Min = -120;
            stSettings.DensitySpectrum_Max = -40;
        }
        const StructDiagramSettings &Diagram_Settings() const override { return stSettings; }
        QString Measurement_NextOrLast(const StructSqlMeasureItemNoBlob &, int64_t, bool) override { return QString(); }

    private:
        StructDiagramSettings stSettings;
    };
    static CNoDocument clNoDocument;
    return &clNoDocument;
}

const QList<StructEventList> *Dock_EventGroup(const COndaroViewerDoc &clDoc, uint32_t ulAssignRecordNr)
{
    // The first group with the given assign record number wins; when none matches, the result is
    // null.
    for (const StructAssignRecordEvents &stGroup : clDoc.EventGroups_Get())
        if (stGroup.AssignRecordNr == ulAssignRecordNr)
            return &stGroup.EventList;
    return nullptr;
}

QList<StructDockEventLine> Dock_EventLines(const QList<StructEventResult> &clResults,
                                           const QList<StructEventList> *pclGroup)
{
    QList<StructDockEventLine> clLines;
    // Each line reads "config name: event text" and carries the event's stored position in the
    // group, or 0 without a group.
    for (const StructEventResult &stResult : clResults)
        clLines.append({trMeasurement("%1: %2").arg(utf8(stResult.EventCfg.EventCfgName), utf8(stResult.Event.Text)),
                        pclGroup ? StoredEventPosition(stResult, *pclGroup) : 0});
    return clLines;
}

int Dock_ChooseEventRow(const QList<int32_t> &clPositions, int32_t lUserDefinedData, int32_t lRemembered)
{
    if (clPositions.isEmpty())
        return -1;
    // The last row matching lUserDefinedData wins, then the first matching lRemembered, then row
    // 0. Positions {5,7,5} with user value 5 give row 2; with user value 9 and remembered 7 they
    // give row 1.
    int lRow = -1;
    for (int i = clPositions.size() - 1; i >= 0 && lRow < 0; --i)
        if (clPositions.at(i) == lUserDefinedData)
            lRow = i;
    for (int i = 0; i < clPositions.size() && lRow < 0; ++i)
        if (clPositions.at(i) == lRemembered)
            lRow = i;
    return lRow < 0 ? 0 : qBound(0, lRow, clPositions.size() - 1);
}

bool Dock_StepMeasure(int lNumber, int64_t *ptOffset, bool *pbNext)
{
    // Numbers come in pairs, and odd ones step forward: 4 gives offset -1800 backward, 5 gives
    // +1800 forward. Numbers outside 0 to 7 return false and leave the outputs untouched.
    static const int64_t atOffset[8] = {0, 0, -300, 300, -1800, 1800, -3600, 3600};
    if (lNumber < 0 || lNumber > 7)
        return false;
    *ptOffset = atOffset[lNumber];
    *pbNext = (lNumber & 1) != 0;
    return true;
}

bool Dock_StepEvent(int lNumber, bool *pbSelected, bool *pbNext)
{
    // 13 and 14 step backward or forward without selection, 15 and 16 do the same with it.
    if (lNumber < 13 || lNumber > 16)
        return false;
    *pbSelected = lNumber >= 15;
    *pbNext = lNumber == 14 || lNumber == 16;
    return true;
}

bool Dock_StepEventType(int lNumber, int64_t *ptOffset, bool *pbNext)
{
    // 18 and 19 use offset 0, backward and forward. 20 steps forward with INT64_MAX and 21
    // backward with INT64_MIN.
    static const int64_t atOffset[4] = {0, 0, INT64_MAX, INT64_MIN};
    static const bool abNext[4] = {false, true, true, false};
    if (lNumber < 18 || lNumber > 21)
        return false;
    *ptOffset = atOffset[lNumber - 18];
    *pbNext = abNext[lNumber - 18];
    return true;
}

QList<QPair<QString, uint>> Dock_EventTypes(const COndaroViewerDoc &clDoc, uint32_t ulAssignRecordNr)
{
    QList<QPair<QString, uint>> clTypes;
    if (const QList<StructEventList> *pclGroup = Dock_EventGroup(clDoc, ulAssignRecordNr))
        for (int i = 0; i < pclGroup->size(); ++i)
            clTypes.append({utf8(pclGroup->at(i).EventCfg.EventCfgName), uint(i + 1)});
    return clTypes;
}

bool Dock_EventOfJob(const StructEventList &stEvent, uint32_t ulAssignRecordNr)
{
    return (stEvent.BindFlags & EventBind_Job) && stEvent.AssignRecord.AssignRecordNr == ulAssignRecordNr;
}

QList<StructEventList> Dock_EventsOfJob(const QList<StructEventList> &clEvents, uint32_t ulAssignRecordNr)
{
    QList<StructEventList> clOut;
    for (const StructEventList &stEvent : clEvents)
        if (Dock_EventOfJob(stEvent, ulAssignRecordNr))
            clOut.append(stEvent);
    return clOut;
}

QList<StructEventList> Dock_MergeLocalEvents(const QList<StructEventList> &clEdited,
                                             const QList<StructEventList> &clCurrent, uint32_t ulAssignRecordNr)
{
    // The edited list comes first, then every current event not bound to this job, so this job's
    // current events are replaced by the edited ones.
    QList<StructEventList> clOut = clEdited;
    for (const StructEventList &stEvent : clCurrent)
        if (!Dock_EventOfJob(stEvent, ulAssignRecordNr))
            clOut.append(stEvent);
    return clOut;
}

QString Dock_DurationText(int64_t tSeconds)
{
    // Only spans under one day get a text: 3723 gives "01:02", while 86400 or a negative span
    // gives an empty string.
    if (tSeconds < 0 || tSeconds >= 86400)
        return QString();
    return QTime::fromMSecsSinceStartOfDay(int(tSeconds) * 1000).toString(QStringLiteral("hh:mm"));
}

QString Dock_ToolResultTitle(const StructToolResultMeasurement &stResult)
{
    const StructMeasurementToolRange &stRequest = stResult.stOptions;
    // The span comes from the request, not from the ranges the result found.
    const int64_t tSpan = stRequest.tTimeEnd - stRequest.tTimeStart;
    switch (stResult.lResultKind) {
    case ToolResult_Range:
    case ToolResult_Xy:
        return trResult(stResult.lResultKind == ToolResult_Range ? "Spectrum Min/Avg/Max in time range"
                                                                  : "Power over time Min/Avg/Max/Noise")
               + trResult("   (Date&&Time: %1").arg(utcText(stRequest.tTimeStart))
               + trResult(", Duration: %1 <hh:mm>").arg(Dock_DurationText(tSpan)) + QStringLiteral(")");
    case ToolResult_Waterfall:
    case ToolResult_Density:
        // Waterfall and density show the end time, and a zero span is shown as 60 seconds, giving
        // "00:01".
        return trResult(stResult.lResultKind == ToolResult_Waterfall ? "Water fall" : "Density Spectrum")
               + trResult("   (Date&&Time: %1").arg(utcText(stRequest.tTimeEnd))
               + trResult(", Duration: %1 <hh:mm>").arg(Dock_DurationText(tSpan == 0 ? 60 : tSpan))
               + QStringLiteral(")");
    default:
        return QString();
    }
}
