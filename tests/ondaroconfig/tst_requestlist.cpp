// The confirmation list: rows and their flags, data and column limits, the answers by mouse and
// keyboard, and a real deletion confirmed in the real dialog.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "appsupport/prompt.h"
#include "helper_configdoc.h"
#include "qdialog/qdlgrequestlist.h"
#include "qondaroconfigdoc.h"
#include "screenshot.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
// Runs the action on the dialog as soon as it is shown modally.
void whenShown(std::function<void(QDlgRequestList *)> action)
{
    // A parentless timer polls every 20 ms for the active modal widget, because exec() blocks the
    // test until the dialog closes. The action therefore has to be armed before exec(), and it
    // then runs inside the dialog's own event loop.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // The counter sits behind a shared pointer so the non-mutable lambda can still raise it. After
    // 1000 polls, about 20 s, the timer stops and deletes itself, and the action never runs.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action, tries] {
        auto *dialog = qobject_cast<QDlgRequestList *>(QApplication::activeModalWidget());
        if (!dialog && ++*tries < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            action(dialog);
    });
    timer->start();
}

// The header is set before any row, since every add call is refused while listHeader is empty;
// there is one row per level.
void fill(QDlgRequestList &d)
{
    d.strTitle = QStringLiteral("Delete Record configuration");
    d.strRequest = QStringLiteral("Do you want the Record configuration and all of the assigned jobs?");
    d.listHeader << "Name" << "Type" << "Comment";
    d.AddTopLevelItem({"Zeta band", "Spectrum", "Record will also delete 1 assigned records."});
    d.AddChildItem({"Berg: RtlSdr 00000001", "Zeta band (Spectrum)", ""});
    d.AddGrandChildItem({"Zeta band (Spectrum)", "Tone (Power level)", "Berg: RtlSdr 00000001"});
}
}

class TstRequestList : public QObject
{
    Q_OBJECT

private slots:
    void rows()
    {
        QDlgRequestList d;
        // Without a header, each level refuses its row.
        QVERIFY(!d.AddTopLevelItem({"no header"}));
        QVERIFY(!d.AddChildItem({"no top row"}));
        QVERIFY(!d.AddGrandChildItem({"no row at all"}));
        d.listHeader << "Name" << "Type";
        // An empty row is refused even with a header.
        QVERIFY(!d.AddTopLevelItem({}));
        // Text beyond the two header columns is dropped. The data values land in column 0 under
        // Qt::UserRole and Qt::UserRole + 1 in list order, and the brush and colour also apply to
        // column 0.
        QVERIFY(d.AddTopLevelItem({"a", "b", "dropped"}, {QVariant(7u), QVariant("x")}, {QBrush(Qt::yellow)},
                                  {QColor(Qt::red)}));
        // Without a child row a grand-child row becomes a child row.
        QVERIFY(d.AddGrandChildItem({"child"}));
        // Now that the top row has a child, the grand-child goes beneath it, and the top row keeps
        // a single child.
        QVERIFY(d.AddGrandChildItem({"grand-child"}));
        QVERIFY(d.AddTopLevelItem({"second"}));
        QTreeWidget *t = d.Tree();
        QCOMPARE(t->topLevelItemCount(), 2);
        QTreeWidgetItem *top = t->topLevelItem(0);
        QCOMPARE(top->text(1), QStringLiteral("b"));
        QCOMPARE(top->text(2), QString());
        QCOMPARE(top->data(0, Qt::UserRole).toUInt(), 7u);
        QCOMPARE(top->data(0, Qt::UserRole + 1).toString(), QStringLiteral("x"));
        QCOMPARE(top->background(0).color(), QColor(Qt::yellow));
        QCOMPARE(top->foreground(0).color(), QColor(Qt::red));
        // Each level gets its own flags: only top rows are selectable and enabled, child rows get
        // no flags, and grand-child rows are only marked as never having children.
        QCOMPARE(top->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(top->childCount(), 1);
        QCOMPARE(top->child(0)->flags(), Qt::NoItemFlags);
        QCOMPARE(top->child(0)->child(0)->text(0), QStringLiteral("grand-child"));
        QCOMPARE(top->child(0)->child(0)->flags(), Qt::ItemNeverHasChildren);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("Ok clicked") << "ok" << 1;
        QTest::newRow("Cancel clicked") << "cancel" << 0;
        QTest::newRow("Escape") << "escape" << 0;
        QTest::newRow("window closed") << "close" << 0;
        QTest::newRow("no columns") << "noheader" << 0;
    }
    // Widget(2) is Ok and Widget(3) is Cancel, and only Ok yields 1. The "noheader" row arms no
    // action, so it passes only if exec() returns 0 without waiting for an answer.
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QDlgRequestList d;
        fill(d);
        if (how == "noheader")
            d.listHeader.clear();
        else
            whenShown([how](QDlgRequestList *shown) {
                if (how == "ok")
                    QTest::mouseClick(shown->Widget(2), Qt::LeftButton);
                else if (how == "cancel")
                    QTest::mouseClick(shown->Widget(3), Qt::LeftButton);
                else if (how == "escape")
                    QTest::keyClick(shown, Qt::Key_Escape);
                else
                    shown->close();
            });
        QCOMPARE(d.exec(), result);
        // The title and label come from fill(); the Cancel tooltip and the expanded first row come
        // from the dialog itself.
        if (how != "noheader") {
            QCOMPARE(d.windowTitle(), QStringLiteral("Delete Record configuration"));
            QCOMPARE(qobject_cast<QLabel *>(d.Widget(0))->text(), d.strRequest);
            QCOMPARE(qobject_cast<QPushButton *>(d.Widget(3))->toolTip(), QStringLiteral("Stop here"));
            QVERIFY(d.Tree()->isExpanded(d.Tree()->model()->index(0, 0)));
        }
    }

