// The window's smaller actions: record folder from the location file, certificate information,
// and, through the window, the display styles, the user guide and the saved window geometry.
#include <QtTest>
#include "helper_controlserver.h"
#include "mainwindow.h"
#include "appsupport/prompt.h"
#include "appsupport/windowstyle.h"
#include "testenv.h"
#include "windowactions.h"

#include <QAction>
#include <QStyle>
#include <QStyleFactory>

using namespace OndaroWindowActions;

class TstWindowActions : public QObject
{
    Q_OBJECT
private slots:
    void recordFolder_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("error");
        QTest::newRow("no file") << QByteArray() << "No configuration file found!";
        QTest::newRow("no record path") << QByteArray("[Record]\nMaxAge=14\n") << "No 'record path' in configuration file found!";
        QTest::newRow("missing folder") << QByteArray("[Record]\nRecordPath=@ROOT@/gone\n") << "'record path' does not exists\n<@ROOT@/gone>";
        QTest::newRow("folder there") << QByteArray("[Record]\nRecordPath=@ROOT@\n") << "";
    }
    void recordFolder()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, error);
        const QString root = TestEnv::root();
        const QString path = root + "/location_" + QString::number(qHash(QString(QTest::currentDataTag()))) + ".ini";
        if (!ini.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini.replace("@ROOT@", root.toUtf8()));
        }
        QString folder;
        QCOMPARE(RecordFolder(path, &folder), error.replace("@ROOT@", root));
        QCOMPARE(folder, error.isEmpty() ? root : QString());
    }

    void certificateInfoHasOneBlockPerCertificate()
    {
        QString err;
        QVERIFY2(CtrlTest::makeCertificates(&err), qPrintable(err));
        const QString both = TestEnv::root() + "/both.crt";
        QFile out(both);
        QVERIFY(out.open(QIODevice::WriteOnly));
        for (const char *name : {"/server.crt", "/ca.crt"}) {
            QFile in(CtrlTest::certDir() + name);
            QVERIFY(in.open(QIODevice::ReadOnly));
            out.write(in.readAll());
        }
        out.close();
        const QSslCertificate cert = QSslCertificate::fromPath(both).value(0);
        const QString text = CertificateInfoText(both, QDateTime::currentDateTime());
        QVERIFY(text.startsWith("<" + both + ">:\n\n"));
        QCOMPARE(text.count("---------------------------------------\n"), 2);
        QCOMPARE(text.count("CommonName: Ondaro RootCertificate\nOrganizational: -\n"), 2);
        QVERIFY(text.contains("Expiry Date: " + cert.expiryDate().toString(Qt::TextDate) + "\n"));
        QVERIFY(!text.contains("!!!!!"));
        // Near and past the expiry.
        QVERIFY(CertificateInfoText(both, cert.expiryDate().addDays(-10)).contains("\n!!!!! Warning will expire soon !!!!!\n\nExpiry Date: "));
        QVERIFY(CertificateInfoText(both, cert.expiryDate()).contains("\n!!!!! Error expired !!!!!\n\nExpiry Date: "));
        QCOMPARE(CertificateInfoText(TestEnv::root() + "/none.crt", QDateTime::currentDateTime()),
                 "<" + TestEnv::root() + "/none.crt>:\n\nClient certificate does not exists!");
    }

    // Styles and geometry through the window (no server: the panel only retries).
    void windowStylesAndGeometry()
    {
        if (!OndaroWindowStyle::FusionAvailable(QStyleFactory::keys()))
            QSKIP("no Fusion style");
        {
            QSettings s("Brannoc", QGuiApplication::applicationDisplayName());
            s.setValue("GuiStyle", 7);
        }
        OndaroScriptedPrompt prompt;
        {
            CMainWindow w;
            w.setPrompt(&prompt);
            QCOMPARE(w.settings()->value("GuiStyle").toInt(), 2); // 7 means 2 and is written back as 2
            QVERIFY(w.menuAction("View in dark Fusion style")->isChecked());
            QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
            QVERIFY(qApp->styleSheet().contains("QToolTip"));

            w.menuAction("View in Fusion style")->trigger();
            QCOMPARE(w.settings()->value("GuiStyle").toInt(), 1);
            QVERIFY(w.menuAction("View in Fusion style")->isChecked());
            QVERIFY(!w.menuAction("View in dark Fusion style")->isChecked());
            QVERIFY(qApp->styleSheet().isEmpty());

            w.menuAction("View in default style")->trigger();
            QCOMPARE(w.settings()->value("GuiStyle").toInt(), 0);
            QCOMPARE(QApplication::style()->objectName().toLower(),
                     OndaroWindowStyle::DefaultStyleName(QStyleFactory::keys()).toLower());

            w.resize(700, 300);
            w.menuAction("Save Windows")->trigger();
            w.resize(300, 200);
            w.menuAction("Restore Windows")->trigger();
            QCOMPARE(w.size(), QSize(700, 300));

            w.Raw_Menu_View_OpenReadMe(); // no guide anywhere for this test program
            QCOMPARE(prompt.calls.last().title, QString("File Error"));
            QCOMPARE(prompt.calls.last().text, QString("Can not open user guide!"));
        }
        CMainWindow again; // the stored style and geometry come back
        QVERIFY(again.menuAction("View in default style")->isChecked());
        QCOMPARE(again.size(), QSize(700, 300));
    }
};

QTEST_MAIN(TstWindowActions)
#include "tst_windowactions.moc"
