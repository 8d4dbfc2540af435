#pragma once
// The viewer's build of the event configuration dialog: the current entry, as last stored in
// the list, is previewed on the measurement view's spectrum widget.
#include "common_widgets/qdlgeventcfg.h"
#include "eventpreview.h"

class QDlgEventCfgPreview : public QDlgEventCfg
{
    Q_OBJECT
public:
    explicit QDlgEventCfgPreview(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    // Spectrum widget that shows the preview; null for no preview.
    IEventPreview *pclWidgetSpectrum = nullptr;

signals:
    // Declared for listeners of the preview; the dialog calls its spectrum widget directly.
    void SetData_SetEvent(StructEventTriggeredData stEventData);

protected:
    void Raw_Preview_Event() override;
    void Raw_Preview_Clear() override;
};
