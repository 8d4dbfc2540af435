// The time tree of a real result database across a year boundary and a day change, with twelve
// measurements in one second, built in UTC while the machine's zone is far from it.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <climits>

#include "docsupport.h"
#include "ondaroviewerdoc.h"
#include "prompt.h"
#include "qmodellocationtime.h"
#include "testenv.h"

namespace {
// The last second of 2023, a second early in 2024 holding twelve measurements, and a time on the
// next day: the three times the shared database holds.
const int64_t tLastOfYear = utcSecs(2023, 12, 31, 23, 59, 58);
const int64_t tBusy = utcSecs(2024, 1, 1, 0, 0, 5);
const int64_t tNextDay = utcSecs(2024, 1, 2, 10, 30, 0);

// Every tree lookup takes a UTC QDateTime, so the expected texts do not depend on the zone that
// main sets.
QDateTime utc(int64_t t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC); }

// Every row of the tree, indented by depth: text, info text and key.
QString dump(CModelLocationTime *model)
{
    QStringList lines;
    // Walks the whole tree with NextItem, starting at the invisible root and stopping when it
    // returns null; the expected strings show parents before their children, in row order.
    for (QStandardItem *item = model->NextItem(model->invisibleRootItem(), false); item;
         item = model->NextItem(item, false)) {
        int depth = 0;
        // Depth counts ancestors, so a year is at depth 0 and a month is indented two spaces.
        for (QStandardItem *p = item->parent(); p; p = p->parent())
            ++depth;
        // A top-level item has no parent(), so its info cell is looked up on the invisible root.
        QStandardItem *parent = item->parent() ? item->parent() : model->invisibleRootItem();
        // The info text sits in column 1 of the item's own row and is added with " | " only when
        // non-empty, so a year prints as "2023 #0".
        QStandardItem *info = parent->child(item->row(), 1);
        lines << QString(depth * 2, ' ') + item->text() + (info && !info->text().isEmpty() ? " | " + info->text() : "") +
                     " #" + item->data(Qt::UserRole + 1).toString();
    }
    return lines.join('\n');
}

// Counts the rows of a second and, if asked, collects their column-0 keys in row order, unsorted.
int measurementKeys(QStandardItem *second, QList<int> *keys = nullptr)
{
    int n = 0;
    for (int r = 0; r < second->rowCount(); ++r) {
        ++n;
        if (keys)
            *keys << second->child(r, 0)->data(Qt::UserRole + 1).toInt();
    }
    return n;
}
}

// The database is built once in initTestCase; each test gets a new document connected to it in
// init, and cleanup deletes it.
class TestTimeTree : public QObject
{
    Q_OBJECT

    QString db;
    // Recreated for each test and null between tests.
    COndaroViewerDoc *doc = nullptr;
    // Shared by all documents; cleanup fails the test if any prompt was raised.
    OndaroScriptedPrompt prompt;

    // Owned by doc, so the pointer is stale once cleanup deletes doc.
    CModelLocationTime *model() const { return doc->ModelLocationTime_Get(); }
    // Loads one level (0 year down to 5 second) at time t; a failing QVERIFY returns only from
    // this helper, but the test is still marked failed.
    void open(int64_t t, uint level) { QVERIFY(doc->LocationTime_LoadLevel(utc(t), level)); }

private slots:
    void initTestCase()
    {
        // If the local zone were UTC, tree texts in UTC and local time would agree and the test
        // could not tell them apart.
        QVERIFY(QDateTime::fromSecsSinceEpoch(0).offsetFromUtc() != 0);
        const QString dir = TestEnv::root() + "/tree";
        QDir().mkpath(dir);
        // One time plus twelve equal ones plus one gives the 14 rows checked after the import.
        QList<int64_t> times{tLastOfYear};
        for (int k = 0; k < 12; ++k)
            times << tBusy;
        times << tNextDay;
        // An empty QString means success; location 4 matches Measurement_4_Table and the
        // LocationNr checked later.
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/a.mf", 4, "Hafen", 1, tLastOfYear - 60, times), QString());
        db = dir + "/result.mfdb";
        // A separate document creates and fills the database and is gone by the end of
        // initTestCase, so each test starts from a fresh connection.
        COndaroViewerDoc importer;
        importer.SetPrompt(&prompt);
        QCOMPARE(importer.Sql_CreateLocal(db), QString());
        bool readThrough = false;
        importer.Import_Files({dir + "/a.mf"}, readThrough);
        QVERIFY(readThrough);
        QCOMPARE(DocSupport::sql(db, "SELECT count(*) FROM Measurement_4_Table"), QString("14"));
    }

