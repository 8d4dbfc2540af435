// The colour-table dialog driven offscreen with real mouse events: columns per mode, editing
// the field of the clicked column, cancelled chooser, reset, Ok and Cancel, and editing after
// the table was sorted by a header click.
#include <QtTest>
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "common_widgets/dlgsetcolor.h"
#include "helper_render.h"
#include "screenshot.h"

namespace {
// The colour chooser answers from a script: an invalid colour cancels it.
class ScriptedSetColor : public CDlgSetColor
{
public:
    // Each call to the chooser takes the front answer. An invalid QColor turns that call into a
    // cancel, and once the list is empty every further call cancels too.
    QList<QColor> answers;
    // Holds the initial colour of every chooser call, in order, so a test can see which field of
    // which entry the dialog offered.
    QList<QColor> asked;

protected:
    // The initial colour is recorded before the script is looked at, so cancelled calls are
    // counted in asked as well.
    bool ChooseColour(const QColor &initial, QColor *chosen) override
    {
        asked << initial;
        if (answers.isEmpty())
            return false;
        const QColor a = answers.takeFirst();
        if (!a.isValid())
            return false;
        *chosen = a;
        return true;
    }
};

// Gives entry i one non-zero channel per field, 10*i+5: entry 1 gets colour (15,0,0), outline
// (0,15,0) and text (0,0,15). Every row and field is then distinct, so an edit that lands on the
// wrong entry or field fails a comparison. The same values go into startValues, which reset and
// the unchanged-field checks compare against.
void fill(CDlgSetColor &d, const QStringList &names)
{
    d.entryCount = uint8_t(names.size());
    for (int i = 0; i < names.size(); ++i) {
        StructSetColorItem e;
        e.name = names[i];
        e.colour = QColor(10 * i + 5, 0, 0);
        e.outlineColour = QColor(0, 10 * i + 5, 0);
        e.textColour = QColor(0, 0, 10 * i + 5);
        e.checked = true;
        d.entries[i] = e;
        d.startValues[i] = e;
    }
}

// Waits until the window is exposed, so visualRect and the mouse positions below refer to real
// geometry.
void show(CDlgSetColor &d)
{
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
}

// The rectangle is in viewport coordinates, which is what the mouse clicks on the table's viewport
// expect.
QPoint cellCentre(QTableWidget *t, int row, int column)
{
    return t->visualRect(t->model()->index(row, column)).center();
}

void clickCell(QTableWidget *t, int row, int column)
{
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(t, row, column));
}

// Every column must have a header item; the texts come back in column order.
QStringList headers(QTableWidget *t)
{
    QStringList h;
    for (int c = 0; c < t->columnCount(); ++c)
        h << t->horizontalHeaderItem(c)->text();
    return h;
}

// Any name other than "outline" or "text", "colour" included, selects the fill colour.
QColor field(const StructSetColorItem &e, const QString &which)
{
    if (which == QLatin1String("outline"))
        return e.outlineColour;
    if (which == QLatin1String("text"))
        return e.textColour;
    return e.colour;
}
}

class TstColorTable : public QObject
{
    Q_OBJECT

private slots:
    void columnsByMode_data();
    void columnsByMode();
    void editChangesFieldOfColumn_data();
    void editChangesFieldOfColumn();
    void editWithoutColourCellDoesNothing();
    void cancelledChooserChangesNothing();
    void doubleClickOpensChooser();
    void sortedTableEditsRightEntry();
    void resetRestoresStartingValues();
    void okReadsOnlyFlaggedFields_data();
    void okReadsOnlyFlaggedFields();
    void execOkAndCancel();
    void screenshot();
};

void TstColorTable::columnsByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("0") << 0 << QStringList{"Name", "Colour"};
    QTest::newRow("1") << 1 << QStringList{"Name", "Colour", "Outline"};
    QTest::newRow("2") << 2 << QStringList{"Name", "Colour", "Outline", "Text"};
    QTest::newRow("3") << 3 << QStringList{"Name", "Colour", "Text"};
    QTest::newRow("7 keeps the previous columns") << 7 << QStringList{"Name", "Colour", "Outline", "Text"};
}

void TstColorTable::columnsByMode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    ScriptedSetColor d;
    fill(d, {"a", "b"});
    // The dialog is first shown with mode 2, then hidden and shown with the mode under test, so
    // the second show must rebuild the columns. The mode 7 row proves that an unknown mode leaves
    // the four columns of the first show in place.
    d.tableMode = 2;
    show(d);
    d.hide();
    d.tableMode = mode;
    show(d);
    QCOMPARE(headers(d.table), expected);
    QCOMPARE(d.table->rowCount(), 2);
    QCOMPARE(d.table->item(1, 0)->text(), QStringLiteral("b"));
    // The colour cells cannot be edited in place.
    QVERIFY(!(d.table->item(0, 1)->flags() & Qt::ItemIsEditable));
}

