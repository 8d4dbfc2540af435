// The document's lists and its five list models: texts, keys under role 257, the look-ups of
// the job models, reload and selection, checked with Qt's model tester.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "helper_configdoc.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "screenshot.h"
#include "sqladdconfig.h"

using namespace CfgTest;

namespace {
// SQL hex blob literal placed in the data column of every row the tests write directly; no test
// reads its content back.
const char kBlob[] = "x'00112233445566778899'";

// Takes the display text of each column of one row, in column order. A row past the end gives
// empty strings, because the index is invalid and its data is an invalid QVariant.
QStringList rowTexts(const QStandardItemModel *model, int row)
{
    QStringList texts;
    for (int c = 0; c < model->columnCount(); ++c)
        texts << model->index(row, c).data().toString();
    return texts;
}

QStringList headers(const QStandardItemModel *model)
{
    QStringList texts;
    for (int c = 0; c < model->columnCount(); ++c)
        texts << model->headerData(c, Qt::Horizontal).toString();
    return texts;
}

// The five models in a fixed order; emptyListsStillResizeColumns matches its expected signal
// counts to this order.
QList<QStandardItemModel *> models(const QOndaroConfigDoc &doc)
{
    return {doc.Model_AssignedRecord(), doc.Model_DeviceSdr(), doc.Model_RecordCfg(), doc.Model_AssignedEvent(),
            doc.Model_EventCfg()};
}

// Rows written straight into the tables, then the document reloaded.
bool fill(QOndaroConfigDoc &doc, const QString &db, const QString &sql)
{
    // The sqlite helper prints nothing when the statements succeed, so any output counts as a
    // failure and is shown as a warning.
    const QString out = sqlite(db, sql);
    if (!out.isEmpty())
        qWarning("%s", qPrintable(out));
    // Reloads even after a failure, so the models show whatever rows did get written; the return
    // value only reports whether the output was empty.
    doc.UpdateAllListViews();
    return out.isEmpty();
}

// Builds one DeviceSdr_Table row keyed by DeviceSdrMagic(sdr, location), the same number the
// device model keeps under role 257. For example, binding(8, 9, "Tal", "tal-8") gives
// (DeviceSdrMagic(8, 9), 9, 'Tal', 1, 'PC', 8, 'hw', 'tal-8', 'info', blob). The last arg call
// fills %5 and %6 together.
QString binding(uint sdr, uint location, const QString &name, const QString &serial)
{
    return QStringLiteral("INSERT INTO DeviceSdr_Table VALUES (%1, %2, '%3', 1, 'PC', %4, 'hw', '%5', 'info', %6);")
        .arg(DeviceSdrMagic(sdr, location))
        .arg(location)
        .arg(name)
        .arg(sdr)
        .arg(serial, QLatin1String(kBlob));
}

// A translator that marks every text of one context.
class MarkingTranslator : public QTranslator
{
public:
    // Only texts requested under this context are changed; all other contexts get a null string,
    // so Qt falls back to the source text.
    QString context;
    bool isEmpty() const override { return false; }
    QString translate(const char *ctx, const char *source, const char *, int) const override
    {
        // For example, with context "QModelAssignedEvent", the source "Location" becomes
        // "<Location>".
        return QLatin1String(ctx) == context ? QStringLiteral("<%1>").arg(QLatin1String(source)) : QString();
    }
};
}

