// The menu bar and the small slots only the menus reach: the SAMBA option, Quit, the diagram
// power range and font size, the About boxes, the user guide, the window layout and the styles.
#include "cmainwindow.h"

#include "appsupport/apptranslation.h"
#include "appsupport/prompt.h"
#include "appsupport/recentfilelist.h"
#include "ondaroviewerdoc.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <algorithm>

namespace {
// Must match the key in cmainwindow.cpp.
const char kKeySamba[] = "RealTimeImportSmb";
// A dynamic property holding the untranslated text; MenuAction finds entries by it in any
// language.
const char kTextProperty[] = "ondaroText";
}

QList<QMenu *> CMainWindow::Menus() const
{
    QList<QMenu *> menus;
    // Only the first m_ucMenuCount slots are filled.
    for (int i = 0; i < m_ucMenuCount; ++i)
        menus << m_apclMenus[i];
    return menus;
}

QList<QAction *> CMainWindow::Actions() const
{
    QList<QAction *> actions;
    for (int i = 0; i < m_ucActionCount; ++i)
        actions << m_apclActions[i];
    return actions;
}

QAction *CMainWindow::MenuAction(const QString &clstrText) const
{
    // Linear search; the first match wins. MenuAction("Quit") finds that entry whatever the
    // language.
    for (int i = 0; i < m_ucActionCount; ++i)
        if (m_apclActions[i] && m_apclActions[i]->property(kTextProperty).toString() == clstrText)
            return m_apclActions[i];
    return nullptr;
}

QAction *CMainWindow::SambaAction() const
{
    // -1, or an index past the filled part, gives null.
    return m_lSambaAction >= 0 && m_lSambaAction < m_ucActionCount ? m_apclActions[m_lSambaAction] : nullptr;
}