void TstColorTable::editChangesFieldOfColumn_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("which");
    QTest::newRow("mode 0, colour") << 0 << 1 << "colour";
    QTest::newRow("mode 1, outline") << 1 << 2 << "outline";
    QTest::newRow("mode 2, outline") << 2 << 2 << "outline";
    QTest::newRow("mode 2, text") << 2 << 3 << "text";
    // Mode 3 has no outline column, so its text field sits in column 2.
    QTest::newRow("mode 3, text in column 2") << 3 << 2 << "text";
}

void TstColorTable::editChangesFieldOfColumn()
{
    QFETCH(int, mode);
    QFETCH(int, column);
    QFETCH(QString, which);
    ScriptedSetColor d;
    fill(d, {"a", "b", "c"});
    d.tableMode = mode;
    show(d);
    // A copy taken before the edit, so the fields the edit must not touch can be compared
    // afterwards.
    const StructSetColorItem before = d.entries[1];
    const QColor chosen(1, 2, 3);
    d.answers << chosen;
    clickCell(d.table, 1, column);
    QCOMPARE(d.table->currentRow(), 1);
    QTest::mouseClick(d.buttonEdit, Qt::LeftButton);
    // Exactly one chooser call, started from the current value of the field that belongs to the
    // clicked column.
    QCOMPARE(d.asked, QList<QColor>{field(before, which)});
    QCOMPARE(field(d.entries[1], which), chosen);
    for (const QString &other : {QStringLiteral("colour"), QStringLiteral("outline"), QStringLiteral("text")})
        if (other != which)
            QCOMPARE(field(d.entries[1], other), field(before, other));
    QCOMPARE(d.entries[0].colour, d.startValues[0].colour);
    QCOMPARE(d.table->item(1, column)->background().color(), chosen);
    // A successful edit clears the current cell. Compare cancelledChooserChangesNothing, where row
    // 1 stays current.
    QCOMPARE(d.table->currentRow(), -1);
    QCOMPARE(d.table->currentColumn(), -1);
}

void TstColorTable::editWithoutColourCellDoesNothing()
{
    ScriptedSetColor d;
    fill(d, {"a", "b"});
    show(d);
    // Two answers are queued so that a wrongly opened chooser would also change an entry; the
    // asked list must still stay empty.
    d.answers << QColor(1, 2, 3) << QColor(1, 2, 3);
    QTest::mouseClick(d.buttonEdit, Qt::LeftButton); // no current cell
    clickCell(d.table, 0, 0);                        // the name column
    QTest::mouseClick(d.buttonEdit, Qt::LeftButton);
    QVERIFY(d.asked.isEmpty());

    // A dialog that was never filled still builds the mode's headers and shows no rows; Edit does
    // nothing there.
    ScriptedSetColor empty;
    empty.tableMode = 3;
    show(empty);
    QCOMPARE(empty.table->rowCount(), 0);
    QCOMPARE(headers(empty.table), (QStringList{"Name", "Colour", "Text"}));
    QTest::mouseClick(empty.buttonEdit, Qt::LeftButton);
    QVERIFY(empty.asked.isEmpty());
}

void TstColorTable::cancelledChooserChangesNothing()
{
    ScriptedSetColor d;
    fill(d, {"a", "b"});
    show(d);
    // An invalid colour cancels the chooser, so neither the entry nor the cell background may
    // change.
    d.answers << QColor();
    clickCell(d.table, 1, 1);
    QTest::mouseClick(d.buttonEdit, Qt::LeftButton);
    QCOMPARE(d.asked.size(), 1);
    QCOMPARE(d.entries[1].colour, d.startValues[1].colour);
    QCOMPARE(d.table->item(1, 1)->background().color(), d.startValues[1].colour);
    QCOMPARE(d.table->currentRow(), 1);
}

