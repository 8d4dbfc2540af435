#pragma once
// What the diagram widgets need of the viewer's document: the diagram settings block (power
// range, font size, colour tables, waterfall and density options) and the measurement step
// that the level-over-time widget asks for. The document implements IDiagramDocument.
#include <QString>
#include <cstdint>

#include "sqlclasses/sqlget.h"

enum : int {
    DiagramSpectrumColors = 32,
    DiagramXyColors = 10,
    DiagramWaterFallColors = 5,
    DiagramDensityColors = 5,
    DiagramConstellationColors = 7,
};

// The viewer's diagram settings; colours are RGB values with alpha as QColor::rgb gives them.
struct StructDiagramSettings
{
    int32_t Min_Value;
    int32_t Max_Value;
    float FontSize;
    uint32_t SpectrumColor[DiagramSpectrumColors];
    uint32_t XyColor[DiagramXyColors];
    int32_t WaterFall_View;
    bool WaterFall_Follow;
    int32_t WaterFall_Contrast;
    int32_t WaterFall_Dynamic;
    uint32_t WaterFallColor[DiagramWaterFallColors];
    int32_t DensitySpectrum_View;
    bool DensitySpectrum_Follow;
    uint8_t DensitySpectrum_PenSize;
    int8_t DensitySpectrum_Min;
    int8_t DensitySpectrum_Max;
    uint32_t DensityColor[DiagramDensityColors];
};

class IDiagramDocument
{
public:
    virtual ~IDiagramDocument() = default;
    virtual const StructDiagramSettings &Diagram_Settings() const = 0;
    // Shows the next (or previous) measurement of the start row's job from its time on;
    // empty on success.
    virtual QString Measurement_NextOrLast(const StructSqlMeasureItemNoBlob &stStartSql, int64_t tTimeOffset,
                                           bool bDirectionIsNext) = 0;
};