    void init()
    {
        doc = new COndaroViewerDoc;
        doc->SetPrompt(&prompt);
        // Parented to doc so it dies with it; it is created before Sql_Connect so it also checks
        // the model while the first tree is built.
        new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest, doc);
        QCOMPARE(doc->Sql_Connect(db), QString());
    }
    void cleanup()
    {
        delete doc;
        doc = nullptr;
        QVERIFY(prompt.calls.isEmpty());
    }

    void treeInUtc()
    {
        // Opening the database selects the location and opens its newest year.
        QCOMPARE(dump(model()), QString("2023 #0\n2024 #0\n  2024-01 #1"));
        // Levels are opened from the year down, because items below a level appear only once that
        // level is open ("month not loaded" in findItem).
        open(tLastOfYear, 0);
        open(tLastOfYear, 1);
        open(tLastOfYear, 2);
        open(tLastOfYear, 3);
        open(tLastOfYear, 4);
        // Spied just before the second is opened: a second with one measurement emits
        // ViewMeasurement once instead of getting child rows.
        QSignalSpy view(model(), &CModelLocationTime::ViewMeasurement);
        open(tLastOfYear, 5);
        QCOMPARE(view.count(), 1);
        // The 2024 year is already open after connecting, so loading starts at the month.
        open(tBusy, 1);
        open(tBusy, 2);
        open(tBusy, 3);
        open(tBusy, 4);
        QSignalSpy expand(model(), &CModelLocationTime::expand);
        // The busy second gets child rows and emits expand once, but no further ViewMeasurement.
        open(tBusy, 5);
        QCOMPARE(view.count(), 1);
        QCOMPARE(expand.count(), 1);
        QStringList busy;
        // Twelve spaces for depth 6; measurement k has key 99+k, so keys run from 100 to 111.
        for (int k = 1; k <= 12; ++k)
            busy << QString("            Measurement: %1 | Spectrum (avg) 99-101MHz #%2").arg(k).arg(99 + k);
        // 2024-01-02 appears as a day of the loaded month, but its own levels stay unloaded.
        const QString expected = QString("2023 #0\n"
                                         "  2023-12 #1\n"
                                         "    2023-12-31 #2\n"
                                         "      2023-12-31 23 #3\n"
                                         "        2023-12-31 23:59 #4\n"
                                         "          2023-12-31 23:59:58 | Spectrum (avg) 99-101MHz #5\n"
                                         "2024 #0\n"
                                         "  2024-01 #1\n"
                                         "    2024-01-01 #2\n"
                                         "      2024-01-01 00 #3\n"
                                         "        2024-01-01 00:00 #4\n"
                                         "          2024-01-01 00:00:05 | 12x measurements #5\n") +
                                 busy.join('\n') + "\n    2024-01-02 #2";
        QCOMPARE(dump(model()), expected);

        QStandardItem *single = model()->FindItem(utc(tLastOfYear), 5);
        QVERIFY(single);
        // A second with a single measurement carries the row's raw bytes itself, sized as
        // StructSqlMeasureItemNoBlob.
        QCOMPARE(single->data(Qt::UserRole + 2).toByteArray().size(), int(sizeof(StructSqlMeasureItemNoBlob)));
        QStandardItem *second = model()->FindItem(utc(tBusy), 5);
        // A second with several measurements carries none; its child items carry the rows.
        QVERIFY(!second->data(Qt::UserRole + 2).isValid());
        StructSqlMeasureItemNoBlob row;
        // Child 11 is the last of the twelve; its bytes are copied into a struct to check the time
        // and location.
        const QByteArray bytes = second->child(11, 0)->data(Qt::UserRole + 2).toByteArray();
        QCOMPARE(bytes.size(), int(sizeof row));
        memcpy(&row, bytes.constData(), sizeof row);
        QCOMPARE(row.MeasureTime, tBusy);
        QCOMPARE(row.LocationNr, 4u);
        QCOMPARE(second->child(0, 0)->data(Qt::UserRole).toDateTime(), utc(tBusy));
    }

    // A view sorts the items of a second by their text; reloading the second finds its items by
    // key, so it neither duplicates nor loses any.
    void reloadSortedSecond()
    {
        for (uint level = 1; level <= 5; ++level)
            open(tBusy, level);
        QStandardItem *second = model()->FindItem(utc(tBusy), 5);
        QVERIFY(second);
        // Sorting by text puts "Measurement: 10" second, since "10" sorts after "1" as a string.
        model()->sort(0);
        QCOMPARE(second->child(1, 0)->text(), QString("Measurement: 10"));
        // Opening the sorted second again must match rows by key: still 12 rows, and keys 100..111
        // each once.
        open(tBusy, 5);
        QList<int> keys;
        QCOMPARE(measurementKeys(second, &keys), 12);
        // Rows are now in text order, so the keys are sorted before they are compared.
        std::sort(keys.begin(), keys.end());
        for (int k = 0; k < 12; ++k)
            QCOMPARE(keys.at(k), 100 + k);
        // INT_MAX yields the item with the highest key, 111.
        QCOMPARE(model()->FindMeasurementItem(second, utc(tBusy), INT_MAX)->data(Qt::UserRole + 1).toInt(), 111);
        // Key 104 is the fifth key after 100, so it is "Measurement: 5".
        QCOMPARE(model()->FindMeasurementItem(second, utc(tBusy), 104)->text(), QString("Measurement: 5"));
        // The lookups above found existing rows and added none.
        QCOMPARE(measurementKeys(second), 12);
    }

    // 20,000 measurements in one second: one item each, in key order, found again by key when
    // the second is opened again (each item was looked up by a walk over the whole second).
    void crowdedSecond()
    {
        const QString dir = TestEnv::root() + "/crowded";
        QDir().mkpath(dir);
        const int n = 20000;
        const int64_t t = utcSecs(2024, 6, 1, 12, 0, 7);
        // 20,000 copies of the same time t, written by a file with its own id and a start 7 s
        // earlier.
        QCOMPARE(DocSupport::writeMonitorFile(dir + "/c.mf", 4, "Hafen", 9, t - 7, QVector<int64_t>(n, t).toList()),
                 QString());
        COndaroViewerDoc crowded;
        crowded.SetPrompt(&prompt);
        new QAbstractItemModelTester(crowded.ModelLocationTime_Get(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     &crowded);
        QCOMPARE(crowded.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        bool readThrough = false;
        crowded.Import_Files({dir + "/c.mf"}, readThrough);
        QVERIFY(readThrough);
        for (uint level = 0; level <= 5; ++level)
            QVERIFY(crowded.LocationTime_LoadLevel(utc(t), level));
        CModelLocationTime *tree = crowded.ModelLocationTime_Get();
        QStandardItem *second = tree->FindItem(utc(t), 5);
        QVERIFY(second);
        // The second's info cell reports the count, "20000x measurements".
        QCOMPARE(second->parent()->child(second->row(), 1)->text(), QString("%1x measurements").arg(n));
        // Round 0 checks the first load and round 1 the reload at the end of the loop; both times
        // row k must have key 100+k and text k+1.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(second->rowCount(), n);
            for (int k = 0; k < n; ++k) {
                QStandardItem *item = second->child(k, 0);
                QCOMPARE(item->data(Qt::UserRole + 1).toInt(), 100 + k);
                QCOMPARE(item->text(), QString("Measurement: %1").arg(k + 1));
                QCOMPARE(second->child(k, 1)->text(), QString("Spectrum (avg) 99-101MHz"));
                QCOMPARE(item->data(Qt::UserRole + 2).toByteArray().size(), int(sizeof(StructSqlMeasureItemNoBlob)));
            }
            QVERIFY(crowded.LocationTime_LoadLevel(utc(t), 5)); // opened again
        }
        // INT_MAX gives the last key, 100 + 20000 - 1 = 20099.
        QCOMPARE(tree->FindMeasurementItem(second, utc(t), INT_MAX)->data(Qt::UserRole + 1).toInt(), 100 + n - 1);
    }

    // A second's new measurement rows arrive as one insertion with both columns, their info
    // cells announced as one change of the second column: for an empty second and for one that
    // grew since it was opened (the rows above the present ones are appended).
    void newRowsComeAtOnce_data()
    {
        QTest::addColumn<int>("before"); // measurements in the second when first opened (0: not opened)
        QTest::addColumn<int>("after");
        // Nothing is opened first; all five rows arrive in one load.
        QTest::newRow("empty second") << 0 << 5;
        // Three rows are shown first; two more must be appended as rows 3..4.
        QTest::newRow("grown second") << 3 << 5;
    }
    void newRowsComeAtOnce()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        // One directory per data row, so each row gets its own database.
        const QString dir = TestEnv::root() + "/atonce_" + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(dir));
        const int64_t t = utcSecs(2024, 6, 1, 12, 0, 7);
        COndaroViewerDoc grown;
        grown.SetPrompt(&prompt);
        new QAbstractItemModelTester(grown.ModelLocationTime_Get(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     &grown);
        QCOMPARE(grown.Sql_CreateLocal(dir + "/result.mfdb"), QString());
        // Writes count measurements at t under the given file id and imports them into grown.
        const auto importTimes = [&](const QString &name, uint64_t fileId, int count) {
            QCOMPARE(DocSupport::writeMonitorFile(dir + "/" + name, 4, "Hafen", fileId, t - 7,
                                                  QVector<int64_t>(count, t).toList()),
                     QString());
            bool readThrough = false;
            grown.Import_Files({dir + "/" + name}, readThrough);
            QVERIFY(readThrough);
        };
        CModelLocationTime *tree = grown.ModelLocationTime_Get();
        // Imports and opens the second so that it already shows before rows.
        if (before > 0) {
            importTimes("a.mf", 1, before);
            for (uint level = 0; level <= 5; ++level)
                QVERIFY(grown.LocationTime_LoadLevel(utc(t), level));
            QCOMPARE(tree->FindItem(utc(t), 5)->rowCount(), before);
        }
        // Imports all rows but opens only down to the minute, so the second item exists without
        // rows.
        if (before == 0) {
            importTimes("b.mf", 2, after);
            for (uint level = 0; level < 5; ++level)
                QVERIFY(grown.LocationTime_LoadLevel(utc(t), level));
        } else {
            // Stored beside the open tree (as the real-time import stores), which keeps its items.
            Recs more = recs(Records::header(4, "Hafen", 7, 2, t - 7));
            for (int k = before; k < after; ++k)
                more.push_back(Records::spectrum(t, 2, 3, 5));
            QVERIFY(DocSupport::storeRecords(grown, more));
        }
        QStandardItem *second = tree->FindItem(utc(t), 5);
        QVERIFY(second);
        // Spies are attached just before the reload, so only its signals are counted.
        QSignalSpy inserted(tree, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(tree, &QAbstractItemModel::dataChanged);
        QSignalSpy layout(tree, &QAbstractItemModel::layoutChanged);
        QVERIFY(grown.LocationTime_LoadLevel(utc(t), 5));
        QCOMPARE(second->rowCount(), after);
        QCOMPARE(second->columnCount(), 2);
        // Exactly one insertion under the second, covering rows before..after-1: 0..4 for the
        // empty second, 3..4 for the grown one.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(0).value<QModelIndex>(), second->index());
        QCOMPARE(inserted.at(0).at(1).toInt(), before);
        QCOMPARE(inserted.at(0).at(2).toInt(), after - 1);
        // No layout change: present rows are neither moved nor rebuilt.
        QCOMPARE(layout.count(), 0);
        bool announced = false;
        // Other dataChanged signals may occur; one of them must cover column 1 for exactly the new
        // rows.
        for (const QList<QVariant> &c : changed) {
            const QModelIndex from = c.at(0).value<QModelIndex>(), to = c.at(1).value<QModelIndex>();
            announced |= from.parent() == second->index() && from.column() == 1 && to.column() == 1
                         && from.row() == before && to.row() == after - 1;
        }
        QVERIFY(announced);
        for (int k = 0; k < after; ++k) {
            QCOMPARE(second->child(k, 0)->text(), QString("Measurement: %1").arg(k + 1));
            QCOMPARE(tree->index(k, 1, second->index()).data().toString(), QString("Spectrum (avg) 99-101MHz"));
        }
    }

    void findItem_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<uint>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("year") << qint64(tBusy) << 0u << "2024";
        QTest::newRow("month") << qint64(tBusy) << 1u << "2024-01";
        QTest::newRow("year 2023") << qint64(tLastOfYear) << 0u << "2023";
        // Connecting opens only the newest year, so 2023 has no month items yet.
        QTest::newRow("month not loaded") << qint64(tLastOfYear) << 1u << "";
        // Levels beyond 5 give null, as does a year with no data.
        QTest::newRow("level 6") << qint64(tBusy) << 6u << "";
        QTest::newRow("level 100") << qint64(tBusy) << 100u << "";
        QTest::newRow("other year") << qint64(utcSecs(2022, 1, 1)) << 0u << "";
    }
    void findItem()
    {
        QFETCH(qint64, time);
        QFETCH(uint, level);
        QFETCH(QString, text);
        QStandardItem *item = model()->FindItem(utc(time), level);
        // A null item is compared as an empty text.
        QCOMPARE(item ? item->text() : QString(), text);
        // Lookups neither load nor create items: the tree is as it was after connecting.
        QCOMPARE(dump(model()), QString("2023 #0\n2024 #0\n  2024-01 #1"));
    }

    void measurementKeyEdges()
    {
        // With true it yields a second item for tBusy, although only the month is loaded, and the
        // item has no rows.
        QStandardItem *second = model()->FindSecondItem(nullptr, utc(tBusy), true);
        QVERIFY(second);
        // On an empty second, INT_MAX finds nothing and creates nothing.
        QVERIFY(!model()->FindMeasurementItem(second, utc(tBusy), INT_MAX));
        QCOMPARE(second->rowCount(), 0);
        // Created out of order, the items stand by key.
        model()->FindMeasurementItem(second, utc(tBusy), 102);
        model()->FindMeasurementItem(second, utc(tBusy), 100);
        model()->FindMeasurementItem(nullptr, utc(tBusy), 101);
        QCOMPARE(second->child(0, 0)->text() + second->child(1, 0)->text() + second->child(2, 0)->text(),
                 QString("Measurement: 1Measurement: 2Measurement: 3"));
        // The last child has no next item; from the 2023 year item the next is the 2024 year item.
        QCOMPARE(model()->NextItem(second->child(2, 0), true), nullptr);
        QCOMPARE(model()->NextItem(model()->item(0, 0), true), model()->item(1, 0));
    }

    // Rows of later parts of a measurement are left out when a second holds several; a single
    // row stays whatever its part.
    void measurementParts_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("update");
        QTest::addColumn<int>("children");
        QTest::addColumn<QString>("info");
        // Only the row with the lowest counter keeps its part, so the second has no children and
        // shows one spectrum.
        QTest::newRow("all but one later parts")
            << qint64(tBusy) << "UPDATE Measurement_4_Table SET MeasurePart = 2 WHERE MeasureTime = %1 AND MeasureCounter > "
                                "(SELECT min(MeasureCounter) FROM Measurement_4_Table WHERE MeasureTime = %1)"
            << 0 << "Spectrum (avg) 99-101MHz";
        // Part becomes counter % 3; 8 of the 12 rows are expected to keep part 0 or 1.
        QTest::newRow("parts 0 and 1 kept") << qint64(tBusy)
                                            << "UPDATE Measurement_4_Table SET MeasurePart = (MeasureCounter % 3) WHERE MeasureTime = %1"
                                            << 8 << "8x measurements";
        // A lone row stays even as part 3.
        QTest::newRow("single row of part 3") << qint64(tLastOfYear)
                                              << "UPDATE Measurement_4_Table SET MeasurePart = 3 WHERE MeasureTime = %1" << 0
                                              << "Spectrum (avg) 99-101MHz";
    }
    void measurementParts()
    {
        QFETCH(qint64, time);
        QFETCH(QString, update);
        QFETCH(int, children);
        QFETCH(QString, info);
        // Works on a copy so the shared database is untouched; the old copy is removed first
        // because QFile::copy does not overwrite.
        const QString copy = TestEnv::root() + "/tree/parts.mfdb";
        QFile::remove(copy);
        QVERIFY(QFile::copy(db, copy));
        QCOMPARE(DocSupport::sql(copy, update.arg(time)), QString());
        // The per-test document is connected again, now to the copy.
        QCOMPARE(doc->Sql_Connect(copy), QString());
        for (uint level = 0; level <= 4; ++level)
            open(time, level);
        QSignalSpy view(model(), &CModelLocationTime::ViewMeasurement);
        open(time, 5);
        QStandardItem *second = model()->FindItem(utc(time), 5);
        QCOMPARE(second->rowCount(), children);
        QCOMPARE(second->parent()->child(second->row(), 1)->text(), info);
        // ViewMeasurement fires, and the second carries the row, only when it has no child rows.
        QCOMPARE(view.count(), children ? 0 : 1);
        QCOMPARE(second->data(Qt::UserRole + 2).isValid(), children == 0);
    }

    // An import into the open database rebuilds the selected location's years (runs last: it
    // adds to the shared database).
    void importAddsYear()
    {
        const QString file = TestEnv::root() + "/tree/b.mf";
        // 2025 is a year the database did not hold yet.
        const int64_t t = utcSecs(2025, 6, 1, 8);
        QCOMPARE(DocSupport::writeMonitorFile(file, 4, "Hafen", 2, t, {t}), QString());
        bool readThrough = false;
        doc->Import_Files({file}, readThrough);
        QVERIFY(readThrough);
        // After the rebuild only the three years show; no year is opened as at connect time.
        QCOMPARE(dump(model()), QString("2023 #0\n2024 #0\n2025 #0"));
    }
};

int main(int argc, char **argv)
{
    // The tree is shown in UTC whatever the machine's zone.
    qputenv("TZ", "Pacific/Kiritimati");
    QApplication app(argc, argv);
    TestTimeTree test;
    // qExec runs the slots in declaration order, with init and cleanup around each, so
    // importAddsYear runs last.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_timetree.moc"

