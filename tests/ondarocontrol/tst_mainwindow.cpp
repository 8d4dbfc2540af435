// The control window over a real control server in this process: the status panel after start,
// after a recorder start and after an error, closing and hiding, the tray reasons, the actions
// that read the server's files and the language menu. Screenshots go to build/screenshots/.
#include <QtTest>
#include "appsupport/apptranslation.h"
#include "helper_controlserver.h"
#include "mainwindow.h"
#include "ondarocontrolserver.h"
#include "appsupport/prompt.h"
#include "testenv.h"

#include <QMenu>
#include <QMenuBar>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextEdit>

namespace {
// Saves a grab of the widget as a PNG under $ONDARO_BUILD_DIR/screenshots. A failed save marks the
// test failed and returns from this helper only.
void screenshot(QWidget *w, const QString &name)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + "/screenshots";
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(dir + "/" + name + ".png"));
}

// The colour of the text piece that contains the given text.
QColor colourOf(QTextEdit *view, const QString &text)
{
    // The text must lie inside one fragment. The first match wins, and an invalid colour is
    // returned when none matches, which fails any colour comparison.
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat().foreground().color();
    return QColor();
}

// Subclass that reaches m_llLastRefreshTime, so a test can make the panel's last refresh ten
// seconds old.
class TestWindow : public CMainWindow
{
public:
    void makePanelOld() { m_llLastRefreshTime = QDateTime::currentSecsSinceEpoch() - 10; }
};
}

class TstMainWindow : public QObject
{
    Q_OBJECT
    QString m_root, m_cfg;
    // The test slots run in declaration order and share this server and window, so each slot
    // starts from the state the previous one left.
    OndaroControlServer *m_server = nullptr;
    TestWindow *m_window = nullptr;
    // Records every question the window asks and hands back scripted answers, so no dialog blocks
    // the run.
    OndaroScriptedPrompt m_prompt;
    // Paths the window would have opened on the desktop, collected by the opener set in
    // initTestCase.
    QStringList m_opened;