void TstColorTable::doubleClickOpensChooser()
{
    ScriptedSetColor d;
    fill(d, {"a", "b"});
    d.tableMode = 1;
    show(d);
    d.answers << QColor(9, 9, 9);
    const QPoint at = cellCentre(d.table, 0, 2);
    QTest::mouseClick(d.table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The single click only selects the cell. asked.size() == 1 proves that only the double click
    // opened the chooser, and no editor may be left open on the cell afterwards.
    QTest::mouseDClick(d.table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(d.asked.size(), 1);
    QCOMPARE(d.entries[0].outlineColour, QColor(9, 9, 9));
    QVERIFY(!d.table->isPersistentEditorOpen(d.table->item(0, 2)));
}

void TstColorTable::sortedTableEditsRightEntry()
{
    ScriptedSetColor d;
    fill(d, {"Zeta", "Alpha", "Mid"});
    // Only entry 2 ("Mid") gets an editable name, so Ok can read a rename back from whichever row
    // shows it.
    d.rowFlags[2] = CDlgSetColor::RowNameEditable;
    show(d);
    // Checks the model's consistency through the sort and the edits, and reports failures through
    // QtTest.
    QAbstractItemModelTester tester(d.table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QHeaderView *h = d.table->horizontalHeader();
    // A click at the centre of header section 0 sorts by name in ascending order: row 0 shows
    // Alpha (entry 1), row 1 shows Mid (entry 2), row 2 shows Zeta (entry 0).
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(h->sectionViewportPosition(0) + h->sectionSize(0) / 2, h->height() / 2));
    QCOMPARE(d.table->item(0, 0)->text(), QStringLiteral("Alpha"));
    QCOMPARE(d.table->item(2, 0)->text(), QStringLiteral("Zeta"));

    // Row 0 now shows entry 1: its colour changes, not entry 0's.
    d.answers << QColor(7, 7, 7);
    clickCell(d.table, 0, 1);
    QTest::mouseClick(d.buttonEdit, Qt::LeftButton);
    QCOMPARE(d.asked, QList<QColor>{d.startValues[1].colour});
    QCOMPARE(d.entries[1].colour, QColor(7, 7, 7));
    QCOMPARE(d.entries[0].colour, d.startValues[0].colour);

    // Ok reads each row back into its own entry.
    d.table->item(1, 0)->setText(QStringLiteral("Middle")); // row 1 shows "Mid", entry 2
    QTest::mouseClick(d.buttonOk, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.entries[2].name, QStringLiteral("Middle"));
    // Entries whose names are not editable keep their names through the sort and Ok.
    QCOMPARE(d.entries[1].name, QStringLiteral("Alpha"));
    QCOMPARE(d.entries[0].name, QStringLiteral("Zeta"));
}

void TstColorTable::resetRestoresStartingValues()
{
    ScriptedSetColor d;
    fill(d, {"a", "b", "c"});
    d.tableMode = 2;
    d.rowFlags[0] = CDlgSetColor::RowNameEditable | CDlgSetColor::RowCheckable;
    show(d);
    QAbstractItemModelTester tester(d.table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first answer goes to entry 0's colour (column 1), the second to entry 2's text colour
    // (column 3, which mode 2 shows).
    d.answers << QColor(1, 1, 1) << QColor(2, 2, 2);
    clickCell(d.table, 0, 1);
    QTest::mouseClick(d.buttonEdit, Qt::LeftButton);
    clickCell(d.table, 2, 3);
    QTest::mouseClick(d.buttonEdit, Qt::LeftButton);
    // Written straight into entries, bypassing the table, so reset has to restore from startValues
    // rather than from the table.
    d.entries[0].name = QStringLiteral("changed");
    d.entries[0].checked = false;
    QCOMPARE(d.entries[2].textColour, QColor(2, 2, 2));

    QTest::mouseClick(d.buttonReset, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(d.entries[i].name, d.startValues[i].name);
        QCOMPARE(d.entries[i].colour, d.startValues[i].colour);
        QCOMPARE(d.entries[i].outlineColour, d.startValues[i].outlineColour);
        QCOMPARE(d.entries[i].textColour, d.startValues[i].textColour);
        QCOMPARE(d.entries[i].checked, d.startValues[i].checked);
        QCOMPARE(d.table->item(i, 1)->background().color(), d.startValues[i].colour);
    }
    QCOMPARE(d.table->item(0, 0)->text(), QStringLiteral("a"));
    // Row 0 is checkable, and its start value was checked, so reset shows it checked again.
    QCOMPARE(d.table->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(d.table->currentRow(), -1);
}

void TstColorTable::okReadsOnlyFlaggedFields_data()
{
    // Bit 1 makes the name editable and bit 2 makes it checkable, as the flag checks below
    // require.
    QTest::addColumn<uint>("flags");
    QTest::newRow("none") << 0u;
    QTest::newRow("name") << 1u;
    QTest::newRow("check") << 2u;
    QTest::newRow("both") << 3u;
}

void TstColorTable::okReadsOnlyFlaggedFields()
{
    QFETCH(uint, flags);
    ScriptedSetColor d;
    fill(d, {"a", "b"});
    d.rowFlags[1] = flags;
    show(d);
    QTableWidgetItem *name = d.table->item(1, 0);
    QCOMPARE(bool(name->flags() & Qt::ItemIsEditable), bool(flags & 1));
    QCOMPARE(bool(name->flags() & Qt::ItemIsUserCheckable), bool(flags & 2));
    // Both name and check state are changed on the item whatever the flags allow. Ok must read
    // back only the flagged ones: with flags 2 the name stays "b" and checked becomes false.
    name->setText(QStringLiteral("renamed"));
    name->setCheckState(Qt::Unchecked);
    QTest::mouseClick(d.buttonOk, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.entries[1].name, (flags & 1) ? QStringLiteral("renamed") : QStringLiteral("b"));
    QCOMPARE(d.entries[1].checked, !(flags & 2));
    QCOMPARE(d.entries[0].name, QStringLiteral("a"));
}

void TstColorTable::execOkAndCancel()
{
    ScriptedSetColor d;
    fill(d, {"a", "b"});
    d.answers << QColor(4, 4, 4);
    // A zero-delay timer runs inside the event loop that exec() starts, so the lambda can drive
    // the modal dialog. Cancel makes exec() return 0.
    QTimer::singleShot(0, &d, [&d] {
        clickCell(d.table, 0, 1);
        QTest::mouseClick(d.buttonEdit, Qt::LeftButton);
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    QCOMPARE(d.exec(), 0);
    QCOMPARE(d.asked.size(), 1);

    // Shown again, the table starts from the entries as the caller left them.
    d.entries[0] = d.startValues[0];
    QTimer::singleShot(0, &d, [&d] {
        QCOMPARE(d.table->item(0, 1)->background().color(), d.startValues[0].colour);
        QTest::mouseClick(d.buttonOk, Qt::LeftButton);
    });
    QCOMPARE(d.exec(), 1);
}

void TstColorTable::screenshot()
{
    ScriptedSetColor d;
    d.tableMode = 2;
    const QStringList names{"Background", "Grid", "Average trace", "Minimum trace", "Maximum trace", "Marker"};
    fill(d, names);
    // One distinct fill colour per row, and a darker outline derived from each, so every cell can
    // be matched against its own entry.
    const QColor colours[] = {Qt::white, QColor(220, 220, 220), QColor(30, 110, 200), QColor(40, 160, 60),
                              QColor(210, 60, 40), QColor(0, 0, 0xC9)};
    for (int i = 0; i < names.size(); ++i) {
        d.entries[i].colour = colours[i];
        d.entries[i].outlineColour = colours[i].darker(150);
        d.entries[i].textColour = Qt::black;
    }
    // Row 5 gets a check box in its name cell, so it appears in the picture.
    d.rowFlags[5] = CDlgSetColor::RowCheckable;
    d.resize(520, 300);
    show(d);
    const QImage shot = d.grab().toImage();
    QVERIFY(!TestEnv::saveScreenshot(shot, QStringLiteral("colortable_dialog")).isEmpty());

    // Every row: its name written in the name cell, and each colour cell mostly (borders,
    // padding and whatever else a cell may carry aside) in its entry's colour.
    QTableWidget *t = d.table;
    // grab() yields an image in dialog coordinates, so each item rectangle is mapped from the
    // viewport to the dialog.
    auto cellInShot = [&](int row, int column) {
        const QRect r = t->visualItemRect(t->item(row, column));
        return QRect(t->viewport()->mapTo(&d, r.topLeft()), r.size());
    };
    for (int row = 0; row < names.size(); ++row) {
        QVERIFY2(!inkBounds(shot, cellInShot(row, 0)).isNull(), qPrintable(names[row]));
        const QColor fields[] = {d.entries[row].colour, d.entries[row].outlineColour, d.entries[row].textColour};
        for (int column = 1; column <= 3; ++column) {
            const QRect cell = cellInShot(row, column);
            // More than half of the cell's pixels must match exactly. fields[column - 1] maps
            // column 1 to the fill colour, 2 to the outline and 3 to the text colour.
            QVERIFY2(countRgb(shot, cell, fields[column - 1].rgb()) * 2 > cell.width() * cell.height(),
                     qPrintable(QStringLiteral("%1, column %2").arg(names[row]).arg(column)));
        }
    }
    // The header names each column.
    QHeaderView *h = t->horizontalHeader();
    // Mode 2 has four columns, and each header section must contain dark text.
    for (int column = 0; column < 4; ++column) {
        const QRect section(h->mapTo(&d, QPoint(h->sectionViewportPosition(column), 0)),
                            QSize(h->sectionSize(column), h->height()));
        QVERIFY2(!inkBounds(shot, section).isNull(), qPrintable(QString::number(column)));
    }
}

QTEST_MAIN(TstColorTable)
#include "tst_colortable.moc"
