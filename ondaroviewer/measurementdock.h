#pragma once
// What the measurement information dock and the tool result dock decide without a window: the
// lines and positions of the event list, which event row to select, the document calls behind
// the step buttons, the event types of a record job, the merge of edited local events, and the
// tool result dock's title.
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>

#include "measurementdata.h"
#include "ondaroevent.h"
#include "ondaroviewer/qwidget/diagramdocument.h"

class COndaroViewerDoc;

// What the docks' diagrams read when a dock has no document: plain settings, no steps. The
// diagrams stay hidden then, as a dock without a document shows nothing.
IDiagramDocument *Dock_NoDocument();

// One line of the event list: "<configuration name>: <report text>" and the position of the
// definition it comes from (1-based in its record job's group; 0 when none).
struct StructDockEventLine {
    QString clstrText;
    int32_t lPosition;
};

// The local event group of a record assignment (an event's position is its index + 1); null
// when the record assignment has none.
const QList<StructEventList> *Dock_EventGroup(const COndaroViewerDoc &clDoc, uint32_t ulAssignRecordNr);

QList<StructDockEventLine> Dock_EventLines(const QList<StructEventResult> &clResults,
                                           const QList<StructEventList> *pclGroup);

// The row to select: the last whose position is lUserDefinedData, else the first whose position
// is lRemembered, else row 0; clamped to the list (-1 for an empty list).
int Dock_ChooseEventRow(const QList<int32_t> &clPositions, int32_t lUserDefinedData, int32_t lRemembered);

// Time steps of the measurement dock (buttons 0 to 7); false for any other number.
bool Dock_StepMeasure(int lNumber, int64_t *ptOffset, bool *pbNext);
// Event steps (13 to 16): pbSelected tells whether the selected event is searched (else any).
bool Dock_StepEvent(int lNumber, bool *pbSelected, bool *pbNext);
// Steps by event type (18 to 21); the extreme offsets start from the location's first or last time.
bool Dock_StepEventType(int lNumber, int64_t *ptOffset, bool *pbNext);

// The event types of a record job: configuration name and position, in group order.
QList<QPair<QString, uint>> Dock_EventTypes(const COndaroViewerDoc &clDoc, uint32_t ulAssignRecordNr);

// The definitions that belong to a record job (job bound and of that record assignment).
bool Dock_EventOfJob(const StructEventList &stEvent, uint32_t ulAssignRecordNr);
QList<StructEventList> Dock_EventsOfJob(const QList<StructEventList> &clEvents, uint32_t ulAssignRecordNr);
// The new local list after editing one job's events: the edited ones first, then every current
// definition of other jobs (or of none), in their order.
QList<StructEventList> Dock_MergeLocalEvents(const QList<StructEventList> &clEdited,
                                             const QList<StructEventList> &clCurrent, uint32_t ulAssignRecordNr);

// A number of seconds as a time of day "hh:mm"; empty for a negative value or a whole day or more.
QString Dock_DurationText(int64_t tSeconds);
// The tool result dock's title for a result; empty for no result or an unknown kind.
QString Dock_ToolResultTitle(const StructToolResultMeasurement &stResult);
