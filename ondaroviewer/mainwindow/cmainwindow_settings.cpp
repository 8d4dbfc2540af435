// The Settings menu: the diagram settings saved to and loaded from an INI file of the user's
// choice, and the four colour tables edited in the colour dialog.
#include "cmainwindow.h"

#include "appsupport/prompt.h"
#include "common_widgets/dlgsetcolor.h"
#include "ondaroviewerdoc.h"
#include "qwidget/cwidgetspectrum.h"
#include "qwidget/cwidgetwaterfall.h"
#include "qwidget/cwidgetxy.h"

#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>

namespace {
// Key in the document's own settings under which the last INI file loaded or saved is remembered,
// so the next file dialog starts there.
const char kKeySettingsPath[] = "Settings_Path";

// Row i of the spectrum colour dialog is labelled with name i, so the order must follow the
// entries of SpectrumColor. QT_TRANSLATE_NOOP only marks the texts; EditColours translates them
// with tr at run time.
const char *const kSpectrumNames[DiagramSpectrumColors] = {
    QT_TRANSLATE_NOOP("CMainWindow", "Axsis"),
    QT_TRANSLATE_NOOP("CMainWindow", "Axsis Font"),
    QT_TRANSLATE_NOOP("CMainWindow", "Axsis Font Bold"),
    QT_TRANSLATE_NOOP("CMainWindow", "Bar Start Line High"),
    QT_TRANSLATE_NOOP("CMainWindow", "Bar Start Line Low"),
    QT_TRANSLATE_NOOP("CMainWindow", "Grid"),
    QT_TRANSLATE_NOOP("CMainWindow", "Grid Bold"),
    QT_TRANSLATE_NOOP("CMainWindow", "Legend Text"),
    QT_TRANSLATE_NOOP("CMainWindow", "Noise Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Noise Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Tetra MCCH Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Tetra MCCH Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Tetra TCH Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Tetra TCH Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Tetra Dmo Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Tetra Dmo Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Dmr Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Dmr Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Future Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Future Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Min Spectrum Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Min Spectrum Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Avg Spectrum Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Avg Spectrum Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Max Spectrum Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Max Spectrum Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Fill Bk Red Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Fill Bk Red Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Fill Bk Purple Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Fill Bk Purple Botton"),
    QT_TRANSLATE_NOOP("CMainWindow", "Fill Bk Green Top"),
    QT_TRANSLATE_NOOP("CMainWindow", "Fill Bk Green Botton"),
};

// Names for the XY table, in the order of the XyColor entries.
const char *const kXyNames[DiagramXyColors] = {
    QT_TRANSLATE_NOOP("CMainWindow", "Axsis"),      QT_TRANSLATE_NOOP("CMainWindow", "Axsis Font"),
    QT_TRANSLATE_NOOP("CMainWindow", "Axsis Font Bold"), QT_TRANSLATE_NOOP("CMainWindow", "Grid"),
    QT_TRANSLATE_NOOP("CMainWindow", "Grid Bold"),  QT_TRANSLATE_NOOP("CMainWindow", "White"),
    QT_TRANSLATE_NOOP("CMainWindow", "Max Line"),   QT_TRANSLATE_NOOP("CMainWindow", "Avg Line"),
    QT_TRANSLATE_NOOP("CMainWindow", "Min Line"),   QT_TRANSLATE_NOOP("CMainWindow", "Noise"),
};

// The waterfall and the density spectrum share their five names.
const char *const kImageNames[DiagramWaterFallColors] = {
    QT_TRANSLATE_NOOP("CMainWindow", "Bk"),         QT_TRANSLATE_NOOP("CMainWindow", "Axsis"),
    QT_TRANSLATE_NOOP("CMainWindow", "Axsis Bold"), QT_TRANSLATE_NOOP("CMainWindow", "Axsis Font"),
    QT_TRANSLATE_NOOP("CMainWindow", "Axsis Font Bold"),
};
}

// Runs a dialog and returns its result code. When m_fnRunDialog is set, it is called instead of
// exec and its return value counts as the result.
int CMainWindow::RunDialog(QDialog *pclDialog) { return m_fnRunDialog ? m_fnRunDialog(pclDialog) : pclDialog->exec(); }

// ---- settings files -----------------------------------------------------------------------------

QString CMainWindow::SettingsFileStart() const
{
    // The start path is the remembered one when the document has settings and a non-empty path is
    // stored. Otherwise it is the first desktop location plus "<display name>.ini"; for example,
    // "/home/u/Desktop" and "Viewer" give "/home/u/Desktop/Viewer.ini".
    QSettings *settings = m_pclDoc->Settings_Get();
    QString start = settings ? settings->value(QLatin1String(kKeySettingsPath)).toString() : QString();
    if (start.isEmpty()) {
        const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
        if (!desktops.isEmpty())
            start = desktops.first() + QLatin1Char('/');
        // Without any desktop location only the bare file name remains, which is a relative path.
        start += QStringLiteral("%1.ini").arg(QGuiApplication::applicationDisplayName());
    }
    return start;
}

// The menu entry passes no name, so the user is asked for a file.
void CMainWindow::Raw_Menu_Settings_Load() { Raw_Menu_Settings_Load(QString()); }

