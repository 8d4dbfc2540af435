// The diagram settings of the document: defaults taken from freshly built widgets, and their
// stored form in the document's own settings or in an INI file the user chose.
#include "ondaroviewerdoc.h"

#include <QSettings>
#include <algorithm>
#include <cstring>

#include "qwidget/cwidgetspectrum.h"
#include "qwidget/cwidgetwaterfall.h"
#include "qwidget/cwidgetxy.h"

namespace {
// Table entry i is stored under its own key, Color_i, inside the group of its diagram.
QString ColorKey(int i) { return QStringLiteral("Color_%1").arg(i); }

// Copies W::ColorCount() widget default colors as RGB values; pulTable must hold at least that
// many entries.
template <class W> void TakeDefaultColors(const W &clWidget, uint32_t *pulTable)
{
    for (int i = 0; i < W::ColorCount(); ++i)
        pulTable[i] = clWidget.DefaultColor(i).rgb();
}

void ReadColors(QSettings *pclStore, uint32_t *pulTable, int lCount)
{
    for (int i = 0; i < lCount; ++i)
        pulTable[i] = pclStore->value(ColorKey(i), pulTable[i]).toUInt();
}

void WriteColors(QSettings *pclStore, const uint32_t *pulTable, int lCount)
{
    for (int i = 0; i < lCount; ++i)
        pclStore->setValue(ColorKey(i), pulTable[i]);
}

// The density bounds live in signed bytes; the upper one must stay 40 dB above the lower one.
const int kDensityLowest = -128, kDensityHighest = 127, kDensityMinimumSpan = 40;
}

void COndaroViewerDoc::Settings_Default()
{
    StructDiagramSettings &s = stDiagramSettings;
    // Everything is zeroed first, so fields that are not set below, such as WaterFall_View and
    // WaterFall_Contrast, start at 0.
    std::memset(&s, 0, sizeof s);
    s.Min_Value = -120;
    s.Max_Value = -40;
    s.FontSize = 7.0f;
    s.WaterFall_Follow = true;
    s.WaterFall_Dynamic = 80;
    {
        // Each widget is built only to read its default colors and is destroyed when its block
        // ends.
        const CWidgetWaterFall clWidget(this);
        TakeDefaultColors(clWidget, s.WaterFallColor);
    }
    {
        const CWidgetDensityXy clWidget(this);
        s.DensitySpectrum_View = 0;
        s.DensitySpectrum_Follow = true;
        s.DensitySpectrum_PenSize = 1;
        s.DensitySpectrum_Min = -120;
        s.DensitySpectrum_Max = -40;
        TakeDefaultColors(clWidget, s.DensityColor);
    }
    {
        const CWidgetSpectrum clWidget(this);
        TakeDefaultColors(clWidget, s.SpectrumColor);
    }
    {
        const CWidgetXy clWidget(this);
        TakeDefaultColors(clWidget, s.XyColor);
    }
}

void COndaroViewerDoc::Settings_Load(QSettings *pclStore)
{
    // Defaults come first, so any key missing from the store falls back to them; with a null store
    // only the defaults apply.
    Settings_Default();
    if (!pclStore)
        return;
    StructDiagramSettings &s = stDiagramSettings;

    pclStore->beginGroup(QStringLiteral("WaterFall"));
    s.WaterFall_View = pclStore->value(QStringLiteral("WaterFall_View"), s.WaterFall_View).toInt();
    s.WaterFall_Follow = pclStore->value(QStringLiteral("WaterFall_Follow"), s.WaterFall_Follow).toBool();
    s.WaterFall_Contrast = pclStore->value(QStringLiteral("WaterFall_Contrast"), s.WaterFall_Contrast).toInt();
    s.WaterFall_Dynamic = pclStore->value(QStringLiteral("WaterFall_Dynamic"), s.WaterFall_Dynamic).toInt();
    ReadColors(pclStore, s.WaterFallColor, DiagramWaterFallColors);
    pclStore->endGroup();

    pclStore->beginGroup(QStringLiteral("DensityXy"));
    s.DensitySpectrum_View = pclStore->value(QStringLiteral("DensitySpectrum_View"), s.DensitySpectrum_View).toInt();
    s.DensitySpectrum_Follow =
        pclStore->value(QStringLiteral("DensitySpectrum_Follow"), s.DensitySpectrum_Follow).toBool();
    // Bounded before they go into their bytes, so that no stored value wraps around.
    const int lPen = pclStore->value(QStringLiteral("DensitySpectrum_PenSize"), int(s.DensitySpectrum_PenSize)).toInt();
    // A stored pen size of 0 becomes 1 and one of 50 becomes 20.
    s.DensitySpectrum_PenSize = uint8_t(std::clamp(lPen, 1, 20));
    const int lMin = pclStore->value(QStringLiteral("DensitySpectrum_Min"), int(s.DensitySpectrum_Min)).toInt();
    const int lMax = pclStore->value(QStringLiteral("DensitySpectrum_Max"), int(s.DensitySpectrum_Max)).toInt();
    // The lower bound is capped 40 below the top so that room remains for the upper one. Stored
    // values of Min -120 and Max -100 give Max -80; a Min of 100 becomes 87 and the Max then
    // becomes 127.
    const int lLow = std::clamp(lMin, kDensityLowest, kDensityHighest - kDensityMinimumSpan);
    s.DensitySpectrum_Min = int8_t(lLow);
    s.DensitySpectrum_Max = int8_t(std::clamp(lMax, lLow + kDensityMinimumSpan, kDensityHighest));
    ReadColors(pclStore, s.DensityColor, DiagramDensityColors);
    pclStore->endGroup();

    pclStore->beginGroup(QStringLiteral("Diagram"));
    s.Min_Value = pclStore->value(QStringLiteral("Min_Value"), s.Min_Value).toInt();
    s.Max_Value = pclStore->value(QStringLiteral("Max_Value"), s.Max_Value).toInt();
    s.FontSize = pclStore->value(QStringLiteral("FontSize"), s.FontSize).toFloat();
    pclStore->endGroup();

    pclStore->beginGroup(QStringLiteral("Spectrum"));
    ReadColors(pclStore, s.SpectrumColor, DiagramSpectrumColors);
    pclStore->endGroup();
    pclStore->beginGroup(QStringLiteral("Xy"));
    ReadColors(pclStore, s.XyColor, DiagramXyColors);
    pclStore->endGroup();
}

