#pragma once
// CWidgetWaterFall: the waterfall result of the measurement tools, rows of spectrum levels
// over time through a 256-colour map; CWidgetDensityXy: the density spectrum of a time range
// through a 100-colour map. Both own a copy of the tool result and its levels.
#include <QColor>
#include <QFont>
#include <QWidget>
#include <ctime>

#include "common_widgets/drawdensityxy.h"
#include "common_widgets/drawwaterfall.h"
#include "ondaroviewer/qwidget/diagramdocument.h"
#include "ondaroviewer/measurementdata.h"

// The tool result and level buffer both widgets keep.
class CWidgetToolImage : public QWidget
{
    Q_OBJECT
public:
    static int ColorCount() { return 5; }
    static QString ColorName(int i);
    QColor DefaultColor(int i) const { return m_aclColorDefault[i]; }
    uint32_t RowCount() const { return m_pstResult->ulRowCount; }
    uint32_t ColumnCount() const { return m_pstResult->ulBinCount; }
    const StructDrawXyResult &LastResult() const { return m_stDrawResult; }

public slots:
    void ReDraw();
    void ShowMarker(uint ulAssignRecordNr, time_t tMarkerTime);

protected:
    CWidgetToolImage(IDiagramDocument *pclDoc, Qt::WindowFlags f);
    ~CWidgetToolImage() override;
    // Copies the result and its levels; false when they cannot be kept (the widget then clears).
    bool CopyResult(const StructToolResultMeasurement *pstResult);
    void FreeLevels();
    void PaintStart(QPainter *painter, const uint32_t *colours, StructDrawFrameParam *frame);
    void TraceOnce(int fault, const char *text);

    IDiagramDocument *m_pclDoc;
    QColor m_aclColor[5];
    QColor m_aclColorDefault[5];
    QFont m_clFont;
    QFont m_clFontBold;
    StructToolResultMeasurement *m_pstResult;
    int8_t *m_pscLevels = nullptr;
    uint32_t m_ulLevelCapacity = 0;
    StructDrawXyResult m_stDrawResult{};
    uint32_t m_ulTraced = 0;
};

class CWidgetWaterFall : public CWidgetToolImage
{
    Q_OBJECT
public:
    explicit CWidgetWaterFall(IDiagramDocument *pclDoc, Qt::WindowFlags f = Qt::WindowFlags());
    ~CWidgetWaterFall() override;

    void SetOptions(int32_t lView, bool bFollow, int32_t lContrast, int32_t lDynamic);
    void SetData_ToolResult(const StructToolResultMeasurement *pstResult);

    // What the last paint handed to the renderer.
    const StructDrawWaterFallParam &LastParam() const { return *m_pstParam; }
    const uint8_t *ImageLevels() const { return m_pucImage; }
    const uint32_t *ColorMap() const { return m_aulColorMap; }
    // The pixel value of one level byte for a dynamic range (clamped to 0..255).
    static uint8_t PixelLevel(int8_t b, int32_t lDynamic);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Clear();

    int32_t m_lView = 0;
    bool m_bFollow = true;
    int32_t m_lContrast = 0;
    int32_t m_lDynamic = 80;
    CVelWaterFall *m_pclDraw;
    StructDrawWaterFallParam *m_pstParam;
    uint32_t m_aulColorMap[256];
    StructWaterFallRow *m_pstRows = nullptr;
    uint32_t m_ulRowCapacity = 0;
    uint8_t *m_pucImage = nullptr;
    uint32_t m_ulImageCapacity = 0;
};

class CWidgetDensityXy : public CWidgetToolImage
{
    Q_OBJECT
public:
    explicit CWidgetDensityXy(IDiagramDocument *pclDoc, Qt::WindowFlags f = Qt::WindowFlags());
    ~CWidgetDensityXy() override;

    void SetOptions(int32_t lView, bool bFollow, uint8_t ucPenSize, int8_t cMin, int8_t cMax);
    void SetData_ToolResult(const StructToolResultMeasurement *pstResult);

    const StructDrawDensityParam &LastParam() const { return *m_pstParam; }
    const uint32_t *ColorMap() const { return m_aulColorMap; }
    int32_t MinLevel() const { return m_lMinLevel; }
    int32_t MaxLevel() const { return m_lMaxLevel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct StructOptions
    {
        int32_t lView;
        bool bFollow;
        uint8_t ucPenSize;
        int8_t cMin;
        int8_t cMax;
    };
    void Clear();
    void TakeLevelRange();

    StructOptions m_stOptions{0, true, 1, -120, -40};
    CDensityXyDraw *m_pclDraw;
    StructDrawDensityParam *m_pstParam;
    int32_t m_lMinLevel = -120;
    int32_t m_lMaxLevel = -40;
    uint32_t m_aulColorMap[100];
    int8_t *m_pscCopy = nullptr;
    uint32_t m_ulCopyCapacity = 0;
    bool m_bDataChanged = true;
    StructOptions m_stPainted{-1, false, 0, 0, 0};
};
