/*
 * Draws the I/Q samples of one measurement as a single curve. SetData_Measurement copies the
 * samples into a fixed point buffer, clamps them and schedules a repaint. paintEvent then rebuilds
 * the whole draw parameter block from that buffer and the current font size, and hands it to the
 * axis drawer. The widget owns the drawer, the parameter block, the result and the buffer until it
 * is destroyed, so the last drawn state stays readable through the accessors.
 */
#include "cwidgetconstellation.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "diagramaxis.h"

CWidgetConstellation::CWidgetConstellation(IDiagramDocument *pclDoc, Qt::WindowFlags f)
    : QWidget(nullptr, f), m_pclDoc(pclDoc)
{
    m_pclDraw = new CDrawXyAxsis();
    m_pstResult = new StructDrawXyResult();
    m_pstParam = new StructDrawXyParam();
    m_pstPoints = new StructDrawPoint[PointCapacity];
    // Index use below: 0 and 1 colour the axes, 2 the curve name, 4 and 5 fill two more axis look
    // slots, and 6 is the curve line.
    static const uint32_t colours[DiagramConstellationColors] = {0x000000, 0x000000, 0x000000, 0x000000,
                                                                 0xa0a0a0, 0x000000, 0x83bc31};
    for (int i = 0; i < DiagramConstellationColors; ++i)
        m_aclColor[i] = QColor(QRgb(colours[i]));
    // A size of 0 or less keeps the font's default size.
    const float fSize = m_pclDoc->Diagram_Settings().FontSize;
    if (fSize > 0)
        m_clFont.setPointSizeF(fSize);
    m_clFontBold = m_clFont;
    m_clFontBold.setBold(true);
    setUpdatesEnabled(true);
    setMouseTracking(true);
}

CWidgetConstellation::~CWidgetConstellation()
{
    // Array delete matches the new[] that created the point buffer.
    delete[] m_pstPoints;
    delete m_pclDraw;
    delete m_pstResult;
    delete m_pstParam;
}

void CWidgetConstellation::SetData_Measurement(const StructMonitorRecord *pstRecord)
{
    // Only measurement type 7 carries the two 255-sample arrays. Any other record, or null,
    // empties the plot and resets both ranges to plus or minus Limit.
    if (pstRecord && pstRecord->Measurement.MeasureType == 7) {
        const StructMeasureTetra &t = pstRecord->Measurement.Tetra;
        m_ulSampleCount = m_ulPointCount = TetraSamples;
        // Each raw word is read as a signed 16-bit value and clamped to plus or minus Limit:
        // 0xFFFF gives -1, 1500 gives 1000 and 0x8000 gives -1000.
        auto limit = [](uint16_t raw) {
            return std::max<int32_t>(-int32_t(Limit), std::min<int32_t>(int32_t(Limit), int16_t(raw)));
        };
        for (uint32_t i = 0; i < TetraSamples; ++i)
            m_pstPoints[i] = {limit(t.Array1[i]), limit(t.Array2[i])};
    } else {
        m_lMinI = m_lMinQ = -int32_t(Limit);
        m_lMaxI = m_lMaxQ = int32_t(Limit);
        m_ulSampleCount = m_ulPointCount = 0;
    }
    update();
}

void CWidgetConstellation::ReDraw()
{
    update();
}

void CWidgetConstellation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const float fSize = m_pclDoc->Diagram_Settings().FontSize;
    if (fSize > 0) {
        m_clFont.setPointSizeF(fSize);
        m_clFontBold.setPointSizeF(fSize);
    }
    // Without points both ranges go back to plus or minus Limit; when points are present the
    // ranges are left as they are.
    if (m_ulPointCount == 0) {
        m_lMinI = m_lMinQ = -int32_t(Limit);
        m_lMaxI = m_lMaxQ = int32_t(Limit);
    }
    StructDrawXyParam &p = *m_pstParam;
    // Zeroing first means every curve slot after the first, and every field not set below, starts
    // empty on each paint.
    std::memset(static_cast<void *>(&p), 0, sizeof p);
    p.target = rect();
    const uint32_t centreWithGrid = 2 | DRAW_AXIS_GRID;
    const StructAxisLook lookI{&m_clFont, &m_clFontBold, &m_aclColor[1], &m_aclColor[1], &m_aclColor[0],
                               &m_aclColor[4], &m_aclColor[5], 0, centreWithGrid};
    DiagramAxis_Fill(&p.axisX, m_lMinI, m_lMaxI, nullptr, nullptr, 0, QStringLiteral("I"), lookI);
    const StructAxisLook lookQ{&m_clFont, &m_clFontBold, &m_aclColor[0], &m_aclColor[0], &m_aclColor[0],
                               &m_aclColor[4], &m_aclColor[5], 30, centreWithGrid};
    DiagramAxis_Fill(&p.axisY, m_lMinQ, m_lMaxQ, nullptr, nullptr, 0, QStringLiteral("Q"), lookQ);
    StructDrawCurve &c = p.curves[0];
    c.nameFont = &m_clFont;
    c.nameColour = &m_aclColor[2];
    c.unitKind = 0;
    c.pointCount = m_ulPointCount;
    c.points = m_pstPoints;
    c.flags = 0;
    c.lineColour = &m_aclColor[6];
    c.penWidth = 2;
    // With no points the curve count is 0, so only the two axes and the grid are drawn.
    p.curveCount = m_ulPointCount ? 1 : 0;
    m_pclDraw->Draw(&painter, &p, m_pstResult);
}
