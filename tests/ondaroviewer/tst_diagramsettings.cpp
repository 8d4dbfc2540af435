// The document's diagram settings: defaults from the widgets, the document's own store, INI
// files of the user's choice (their keys as written), the bounds applied when loading, the power
// range command, and a widget that paints with what was loaded.
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>

#include "../support/screenshot.h"
#include "../support/testenv.h"
#include "helper_widget.h"
#include "ondaroviewer/ondaroviewerdoc.h"
#include "ondaroviewer/qwidget/cwidgetspectrum.h"
#include "ondaroviewer/qwidget/cwidgetwaterfall.h"
#include "ondaroviewer/qwidget/cwidgetxy.h"

using namespace WidgetTest;

namespace {
bool SameSettings(const StructDiagramSettings &a, const StructDiagramSettings &b)
{
    // Compares the two blocks byte for byte, padding included, not field by field.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Pixels of a clearly green shade.
int GreenPixels(const QImage &clImage)
{
    int n = 0;
    for (int y = 0; y < clImage.height(); ++y)
        for (int x = 0; x < clImage.width(); ++x) {
            const QColor c = clImage.pixelColor(x, y);
            // A pixel counts when its green exceeds both red and blue by more than 60. For
            // example, 0xFF00C000 (0, 192, 0) counts, and grey 0xFFA0A0A0 does not.
            n += c.green() > c.red() + 60 && c.green() > c.blue() + 60;
        }
    return n;
}

// Each name gets its own file under the test root, so cases and data rows never share an INI file.
QString IniPath(const QString &name) { return TestEnv::root() + QLatin1Char('/') + name + QStringLiteral(".ini"); }

// A block where every value differs from its default.
void ChangeAll(StructDiagramSettings &s)
{
    s.Min_Value = -130;
    s.Max_Value = -10;
    s.FontSize = 9.5f;
    for (int i = 0; i < DiagramSpectrumColors; ++i)
        s.SpectrumColor[i] = 0xFF000000u | uint32_t(0x010203 * (i + 1));
    for (int i = 0; i < DiagramXyColors; ++i)
        s.XyColor[i] = 0xFF100000u + uint32_t(i);
    s.WaterFall_View = 3;
    s.WaterFall_Follow = false;
    s.WaterFall_Contrast = 12;
    s.WaterFall_Dynamic = 60;
    for (int i = 0; i < DiagramWaterFallColors; ++i)
        s.WaterFallColor[i] = 0xFF200000u + uint32_t(i);
    s.DensitySpectrum_View = 2;
    s.DensitySpectrum_Follow = false;
    s.DensitySpectrum_PenSize = 7;
    s.DensitySpectrum_Min = -110;
    s.DensitySpectrum_Max = -20;
    for (int i = 0; i < DiagramDensityColors; ++i)
        s.DensityColor[i] = 0xFF300000u + uint32_t(i);
}
}

// Each case gets a document built in init after the own store is cleared, and cleanup deletes it.
// Cases that rebuild the document store the new one in m_doc, so cleanup deletes whichever is
// current.
class TstDiagramSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultsAreTheWidgetsColours();
    void iniFileRoundTripWithItsKeys();
    void ownStoreAcrossDocuments();
    void toolOptionsAreTheSettings();
    void densityBoundsWhenLoading_data();
    void densityBoundsWhenLoading();
    void powerRange();
    void widgetPaintsWithLoadedSettings();

private:
    COndaroViewerDoc *m_doc = nullptr;
};

void TstDiagramSettings::init()
{
    // Every case starts from an empty own store.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brannoc"),
              QGuiApplication::applicationDisplayName())
        .clear();
    m_doc = new COndaroViewerDoc();
}

void TstDiagramSettings::cleanup()
{
    delete m_doc;
    m_doc = nullptr;
}

