// The Settings menu of the viewer's window: settings files saved and loaded through the file
// dialogs (first start on the desktop, the last path remembered, every key written, missing
// keys back to their defaults), and the four colour tables in the colour dialog answered with
// real clicks (prefilled with the stored colours, Reset + Ok stores the built-in ones, Cancel
// changes nothing).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <cstring>

#include "appsupport/prompt.h"
#include "common_widgets/dlgsetcolor.h"
#include "mainwindow/cmainwindow.h"
#include "ondaroviewerdoc.h"
#include "qwidget/cwidgetspectrum.h"
#include "qwidget/cwidgetwaterfall.h"
#include "qwidget/cwidgetxy.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
// Path under the test root, e.g. "sets/site.ini" gives <root>/sets/site.ini.
QString path(const QString &name) { return TestEnv::root() + QLatin1Char('/') + name; }

// Byte-wise compare of the whole struct, so padding bytes count too; both sides must be copies of
// the same settings.
bool same(const StructDiagramSettings &a, const StructDiagramSettings &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The groups of an INI file.
QStringList groups(const QString &file)
{
    // Collects trimmed lines starting with '['; an unreadable file gives an empty list, not a
    // failure.
    QStringList out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith('['))
            out << QString::fromUtf8(line.trimmed());
    return out;
}

// A widget of type W built on doc gives its DefaultColor for indices 0 to count-1, taken through
// rgb() and so always opaque.
template <class W> QList<QRgb> builtIn(COndaroViewerDoc *doc, int count)
{
    const W w(doc);
    QList<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours << w.DefaultColor(i).rgb();
    return colours;
}

// Points into the document's editable diagram settings, so writes through it change the live
// values; 0 spectrum, 1 X/Y, 2 waterfall, any other value density.
uint32_t *table(COndaroViewerDoc *doc, int which)
{
    StructDiagramSettings &s = doc->Diagram_Settings_Edit();
    switch (which) {
    case 0: return s.SpectrumColor;
    case 1: return s.XyColor;
    case 2: return s.WaterFallColor;
    default: return s.DensityColor;
    }
}

// Same index mapping as table, each to the widget type whose defaults fill that table.
QList<QRgb> builtInOf(COndaroViewerDoc *doc, int which, int count)
{
    switch (which) {
    case 0: return builtIn<CWidgetSpectrum>(doc, count);
    case 1: return builtIn<CWidgetXy>(doc, count);
    case 2: return builtIn<CWidgetWaterFall>(doc, count);
    default: return builtIn<CWidgetDensityXy>(doc, count);
    }
}
}

class TstViewerMainSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
        QApplication::setApplicationName(QStringLiteral("OndaroViewer"));
    }

    // Clears the store named by the display name before each test, so a path remembered by an
    // earlier test cannot leak in.
    void init() { QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName()).clear(); }

    void settingsFiles()
    {
        // Answers the window's file dialogs from a script and records each call with its kind,
        // text and preset.
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        COndaroViewerDoc *doc = w.Document();
        QSettings *own = doc->Settings_Get();

        // First use: the dialog starts on the desktop with the program's name; cancel keeps all.
        prompt.cancel();
        w.MenuAction("Load Settings...")->trigger();
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls[0].kind, QString("file"));
        QCOMPARE(prompt.calls[0].text, QString("Open settings file"));
        QCOMPARE(prompt.calls[0].preset.toString(),
                 QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0) + "/OndaroViewer.ini");
        // Cancel must store no path.
        QVERIFY(!own->contains("Settings_Path"));

        // Saved: every group, the path remembered for the next dialog.
        StructDiagramSettings &s = doc->Diagram_Settings_Edit();
        // Values unlike the defaults in several groups, so a save that skipped one would show.
        s.Min_Value = -130;
        s.FontSize = 9.5f;
        s.SpectrumColor[3] = 0xFF123456u;
        s.DensitySpectrum_Min = -100;
        s.DensitySpectrum_Max = -30;
        // Snapshot taken before saving, compared byte for byte after the reload.
        const StructDiagramSettings saved = doc->Diagram_Settings();
        const QString file = path("sets/site.ini");
        QDir().mkpath(path("sets"));
        prompt.answer(file);
        w.MenuAction("Save Settings...")->trigger();
        QCOMPARE(prompt.calls.last().kind, QString("save"));
        QCOMPARE(prompt.calls.last().text, QString("Save settings file"));
        // Sorted because the order of groups in the file is not checked.
        QStringList written = groups(file);
        written.sort();
        QCOMPARE(written, (QStringList{"[DensityXy]", "[Diagram]", "[Spectrum]", "[WaterFall]", "[Xy]"}));
        // Colour 3 of the spectrum table is written under Spectrum/Color_3 as an unsigned value.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("Spectrum/Color_3").toUInt(), 0xFF123456u);
        QCOMPARE(own->value("Settings_Path").toString(), file);

        // Loaded back after changes: the saved values return.
        s.Min_Value = -60;
        s.SpectrumColor[3] = 0xFF000000u;
        prompt.answer(file);
        // Without a name the load shows the dialog, preset to the path the save remembered.
        w.Raw_Menu_Settings_Load();
        QCOMPARE(prompt.calls.last().preset.toString(), file);
        QVERIFY(same(doc->Diagram_Settings(), saved));

        // A file with only the diagram group: everything else takes its default.
        const QString partial = path("sets/partial.ini");
        {
            // Scoped so the QSettings object is destroyed and the file written before the load
            // reads it.
            QSettings ini(partial, QSettings::IniFormat);
            ini.setValue("Diagram/Min_Value", -90);
        }
        w.Raw_Menu_Settings_Load(partial);
        QCOMPARE(doc->Diagram_Settings().Min_Value, -90);
        // Max_Value and DensitySpectrum_Max are absent from the file and must read -40; spectrum
        // colour 3 falls back to its built-in.
        QCOMPARE(doc->Diagram_Settings().Max_Value, -40);
        QCOMPARE(doc->Diagram_Settings().SpectrumColor[3], builtIn<CWidgetSpectrum>(doc, 4)[3]);
        QCOMPARE(int(doc->Diagram_Settings().DensitySpectrum_Max), -40);
        QCOMPARE(own->value("Settings_Path").toString(), partial);
        // Given a name, no dialog is shown.
        QCOMPARE(prompt.calls.size(), 3);
    }

    void colourTables_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        // count is the table's length: 32 spectrum, 10 X/Y, 5 each for waterfall and density; the
        // names are the labels of the first and last rows as the dialog spells them.
        QTest::newRow("spectrum") << "Diagram Spectrum Colour..." << 0 << 32 << "Spectrum" << "Axsis"
                                  << "Fill Bk Green Botton";
        QTest::newRow("x/y") << "Diagram X/Y Colour..." << 1 << 10 << "Xy" << "Axsis" << "Noise";
        QTest::newRow("waterfall") << "Diagram Waterfall Colour..." << 2 << 5 << "WaterFall" << "Bk"
                                   << "Axsis Font Bold";
        QTest::newRow("density") << "Diagram Density Spectrum Colour..." << 3 << 5 << "DensityXy" << "Bk"
                                 << "Axsis Font Bold";
    }

    void colourTables()
    {
        QFETCH(QString, entry);
        QFETCH(int, which);
        QFETCH(int, count);
        QFETCH(QString, group);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        OndaroScriptedPrompt prompt;
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        COndaroViewerDoc *doc = w.Document();
        QSettings *own = doc->Settings_Get();
        // Built-in colours are read before the table is changed.
        const QList<QRgb> builtin = builtInOf(doc, which, count);
        // Entry 0 gets a colour unlike the defaults, so the prefill check and the Cancel check can
        // see it.
        table(doc, which)[0] = 0xFF0A0B0Cu;
        // A value whose top byte is 0 (as a settings file may hold it): the diagrams draw it opaque.
        table(doc, which)[1] = 0x00102030u;
        // Count the redraw signals from each view path.
        QSignalSpy views(doc, &COndaroViewerDoc::ViewMeasurement_Update);
        QSignalSpy results(doc, &COndaroViewerDoc::ViewMeasurementResult_Update);

        // Cancel: nothing changes, nothing is stored or redrawn.
        bool prefilled = false;
        // The runner shows the dialog itself, checks it, clicks a button with the mouse and
        // returns the dialog's result.
        w.SetDialogRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<CDlgSetColor *>(d);
            if (!dlg)
                return 0;
            dlg->show();
            if (!QTest::qWaitForWindowExposed(dlg))
                return 0;
            // Prefilled means count rows in two columns, the labels at both ends, swatch 0 showing
            // the stored colour, startValues[0] holding the built-in, and swatch 1 reported with
            // full alpha although stored with top byte 0.
            prefilled = dlg->entryCount == count && dlg->tableMode == 0 && dlg->table->rowCount() == count
                        && dlg->table->columnCount() == 2 && dlg->table->item(0, 0)->text() == firstName
                        && dlg->table->item(count - 1, 0)->text() == lastName
                        && dlg->table->item(0, 1)->background().color().rgb() == 0xFF0A0B0Cu
                        && dlg->startValues[0].colour.rgb() == builtin[0]
                        && dlg->table->item(1, 1)->background().color().rgba() == 0xFF102030u;
            // The picture shows the swatch as the diagram draws it, not black.
            const QImage shot = dlg->table->viewport()->grab().toImage();
            const QRect cell = dlg->table->visualItemRect(dlg->table->item(1, 1));
            // Samples 2 px inside the swatch's left edge at its vertical centre, e.g. stored
            // 0x00102030 must show as 0xFF102030.
            prefilled = prefilled && QColor(shot.pixel(cell.left() + 2, cell.center().y())).rgb() == 0xFF102030u;
            // '/' is removed from the data tag so "x/y" gives a usable file name.
            TestEnv::saveScreenshot(dlg, "viewer_colours_" + QString(QTest::currentDataTag()).remove('/'));
            QTest::mouseClick(dlg->buttonCancel, Qt::LeftButton);
            return dlg->result();
        });
        w.MenuAction(entry)->trigger();
        QVERIFY(prefilled);
        QCOMPARE(table(doc, which)[0], 0xFF0A0B0Cu);
        QVERIFY(!own->contains(group + "/Color_0"));
        QCOMPARE(views.count(), 0);
        QCOMPARE(results.count(), 0);

        // Reset, then Ok: the built-in colours are taken, stored and every view redraws.
        w.SetDialogRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<CDlgSetColor *>(d);
            dlg->show();
            if (!QTest::qWaitForWindowExposed(dlg))
                return 0;
            // Reset refills the built-ins, then Ok accepts them.
            QTest::mouseClick(dlg->buttonReset, Qt::LeftButton);
            QTest::mouseClick(dlg->buttonOk, Qt::LeftButton);
            return dlg->result();
        });
        w.MenuAction(entry)->trigger();
        // Each entry, in memory and under group/Color_i in the settings, must equal the built-in.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(table(doc, which)[i], builtin[i]);
            QCOMPARE(own->value(group + QString("/Color_%1").arg(i)).toUInt(), builtin[i]);
        }
        // One redraw each; the result update carries false as its first argument.
        QCOMPARE(views.count(), 1);
        QCOMPARE(results.count(), 1);
        QCOMPARE(results[0][0].toBool(), false);
        // Only the runner is used; no prompt call may happen.
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TstViewerMainSettings)
#include "tst_viewermain_settings.moc"