bool CMainWindow::CreateMenus()
{
    ++m_iMenuBuilds;
    // Clearing the bar takes the old menus off it. They are deleted later, since this may run from
    // a signal of one of them, and their actions go with them.
    menuBar()->clear();
    // The old menus take their entries with them.
    for (int i = 0; i < m_ucMenuCount; ++i)
        if (m_apclMenus[i])
            m_apclMenus[i]->deleteLater();
    // The tables and indices are reset, so a rebuild starts from empty.
    std::fill(std::begin(m_apclMenus), std::end(m_apclMenus), nullptr);
    std::fill(std::begin(m_apclActions), std::end(m_apclActions), nullptr);
    m_ucMenuCount = 0;
    m_ucActionCount = 0;
    m_lSambaAction = -1;
    std::fill(std::begin(m_alStyleActions), std::end(m_alStyleActions), -1);

    auto addMenu = [this](QMenu *menu) {
        // Past MaxMenus a menu is still returned and shown, but is not recorded.
        if (m_ucMenuCount < MaxMenus)
            m_apclMenus[m_ucMenuCount++] = menu;
        return menu;
    };
    // One entry: its index in the action table (-1 when the table is full).
    auto addEntry = [this](QMenu *menu, const char *text, const char *tip, const QKeySequence &key,
                           void (CMainWindow::*slot)(), bool checkable = false) {
        // With the table full, no action is made and the entry is missing from its menu.
        if (m_ucActionCount >= MaxActions)
            return -1;
        // The menu owns the action and deletes it. The shown text is translated, while the
        // property keeps the untranslated one.
        auto *action = new QAction(tr(text), menu);
        action->setProperty(kTextProperty, QLatin1String(text));
        const QString status = tr(tip);
        if (!status.isEmpty())
            action->setStatusTip(status);
        if (!key.isEmpty())
            action->setShortcut(key);
        menu->addAction(action);
        connect(action, &QAction::triggered, this, slot);
        action->setCheckable(checkable);
        m_apclActions[m_ucActionCount] = action;
        // Returns the index before the increment, the slot this action took.
        return int(m_ucActionCount++);
    };
    const QKeySequence none;

    QMenu *file = addMenu(menuBar()->addMenu(tr("File")));
    addEntry(file, QT_TR_NOOP("Connect SQL-DB..."), QT_TR_NOOP("Open a SQL-DB"), QKeySequence(Qt::CTRL + Qt::Key_O),
             qOverload<>(&CMainWindow::Raw_Menu_File_Connect));
    addEntry(file, QT_TR_NOOP("Create local SQL-DB..."), QT_TR_NOOP("Create local SQLite database"),
             QKeySequence(Qt::CTRL + Qt::Key_N), qOverload<>(&CMainWindow::Raw_Menu_File_CreateLocal));
    file->addSeparator();
    addEntry(file, QT_TR_NOOP("Import Measure File..."), QT_TR_NOOP("Import data to SQL-DB"),
             QKeySequence(Qt::CTRL + Qt::Key_I), qOverload<>(&CMainWindow::Raw_Menu_File_Import));
    file->addSeparator();
    addEntry(file, QT_TR_NOOP("Real time import file..."), QT_TR_NOOP("Import data to SQL-DB in realtime"),
             QKeySequence(Qt::CTRL + Qt::Key_R), qOverload<>(&CMainWindow::Raw_Menu_File_RealTimeImport));
    addEntry(file, QT_TR_NOOP("Real time import stop"), QT_TR_NOOP("Stop realtime import data to SQL-DB"),
             QKeySequence(Qt::CTRL + Qt::Key_S), &CMainWindow::Raw_Menu_File_RealTimeStop);
    // Its index is kept for SambaAction; the entry is checkable.
    m_lSambaAction = addEntry(file, QT_TR_NOOP("Real time SAMBA option"), QT_TR_NOOP("Allow to import from SAMBA shares"),
                              none, &CMainWindow::Raw_Menu_File_RealTimeSamba, true);
    // The check mark shows the stored option from the start.
    if (m_lSambaAction >= 0 && m_pclDoc->Settings_Get())
        m_apclActions[m_lSambaAction]->setChecked(
            m_pclDoc->Settings_Get()->value(QLatin1String(kKeySamba), false).toBool());
    file->addSeparator();
    // The recent list puts its own entries here; they are not in the action table.
    if (m_pclRecentFiles)
        m_pclRecentFiles->Init(file, tr("Load Recent"), m_pclDoc->Settings_Get());
    file->addSeparator();
    addEntry(file, QT_TR_NOOP("Close SQL-DB..."), QT_TR_NOOP("Close SQL-DB"), QKeySequence(Qt::CTRL + Qt::Key_C),
             &CMainWindow::Raw_Menu_File_Close);
    addEntry(file, QT_TR_NOOP("Quit"), QT_TR_NOOP("Quit"), QKeySequence(Qt::CTRL + Qt::Key_Q),
             &CMainWindow::Raw_Menu_File_QuitApp);

    QMenu *settings = addMenu(menuBar()->addMenu(tr("Settings")));
    addEntry(settings, QT_TR_NOOP("Load Settings..."), QT_TR_NOOP("Load Settings..."), none,
             qOverload<>(&CMainWindow::Raw_Menu_Settings_Load));
    addEntry(settings, QT_TR_NOOP("Save Settings..."), QT_TR_NOOP("Save Settings..."), none,
             qOverload<>(&CMainWindow::Raw_Menu_Settings_Save));
    settings->addSeparator();
    addEntry(settings, QT_TR_NOOP("Diagram Power Level Range..."), QT_TR_NOOP("Set Range of Power Level"), none,
             &CMainWindow::Raw_Menu_Settings_Diagram_PowerRange);
    addEntry(settings, QT_TR_NOOP("Diagram Font Size..."), QT_TR_NOOP("Set Font size for diagram"), none,
             &CMainWindow::Raw_Menu_Settings_Diagram_FontSize);
    addEntry(settings, QT_TR_NOOP("Diagram Spectrum Colour..."), QT_TR_NOOP("Set color of spectrum diagram"), none,
             &CMainWindow::Raw_Menu_Settings_Diagram_Color_Spectrum);
    addEntry(settings, QT_TR_NOOP("Diagram X/Y Colour..."), QT_TR_NOOP("Set color of X/Y diagram"), none,
             &CMainWindow::Raw_Menu_Settings_Diagram_Color_Xy);
    addEntry(settings, QT_TR_NOOP("Diagram Waterfall Colour..."), QT_TR_NOOP("Set color of Waterfall diagram"), none,
             &CMainWindow::Raw_Menu_Settings_Diagram_Color_WaterFall);
    addEntry(settings, QT_TR_NOOP("Diagram Density Spectrum Colour..."),
             QT_TR_NOOP("Set color of Density Spectrum diagram"), none,
             &CMainWindow::Raw_Menu_Settings_Diagram_Color_DensityXy);

    // Qt's popup menu with the show/hide toggles of the docks and tool bars; null when there are
    // none.
    if (QMenu *windows = createPopupMenu()) {
        windows->setTitle(tr("Windows"));
        // Reparented to the menu bar with its own window flags, so it stays a popup. Being in the
        // table, it is deleted on the next rebuild.
        windows->setParent(menuBar(), windows->windowFlags());
        menuBar()->addMenu(windows);
        addMenu(windows);
    }

    QMenu *sql = addMenu(menuBar()->addMenu(tr("Sql")));
    addEntry(sql, QT_TR_NOOP("Regenerate cache"), QT_TR_NOOP("Regenerate fast access values"), none,
             &CMainWindow::Raw_Menu_Sql_RegenerateCache);

    QMenu *view = addMenu(menuBar()->addMenu(tr("View")));
    addEntry(view, QT_TR_NOOP("Save Windows"), QT_TR_NOOP("Save size and state of windows"), none,
             &CMainWindow::Raw_Menu_View_SaveWindow);
    addEntry(view, QT_TR_NOOP("Restore Windows"), QT_TR_NOOP("Restore size and state of windows"), none,
             &CMainWindow::Raw_Menu_View_RestoreWindow);
    view->addSeparator();
    // The language menu appears only when translations exist.
    if (g_AppTranslation.CountLanguages() > 0) {
        QMenu *language = view->addMenu(tr("Language"));
        g_AppTranslation.CreateLanguageMenu(language);
        view->addSeparator();
        // Made once: a rebuild of the menus adds no second connection.
        connect(&g_AppTranslation, &CAppTranslation::SignalNewTranslation, this, &CMainWindow::Raw_SlotNewTranslation,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    addEntry(view, QT_TR_NOOP("Open User Guide"), QT_TR_NOOP("Open User Guide"), QKeySequence(Qt::CTRL + Qt::Key_H),
             &CMainWindow::Raw_Menu_View_OpenReadMe);
    view->addSeparator();
    // Without Fusion, the three style indices stay -1 and the services get null actions.
    if (m_pclServices->FusionAvailable()) {
        view->addSeparator();
        m_alStyleActions[0] = addEntry(view, QT_TR_NOOP("View in default style"), QT_TR_NOOP("Default windows style for GUI"),
                                       none, &CMainWindow::Raw_Menu_View_WindowStyle, true);
        m_alStyleActions[1] = addEntry(view, QT_TR_NOOP("View in Fusion style"), QT_TR_NOOP("Fusion style for GUI"), none,
                                       &CMainWindow::Raw_Menu_View_FusionStyle, true);
        m_alStyleActions[2] = addEntry(view, QT_TR_NOOP("View in dark Fusion style"), QT_TR_NOOP("Dark Fusion style for GUI"),
                                       none, &CMainWindow::Raw_Menu_View_DarkFusionStyle, true);
        view->addSeparator();
    }
    auto styleAction = [this](int i) { return m_alStyleActions[i] >= 0 ? m_apclActions[m_alStyleActions[i]] : nullptr; };
    m_pclServices->SetStyleActions(styleAction(0), styleAction(1), styleAction(2));
    addEntry(view, QT_TR_NOOP("About Qt..."), QT_TR_NOOP("About Qt..."), none, &CMainWindow::Raw_Menu_View_AboutQt);
    const int about = addEntry(view, QT_TR_NOOP("About %1..."), QT_TR_NOOP("About..."), none,
                               &CMainWindow::Raw_Menu_View_AboutPrg);
    // The text shows the application's display name, while the property keeps "About %1...".
    if (about >= 0)
        m_apclActions[about]->setText(tr("About %1...").arg(QGuiApplication::applicationDisplayName()));
    return true;
}

// ---- File menu slots ----------------------------------------------------------------------------

void CMainWindow::Raw_Menu_File_RealTimeSamba()
{
    // The stored value is inverted, and both the check mark and the setting are set from it, so
    // the two agree again. Example: stored false gives checked and true; without settings, the
    // entry is checked on every click.
    QSettings *settings = m_pclDoc->Settings_Get();
    const bool stored = settings && settings->value(QLatin1String(kKeySamba), false).toBool();
    if (QAction *samba = SambaAction())
        samba->setChecked(!stored);
    if (settings)
        settings->setValue(QLatin1String(kKeySamba), !stored);
}

// Leaves the event loop; main then deletes the window, which stops any follow and closes the
// document.
void CMainWindow::Raw_Menu_File_QuitApp() { QCoreApplication::exit(0); }

// ---- diagram power range and font size ----------------------------------------------------------

void CMainWindow::Raw_Menu_Settings_Diagram_PowerRange()
{
    const StructDiagramSettings &s = m_pclDoc->Diagram_Settings();
    int minimum = s.Min_Value;
    // Both values are limited to -140..60 in steps of 1; cancelling either box changes nothing.
    if (!Prompt()->getInt(tr("Diagram power range"), tr("Enter minimum power level"), s.Min_Value, -140, 60, 1, &minimum))
        return;
    int maximum = s.Max_Value;
    if (!Prompt()->getInt(tr("Diagram power range"), tr("Enter maximum power level"), s.Max_Value, -140, 60, 1, &maximum))
        return;
    // A reversed pair is swapped: minimum 10 and maximum -50 become -50 and 10.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    m_pclDoc->Diagram_SetPowerRange(true, minimum);
    m_pclDoc->Diagram_SetPowerRange(false, maximum);
}

void CMainWindow::Raw_Menu_Settings_Diagram_FontSize()
{
    double size = m_pclDoc->Diagram_Settings().FontSize;
    // Accepts 1.0..200.0 with one decimal.
    if (!Prompt()->getDouble(tr("Diagram font size"), tr("Enter the font size"), size, 1.0, 200.0, 1, &size))
        return;
    m_pclDoc->Diagram_Settings_Edit().FontSize = float(size);
    // The new size is saved to the settings and both views are told to redraw.
    m_pclDoc->Settings_Save(m_pclDoc->Settings_Get());
    emit m_pclDoc->ViewMeasurement_Update();
    emit m_pclDoc->ViewMeasurementResult_Update(false);
}

// ---- View menu: About, user guide, layout, styles -----------------------------------------------

void CMainWindow::Raw_Menu_View_AboutQt()
{
    // With the own prompt, Qt's About box is shown; with a borrowed prompt, a plain text naming
    // the Qt version goes through that prompt.
    if (m_pclOwnPrompt)
        QMessageBox::aboutQt(this, QGuiApplication::applicationDisplayName());
    else
        Prompt()->about(QGuiApplication::applicationDisplayName(),
                        tr("This program uses Qt version %1.").arg(QLatin1String(qVersion())));
}

// These slots hand the work on to the services.
void CMainWindow::Raw_Menu_View_AboutPrg() { m_pclServices->Raw_Menu_View_AboutPrg(); }
void CMainWindow::Raw_Menu_View_OpenReadMe() { m_pclServices->Raw_Menu_View_OpenReadMe(); }
void CMainWindow::Raw_Menu_View_SaveWindow() { m_pclServices->Raw_Menu_View_SaveWindow(); }
void CMainWindow::Raw_Menu_View_RestoreWindow() { m_pclServices->Raw_Menu_View_RestoreWindow(); }
void CMainWindow::Raw_Menu_View_WindowStyle() { m_pclServices->Raw_Menu_View_WindowStyle(); }
void CMainWindow::Raw_Menu_View_FusionStyle() { m_pclServices->Raw_Menu_View_FusionStyle(); }
void CMainWindow::Raw_Menu_View_DarkFusionStyle() { m_pclServices->Raw_Menu_View_DarkFusionStyle(); }