void TstDiagramSettings::defaultsAreTheWidgetsColours()
{
    const StructDiagramSettings &s = m_doc->Diagram_Settings();
    QCOMPARE(s.Min_Value, -120);
    QCOMPARE(s.Max_Value, -40);
    QCOMPARE(s.FontSize, 7.0f);
    QCOMPARE(s.WaterFall_View, 0);
    QCOMPARE(s.WaterFall_Follow, true);
    QCOMPARE(s.WaterFall_Contrast, 0);
    QCOMPARE(s.WaterFall_Dynamic, 80);
    QCOMPARE(s.DensitySpectrum_Follow, true);
    QCOMPARE(int(s.DensitySpectrum_PenSize), 1);
    QCOMPARE(int(s.DensitySpectrum_Min), -120);
    QCOMPARE(int(s.DensitySpectrum_Max), -40);

    // The colour tables are those of freshly built widgets (built on a document of their own).
    FakeDocument fake;
    // The fake's tables are filled from widgets built on the fake, not on m_doc, so the document's
    // defaults are checked against an independent source.
    TakeAllDefaults<CWidgetSpectrum, CWidgetXy, CWidgetWaterFall, CWidgetDensityXy>(&fake);
    for (int i = 0; i < DiagramSpectrumColors; ++i)
        QCOMPARE(s.SpectrumColor[i], fake.settings.SpectrumColor[i]);
    for (int i = 0; i < DiagramXyColors; ++i)
        QCOMPARE(s.XyColor[i], fake.settings.XyColor[i]);
    // One loop checks both the waterfall and the density tables, bounded by the waterfall count.
    for (int i = 0; i < DiagramWaterFallColors; ++i) {
        QCOMPARE(s.WaterFallColor[i], fake.settings.WaterFallColor[i]);
        QCOMPARE(s.DensityColor[i], fake.settings.DensityColor[i]);
    }
    // Opaque, as QColor::rgb gives them, and not all alike.
    QCOMPARE(s.SpectrumColor[5], 0xFFA0A0A0u);
    QCOMPARE(s.SpectrumColor[31], 0xFF42A13Au);

    // A store without any of the groups (a missing file) yields exactly the defaults.
    const StructDiagramSettings clDefaults = s;
    ChangeAll(m_doc->Diagram_Settings_Edit());
    // Nothing is written through this QSettings, so the file is never created (checked below).
    // Loading from it must still reset every field that ChangeAll altered.
    QSettings clMissing(IniPath(QStringLiteral("missing")), QSettings::IniFormat);
    m_doc->Settings_Load(&clMissing);
    QVERIFY(SameSettings(m_doc->Diagram_Settings(), clDefaults));
    QVERIFY(!QFile::exists(IniPath(QStringLiteral("missing"))));
}

void TstDiagramSettings::iniFileRoundTripWithItsKeys()
{
    ChangeAll(m_doc->Diagram_Settings_Edit());
    const StructDiagramSettings clChanged = m_doc->Diagram_Settings();
    const QString clstrPath = IniPath(QStringLiteral("user choice"));
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        QCOMPARE(m_doc->Settings_Save(&clIni), QString());
    }
    // The file's keys, read by an independent reader.
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        QCOMPARE(clIni.childGroups(),
                 QStringList({"DensityXy", "Diagram", "Spectrum", "WaterFall", "Xy"}));
        // Diagram has 3 keys (Min_Value, Max_Value, FontSize), Spectrum 32 colours, Xy 10 colours,
        // WaterFall 4 options and 5 colours, and DensityXy 5 options and 5 colours, for 64 keys in
        // all.
        QCOMPARE(clIni.allKeys().size(), 3 + 32 + 10 + (4 + 5) + (5 + 5));
        QCOMPARE(clIni.value("Diagram/Min_Value").toString(), QStringLiteral("-130"));
        QCOMPARE(clIni.value("Diagram/Max_Value").toString(), QStringLiteral("-10"));
        QCOMPARE(clIni.value("Diagram/FontSize").toString(), QStringLiteral("9.5"));
        QCOMPARE(clIni.value("Spectrum/Color_0").toString(), QString::number(0xFF010203u));
        // 0x010203 * 32 is 0x204060, so the key holds 0xFF204060 written as a decimal number.
        QCOMPARE(clIni.value("Spectrum/Color_31").toString(), QString::number(0xFF000000u | (0x010203u * 32)));
        QCOMPARE(clIni.value("Xy/Color_9").toString(), QString::number(0xFF100009u));
        QCOMPARE(clIni.value("WaterFall/WaterFall_View").toString(), QStringLiteral("3"));
        QCOMPARE(clIni.value("WaterFall/WaterFall_Follow").toString(), QStringLiteral("false"));
        QCOMPARE(clIni.value("WaterFall/WaterFall_Contrast").toString(), QStringLiteral("12"));
        QCOMPARE(clIni.value("WaterFall/WaterFall_Dynamic").toString(), QStringLiteral("60"));
        QCOMPARE(clIni.value("WaterFall/Color_4").toString(), QString::number(0xFF200004u));
        QCOMPARE(clIni.value("DensityXy/DensitySpectrum_View").toString(), QStringLiteral("2"));
        QCOMPARE(clIni.value("DensityXy/DensitySpectrum_Follow").toString(), QStringLiteral("false"));
        QCOMPARE(clIni.value("DensityXy/DensitySpectrum_PenSize").toString(), QStringLiteral("7"));
        QCOMPARE(clIni.value("DensityXy/DensitySpectrum_Min").toString(), QStringLiteral("-110"));
        QCOMPARE(clIni.value("DensityXy/DensitySpectrum_Max").toString(), QStringLiteral("-20"));
        QCOMPARE(clIni.value("DensityXy/Color_0").toString(), QString::number(0xFF300000u));
    }
    // Loading it again gives every value back; loading does not touch the own store.
    m_doc->Settings_Default();
    // This proves the reset really changed the block, so equality after the load below can only
    // come from the file.
    QVERIFY(!SameSettings(m_doc->Diagram_Settings(), clChanged));
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        m_doc->Settings_Load(&clIni);
    }
    QVERIFY(SameSettings(m_doc->Diagram_Settings(), clChanged));
    // The own store gets nothing from loading a user file: no Diagram/Max_Value key appears in it.
    QVERIFY(!m_doc->Settings_Get()->contains(QStringLiteral("Diagram/Max_Value")));

    // A key that does not convert reads as 0; keys of other groups are untouched by it.
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        // Max_Value becomes text that does not convert and Min_Value is removed. The first must
        // read 0, the second falls back to its default -120, and XyColor[9] keeps the value
        // ChangeAll saved.
        clIni.setValue("Diagram/Max_Value", "loud");
        clIni.remove("Diagram/Min_Value");
    }
    // The writer's scope ends first, so its QSettings is destroyed and its changes are on disk
    // before this reader opens the file.
    QSettings clIni(clstrPath, QSettings::IniFormat);
    m_doc->Settings_Load(&clIni);
    QCOMPARE(m_doc->Diagram_Settings().Max_Value, 0);
    QCOMPARE(m_doc->Diagram_Settings().Min_Value, -120);
    QCOMPARE(m_doc->Diagram_Settings().XyColor[9], 0xFF100009u);
}