void CMainWindow::Raw_Menu_Settings_Load(const QString &clstrSettingsFile)
{
    QString name = clstrSettingsFile;
    // An empty name opens the file dialog; cancelling it returns an empty name and changes
    // nothing.
    if (name.isEmpty()) {
        name = Prompt()->openFileName(tr("Open settings file"), SettingsFileStart(),
                                      tr("Settings files (*.ini);;All (*.*)"));
        if (name.isEmpty())
            return;
    }
    QSettings file(name, QSettings::IniFormat);
    m_pclDoc->Settings_Load(&file);
    // The path is remembered only after loading, and only when the document has its own settings
    // object.
    if (QSettings *settings = m_pclDoc->Settings_Get())
        settings->setValue(QLatin1String(kKeySettingsPath), name);
}

void CMainWindow::Raw_Menu_Settings_Save() { Raw_Menu_Settings_Save(QString()); }

void CMainWindow::Raw_Menu_Settings_Save(const QString &clstrSettingsFile)
{
    QString name = clstrSettingsFile;
    if (name.isEmpty()) {
        name = Prompt()->saveFileName(tr("Save settings file"), SettingsFileStart(),
                                      tr("Settings files (*.ini);;All (*.*)"));
        if (name.isEmpty())
            return;
    }
    {
        // The inner block destroys the QSettings before the path is remembered; QSettings writes
        // pending changes to disk at the latest when it is destroyed.
        QSettings file(name, QSettings::IniFormat);
        m_pclDoc->Settings_Save(&file);
    }
    if (QSettings *settings = m_pclDoc->Settings_Get())
        settings->setValue(QLatin1String(kKeySettingsPath), name);
}

// ---- colour tables ------------------------------------------------------------------------------

template <class W>
void CMainWindow::EditColours(uint32_t *pulTable, const char *const *ppcNames, int lCount)
{
    // A display of the kind, only for its built-in colours.
    const W clDisplay(m_pclDoc);
    // startValues get each row's translated name and the display's DefaultColor. entries start as
    // copies of them and then take the stored colours.
    CDlgSetColor dialog;
    dialog.setObjectName(QStringLiteral("Dialog_SetColor"));
    // Rows 0 to lCount-1 are filled; entryCount holds the count as uint8_t, so lCount must stay
    // below 256.
    for (int i = 0; i < lCount; ++i) {
        StructSetColorItem &reset = dialog.startValues[i];
        reset.name = tr(ppcNames[i]);
        reset.colour = clDisplay.DefaultColor(i);
        reset.outlineColour = QColor();
        reset.textColour = QColor();
        reset.checked = true;
    }
    for (int i = 0; i < lCount; ++i) {
        dialog.entries[i] = dialog.startValues[i];
        // As the diagrams draw it: the stored top byte is no transparency for them.
        dialog.entries[i].colour = QColor(QRgb(pulTable[i] | 0xFF000000u));
        dialog.rowFlags[i] = 0;
    }
    dialog.entryCount = uint8_t(lCount);
    dialog.tableMode = 0;
    // Any result but Accepted, such as Cancel, leaves the table and the saved settings as they
    // were.
    if (RunDialog(&dialog) != QDialog::Accepted)
        return;
    // QColor::rgb() always returns an opaque alpha. A stored 0x00336699 is therefore written back
    // as 0xFF336699, even when the user left it unchanged.
    for (int i = 0; i < lCount; ++i)
        pulTable[i] = dialog.entries[i].colour.rgb();
    // The changed table is saved into the document's own settings at once, and both the
    // measurement view and the tool-result view are told to redraw.
    m_pclDoc->Settings_Save(m_pclDoc->Settings_Get());
    emit m_pclDoc->ViewMeasurement_Update();
    emit m_pclDoc->ViewMeasurementResult_Update(false);
}

// The widget type only supplies DefaultColor; the table, names and count come from the document's
// editable diagram settings.
void CMainWindow::Raw_Menu_Settings_Diagram_Color_Spectrum()
{
    EditColours<CWidgetSpectrum>(m_pclDoc->Diagram_Settings_Edit().SpectrumColor, kSpectrumNames,
                                 DiagramSpectrumColors);
}

void CMainWindow::Raw_Menu_Settings_Diagram_Color_Xy()
{
    EditColours<CWidgetXy>(m_pclDoc->Diagram_Settings_Edit().XyColor, kXyNames, DiagramXyColors);
}

void CMainWindow::Raw_Menu_Settings_Diagram_Color_WaterFall()
{
    EditColours<CWidgetWaterFall>(m_pclDoc->Diagram_Settings_Edit().WaterFallColor, kImageNames,
                                  DiagramWaterFallColors);
}

void CMainWindow::Raw_Menu_Settings_Diagram_Color_DensityXy()
{
    // The density table borrows kImageNames, which is sized DiagramWaterFallColors, so
    // DiagramDensityColors must not exceed that length.
    EditColours<CWidgetDensityXy>(m_pclDoc->Diagram_Settings_Edit().DensityColor, kImageNames,
                                  DiagramDensityColors);
}
