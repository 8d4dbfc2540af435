/*
 * Declares the level-over-time widget: four point buffers filled from a copied tool result, a
 * CDrawXy renderer that also holds the selection and marker state the accessors read, and a
 * single-shot timer that paces measurement requests while dragging. Raw_Timer_Select is a slot so
 * the timer can call it; mouse release calls it directly.
 */
#pragma once
// CWidgetXy: the spectrum-to-time tool result, minimum, average and maximum level of a band and
// the noise level over a time range as four curves. A click or a drag on the time axis asks the
// document for the measurement at that time; the document's marker shows the viewed one.
#include <QColor>
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <ctime>

#include "common_widgets/drawspectrumxy.h"
#include "ondaroviewer/qwidget/diagramdocument.h"
#include "ondaroviewer/measurementdata.h"

class CWidgetXy : public QWidget
{
    Q_OBJECT
public:
    // PointCapacity is the size of each curve's point buffer; points past it are dropped.
    enum : uint32_t { SlotCount = 4, PointCapacity = 4096 };

    explicit CWidgetXy(IDiagramDocument *pclDoc, Qt::WindowFlags f = Qt::WindowFlags());
    ~CWidgetXy() override;

    void SetData_ToolResult(const StructToolResultMeasurement *pstResult);

    static int ColorCount() { return DiagramXyColors; }
    QColor DefaultColor(int i) const { return m_aclColorDefault[i]; }
    static QString ColorName(int i);

    uint32_t PointCount(int slot) const { return m_stSlot[slot].ulPoints; }
    const StructDrawPoint *Points(int slot) const { return m_stSlot[slot].pstPoints; }
    int32_t SelectionStart() const { return m_pclDraw->selectionStart; }
    int32_t SelectionEnd() const { return m_pclDraw->selectionEnd; }
    int32_t MarkerPosition() const { return m_pclDraw->markerPosition; }
    QString MarkerText() const { return m_pclDraw->markerText; }
    const StructDrawXyResult &LastResult() const { return *m_pstResult; }
    QString TimeText(int32_t a) const;
    bool SelectionTimerActive() const { return m_pclTimer->isActive(); }

public slots:
    void ReDraw();
    void ShowMarker(uint ulAssignRecordNr, time_t tMarkerTime);
    void Raw_Timer_Select();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A curve's points: ulPoints used of ulCapacity allocated.
    struct StructSlot
    {
        StructDrawPoint *pstPoints = nullptr;
        uint32_t ulCapacity = 0;
        uint32_t ulPoints = 0;
    };
    void Clear();
    void Reduce();
    bool Append(int slot, int32_t x, int32_t y);
    void Marker(int32_t a);
    void SelectAt(int32_t a);
    bool SecondAt(const QPoint &pos, int32_t *plX) const;

    IDiagramDocument *m_pclDoc;
    QColor m_aclColor[DiagramXyColors];
    QColor m_aclColorDefault[DiagramXyColors];
    QFont m_clFont;
    QFont m_clFontBold;
    CDrawXy *m_pclDraw;
    StructDrawXyResult *m_pstResult;
    StructDrawXyParam *m_pstParam;
    StructSlot m_stSlot[SlotCount];
    int32_t m_lMinLevel = -120;
    int32_t m_lMaxLevel = -40;
    // Selection band; a member because the renderer reads it through a pointer during Draw.
    StructDrawArea m_stArea{};
    StructToolResultMeasurement *m_pstTool;
    // Bucket count of the last Reduce; 0 forces a rebuild.
    uint32_t m_ulReduced = 0;
    bool m_bDrag = false;
    // Second where the current drag started, or DRAW_VALUE_NONE when no press landed in the plot.
    int32_t m_lAnchor = DRAW_VALUE_NONE;
    QTimer *m_pclTimer;
    // Curve count of the last paint, which TimeText uses to list only drawn curves.
    uint8_t m_ucCurveCount = 0;
    bool m_bTracedOverflow = false;
};