    QString panel() const { return m_window->statusView()->toPlainText(); }

private slots:
    void initTestCase()
    {
        // Set before any QSettings is made, so settings go to this application's store.
        QCoreApplication::setOrganizationName("Brannoc GmbH");
        QCoreApplication::setApplicationName("OndaroControl");
        m_root = TestEnv::root() + "/window";
        m_cfg = m_root + "/cfg";
        const QString bin = m_root + "/bin";
        for (const QString &d : {bin, m_cfg + "/cert", m_root + "/lang"})
            QDir().mkpath(d);
        // A translation file in a search folder gives the window its language menu.
        QDir::setCurrent(m_root + "/lang");
        QFile qm(m_root + "/lang/OndaroControl_de.qm");
        QVERIFY(qm.open(QIODevice::WriteOnly));
        qm.close();
        g_AppTranslation.Init(qApp);

        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        // The server key pair is installed under the names the window and server look for in
        // cfg/cert.
        QVERIFY(QFile::copy(CtrlTest::certDir() + "/server.crt", m_cfg + "/cert/sensorModul.crt"));
        QVERIFY(QFile::copy(CtrlTest::certDir() + "/server.key", m_cfg + "/cert/sensorModul.key"));
        // The fake recorder is copied in as OndaroRecord, the name the server finds in its bin
        // folder.
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR")) + "/tests/fakebin/fake_ondarorecord",
                            bin + "/OndaroRecord"));
        QFile users(m_cfg + "/usermanagement.ini");
        QVERIFY(users.open(QIODevice::WriteOnly));
        users.write(CtrlTest::standardUsers());
        users.close();

        m_window = new TestWindow;
        m_window->setPrompt(&m_prompt);
        m_window->setDesktopOpener([this](const QString &path) { m_opened << path; });
        // With no saved settings the window starts in the dark style, which the Running colour
        // check later relies on.
        QVERIFY(m_window->menuAction("View in dark Fusion style")->isChecked()); // fresh settings: dark

        m_server = new OndaroControlServer;
        // Listening on port 0 lets the system pick a free port, which is read and then released
        // for the server to take.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        {
            // Scoped so the QSettings object writes its values out on destruction, before Init
            // reads them.
            QSettings s(m_server->settingsFilePath(), QSettings::IniFormat);
            s.setValue("velRecordBinDirectory", bin);
            s.setValue("workingDirectory", m_root + "/work");
            s.setValue("tempDirectory", m_root + "/tmp");
            s.setValue("configDirectory", m_cfg);
            s.setValue("serverListeningPort", port);
            s.setValue("stopWaitTime", 10000);
            s.setValue("recordRunningStatus", true); // record at once, no device search first
        }
        QVERIFY(m_server->Init());
    }

    void cleanupTestCase()
    {
        // The window, which was handed the server through SetServer, is deleted before the server.
        delete m_window;
        delete m_server;
    }

    void panelAfterStartAndRecorderStart()
    {
        // Before the server is handed over the panel stays empty and retries.
        QVERIFY(panel().isEmpty());
        // The spy exists before SetServer, so no status sent after the handover is missed.
        QSignalSpy status(m_server, &OndaroControlServer::Signal_NewStatus);
        m_window->SetServer(m_server);
        // Forces an immediate rebuild of the panel instead of waiting for its retry.
        m_window->Raw_UpdateText();
        m_window->show();
        QString text = panel();
        QVERIFY2(text.startsWith("Program information\n\nStart               : With open GUI\nServer status       : "),
                 qPrintable(text));
        QVERIFY(!text.contains("Listen port"));
        QVERIFY(!text.contains("Certificate"));
        QVERIFY(text.contains("OndaroRecord\n\nProgram status      : Stopped\n"));
        // A stopped recorder is shown in pure red.
        QCOMPARE(colourOf(m_window->statusView(), "Stopped"), QColor("#ff0000"));
        screenshot(m_window, "mainwindow_start");

        // The server starts the recorder 3 s after its start; its first status reaches the panel.
        QTRY_VERIFY_WITH_TIMEOUT(panel().contains("Last message        : Recording started"), 60000);
        QVERIFY(status.count() >= 1);
        QVERIFY(panel().contains("Program status      : Running\n"));
        // A dark palette has a light text colour: the bright green.
        QCOMPARE(colourOf(m_window->statusView(), "Running"), QColor("#00ff00"));
        screenshot(m_window, "mainwindow_recording");
    }

    void panelAfterError()
    {
        // Status 9 with a two-line message: the second line is indented 22 spaces, the width of
        // "Last message        : ", so it aligns under the value.
        m_window->Slot_NewStatus(9, "2024-01-01 10:00:00: Error: receiver lost\nsecond line");
        QVERIFY(panel().contains("Last message        : 2024-01-01 10:00:00: Error: receiver lost\n"
                                 "                      second line"));
        const QString cert = m_cfg + "/cert/sensorModul.crt";
        // Moving the certificate away makes the panel report it missing. It is moved back below
        // because drawersAndCertificate reads it.
        QVERIFY(QFile::rename(cert, cert + ".away"));
        m_window->Raw_UpdateText();
        QVERIFY(panel().contains("Certificate         : Error, certificate does not exists!"));
        QCOMPARE(colourOf(m_window->statusView(), "Error, certificate"), QColor("#ff0000"));
        screenshot(m_window, "mainwindow_error");
        QVERIFY(QFile::rename(cert + ".away", cert));
        // A call with no arguments clears the last message, so its line disappears.
        m_window->Slot_NewStatus();
        QVERIFY(!panel().contains("Last message"));
    }

    void showingAnOldPanelAsksForStatus()
    {
        QSignalSpy ask(m_window, &CMainWindow::Signal_TriggerUpdateStatus);
        m_window->hide();
        m_window->show();
        // The panel is still fresh, so showing it asks for nothing.
        QCOMPARE(ask.count(), 0);
        m_window->hide();
        // Dates the last refresh 10 s back; showing the window now emits exactly one status
        // request.
        m_window->makePanelOld();
        m_window->show();
        QCOMPARE(ask.count(), 1);
    }

    void trayReasons()
    {
        QVERIFY(m_window->trayMenu());
        QCOMPARE(m_window->trayMenu()->actions().size(), 5);
        QCOMPARE(m_window->trayMenu()->actions().last()->text(), QString("&Quit"));
        QVERIFY(m_window->isVisible());
        // Context leaves the window shown and Trigger hides a shown window. DoubleClick shows a
        // hidden window, and MiddleClick shows it whether it was shown or hidden.
        m_window->Raw_TrayIconActivated(QSystemTrayIcon::Context);
        QVERIFY(m_window->isVisible());
        m_window->Raw_TrayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(!m_window->isVisible());
        m_window->Raw_TrayIconActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(m_window->isVisible());
        m_window->Raw_TrayIconActivated(QSystemTrayIcon::MiddleClick);
        QVERIFY(m_window->isVisible());
        m_window->hide();
        m_window->Raw_TrayIconActivated(QSystemTrayIcon::MiddleClick);
        QVERIFY(m_window->isVisible());
    }

    void closeWithRunningRecorder()
    {
        // Relies on the recorder started in the first test still running.
        QVERIFY(m_server->recorderRunning());
        QVERIFY(m_window->closeQuits());
        m_prompt.calls.clear();
        // The scripted answer Abort makes the close question refuse the close.
        m_prompt.answer(int(QMessageBox::Abort));
        QVERIFY(!m_window->close());
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_prompt.calls.size(), 1);
        QCOMPARE(m_prompt.calls.first().text, QString("Do you want also to stop the running record?"));

        // "Hide when close": the close button only hides, without asking.
        m_window->menuAction("Hide when close")->trigger();
        // After the toggle a close only hides the window, and no question is asked.
        QVERIFY(!m_window->closeQuits());
        QVERIFY(m_window->menuAction("Hide when close")->isChecked());
        m_prompt.calls.clear();
        m_window->close();
        QVERIFY(!m_window->isVisible());
        QVERIFY(m_prompt.calls.isEmpty());
        QCOMPARE(m_window->settings()->value("CloseIsMinimize").toBool(), false);
        // Toggled back and shown again, so later tests see a visible window that quits on close.
        m_window->menuAction("Hide when close")->trigger();
        m_window->show();
    }

    void startHiddenIsShownInThePanel()
    {
        // The panel's Start line and the StartHidden setting follow the toggle; the second trigger
        // restores both.
        m_window->menuAction("Start with hidden GUI")->trigger();
        QVERIFY(panel().contains("Start               : Hide GUI into tray"));
        QCOMPARE(m_window->settings()->value("StartHidden").toBool(), true);
        m_window->menuAction("Start with hidden GUI")->trigger();
        QVERIFY(panel().contains("Start               : With open GUI"));
    }

    void drawersAndCertificate()
    {
        m_opened.clear();
        m_prompt.calls.clear();
        // The server's path for file type 6 serves as the location file, whose Record/RecordPath
        // the file drawer opens.
        const QString location = m_server->filePathForType(6);
        const QString records = m_root + "/records";
        QDir().mkpath(records);
        // With the file gone, the file drawer reports a missing configuration through the prompt.
        QFile::remove(location);
        m_window->Raw_Menu_File_OpenDrawer();
        QCOMPARE(m_prompt.calls.last().text, QString("No configuration file found!"));
        {
            QSettings s(location, QSettings::IniFormat);
            s.setValue("Record/RecordPath", records);
        }
        m_window->Raw_Menu_File_OpenDrawer();
        m_window->Raw_Menu_Settings_OpenDrawer();
        m_window->Slot_ShowSettings(0);
        // The file drawer opens the record folder; the settings drawer and Slot_ShowSettings(0)
        // both open the configuration folder.
        QCOMPARE(m_opened, QStringList({records, m_cfg, m_cfg}));

        // The certificate text starts with the file path in angle brackets and lists subject
        // fields, with "-" for an empty one.
        m_window->Raw_Menu_Settings_ShowCert();
        const auto info = m_prompt.calls.last();
        QCOMPARE(info.title, QString("Info"));
        QVERIFY(info.text.startsWith("<" + m_cfg + "/cert/sensorModul.crt>:\n\n---------------------------------------\n"));
        QVERIFY(info.text.contains("CommonName: Ondaro RootCertificate\n"));
        QVERIFY(info.text.contains("Organizational: -\n"));
    }

    void settingsModesUseThePrompt()
    {
        m_prompt.calls.clear();
        // Two cancel answers are queued, one for each action, so both dialogs end at once.
        m_prompt.cancel().cancel();
        m_window->menuAction("Create standard user permission...")->trigger();
        m_window->menuAction("Create client certificate...")->trigger();
        QCOMPARE(m_prompt.calls.size(), 2);
        QCOMPARE(m_prompt.calls.at(0).title, QString("Initial user rights"));
        // The client certificate action asks through a choice prompt.
        QCOMPARE(m_prompt.calls.at(1).kind, QString("choose"));
    }

    void languageMenuListsTheTranslation()
    {
        QMenu *language = nullptr;
        // Searches every menu under the menu bar for the one titled Language.
        for (QMenu *m : m_window->menuBar()->findChildren<QMenu *>())
            if (m->title() == "Language")
                language = m;
        QVERIFY(language);
        QStringList codes;
        for (QAction *a : language->actions())
            codes << a->data().toString();
        // English, plus German from the empty .qm file made in initTestCase.
        QCOMPARE(codes, QStringList({"en", "de"}));
    }

    void languageChangeRebuilds()
    {
        // A QPointer turns null once the old view is deleted.
        QPointer<QTextEdit> oldView = m_window->statusView();
        m_window->resize(640, 420);
        const QSize size = m_window->size();
        // The rebuild replaces the status view and menus; QTRY_VERIFY runs the event loop until
        // the old view is gone.
        m_window->Raw_SlotNewTranslation();
        QTRY_VERIFY(oldView.isNull()); // the old view goes later
        QVERIFY(m_window->statusView());
        QVERIFY(m_window->menuAction("Open User Guide"));
        // The rebuilt menu keeps its shortcut.
        QCOMPARE(m_window->menuAction("Open User Guide")->shortcut(), QKeySequence("Ctrl+H"));
        QCOMPARE(m_window->size(), size); // saved and restored around the rebuild
        QVERIFY(panel().contains("Program status"));
    }
};

// QTEST_MAIN, unlike the guiless tests, makes a QApplication for the widgets.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