    void realDeletionConfirmed()
    {
        // The document runs the real dialog; the user looks at it and presses "Ok".
        const QString db = path("requestlist.veldb");
        QFile::remove(db);
        QOndaroConfigDoc doc;
        OndaroScriptedPrompt prompt;
        doc.SetPrompt(&prompt);
        QCOMPARE(doc.CreateSqlDb(db), QString());
        const QString file = path("requestlist.velcfg");
        QCOMPARE(writeFile(file, sampleFile()), QString());
        bool end = false;
        doc.LoadFile({file}, &end);
        QVERIFY(end);
        StructSqlDeviceSdrItem binding;
        for (const StructSqlDeviceSdrItem &b : *doc.List_DeviceSdr())
            if (b.SdrSer == "00000001")
                binding = b;
        // DeleteDeviceSdr opens the confirmation modally, so the armed action collects its rows,
        // in the iterator's depth-first order, before clicking Ok.
        QStringList shownRows;
        whenShown([&shownRows](QDlgRequestList *shown) {
            // The short wait lets the dialog lay out and paint before the screenshot.
            QTest::qWait(50);
            TestEnv::saveScreenshot(shown, "config_requestlist_deletesdr");
            QTreeWidgetItemIterator it(shown->Tree());
            for (; *it; ++it)
                shownRows << (*it)->text(0);
            QTest::mouseClick(shown->Widget(2), Qt::LeftButton);
        });
        QCOMPARE(doc.DeleteDeviceSdr(binding), QString());
        QCOMPARE(shownRows, (QStringList{"Berg", "Berg: RtlSdr 00000001", "Zeta band (Spectrum)",
                                         "Tone (Power level)"}));
        // The three counts are joined as text, so "110" reads as one DeviceSdr row, one
        // AssignRecord row and no AssignEvent row after the deletion.
        QCOMPARE(sqlite(db, "SELECT (SELECT count(*) FROM DeviceSdr_Table) || (SELECT count(*) FROM "
                            "AssignRecord_Table) || (SELECT count(*) FROM AssignEvent_Table)"),
                 QStringLiteral("110"));
    }
};

QTEST_MAIN(TstRequestList)
#include "tst_requestlist.moc"