// Each slot builds its own QOndaroConfigDoc, and usually a fresh database file under path(), so no
// state carries over between tests.
class TstConfigModels : public QObject
{
    Q_OBJECT

private slots:
    void modelsOfAnImportedFile()
    {
        QOndaroConfigDoc doc;
        QList<QAbstractItemModelTester *> testers;
        // The testers are attached before any data exists, so the load, the reload and the close
        // at the end are all checked by Qt's model tester.
        for (QStandardItemModel *m : models(doc))
            testers << new QAbstractItemModelTester(m, QAbstractItemModelTester::FailureReportingMode::QtTest, this);
        // Without a database, the device model already has its two headers but no rows.
        QCOMPARE(headers(doc.Model_DeviceSdr()), (QStringList{"Location", "SDR"}));
        QCOMPARE(doc.Model_DeviceSdr()->rowCount(), 0);

        const QString db = path("models.veldb");
        QCOMPARE(doc.CreateSqlDb(db), QString());
        const QString file = path("models.velcfg");
        QCOMPARE(writeFile(file, sampleFile()), QString());
        bool end = false;
        // LoadFile sets end to true once the import has run through.
        doc.LoadFile({file}, &end);
        QVERIFY(end);

        const RecordCfgBuilder::File f = sampleFile();
        const QStandardItemModel *sdr = doc.Model_DeviceSdr();
        QCOMPARE(sdr->rowCount(), 2);
        // The order of the two receiver rows is not fixed here: the row's 64-bit key tells which
        // sample receiver it shows, and the row's texts are then checked against that receiver.
        for (int row = 0; row < 2; ++row) {
            // Both at one location: each row's key is that of the receiver it shows.
            const QVariant key = sdr->index(row, 0).data(257);
            QCOMPARE(key.userType(), int(QMetaType::ULongLong));
            const int i = key.toULongLong() == DeviceSdrMagic(f.Sdrs[0].SdrNr, f.Header.LocationNr) ? 0 : 1;
            QCOMPARE(key.toULongLong(), qulonglong(DeviceSdrMagic(f.Sdrs[i].SdrNr, f.Header.LocationNr)));
            QCOMPARE(rowTexts(sdr, row), (QStringList{"Berg", "RtlSdr: " + QString::fromLatin1(f.Sdrs[i].SdrSer)}));
        }
        // Only column 0 carries the key; the SDR column has none.
        QVERIFY(!sdr->index(0, 1).data(257).isValid());
        QVERIFY(!(sdr->flags(sdr->index(0, 0)) & Qt::ItemIsEditable));

        QCOMPARE(headers(doc.Model_RecordCfg()), (QStringList{"Record Name", "Record Type"}));
        QCOMPARE(rowTexts(doc.Model_RecordCfg(), 0), (QStringList{"Alpha band", "Spectrum"}));
        QCOMPARE(doc.Model_RecordCfg()->index(0, 0).data(257).userType(), int(QMetaType::UInt));
        // Configuration keys are 32-bit UInt values, while the device keys above are ULongLong.
        QCOMPARE(doc.Model_RecordCfg()->index(0, 0).data(257).toUInt(), 12u);
        QCOMPARE(headers(doc.Model_EventCfg()), (QStringList{"Event Name", "Event Type"}));
        QCOMPARE(rowTexts(doc.Model_EventCfg(), 0), (QStringList{"Tone", "Power Level"}));
        // Jobs in the order they were added.
        QCOMPARE(headers(doc.Model_AssignedRecord()), (QStringList{"Location", "SDR", "Record Name", "Record Type"}));
        QCOMPARE(rowTexts(doc.Model_AssignedRecord(), 0),
                 (QStringList{"Berg", "RtlSdr: 00000002", "Alpha band", "Spectrum"}));
        QCOMPARE(rowTexts(doc.Model_AssignedRecord(), 1),
                 (QStringList{"Berg", "RtlSdr: 00000001", "Zeta band", "Spectrum"}));
        // A job row's key is its assign-record number, so the second job added has key 31.
        QCOMPARE(doc.Model_AssignedRecord()->index(1, 0).data(257).toUInt(), 31u);
        QCOMPARE(headers(doc.Model_AssignedEvent()), (QStringList{"Location", "Record", "Event Name", "Event Type"}));
        QCOMPARE(rowTexts(doc.Model_AssignedEvent(), 0), (QStringList{"Berg", "Zeta band", "Tone", "Power Level"}));

        // Widths are fitted to each of the four columns before the screenshot, so the texts appear
        // in full.
        QTreeView view;
        view.setModel(doc.Model_AssignedRecord());
        view.resize(560, 140);
        for (int c = 0; c < 4; ++c)
            view.resizeColumnToContents(c);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!TestEnv::saveScreenshot(&view, "config_model_assignedrecord").isEmpty());

