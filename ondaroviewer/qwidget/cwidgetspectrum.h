#pragma once
// CWidgetSpectrum: the viewer's spectrum diagram. One measurement (spectrum, spectrum with its
// found carriers as coloured bars, or a carrier measurement) or the three traces of a tool
// result ("Min", "Avg", "Max"); an event overlay, a frequency selection dragged with the mouse
// (remembered per record job and measurement type) and a hover marker.
#include <QCache>
#include <QColor>
#include <QFont>
#include <QPair>
#include <QWidget>

#include "common_widgets/drawspectrumxy.h"
#include "ondaroviewer/qdialog/eventpreview.h"
#include "ondaroviewer/qwidget/diagramdocument.h"

struct StructSpectrumCarrier
{
    uint64_t ullFrom; // Hz
    uint64_t ullTo;   // Hz
    uint8_t ucKind;   // 1 TETRA MCCH, 2 TETRA TCH, 3 TETRA DMO, 4 DMR, 5 other carrier
    char16_t szText[64];
};

class CWidgetSpectrum : public QWidget, public IEventPreview
{
    Q_OBJECT
public:
    enum : uint32_t { SlotCount = 6, MaxCarriers = 64, TraceCapacity = 4096, BarCapacity = 512,
                      OverlayAreas = 49, OverlayStyles = 9, AreaCapacity = 50 };

    explicit CWidgetSpectrum(IDiagramDocument *pclDoc, Qt::WindowFlags f = Qt::WindowFlags());
    ~CWidgetSpectrum() override;

    void SetData_Measurement(const StructMonitorRecord *pstRecord);
    void SetData_MinMaxAvg(const StructMonitorRecord *pstMin, const StructMonitorRecord *pstMax,
                           const StructMonitorRecord *pstAvg);
    uint64_t GetFrequencyFromBin(int32_t lBin) const;

    // The selection in bins (DRAW_VALUE_NONE: none).
    int32_t SelectionStart() const { return m_pclDraw->selectionStart; }
    int32_t SelectionEnd() const { return m_pclDraw->selectionEnd; }

    // Colour tables: the defaults the constructor set, and their names.
    static int ColorCount() { return DiagramSpectrumColors; }
    QColor DefaultColor(int i) const { return m_aclColorDefault[i]; }
    static QString ColorName(int i);

    // IEventPreview
    int EventMarkCount() const override { return int(m_ulOverlayAreaCount); }
    void ClearEventMarks() override;

    // What the widget shows, for the docks and tests.
    uint32_t Mode() const { return m_ulMode; }
    uint64_t StartFrequency() const { return m_ullStartFreq; }
    uint64_t StopFrequency() const { return m_ullStopFreq; }
    int32_t NoiseLevel() const { return m_lNoise; }
    uint32_t PointCount(int slot) const { return m_stSlot[slot].ulPoints; }
    const StructDrawPoint *Points(int slot) const { return m_stSlot[slot].pstPoints; }
    uint32_t CarrierCount() const { return m_ulCarrierCount; }
    const StructSpectrumCarrier &Carrier(int i) const { return m_astCarrier[i]; }
    const StructDrawArea &OverlayArea(int i) const { return m_astOverlayArea[i]; }
    uint32_t OverlayStyleCount() const { return m_ulOverlayStyleCount; }
    QString OverlayStyleText(int i) const { return DrawText_Get(m_astOverlayStyle[i].text, 64); }
    const QColor *OverlayStyleFill(int i) const { return m_astOverlayStyle[i].fillColour; }
    int32_t MarkerPosition() const { return m_pclDraw->markerPosition; }
    QString MarkerText() const { return m_pclDraw->markerText; }
    QColor MarkerBoxColor() const { return m_pclDraw->boxColour; }
    const StructDrawXyResult &LastResult() const { return *m_pstResult; }
    const StructDrawXyParam &LastParam() const { return *m_pstParam; }
    QString ValueText(int32_t lBin) const;
    QString CarrierText(const StructSpectrumCarrier &c, QColor *pclBox) const;
    int32_t BinOfFrequency(uint64_t ullFreq) const;

signals:
    void List_Event_ClearSelection();

public slots:
    void ReDraw();
    void SetData_SetEvent(StructEventTriggeredData stEventData) override;
    void SetData_CleanEvent();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct StructSlot
    {
        StructDrawPoint *pstPoints = nullptr;
        uint32_t ulCapacity = 0;
        uint32_t ulBins = 0;   // bins of a trace loaded into it
        uint32_t ulPoints = 0; // points the curve draws
    };

    void Clear();
    bool EnsureCapacity(int slot, uint32_t ulCapacity);
    void LoadTrace(const StructMonitorRecord *pstRecord, bool bCarrierLayout, int slot);
    void BuildCarriers(const StructFoundSignal *pstFound, uint32_t ulCount);
    bool AddCarrier(uint64_t ullFrom, uint64_t ullTo, uint8_t ucKind, const QString &text);
    bool CarrierBinRange(const StructSpectrumCarrier &c, int32_t *plFirst, int32_t *plLast) const;
    void CarrierBar(const StructSpectrumCarrier &c);
    bool AppendPoint(int slot, int32_t x, int32_t y);
    void RestoreSelection();
    QString CurveValueText(int slot, int32_t lBin) const;
    void SetStyle(int i, const QString &text, const QColor *fill, const QColor *gradient, int minWidth);
    bool BinAt(const QPoint &pos, int32_t *plBin) const;
    void TraceOnce(int fault, const char *text);

    IDiagramDocument *m_pclDoc;
    QColor m_aclColor[DiagramSpectrumColors];
    QColor m_aclColorDefault[DiagramSpectrumColors];
    QColor m_clSelectionText;
    QColor m_clMaxLine;
    QFont m_clFont;
    QFont m_clFontBold;
    CDrawSpectrumXy *m_pclDraw;
    StructDrawXyResult *m_pstResult;
    StructDrawXyParam *m_pstParam;
    StructDrawArea m_astArea[AreaCapacity];
    StructDrawArea m_astOverlayArea[OverlayAreas];
    StructDrawAreaStyle m_astOverlayStyle[OverlayStyles];
    uint32_t m_ulOverlayAreaCount = 0;
    uint32_t m_ulOverlayStyleCount = 0;
    QCache<quint64, QPair<int32_t, int32_t>> m_clSelections;
    quint64 m_ullSelectionKey = 0;
    StructSlot m_stSlot[SlotCount];
    int32_t m_lMinLevel = -120;
    int32_t m_lMaxLevel = -40;
    StructSpectrumCarrier m_astCarrier[MaxCarriers];
    uint32_t m_ulCarrierCount = 0;
    uint64_t m_ullStartFreq = 0;
    uint64_t m_ullStopFreq = 0;
    int32_t m_lNoise = DRAW_VALUE_NONE;
    uint32_t m_ulMode = 0;
    bool m_bDrag = false;
    int32_t m_lAnchor = DRAW_VALUE_NONE;
    uint8_t m_ucCurveCount = 0; // curve count of the last paint
    uint32_t m_ulTraced = 0;    // faults already traced (bits)
};
