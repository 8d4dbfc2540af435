// The location list: one row per location of a real result database, its info text (the
// recording period, in UTC), rows kept by number across refreshes, and the empty list after close.
#include <QAbstractItemModelTester>
#include <climits>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "docsupport.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "ondaroviewer/qwidget/cwidgetlocation.h"
#include "qmodellocation.h"
#include "screenshot.h"
#include "testenv.h"

// Builds one result database in initTestCase; db holds its path for the later slots, which each
// connect their own document to it.
class TestLocationModel : public QObject
{
    Q_OBJECT

    QString db;

private slots:
    void initTestCase()
    {
        const QString dir = TestEnv::root() + "/locations";
        QDir().mkpath(dir);
        const int64_t t0 = utcSecs(2024, 3, 1, 12);
        // Seaport (9) has a measurement 2 days and 61 s after its creation; Alpha (4) has one at
        // its creation time, so its start equals its end.
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/a.mf", 9, "Seaport", 1, t0, {t0 + 2 * 86400 + 61}), QString());
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/b.mf", 4, "Alpha", 2, t0, {t0}), QString());
        db = dir + "/result.mfdb";
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.Sql_CreateLocal(db), QString());
        bool readThrough = false;
        // The summary is not checked here; the import only provides the database.
        doc.Import_Files({dir + "/a.mf", dir + "/b.mf"}, readThrough);
        QVERIFY(readThrough);
    }

    void infoText_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("text");
        // t is 2024-03-01 12:05:00 UTC.
        const qint64 t = utcSecs(2024, 3, 1, 12, 5);
        QTest::newRow("created") << t << t << "Created: 2024-03-01 12:05";
        // 2 * 86400 + 61 s prints as 2 days, 00:01:01; the last time, 2024-03-03 12:06:01, is
        // shown to the minute.
        QTest::newRow("two days") << t << t + 2 * 86400 + 61 << "2 days, 00:01:01; Last: 2024-03-03 12:06";
        // 23:59:59 after t is 2024-03-02 12:04:59, shown as 12:04 because seconds are dropped.
        QTest::newRow("under a day") << t << t + 3600 * 23 + 59 * 60 + 59 << "0 days, 23:59:59; Last: 2024-03-02 12:04";
        // 100 days after March 1 is June 9, and 7200 s more moves 12:05 to 14:05.
        QTest::newRow("hundred days") << t << t + 100 * 86400 + 7200 << "100 days, 02:00:00; Last: 2024-06-09 14:05";
        // Stored times at the ends of the range: the span does not overflow, a time beyond any
        // date has no text, a range the wrong way round shows with a minus sign.
        QTest::newRow("start at the smallest time") << qint64(INT64_MIN) << t
                                                    << "106751991187084 days, 03:35:08; Last: 2024-03-01 12:05";
        QTest::newRow("end at the largest time") << t << qint64(INT64_MAX) << "106751991147517 days, 03:25:07; Last: ";
        QTest::newRow("both ends") << qint64(INT64_MIN) << qint64(INT64_MAX) << "213503982334601 days, 07:00:15; Last: ";
        QTest::newRow("created at the smallest time") << qint64(INT64_MIN) << qint64(INT64_MIN) << "Created: ";
        // The end lies 61 s before the start, so the span is -61 s: zero days with a minus sign,
        // and Last shows the end, t.
        QTest::newRow("the wrong way round") << t + 61 << t << "-0 days, 00:01:01; Last: 2024-03-01 12:05";
    }
    void infoText()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QString, text);
        // InfoText is called without a model, as a function of the two times only.
        QCOMPARE(CModelLocation::InfoText(start, end), text);
    }

    void rowsFromTheDatabase()
    {
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        CModelLocation *model = doc.ModelLocation_Get();
        // The tester checks the model's consistency on every change and reports failures through
        // QtTest.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // ReStoreExpansion is emitted once per rebuild: once for the connect and once for the
        // refresh below.
        QSignalSpy restore(model, &CModelLocation::ReStoreExpansion);
        QCOMPARE(doc.Sql_Connect(db), QString());
        QCOMPARE(model->columnCount(), 2);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Location"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Info"));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(restore.count(), 1);
        QStringList rows;
        // NextItem walks from the invisible root and returns null after the last item; each row is
        // printed as number, name and the info text of column 1.
        for (QStandardItem *item = model->NextItem(model->invisibleRootItem()); item; item = model->NextItem(item))
            rows << QString("%1 %2 %3")
                        .arg(item->data(Qt::UserRole + 1).toUInt())
                        .arg(item->text(), model->item(item->row(), 1)->text());
        // Alpha (4) comes before Seaport (9).
        QCOMPARE(rows, QStringList({"4 Alpha Created: 2024-03-01 12:00",
                                    "9 Seaport 2 days, 00:01:01; Last: 2024-03-03 12:01"}));
        // FindLocationItem gives the column-0 item of the location's row, and null for a number
        // not listed.
        QVERIFY(model->FindLocationItem(9) == model->item(1, 0));
        QVERIFY(!model->FindLocationItem(5));
        QVERIFY(!model->item(0, 0)->isEditable() && !model->item(0, 1)->isEditable());
        QVERIFY(!model->item(0, 0)->icon().isNull());

        // An update of a listed number replaces its texts in place.
        StructLocationList entry{9, "Seaport II", 0, 0};
        model->UpdateLocation(&entry);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->item(1, 0)->text(), QString("Seaport II"));
        // Start and end are both 0, which gives the Created form at the epoch.
        QCOMPARE(model->item(1, 1)->text(), QString("Created: 1970-01-01 00:00"));

        // A refresh rebuilds the rows from the document's list.
        doc.UpdateAllListViews();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->item(1, 0)->text(), QString("Seaport"));
        QCOMPARE(restore.count(), 2);

        doc.Sql_Close();
        // After close no rows remain, but both columns stay.
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->columnCount(), 2);
        QVERIFY(prompt.calls.isEmpty());
    }

    // The dock: rows ordered by name after a rebuild, selection on request and search marks.
    void locationDock()
    {
        COndaroViewerDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        // The dock widget is built on the document, so it shows the document's location model.
        CWidgetLocation widget(nullptr, Qt::WindowFlags(), &doc);
        widget.resize(420, 200);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        CModelLocation *model = doc.ModelLocation_Get();
        CTreeViewLocation *view = widget.View_Get();
        QCOMPARE(doc.Sql_Connect(db), QString());
        // Seaport (9) sorts after Alpha (4) by name; reverse the numbers' order by a rename.
        StructLocationList entry{9, "Aaland", 0, 0};
        model->UpdateLocation(&entry);
        view->StoreExpansion();
        view->ReStoreExpansion();
        QCOMPARE(model->item(0, 0)->text(), QString("Aaland"));
        doc.UpdateAllListViews();
        QCOMPARE(model->item(0, 0)->text(), QString("Alpha"));
        QCOMPARE(model->item(1, 0)->text(), QString("Seaport"));

        // SetSelection selects by location number; an unlisted number, such as 77, leaves nothing
        // selected.
        view->SetSelection(9);
        QVERIFY(view->selectionModel()->isSelected(model->item(1, 0)->index()));
        view->SetSelection(77);
        QVERIFY(!view->selectionModel()->hasSelection());

        // A click selects the location in the document.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(model->item(1, 0)->index()).center());
        QCOMPARE(doc.SelectedLocation_Get(), 9u);

        // "PORT" matches "Seaport" despite the case and marks it white on dark blue; Alpha stays
        // unmarked.
        view->Search_TextChanged("PORT");
        QCOMPARE(model->item(1, 0)->background().color(), QColor(Qt::darkBlue));
        QCOMPARE(model->item(1, 0)->foreground().color(), QColor(Qt::white));
        QCOMPARE(model->item(0, 0)->background().style(), Qt::NoBrush);
        view->selectionModel()->clear();
        TestEnv::saveScreenshot(&widget, "location_dock");
        // An empty search removes every mark and gives back the palette's text colour.
        view->Search_TextChanged("");
        QCOMPARE(model->item(1, 0)->background().style(), Qt::NoBrush);
        QCOMPARE(model->item(1, 0)->foreground().color(), QApplication::palette().color(QPalette::Text));
        QVERIFY(prompt.calls.isEmpty());
    }
};

QTEST_MAIN(TestLocationModel)
#include "tst_locationmodel.moc"
