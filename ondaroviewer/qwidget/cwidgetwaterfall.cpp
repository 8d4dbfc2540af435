/*
 * Draws tool results as images. A shared base class copies a result and its per-row level bytes
 * into buffers it owns, and sets up colours, fonts, the background and a fixed 0 to 100 X axis for
 * each paint. The waterfall turns each signed level into a colour index through the dynamic range,
 * squeezes the columns to the widget width, and passes row times and marks to CVelWaterFall. The
 * density view hands CDensityXyDraw a copy of the levels with a pen size, and marks the frame
 * unchanged when neither the data nor the view options moved since the last successful draw.
 * Callers set options and then call SetData_ToolResult, which schedules the repaint.
 */
#include "cwidgetwaterfall.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "diagramaxis.h"

namespace {
const char *const kColorNames[5] = {"Bk", "Axsis", "Axsis Bold", "Axsis Font", "Axsis Font Bold"};

// These are bit flags, so TraceOnce can record each kind of fault separately.
enum Fault { FaultRows = 1, FaultColumns = 2 };

// Each entry is a position in the colour table and its colour. DiagramColorMap_Build spreads these
// over 256 entries for the waterfall and 100 entries for density.
const StructColorMapPoint kWaterFallMap[] = {{1, 0x000033},   {44, 0x00008F},  {90, 0xFBFDFD},
                                             {115, 0xFFFF00}, {162, 0xFE0000}, {256, 0x4A0000}};
const StructColorMapPoint kDensityMap[] = {
    {1, 0x000077}, {17, 0x999AD2}, {35, 0xFFFF00}, {45, 0xFE0000}, {100, 0xFBFDFD}};
}

// ---- shared part --------------------------------------------------------------------------

CWidgetToolImage::CWidgetToolImage(IDiagramDocument *pclDoc, Qt::WindowFlags f)
    : QWidget(nullptr, f), m_pclDoc(pclDoc), m_pstResult(new StructToolResultMeasurement())
{
    for (int i = 0; i < 5; ++i)
        m_aclColor[i] = m_aclColorDefault[i] = QColor(0, 0, 0);
    // A font size of zero or less keeps the default font size.
    const float fSize = m_pclDoc->Diagram_Settings().FontSize;
    if (fSize > 0)
        m_clFont.setPointSizeF(fSize);
    m_clFontBold = m_clFont;
    m_clFontBold.setBold(true);
    setUpdatesEnabled(true);
    setMouseTracking(true);
}

CWidgetToolImage::~CWidgetToolImage()
{
    FreeLevels();
    delete m_pstResult;
}

QString CWidgetToolImage::ColorName(int i)
{
    return (i >= 0 && i < 5) ? QString::fromLatin1(kColorNames[i]) : QString();
}

void CWidgetToolImage::ReDraw()
{
    update();
}

void CWidgetToolImage::ShowMarker(uint, time_t)
{
    // These diagrams draw no time marker.
}

// Warns only the first time each fault bit is seen for this widget, so repeated oversized results
// do not flood the log.
void CWidgetToolImage::TraceOnce(int fault, const char *text)
{
    if (m_ulTraced & uint32_t(fault))
        return;
    m_ulTraced |= uint32_t(fault);
    qWarning("%s: %s", metaObject()->className(), text);
}

void CWidgetToolImage::FreeLevels()
{
    delete[] m_pscLevels;
    m_pscLevels = nullptr;
    m_ulLevelCapacity = 0;
}

// Takes a private copy of the result and points its pscBins at levels this widget owns, so the
// caller's buffer may go away afterwards. Rows beyond ToolWaterfallRows are dropped. More columns
// than MonitorMaxBins, missing bins for a non-empty size, or a failed allocation return false, and
// callers then clear the widget. The level buffer only grows, and a smaller result reuses it.
bool CWidgetToolImage::CopyResult(const StructToolResultMeasurement *pstResult)
{
    if (!pstResult)
        return false;
    *m_pstResult = *pstResult;
    m_pstResult->pscBins = nullptr;
    uint32_t rows = pstResult->ulRowCount, columns = pstResult->ulBinCount;
    if (rows > ToolWaterfallRows) {
        TraceOnce(FaultRows, "more rows than the row table holds; the rest are not shown");
        rows = ToolWaterfallRows;
    }
    if (columns > MonitorMaxBins) {
        TraceOnce(FaultColumns, "more levels per row than a spectrum holds; the result is refused");
        return false;
    }
    const uint32_t size = rows * columns;
    if (size > 0 && !pstResult->pscBins)
        return false;
    if (size > m_ulLevelCapacity) {
        FreeLevels();
        m_pscLevels = new (std::nothrow) int8_t[size];
        if (!m_pscLevels)
            return false;
        m_ulLevelCapacity = size;
    }
    if (size)
        std::memcpy(m_pscLevels, pstResult->pscBins, size);
    m_pstResult->ulRowCount = rows;
    m_pstResult->ulBinCount = columns;
    m_pstResult->pscBins = m_pscLevels;
    return true;
}

