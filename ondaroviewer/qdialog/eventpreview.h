#pragma once
// What the event configuration dialog's preview hands to the viewer's spectrum widget.
#include <cstdint>

#include "common_files/monitorrecords.h"

// One event for the spectrum display: its configuration and job and, unless flag bit 0 says
// "configuration only", the measured values.
struct StructEventTriggeredData
{
    uint32_t ulFlags;             // 1 = configuration only, no measured values
    StructGeneralEvent Event;     // the measured values; all zero in a preview
    StructEventCfg EventCfg;
    StructAssignEvent AssignEvent;
};

enum : uint32_t { EventTriggered_ConfigOnly = 1 };

// The event display of a spectrum widget (the viewer's CWidgetSpectrum provides it).
class IEventPreview
{
public:
    virtual ~IEventPreview() = default;
    // Shows one event by the type code of its configuration ('0' to '3'); any other code removes
    // a shown event display. Repaints.
    virtual void SetData_SetEvent(StructEventTriggeredData stEventData) = 0;
    // Number of event marks shown; 0 when no event is shown.
    virtual int EventMarkCount() const = 0;
    // Sets the number of event marks to 0 and repaints.
    virtual void ClearEventMarks() = 0;
};