void TstDiagramSettings::ownStoreAcrossDocuments()
{
    ChangeAll(m_doc->Diagram_Settings_Edit());
    const StructDiagramSettings clChanged = m_doc->Diagram_Settings();
    // Saving into the document's own store is what the next document reads at construction.
    QCOMPARE(m_doc->Settings_Save(m_doc->Settings_Get()), QString());
    delete m_doc;
    m_doc = new COndaroViewerDoc();
    QVERIFY(SameSettings(m_doc->Diagram_Settings(), clChanged));
}

// The waterfall and density options the tool result dock sets are the ones the settings keep:
// a later save of another value keeps them, the next start restores them, and an INI file
// carries them both ways.
void TstDiagramSettings::toolOptionsAreTheSettings()
{
    // The arguments are view 2, follow off, contrast 17 and dynamic 120; for density they are view
    // 1, follow off, pen 6, min -100 and max -30, in the order they are read back below.
    m_doc->WaterFall_SetOptions(2, false, 17, 120);
    m_doc->DensitySpectrum_SetOptions(1, false, 6, -100, -30);
    // Setting the maximum saves the whole block. The options set just before must be in it, which
    // the rebuilt document shows.
    m_doc->Diagram_SetPowerRange(false, -30); // saves the settings again
    QCOMPARE(m_doc->Diagram_Settings().WaterFall_View, 2);
    QCOMPARE(int(m_doc->Diagram_Settings().DensitySpectrum_PenSize), 6);
    delete m_doc;
    m_doc = new COndaroViewerDoc();
    // The rebuilt document's own option fields, not only its settings block, carry the saved
    // values.
    QCOMPARE(m_doc->WaterFall_View, 2);
    QCOMPARE(m_doc->WaterFall_Follow, false);
    QCOMPARE(m_doc->WaterFall_Contrast, 17);
    QCOMPARE(m_doc->WaterFall_Dynamic, 120);
    QCOMPARE(m_doc->DensitySpectrum_View, 1);
    QCOMPARE(m_doc->DensitySpectrum_Follow, false);
    QCOMPARE(int(m_doc->DensitySpectrum_PenSize), 6);
    QCOMPARE(int(m_doc->DensitySpectrum_Min), -100);
    QCOMPARE(int(m_doc->DensitySpectrum_Max), -30);
    QCOMPARE(m_doc->Diagram_Settings().Max_Value, -30);

    const QString clstrPath = IniPath(QStringLiteral("tool options"));
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        QCOMPARE(m_doc->Settings_Save(&clIni), QString());
    }
    // Reset to the defaults before loading, so the values 2, 17, 1 and -30 read back below can
    // only come from the INI file.
    m_doc->WaterFall_SetOptions(0, true, 0, 80);
    m_doc->DensitySpectrum_SetOptions(0, true, 1, -120, -40);
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        m_doc->Settings_Load(&clIni);
    }
    QCOMPARE(m_doc->WaterFall_View, 2);
    QCOMPARE(m_doc->WaterFall_Contrast, 17);
    QCOMPARE(m_doc->DensitySpectrum_View, 1);
    QCOMPARE(int(m_doc->DensitySpectrum_Max), -30);
}

