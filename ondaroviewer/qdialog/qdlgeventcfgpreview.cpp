/*
 * Previews the edited list entry on the spectrum widget as a configuration-only event, or clears
 * its event marks when no row within the list is edited.
 */
#include "qdlgeventcfgpreview.h"

#include <cstring>

QDlgEventCfgPreview::QDlgEventCfgPreview(QWidget *parent, Qt::WindowFlags f) : QDlgEventCfg(parent, f) {}

void QDlgEventCfgPreview::Raw_Preview_Event()
{
    if (!pclWidgetSpectrum)
        return;
    if (lEditRow >= 0 && lEditRow < clEventList.size()) {
        StructEventTriggeredData data;
        // Every byte starts at zero, so Event holds no measured values.
        std::memset(static_cast<void *>(&data), 0, sizeof data);
        data.ulFlags = EventTriggered_ConfigOnly;
        data.EventCfg = clEventList.at(lEditRow).EventCfg;
        data.AssignEvent = clEventList.at(lEditRow).AssignEvent;
        pclWidgetSpectrum->SetData_SetEvent(data);
    } else {
        Raw_Preview_Clear();
    }
}

void QDlgEventCfgPreview::Raw_Preview_Clear()
{
    if (pclWidgetSpectrum && pclWidgetSpectrum->EventMarkCount() > 0)
        pclWidgetSpectrum->ClearEventMarks();
}