void CWidgetToolImage::PaintStart(QPainter *painter, const uint32_t *colours, StructDrawFrameParam *frame)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // Forces full alpha on every configured colour, so a setting with a zero top byte still shows
    // as opaque.
    for (int i = 0; i < 5; ++i)
        m_aclColor[i] = QColor(QRgb(colours[i] | 0xFF000000u));
    const float fSize = m_pclDoc->Diagram_Settings().FontSize;
    if (fSize > 0) {
        m_clFont.setPointSizeF(fSize);
        m_clFontBold.setPointSizeF(fSize);
    }
    frame->x = 0;
    frame->y = 0;
    frame->width = width();
    frame->height = height();
    // Every frame gets a background and both axes. The X axis is fixed at 0 to 100 with a step of
    // 10 and a major tick every 50.
    frame->options = DRAW_FRAME_BACKGROUND | DRAW_FRAME_AXIS_Y | DRAW_FRAME_AXIS_X | (1u << DRAW_FRAME_SCALE_SHIFT);
    frame->background.backgroundMode = 3;
    frame->background.backgroundColour = &m_aclColor[0];
    const StructAxisLook look{&m_clFont, &m_clFontBold, &m_aclColor[1], &m_aclColor[4], &m_aclColor[1],
                              &m_aclColor[1], &m_aclColor[4], 30, 0};
    static const int32_t stepX[1] = {10}, majorX[1] = {50};
    DiagramAxis_Fill(&frame->axisX, 0, 100, stepX, majorX, 1, QString(), look);
}

// ---- waterfall ----------------------------------------------------------------------------

CWidgetWaterFall::CWidgetWaterFall(IDiagramDocument *pclDoc, Qt::WindowFlags f) : CWidgetToolImage(pclDoc, f)
{
    m_pclDraw = new CVelWaterFall();
    m_pstParam = new StructDrawWaterFallParam();
    DiagramColorMap_Build(m_aulColorMap, 256, kWaterFallMap, 6);
    Clear();
}

CWidgetWaterFall::~CWidgetWaterFall()
{
    delete[] m_pstRows;
    delete[] m_pucImage;
    delete m_pclDraw;
    delete m_pstParam;
}

void CWidgetWaterFall::SetOptions(int32_t lView, bool bFollow, int32_t lContrast, int32_t lDynamic)
{
    m_lView = lView;
    m_bFollow = bFollow;
    m_lContrast = lContrast;
    m_lDynamic = lDynamic;
}

void CWidgetWaterFall::Clear()
{
    std::memset(static_cast<void *>(m_pstParam), 0, sizeof *m_pstParam);
    m_pstParam->options = DRAW_FRAME_UNCHANGED;
    m_pstResult->ulRowCount = 0;
    m_pstResult->ulBinCount = 0;
    FreeLevels();
    delete[] m_pstRows;
    m_pstRows = nullptr;
    m_ulRowCapacity = 0;
    delete[] m_pucImage;
    m_pucImage = nullptr;
    m_ulImageCapacity = 0;
}

void CWidgetWaterFall::SetData_ToolResult(const StructToolResultMeasurement *pstResult)
{
    if (!CopyResult(pstResult))
        Clear();
    update();
}

// Shifts the signed level into 0 to 255 and scales it so that lDynamic dB span the whole colour
// table, with a floor of 20. For example, with a dynamic range of 80, a level of -100 gives
// round(28 × 3.1875) = 89, and a level of -40 gives 281, which is clamped to 255.
uint8_t CWidgetWaterFall::PixelLevel(int8_t b, int32_t lDynamic)
{
    const float s = 255.0f / float(std::max(20, lDynamic));
    const float p = roundf(float(int(b) + 128) * s);
    // A level above the dynamic range shows in the top colour, never wrapped into a low one.
    return uint8_t(std::max(0.0f, std::min(255.0f, p)));
}