void TstDiagramSettings::densityBoundsWhenLoading_data()
{
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<QVariant>("pen");
    QTest::addColumn<int>("wantMin");
    QTest::addColumn<int>("wantMax");
    QTest::addColumn<int>("wantPen");
    // The rows show the bounds: pen between 1 and 20, min and max within -128 .. 127, and max at
    // least min + 40. A key left out (an invalid QVariant) keeps its default: min -120, max -40,
    // pen 1.
    QTest::newRow("kept") << QVariant(-100) << QVariant(-50) << QVariant(20) << -100 << -50 << 20;
    // -100 + 40 = -60, so a max of -80 is raised to -60.
    QTest::newRow("max raised to min + 40") << QVariant(-100) << QVariant(-80) << QVariant(1) << -100 << -60 << 1;
    QTest::newRow("max exactly min + 40") << QVariant(-100) << QVariant(-60) << QVariant(1) << -100 << -60 << 1;
    QTest::newRow("pen 0 reads 1") << QVariant() << QVariant() << QVariant(0) << -120 << -40 << 1;
    QTest::newRow("pen 25 reads 20") << QVariant() << QVariant() << QVariant(25) << -120 << -40 << 20;
    // Values beyond the bytes are bounded, never wrapped.
    QTest::newRow("pen 256 reads 20") << QVariant() << QVariant() << QVariant(256) << -120 << -40 << 20;
    QTest::newRow("pen -1 reads 1") << QVariant() << QVariant() << QVariant(-1) << -120 << -40 << 1;
    // A min of 100 leaves no room for min + 40 under 127, so min comes down to 127 - 40 = 87 and
    // max is 127.
    QTest::newRow("min 100: max stays above") << QVariant(100) << QVariant() << QVariant() << 87 << 127 << 1;
    // -300 stops at -128, and a max of -200 is raised to -128 + 40 = -88.
    QTest::newRow("min -300, max -200") << QVariant(-300) << QVariant(-200) << QVariant() << -128 << -88 << 1;
    QTest::newRow("max 200") << QVariant(-120) << QVariant(200) << QVariant() << -120 << 127 << 1;
    // Text reads as 0 for each key: a min of 0 pushes max to 40, and a pen of 0 reads as 1.
    QTest::newRow("no number reads 0") << QVariant("x") << QVariant("y") << QVariant("z") << 0 << 40 << 1;
}

void TstDiagramSettings::densityBoundsWhenLoading()
{
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(QVariant, pen);
    QFETCH(int, wantMin);
    QFETCH(int, wantMax);
    QFETCH(int, wantPen);
    const QString clstrPath = IniPath(QString::fromLatin1(QTest::currentDataTag()));
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        // Cleared so keys from an earlier run of the same row do not remain, and an invalid
        // QVariant really leaves its key out.
        clIni.clear();
        clIni.beginGroup("DensityXy");
        if (min.isValid())
            clIni.setValue("DensitySpectrum_Min", min);
        if (max.isValid())
            clIni.setValue("DensitySpectrum_Max", max);
        if (pen.isValid())
            clIni.setValue("DensitySpectrum_PenSize", pen);
    }
    QSettings clIni(clstrPath, QSettings::IniFormat);
    m_doc->Settings_Load(&clIni);
    const StructDiagramSettings &s = m_doc->Diagram_Settings();
    QCOMPARE(int(s.DensitySpectrum_Min), wantMin);
    QCOMPARE(int(s.DensitySpectrum_Max), wantMax);
    QCOMPARE(int(s.DensitySpectrum_PenSize), wantPen);
    // What was loaded saves as it reads.
    m_doc->Settings_Save(&clIni);
    QCOMPARE(clIni.value("DensityXy/DensitySpectrum_Min").toInt(), wantMin);
    QCOMPARE(clIni.value("DensityXy/DensitySpectrum_Max").toInt(), wantMax);
    QCOMPARE(clIni.value("DensityXy/DensitySpectrum_PenSize").toInt(), wantPen);
}

