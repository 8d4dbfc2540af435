#pragma once
// Evaluates one stored measurement against event definitions, the way the recorder evaluates
// a live measurement, starting from fresh event states: the result depends on this measurement
// alone (no minimum duration, no aggregation period).
#include <QList>

#include "monitorrecords.h"
#include "ondaroevent.h"

enum : uint32_t { StoredCheckMaxLevels = 4096 };

// An evaluator without the check timer, for the viewer.
COndaroEvent *CreateStoredEventEvaluator();

// Fills *pclResults with one entry per triggered event (emptied first). False, with the list
// empty, for a record that is no spectrum or carrier measurement, one without levels and one
// with more than 4096 levels.
bool CheckStoredResult(COndaroEvent *pclEvaluator, const StructMonitorRecord &stMeasurement,
                       const QList<StructEventList> &clEvents, QList<StructEventResult> *pclResults);

// The position (1-based) in clEvents of the definition a result comes from; 0 when none.
int StoredEventPosition(const StructEventResult &stResult, const QList<StructEventList> &clEvents);