void CWidgetWaterFall::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    StructDrawWaterFallParam &p = *m_pstParam;
    std::memset(static_cast<void *>(&p), 0, sizeof p);
    PaintStart(&painter, m_pclDoc->Diagram_Settings().WaterFallColor, &p);
    std::copy(m_aulColorMap, m_aulColorMap + 256, p.colours);

    // These spans match the view box entries: 0 covers -60 to 0, 1 covers -30 to 30, and 2 covers
    // 0 to 60.
    int32_t lo = -60, hi = 0;
    if (m_lView == 1) {
        lo = -30;
        hi = 30;
    } else if (m_lView == 2) {
        lo = 0;
        hi = 60;
    }
    static const int32_t stepsY[7] = {1, 2, 3, 5, 10, 20, 30}, majorsY[7] = {10, 20, 30, 0, 0, 0, 0};
    const StructAxisLook look{&m_clFont, &m_clFontBold, &m_aclColor[1], &m_aclColor[4], &m_aclColor[1],
                              &m_aclColor[1], &m_aclColor[4], 30, 0};
    DiagramAxis_Fill(&p.axisY, lo, hi, stepsY, majorsY, 7, QString(), look);

    const uint32_t W = uint32_t(std::max(0, p.width));
    const uint32_t C = m_pstResult->ulBinCount, R = m_pstResult->ulRowCount;
    uint32_t rows = 0;
    // With no data, width or levels, the row count stays 0 and the drawer gets only the frame and
    // axes.
    if (C > 0 && R > 0 && W > 0 && m_pscLevels) {
        const float v = float(W) / float(C);
        const uint32_t Cout = std::min(W, C);
        const uint32_t size = R * Cout;
        bool ok = true;
        // The row array has room for at least 600 rows. Like the image buffer, it is replaced only
        // when too small.
        const uint32_t rowNeed = std::max<uint32_t>(600, R);
        if (m_ulRowCapacity < rowNeed) {
            delete[] m_pstRows;
            m_pstRows = new (std::nothrow) StructWaterFallRow[rowNeed];
            m_ulRowCapacity = m_pstRows ? rowNeed : 0;
            ok = m_pstRows != nullptr;
        }
        if (ok && m_ulImageCapacity < size) {
            delete[] m_pucImage;
            m_pucImage = new (std::nothrow) uint8_t[size];
            m_ulImageCapacity = m_pucImage ? size : 0;
            ok = m_pucImage != nullptr;
        }
        if (ok) {
            const int32_t dyn = m_lDynamic;
            // When there are more columns than pixels, the image is zeroed so that the max below
            // starts from the lowest index. Each input column lands on round(c × v), and the
            // strongest level wins that pixel. For example, with a width of 400 and 1000 columns,
            // v is 0.4, column 3 goes to pixel 1 and column 4 goes to pixel 2. Otherwise the
            // columns are copied one to one.
            if (v < 1.0f)
                std::memset(m_pucImage, 0, size);
            for (uint32_t r = 0; r < R; ++r) {
                const int8_t *src = m_pscLevels + size_t(r) * C;
                uint8_t *dst = m_pucImage + size_t(r) * Cout;
                for (uint32_t c = 0; c < C; ++c) {
                    const uint8_t px = PixelLevel(src[c], dyn);
                    if (v < 1.0f) {
                        const uint32_t o = std::min<uint32_t>(uint32_t(roundf(float(c) * v)), Cout - 1);
                        dst[o] = std::max(dst[o], px);
                    } else {
                        dst[c] = px;
                    }
                }
                m_pstRows[r].time = m_pstResult->stRows[r].tTime;
                m_pstRows[r].flag = m_pstResult->stRows[r].usMark;
            }
            p.baseTime = m_pstResult->tTimeEnd;
            p.rowTimes = m_pstRows;
            p.levels = m_pucImage;
            p.columns = int32_t(Cout);
            rows = R;
            // Only the low byte of the contrast is kept, read as a signed value. Values from -64
            // to 64 come through unchanged.
            p.levelOffset = int8_t(uint8_t(m_lContrast & 0xFF));
        }
    }
    p.rows = rows;
    m_pclDraw->startFrequency = uint32_t(m_pstResult->ullFreqStart);
    m_pclDraw->stopFrequency = uint32_t(m_pstResult->ullFreqStop);
    m_pclDraw->Draw(&painter, &p, &m_stDrawResult);
}

// ---- density ------------------------------------------------------------------------------