// Writes the same groups and keys that Settings_Load reads; the shown paths always return an empty
// string.
QString COndaroViewerDoc::Settings_Save(QSettings *pclStore)
{
    if (!pclStore)
        return QString();
    const StructDiagramSettings &s = stDiagramSettings;

    pclStore->beginGroup(QStringLiteral("Diagram"));
    pclStore->setValue(QStringLiteral("Min_Value"), s.Min_Value);
    pclStore->setValue(QStringLiteral("Max_Value"), s.Max_Value);
    // As a double, so that an INI file shows the plain number; it reads back as the same float.
    pclStore->setValue(QStringLiteral("FontSize"), double(s.FontSize));
    pclStore->endGroup();

    pclStore->beginGroup(QStringLiteral("Spectrum"));
    WriteColors(pclStore, s.SpectrumColor, DiagramSpectrumColors);
    pclStore->endGroup();
    pclStore->beginGroup(QStringLiteral("Xy"));
    WriteColors(pclStore, s.XyColor, DiagramXyColors);
    pclStore->endGroup();

    pclStore->beginGroup(QStringLiteral("WaterFall"));
    pclStore->setValue(QStringLiteral("WaterFall_View"), s.WaterFall_View);
    pclStore->setValue(QStringLiteral("WaterFall_Follow"), s.WaterFall_Follow);
    pclStore->setValue(QStringLiteral("WaterFall_Contrast"), s.WaterFall_Contrast);
    pclStore->setValue(QStringLiteral("WaterFall_Dynamic"), s.WaterFall_Dynamic);
    WriteColors(pclStore, s.WaterFallColor, DiagramWaterFallColors);
    pclStore->endGroup();

    pclStore->beginGroup(QStringLiteral("DensityXy"));
    pclStore->setValue(QStringLiteral("DensitySpectrum_View"), s.DensitySpectrum_View);
    pclStore->setValue(QStringLiteral("DensitySpectrum_Follow"), s.DensitySpectrum_Follow);
    // The byte-sized fields are written as ints so that they read back through toInt as plain
    // numbers.
    pclStore->setValue(QStringLiteral("DensitySpectrum_PenSize"), int(s.DensitySpectrum_PenSize));
    pclStore->setValue(QStringLiteral("DensitySpectrum_Min"), int(s.DensitySpectrum_Min));
    pclStore->setValue(QStringLiteral("DensitySpectrum_Max"), int(s.DensitySpectrum_Max));
    WriteColors(pclStore, s.DensityColor, DiagramDensityColors);
    pclStore->endGroup();

    pclStore->sync();
    return QString();
}

void COndaroViewerDoc::Diagram_SetPowerRange(bool bMinimum, int lLevel)
{
    // A new minimum is only stored in the settings struct; nothing is saved or emitted for it.
    if (bMinimum) {
        stDiagramSettings.Min_Value = lLevel;
        return;
    }
    // A new maximum is stored, all settings are saved, and then both views are told to redraw.
    stDiagramSettings.Max_Value = lLevel;
    Settings_Save(pclSettings);
    emit ViewMeasurement_Update();
    emit ViewMeasurementResult_Update(false);
}
