// The steward's window: the device tree shows the locations and their state; the tools act on
// the selected location through the document.
#include <QtTest>
#include <QtWidgets>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "screenshot.h"
#include "testenv.h"

class TstStewardMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
    }

    void treeShowsFailedLocations()
    {
        const QString ini = TestEnv::root() + "/steward.ini";
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
            s.setValue("DeviceListCount", 2);
            s.setValue("DeviceList_0", "127.0.0.1");
            s.setValue("DeviceList_1", "127.0.0.1");
        }
        OndaroScriptedPrompt prompt;
        QOndaroStewardMainWindow w(&prompt, ini, [](QOndaroClient *c) {
            c->setServerPort(9); // nothing listens there
            c->setRootCertificate(CtrlTest::caFile());
        });
        QAbstractItemModelTester tester(w.Doc()->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DeviceView()->model()->rowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(w.Doc()->Model()->item(0, 3)->text() == "No connection"
                                         && w.Doc()->Model()->item(1, 3)->text() == "No connection",
                                 90000);
        // Select the second location with the mouse and ask for its start: it fails the same way.
        const QRect r = w.DeviceView()->visualRect(w.Doc()->Model()->index(1, 1));
        QTest::mouseClick(w.DeviceView()->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(w.Doc()->SelectedDevice(), 2u);
        auto *bar = w.findChild<QToolBar *>("deviceTools");
        QWidget *start = bar->widgetForAction(w.findChild<QAction *>("actStart"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.Doc()->GetDevice(2)->ucActiveCommand == 0
                                         && w.Doc()->Model()->item(1, 3)->text() == "No connection",
                                 90000);
        TestEnv::saveScreenshot(&w, "steward_mainwindow_failed");
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TstStewardMainWindow)
#include "tst_stewardmainwindow.moc"
