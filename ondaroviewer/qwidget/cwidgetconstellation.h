#pragma once
// CWidgetConstellation: the I/Q constellation of a TETRA measurement, 255 points drawn as one
// line over an "I" and a "Q" axis that cross in the middle of the plot. Fixed colours; only
// the font size follows the diagram settings.
#include <QColor>
#include <QFont>
#include <QWidget>

#include "common_files/monitorrecords.h"
#include "common_widgets/drawxyaxsis.h"
#include "ondaroviewer/qwidget/diagramdocument.h"

class CWidgetConstellation : public QWidget
{
    Q_OBJECT
public:
    enum : uint32_t { PointCapacity = 4080, TetraSamples = 255, Limit = 1000 };

    explicit CWidgetConstellation(IDiagramDocument *pclDoc, Qt::WindowFlags f = Qt::WindowFlags());
    ~CWidgetConstellation() override;

    void SetData_Measurement(const StructMonitorRecord *pstRecord);

    uint32_t PointCount() const { return m_ulPointCount; }
    const StructDrawPoint *Points() const { return m_pstPoints; }
    QColor Color(int i) const { return m_aclColor[i]; }
    const StructDrawXyResult &LastResult() const { return *m_pstResult; }
    const StructDrawXyParam &LastParam() const { return *m_pstParam; }

public slots:
    void ReDraw();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IDiagramDocument *m_pclDoc;
    QColor m_aclColor[DiagramConstellationColors];
    QFont m_clFont;
    QFont m_clFontBold;
    CDrawXyAxsis *m_pclDraw;
    StructDrawXyResult *m_pstResult;
    StructDrawXyParam *m_pstParam;
    StructDrawPoint *m_pstPoints;
    uint32_t m_ulSampleCount = 0;
    uint32_t m_ulPointCount = 0;
    int32_t m_lMinI = -1000, m_lMaxI = 1000, m_lMinQ = -1000, m_lMaxQ = 1000;
};