void TstDiagramSettings::powerRange()
{
    QSignalSpy clView(m_doc, &COndaroViewerDoc::ViewMeasurement_Update);
    QSignalSpy clResult(m_doc, &COndaroViewerDoc::ViewMeasurementResult_Update);
    QSettings *pclOwn = m_doc->Settings_Get();

    // The minimum is only kept.
    m_doc->Diagram_SetPowerRange(true, -135);
    QCOMPARE(m_doc->Diagram_Settings().Min_Value, -135);
    QCOMPARE(clView.count(), 0);
    QCOMPARE(clResult.count(), 0);
    QVERIFY(!pclOwn->contains(QStringLiteral("Diagram/Min_Value")));

    // The maximum saves both and lets every view redraw, keeping the tool selection.
    m_doc->Diagram_SetPowerRange(false, -15);
    QCOMPARE(m_doc->Diagram_Settings().Max_Value, -15);
    QCOMPARE(clView.count(), 1);
    QCOMPARE(clResult.count(), 1);
    // The result update's first argument is false.
    QCOMPARE(clResult.at(0).at(0).toBool(), false);
    QCOMPARE(pclOwn->value(QStringLiteral("Diagram/Min_Value")).toInt(), -135);
    QCOMPARE(pclOwn->value(QStringLiteral("Diagram/Max_Value")).toInt(), -15);
    // Saving on the maximum writes every colour table too: 32 + 10 + 5 + 5 colour keys.
    QCOMPARE(pclOwn->allKeys().filter(QStringLiteral("Color_")).size(), 32 + 10 + 5 + 5);
}

void TstDiagramSettings::widgetPaintsWithLoadedSettings()
{
    CWidgetSpectrum clWidget(m_doc);
    // A spectrum from 389.5 to 390.5 MHz in 100 bins with noise at -100 and tones at 389.7 MHz
    // (-62) and 390.0 MHz (-55).
    auto rec = Spectrum(1, 389500000, 390500000, 100, -100, {{389700000, -62}, {390000000, -55}});
    clWidget.SetData_Measurement(rec.get());
    Show(&clWidget);
    const QRect clPlotBefore = clWidget.LastResult().plot;
    // The default colours paint no green pixel, so any green after loading comes from the loaded
    // colours.
    QCOMPARE(GreenPixels(clWidget.grab().toImage()), 0);

    // An INI file with a green noise fill and a larger font, loaded and painted.
    const QString clstrPath = IniPath(QStringLiteral("green"));
    {
        QSettings clIni(clstrPath, QSettings::IniFormat);
        clIni.setValue("Spectrum/Color_8", 0xFF00C000u);
        clIni.setValue("Spectrum/Color_9", 0xFF00C000u);
        clIni.setValue("Diagram/FontSize", 11.0);
    }
    QSettings clIni(clstrPath, QSettings::IniFormat);
    m_doc->Settings_Load(&clIni);
    clWidget.repaint();
    const QImage clAfter = clWidget.grab().toImage();
    // Sampled three pixels above the plot's bottom edge, at the horizontal position of axis value
    // 80; this pixel must be green.
    const QPoint fill(PixelOf(clWidget.LastResult(), 80).x(), clWidget.LastResult().plot.bottom() - 3);
    const QColor after = clAfter.pixelColor(fill);
    QVERIFY2(after.green() > after.red() + 60 && after.green() > after.blue() + 60, qPrintable(after.name()));
    QVERIFY(GreenPixels(clAfter) > 1000);
    // The larger labels take more room from the plot.
    QVERIFY2(clWidget.LastResult().plot.height() < clPlotBefore.height(), qPrintable(QString::number(clPlotBefore.height())));
    QVERIFY(!TestEnv::saveScreenshot(&clWidget, QStringLiteral("viewer_diagramsettings_loaded")).isEmpty());
}

// QTEST_MAIN runs every private slot in turn, wrapping each case in init and cleanup, with a GUI
// application so the widget can be shown and grabbed.
QTEST_MAIN(TstDiagramSettings)
#include "tst_diagramsettings.moc"