CWidgetDensityXy::CWidgetDensityXy(IDiagramDocument *pclDoc, Qt::WindowFlags f) : CWidgetToolImage(pclDoc, f)
{
    m_pclDraw = new CDensityXyDraw();
    m_pstParam = new StructDrawDensityParam();
    DiagramColorMap_Build(m_aulColorMap, 100, kDensityMap, 5);
    Clear();
}

CWidgetDensityXy::~CWidgetDensityXy()
{
    delete[] m_pscCopy;
    delete m_pclDraw;
    delete m_pstParam;
}

void CWidgetDensityXy::SetOptions(int32_t lView, bool bFollow, uint8_t ucPenSize, int8_t cMin, int8_t cMax)
{
    m_stOptions = {lView, bFollow, ucPenSize, cMin, cMax};
}

// The Y axis range comes from the document's diagram settings, not from the cMin and cMax passed
// to SetOptions.
void CWidgetDensityXy::TakeLevelRange()
{
    const StructDiagramSettings &s = m_pclDoc->Diagram_Settings();
    m_lMinLevel = s.DensitySpectrum_Min;
    m_lMaxLevel = s.DensitySpectrum_Max;
}

void CWidgetDensityXy::Clear()
{
    TakeLevelRange();
    std::memset(static_cast<void *>(m_pstParam), 0, sizeof *m_pstParam);
    m_pstParam->options = DRAW_FRAME_UNCHANGED;
    m_pstResult->ulRowCount = 0;
    m_pstResult->ulBinCount = 0;
    FreeLevels();
}

void CWidgetDensityXy::SetData_ToolResult(const StructToolResultMeasurement *pstResult)
{
    if (!CopyResult(pstResult))
        Clear();
    TakeLevelRange();
    // New data forces a full redraw on the next paint, even when the options match the last frame.
    m_bDataChanged = true;
    update();
}

void CWidgetDensityXy::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    StructDrawDensityParam &p = *m_pstParam;
    std::memset(static_cast<void *>(&p), 0, sizeof p);
    PaintStart(&painter, m_pclDoc->Diagram_Settings().DensityColor, &p);
    std::copy(m_aulColorMap, m_aulColorMap + 100, p.colours);
    const StructOptions &o = m_stOptions;
    // The frame is marked unchanged only when no data arrived and view, pen size, min and max all
    // equal the values of the last successful draw.
    if (!m_bDataChanged && o.lView == m_stPainted.lView && o.ucPenSize == m_stPainted.ucPenSize &&
        o.cMin == m_stPainted.cMin && o.cMax == m_stPainted.cMax)
        p.options |= DRAW_FRAME_UNCHANGED;

    static const int32_t stepsY[6] = {5, 10, 20, 30, 40, 50}, majorsY[6] = {30, 40, 50, 0, 0, 0};
    const StructAxisLook look{&m_clFont, &m_clFontBold, &m_aclColor[1], &m_aclColor[4], &m_aclColor[1],
                              &m_aclColor[1], &m_aclColor[4], 30, 0};
    DiagramAxis_Fill(&p.axisY, m_lMinLevel, m_lMaxLevel, stepsY, majorsY, 6, QStringLiteral("[dB]"), look);

    const uint32_t size = m_pstResult->ulRowCount * m_pstResult->ulBinCount;
    if (size > 0 && m_pscLevels) {
        // The drawer gets a separate copy of the levels, refreshed on every paint, in a buffer
        // that only grows. If that allocation fails, no levels are passed.
        if (m_ulCopyCapacity < size) {
            delete[] m_pscCopy;
            m_pscCopy = new (std::nothrow) int8_t[size];
            m_ulCopyCapacity = m_pscCopy ? size : 0;
        }
        if (m_pscCopy) {
            std::memcpy(m_pscCopy, m_pscLevels, size);
            p.levels = m_pscCopy;
            p.pointsPerTrace = m_pstResult->ulBinCount;
            p.traceCount = m_pstResult->ulRowCount;
            p.penSize = uint8_t(std::max(1, std::min(20, int(o.ucPenSize))));
        }
    }
    m_pclDraw->startFrequency = uint32_t(m_pstResult->ullFreqStart);
    m_pclDraw->stopFrequency = uint32_t(m_pstResult->ullFreqStop);
    // The painted options are recorded only when Draw succeeds, so a failed draw is attempted in
    // full on the next paint.
    if (m_pclDraw->Draw(&painter, &p, &m_stDrawResult)) {
        m_bDataChanged = false;
        m_stPainted = o;
    }
}