        // Closing the database empties all five models; the testers are deleted only afterwards so
        // the close is checked as well.
        doc.CloseSqlDb();
        for (QStandardItemModel *m : models(doc))
            QCOMPARE(m->rowCount(), 0);
        qDeleteAll(testers);
    }

    // Types that have no name show as "Unknwon: " followed by the number, spelled as the models
    // spell it; here that is record type 1 and event type 34.
    void typeTexts_data()
    {
        QTest::addColumn<bool>("record");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("record 1") << true << 1 << "Unknwon: 1";
        QTest::newRow("record 3") << true << 3 << "Spectrum & Carrier";
        QTest::newRow("record 6") << true << 6 << "DMR";
        QTest::newRow("event 32") << false << 32 << "Temperature";
        QTest::newRow("event 34") << false << 34 << "Unknwon: 34";
        QTest::newRow("event 56") << false << 56 << "Block Error";
    }

    void typeTexts()
    {
        QFETCH(bool, record);
        QFETCH(int, type);
        QFETCH(QString, text);
        const QString db = path("types.veldb");
        // Removed first because CreateSqlDb is called once per data row on the same file name.
        QFile::remove(db);
        QOndaroConfigDoc doc;
        QCOMPARE(doc.CreateSqlDb(db), QString());
        // The job row refers to configuration 5, the one inserted just before, so the job list
        // must look up the same type text as the configuration list.
        const QString table = record ? "RecordCfg_Table" : "EventCfg_Table";
        const QString job = record ? QStringLiteral("INSERT INTO AssignRecord_Table VALUES (6, 1, 7, 5, 8, 0, 0, 0, %1);")
                                   : QStringLiteral("INSERT INTO AssignEvent_Table VALUES (6, 1, 7, 5, 8, 0, %1);");
        // The arg calls fill the table as %1, the type as %2 and the blob as %3; job.arg(kBlob)
        // fills the job's single %1.
        QVERIFY(fill(doc, db,
                     QStringLiteral("INSERT INTO %1 VALUES (5, %2, 'Cfg', %3);").arg(table).arg(type).arg(kBlob)
                         + job.arg(kBlob)));
        const QStandardItemModel *cfg = record ? static_cast<QStandardItemModel *>(doc.Model_RecordCfg())
                                               : static_cast<QStandardItemModel *>(doc.Model_EventCfg());
        const QStandardItemModel *jobs = record ? static_cast<QStandardItemModel *>(doc.Model_AssignedRecord())
                                                : static_cast<QStandardItemModel *>(doc.Model_AssignedEvent());
        // Column 1 of a configuration list and column 3 of a job list both hold the type text.
        QCOMPARE(cfg->index(0, 1).data().toString(), text);
        QCOMPARE(jobs->index(0, 3).data().toString(), text);
    }

    void jobLookups()
    {
        const QString db = path("lookups.veldb");
        QOndaroConfigDoc doc;
        QCOMPARE(doc.CreateSqlDb(db), QString());
        // Receiver 8 is bound at location 7 ("Berg", listed first) and at 9 ("Tal"); location 7
        // has a second receiver 3.
        const QString sql = binding(8, 9, "Tal", "tal-8") + binding(8, 7, "Berg", "berg-8") + binding(3, 7, "Berg", "berg-3")
                            + QStringLiteral("INSERT INTO RecordCfg_Table VALUES (5, 2, 'Band', %1);"
                                             "INSERT INTO EventCfg_Table VALUES (6, 49, 'Level', %1);"
                                             // jobs: at Tal; at a location without binding; with a missing config
                                             "INSERT INTO AssignRecord_Table VALUES (1, 10, 9, 5, 8, 0, 0, 0, %1),"
                                             " (2, 20, 4, 5, 3, 0, 0, 0, %1), (3, 30, 7, 99, 3, 0, 0, 0, %1);"
                                             // event jobs: fine; record job missing; its config missing; event
                                             // config missing
                                             "INSERT INTO AssignEvent_Table VALUES (11, 10, 9, 6, 8, 1, %1),"
                                             " (12, 20, 9, 6, 8, 77, %1), (13, 30, 7, 6, 3, 3, %1),"
                                             " (14, 40, 7, 99, 3, 1, %1);")
                                  .arg(QLatin1String(kBlob));
        QVERIFY(fill(doc, db, sql));
        const QStandardItemModel *rec = doc.Model_AssignedRecord();
        // The location column comes from the job's own location 9, but the receiver is found by
        // its number alone: it is the first binding of receiver 8 in the list, which is ordered by
        // location name, so "Berg" comes before "Tal".
        QCOMPARE(rowTexts(rec, 0), (QStringList{"Tal", "hw: berg-8", "Band", "Spectrum"}));
        // Location 4 has no binding, so the location is empty, while receiver 3 is still found at
        // "Berg".
        QCOMPARE(rowTexts(rec, 1), (QStringList{"", "hw: berg-3", "Band", "Spectrum"}));
        // Configuration 99 does not exist, so both the name and the type are empty.
        QCOMPARE(rowTexts(rec, 2), (QStringList{"Berg", "hw: berg-3", "", ""}));
        const QStandardItemModel *ev = doc.Model_AssignedEvent();
        QCOMPARE(rowTexts(ev, 0), (QStringList{"Tal", "Band", "Level", "Power Level"}));
        // Record job 77 does not exist, so the record column is empty; job 13 in the next row
        // exists, but its configuration 99 does not.
        QCOMPARE(rowTexts(ev, 1), (QStringList{"Tal", "", "Level", "Power Level"}));
        QCOMPARE(rowTexts(ev, 2), (QStringList{"Berg", "", "Level", "Power Level"}));
        // Event configuration 99 is missing, so the event name and type are empty, while record
        // job 1 still gives "Band".
        QCOMPARE(rowTexts(ev, 3), (QStringList{"Berg", "Band", "", ""}));
    }

    void largeDatabase()
    {
        // 20,000 receiver bindings at 5,000 locations, 20,000 record jobs and 5,000 event jobs,
        // stored in another order than their add times: every row of every model in list order,
        // with the texts its look-ups give, missing references included.
        const QString db = path("large.veldb");
        QFile::remove(db);
        QOndaroConfigDoc doc;
        // Created for its tables and then closed; the rows are written by the separate sqlite call
        // and are read only when the file is opened again below.
        QCOMPARE(doc.CreateSqlDb(db), QString());
        doc.CloseSqlDb();
        const QString blob = QLatin1String(kBlob);
        // The recursive CTE yields i from 0 to N inclusive, so arg(19999) produces 20000 rows.
        // Each ORDER BY multiplier is coprime with its row count, so it permutes the rows instead
        // of dropping or duplicating them.
        const QString counter = QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < %1) ");
        const QString sql =
            QStringLiteral("BEGIN;")
            // binding i: location 1000 + i/4 named "Loc" + i/4, receiver 1 + i % 6000
            + counter.arg(19999)
            + QStringLiteral("INSERT INTO DeviceSdr_Table SELECT i + 1, 1000 + i / 4, printf('Loc%05d', i / 4), 1, 'PC', 1 + i % 6000,"
                             " 'hw', printf('ser%05d', i), 'info', %1 FROM c ORDER BY (i * 7919) % 20000;").arg(blob)
            + counter.arg(49)
            + QStringLiteral("INSERT INTO RecordCfg_Table SELECT 1 + i, 1 + i % 6, printf('Cfg%02d', i), %1 FROM c;").arg(blob)
            + counter.arg(10)
            + QStringLiteral("INSERT INTO EventCfg_Table SELECT 1 + i, 48 + i, printf('Ev%02d', i), %1 FROM c;").arg(blob)
            // record job j: added at j, location 1000 + 7j % 5200, receiver 1 + 13j % 6500, configuration 1 + j % 55
            + counter.arg(19999)
            + QStringLiteral("INSERT INTO AssignRecord_Table SELECT 100000 + i, i, 1000 + (i * 7) % 5200, 1 + i % 55,"
                             " 1 + (i * 13) % 6500, 0, 0, 0, %1 FROM c ORDER BY (i * 7919) % 20000;").arg(blob)
            // event job e: added at e, location 1000 + e, configuration 1 + e % 12, record job 100000 + 3e
            + counter.arg(4999)
            + QStringLiteral("INSERT INTO AssignEvent_Table SELECT 500000 + i, i, 1000 + i, 1 + i % 12, 0, 100000 + i * 3, %1"
                             " FROM c ORDER BY (i * 3001) % 5000;").arg(blob)
            + QStringLiteral("COMMIT;");
        QCOMPARE(sqlite(db, sql), QString());

        QCOMPARE(doc.OpenSqlDb(db), QString());

        // Configurations 1 to 50 exist, with names Cfg plus (nr - 1) as two digits: nr 2 gives
        // "Cfg01", and nr 51 to 55 give empty text.
        auto cfgName = [](uint nr) { return nr <= 50 ? QStringLiteral("Cfg%1").arg(nr - 1, 2, 10, QLatin1Char('0')) : QString(); };
        // This repeats the SQL type 1 + i % 6 with i = nr - 1; type 1 has no name, so it shows as
        // "Unknwon: 1".
        auto cfgType = [](uint nr) {
            if (nr > 50)
                return QString();
            const int type = 1 + int(nr - 1) % 6;
            return type == 1 ? QStringLiteral("Unknwon: 1") : QModelAssignedRecord::RecordTypeText(type);
        };
        // Locations 1000 to 5999 exist: 1003 gives "Loc00003", and job locations up to 6199 give
        // empty text.
        auto locName = [](uint nr) { return nr < 6000 ? QStringLiteral("Loc%1").arg(nr - 1000, 5, 10, QLatin1Char('0')) : QString(); };

        // Receivers: in the list's order (by location name), keyed by receiver and location.
        const QList<StructSqlDeviceSdrItem> &bindings = *doc.List_DeviceSdr();
        QCOMPARE(bindings.size(), 20000);
        QStringList expected, shown;
        // A repeated key keeps the row position of its first appearance but takes the later text;
        // keys stays in first-seen order to compare with role 257.
        QHash<quint64, int> rowOfKey;
        QList<quint64> keys;
        for (const StructSqlDeviceSdrItem &b : bindings) {
            const quint64 key = DeviceSdrMagic(b.SdrNr, b.LocationNr);
            const QString text = b.LocationName + '|' + QStringLiteral("hw: ") + b.SdrSer;
            if (rowOfKey.contains(key)) {
                expected[rowOfKey.value(key)] = text;
            } else {
                rowOfKey.insert(key, expected.size());
                expected << text;
                keys << key;
            }
        }
        // Only non-decreasing names are required, so the order of bindings sharing a location name
        // is not checked.
        for (int i = 1; i < bindings.size(); ++i)
            QVERIFY(bindings[i - 1].LocationName <= bindings[i].LocationName);
        const QStandardItemModel *sdr = doc.Model_DeviceSdr();
        QCOMPARE(sdr->rowCount(), expected.size());
        for (int row = 0; row < sdr->rowCount(); ++row) {
            shown << rowTexts(sdr, row).join('|');
            QCOMPARE(sdr->index(row, 0).data(257).toULongLong(), keys[row]);
        }
        QCOMPARE(shown, expected);

        // Record jobs in the order of their add times; the first binding in the receiver list
        // of a receiver number is binding (number - 1), the one at the first location.
        const QStandardItemModel *rec = doc.Model_AssignedRecord();
        QCOMPARE(rec->rowCount(), 20000);
        expected.clear();
        shown.clear();
        // Receiver n is bound by bindings n - 1, n + 5999, and so on; binding n - 1 has the lowest
        // location, so its zero-padded name sorts first. For example, j = 1 gives "Loc00007|hw:
        // ser00013|Cfg01|Spectrum", and receivers above 6000 give empty text.
        for (uint j = 0; j < 20000; ++j) {
            const uint sdrNr = 1 + (j * 13) % 6500;
            const uint cfg = 1 + j % 55;
            expected << QStringList{locName(1000 + (j * 7) % 5200),
                                    sdrNr <= 6000 ? QStringLiteral("hw: ser%1").arg(sdrNr - 1, 5, 10, QLatin1Char('0')) : QString(),
                                    cfgName(cfg), cfgType(cfg)}
                            .join('|');
            shown << rowTexts(rec, int(j)).join('|');
            // Rows follow the add time j even though the table stored them permuted.
            QCOMPARE(rec->index(int(j), 0).data(257).toUInt(), 100000 + j);
        }
        QCOMPARE(shown, expected);

        const QStandardItemModel *ev = doc.Model_AssignedEvent();
        QCOMPARE(ev->rowCount(), 5000);
        expected.clear();
        shown.clear();
        // Every record job 3e exists, since 3 × 4999 < 20000. For example, e = 11 gives location
        // "Loc00011", record configuration 1 + 33 % 55 = 34 ("Cfg33"), and event configuration 12,
        // which is missing, so its name and type are empty.
        for (uint e = 0; e < 5000; ++e) {
            const uint job = e * 3;
            const uint evCfg = 1 + e % 12;
            expected << QStringList{locName(1000 + e), job < 20000 ? cfgName(1 + job % 55) : QString(),
                                    evCfg <= 11 ? QStringLiteral("Ev%1").arg(evCfg - 1, 2, 10, QLatin1Char('0')) : QString(),
                                    evCfg <= 11 ? QModelAssignedEvent::EventTypeText(int(47 + evCfg)) : QString()}
                            .join('|');
            shown << rowTexts(ev, int(e)).join('|');
            QCOMPARE(ev->index(int(e), 0).data(257).toUInt(), 500000 + e);
        }
        QCOMPARE(shown, expected);
        QCOMPARE(doc.Model_RecordCfg()->rowCount(), 50);
        QCOMPARE(rowTexts(doc.Model_RecordCfg(), 0), (QStringList{"Cfg00", "Unknwon: 1"}));
        QCOMPARE(doc.Model_EventCfg()->rowCount(), 11);

        // A single update after the full build still finds its row among all the others.
        StructSqlAssignRecordItem changed = doc.List_AssignRecord()->at(12345);
        changed.RecordCfgNr = 2;
        doc.Model_AssignedRecord()->UpdateLocation(&changed);
        QCOMPARE(rec->rowCount(), 20000);
        QCOMPARE(rowTexts(rec, 12345).mid(2), (QStringList{"Cfg01", "Spectrum"}));
        doc.CloseSqlDb();
    }

    // Without any database: UpdateLocation appends a row when the key is new and rewrites the row
    // holding that key otherwise.
    void updateOneEntry()
    {
        QOndaroConfigDoc doc;
        QModelRecordCfg *model = doc.Model_RecordCfg();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        StructSqlRecordCfgItem item{7, 2, QStringLiteral("Band"), QByteArray()};
        model->UpdateLocation(&item);
        item.RecordCfgName = QStringLiteral("Renamed");
        item.RecordCfgType = 5;
        model->UpdateLocation(&item);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(rowTexts(model, 0), (QStringList{"Renamed", "TETRA"}));
        StructSqlRecordCfgItem other{8, 2, QStringLiteral("Second"), QByteArray()};
        model->UpdateLocation(&other);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(rowTexts(model, 1).first(), QStringLiteral("Second"));
        // FindItemById returns the column-0 item whose role-257 value matches, or nullptr when no
        // row has it.
        QCOMPARE(FindItemById(model, 8u), model->item(1, 0));
        QCOMPARE(FindItemById(model, 9u), nullptr);

        // A receiver key held as 64-bit value is found with the same 64-bit number.
        StructSqlDeviceSdrItem sdr{0, 0xFFFFFFFFu, QStringLiteral("Berg"), 1, {}, 0xFFFFFFFEu, "hw", "ser", "i", {}};
        doc.Model_DeviceSdr()->UpdateLocation(&sdr);
        const quint64 key = DeviceSdrMagic(sdr.SdrNr, sdr.LocationNr);
        QCOMPARE(FindItemById64(doc.Model_DeviceSdr(), key), doc.Model_DeviceSdr()->item(0, 0));
    }

    void emptyListsStillResizeColumns()
    {
        QList<QString> order; // outlives the document, which reloads once more when destroyed
        QOndaroConfigDoc doc;
        QList<QSignalSpy *> spies;
        for (QStandardItemModel *m : models(doc))
            spies << new QSignalSpy(m, SIGNAL(resizeColumnToContents(int)));
        QSignalSpy cleared(&doc, &QOndaroConfigDoc::AssignedPage_Clear);
        QSignalSpy redrawn(&doc, &QOndaroConfigDoc::AssignedPage_Redraw);
        connect(&doc, &QOndaroConfigDoc::AssignedPage_Clear, this, [&] { order << "clear"; });
        connect(&doc, &QOndaroConfigDoc::AssignedPage_Redraw, this, [&] { order << "redraw"; });
        doc.UpdateAllListViews();
        // The page is cleared before it is redrawn.
        QCOMPARE(order, (QList<QString>{"clear", "redraw"}));
        // In the order given by models(): each model emits as many signals as listed here even
        // with no rows, and its last signal carries the count minus one, so the assigned-record
        // model ends with 2.
        const QList<int> expected{3, 2, 2, 3, 2};
        for (int i = 0; i < spies.size(); ++i) {
            QCOMPARE(spies[i]->count(), expected[i]);
            QCOMPARE(spies[i]->last().at(0).toInt(), expected[i] - 1);
        }
        qDeleteAll(spies);
    }

    void selectionGivesTheRowRecord()
    {
        const QString db = path("selection.veldb");
        QOndaroConfigDoc doc;
        QCOMPARE(doc.CreateSqlDb(db), QString());
        const QString file = path("selection.velcfg");
        QCOMPARE(writeFile(file, sampleFile()), QString());
        doc.LoadFile({file}, nullptr);

        QSignalSpy sdr(&doc, &QOndaroConfigDoc::AssignedPage_SetDeviceSdr);
        QSignalSpy rc(&doc, &QOndaroConfigDoc::AssignedPage_SetdRecordConfig);
        QSignalSpy ar(&doc, &QOndaroConfigDoc::AssignedPage_SetAssignedRecord);
        QSignalSpy ec(&doc, &QOndaroConfigDoc::AssignedPage_SetEventConfig);
        QSignalSpy ae(&doc, &QOndaroConfigDoc::AssignedPage_SetAssignedEvent);
        // Second columns give the same records as first columns.
        doc.DeviceSdr_NewSelected(doc.Model_DeviceSdr()->index(1, 1), QModelIndex());
        doc.RecordCfg_NewSelected(doc.Model_RecordCfg()->index(1, 1), QModelIndex());
        doc.AssignedRecord_NewSelected(doc.Model_AssignedRecord()->index(0, 3), QModelIndex());
        doc.EventCfg_NewSelected(doc.Model_EventCfg()->index(0, 0), QModelIndex());
        doc.AssignedEvent_NewSelected(doc.Model_AssignedEvent()->index(0, 2), QModelIndex());
        QCOMPARE(sdr.count(), 1);
        // The device's second column shows "RtlSdr: " followed by the serial of the same record
        // the signal delivers.
        QCOMPARE("RtlSdr: " + sdr[0][0].value<StructSqlDeviceSdrItem>().SdrSer,
                 doc.Model_DeviceSdr()->index(1, 1).data().toString());
        // 11, 32, 41 and 31 are record numbers from sampleFile.
        QCOMPARE(rc[0][0].value<StructSqlRecordCfgItem>().RecordCfgNr, 11u);
        QCOMPARE(ar[0][0].value<StructSqlAssignRecordItem>().AssignRecordNr, 32u);
        QCOMPARE(ec[0][0].value<StructSqlEventCfgItem>().EventCfgName, QStringLiteral("Tone"));
        const StructSqlAssignEventItem job = ae[0][0].value<StructSqlAssignEventItem>();
        QCOMPARE(job.AssignEventNr, 41u);
        QCOMPARE(job.AssignRecordNr, 31u);
        QVERIFY(job.AssignEventData.size() > 8);

        // A row whose key names no record, a row without key and no row: nothing.
        StructSqlRecordCfgItem stray{99, 2, QStringLiteral("Stray"), QByteArray()};
        // Key 99 is added to the model only, not to the document's list, so row 2 has a key that
        // names no record.
        doc.Model_RecordCfg()->UpdateLocation(&stray);
        doc.RecordCfg_NewSelected(doc.Model_RecordCfg()->index(2, 0), QModelIndex());
        // Clearing role 257 leaves row 0 without any key.
        doc.Model_RecordCfg()->item(0, 0)->setData(QVariant(), 257);
        doc.RecordCfg_NewSelected(doc.Model_RecordCfg()->index(0, 1), QModelIndex());
        doc.RecordCfg_NewSelected(QModelIndex(), QModelIndex());
        // Only the first valid selection of the record configuration emitted its signal; the three
        // cases above emit nothing.
        QCOMPARE(rc.count(), 1);
    }

    // The translator is installed only while the document is built, yet the headers stay marked
    // afterwards, so the header texts are fixed when the models are created. The assigned-record
    // model uses another context, so its header is unchanged.
    void textsFollowTheTranslation()
    {
        MarkingTranslator translator;
        translator.context = QStringLiteral("QModelAssignedEvent");
        QCoreApplication::installTranslator(&translator);
        QOndaroConfigDoc doc;
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(headers(doc.Model_AssignedEvent()), (QStringList{"<Location>", "<Record>", "<Event Name>", "<Event Type>"}));
        QCOMPARE(headers(doc.Model_AssignedRecord()).first(), QStringLiteral("Location"));
    }
};

// Runs every private slot in order, repeating each slot that has a _data function once per data
// row.
QTEST_MAIN(TstConfigModels)
#include "tst_configmodels.moc"
