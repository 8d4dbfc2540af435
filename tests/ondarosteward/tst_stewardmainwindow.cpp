// The steward's window: the device tree shows the locations and their state; the tools act on
// the selected location through the document.
#include <QtTest>
#include <QtWidgets>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/qtreeviewdevice.h"
#include "qwidget/qwidgetcontrol.h"
#include "qwidget/qwidgetdevice.h"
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
        QStandardItemModel *m = w.Doc()->Model();
        const int status = QModelDevices::Column_Status;
        QTRY_VERIFY_WITH_TIMEOUT(m->item(0, status)->text() == "No connection" && m->item(1, status)->text() == "No connection",
                                 90000);
        // Select the second location with the mouse and ask for its status: it fails the same way.
        const QRect r = w.DeviceView()->visualRect(m->index(1, 0));
        QTest::mouseClick(w.DeviceView()->viewport(), Qt::LeftButton, {}, r.center());
        const uint selected = QModelDevices::DeviceNrOf(m->item(1, 0));
        QCOMPARE(w.Doc()->SelectedDevice(), selected);
        QCOMPARE(w.ControlPanel()->DeviceNr(), selected);
        auto *bar = w.DevicePanel()->ToolAction(QWidgetDevice::Tool_Status)->associatedWidgets().value(1);
        QVERIFY(bar);
        QTest::mouseClick(bar, Qt::LeftButton);
        QVERIFY(w.Doc()->GetDevice(selected)->ucActiveCommand != 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.Doc()->GetDevice(selected)->ucActiveCommand == 0
                                         && m->item(1, status)->text() == "No connection",
                                 90000);
        TestEnv::saveScreenshot(&w, "steward_mainwindow_failed");
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TstStewardMainWindow)
#include "tst_stewardmainwindow.moc"
