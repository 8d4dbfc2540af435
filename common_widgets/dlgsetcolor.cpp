/*
 * Runs a modal table editor over up to 64 colour entries held in the public arrays. On each show,
 * the columns are set for tableMode and the rows are rebuilt from entries. Edit or a double click
 * opens a colour chooser for the current cell and writes the choice straight into its entry. Reset
 * copies startValues back and rebuilds the table. Ok copies edited names and check states from the
 * name cells, then accepts. Every cell carries its entry number under EntryRole, so the
 * row-to-entry mapping survives sorting. Colour edits reach entries at once, so they are already
 * there when Cancel rejects.
 */
#include "dlgsetcolor.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "appsupport/dialogscreen.h"

// Every item carries the number of the entry it shows, so that a sorted table still edits the
// right entry.
static constexpr int EntryRole = Qt::UserRole + 1;

CDlgSetColor::CDlgSetColor()
    : QDialog(nullptr)
{
    // Every row starts neither name-editable nor checkable until the caller sets bits in rowFlags.
    for (uint32_t &f : rowFlags)
        f = 0;
    mainLayout = new QVBoxLayout(this);
    table = new QTableWidget(this);
    buttonRow = new QHBoxLayout();
    buttonEdit = new QPushButton(tr("Edit"), this);
    buttonReset = new QPushButton(tr("Reset"), this);
    buttonCancel = new QPushButton(tr("Cancel"), this);
    buttonOk = new QPushButton(tr("Ok"), this);
    buttonRow->addWidget(buttonEdit, 0, Qt::AlignLeft);
    buttonRow->addWidget(buttonReset, 0, Qt::AlignLeft);
    buttonRow->addStretch();
    buttonRow->addWidget(buttonCancel, 0, Qt::AlignRight);
    buttonRow->addWidget(buttonOk, 0, Qt::AlignRight);
    mainLayout->addWidget(table);
    mainLayout->addLayout(buttonRow);

    // Cancel goes straight to reject, so name and check-box edits, which are read only in
    // Button_Ok, are dropped.
    connect(table, SIGNAL(itemDoubleClicked(QTableWidgetItem*)), this, SLOT(itemDoubleClicked(QTableWidgetItem*)));
    connect(buttonEdit, SIGNAL(clicked()), this, SLOT(Button_Edit()));
    connect(buttonReset, SIGNAL(clicked()), this, SLOT(Button_Reset()));
    connect(buttonCancel, SIGNAL(clicked()), this, SLOT(reject()));
    connect(buttonOk, SIGNAL(clicked()), this, SLOT(Button_Ok()));
}

CDlgSetColor::~CDlgSetColor() = default;

void CDlgSetColor::SetColumns()
{
    QStringList headers;
    // Any tableMode outside 0..3 returns here and leaves the columns as they were.
    switch (tableMode) {
    case 0: headers << tr("Name") << tr("Colour"); break;
    case 1: headers << tr("Name") << tr("Colour") << tr("Outline"); break;
    case 2: headers << tr("Name") << tr("Colour") << tr("Outline") << tr("Text"); break;
    case 3: headers << tr("Name") << tr("Colour") << tr("Text"); break;
    default: return;
    }
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
}

void CDlgSetColor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Columns and rows are rebuilt on every show, so a caller may change tableMode or entries
    // between exec calls.
    SetColumns();
    FillTable();
    OndaroDialogScreen::FitToScreen(this);
}

void CDlgSetColor::FillTable()
{
    table->clearContents();
    // With sorting on, QTableWidget can move a row as soon as an item is set, and the later
    // setItem(i, ...) calls would then land in another row. Sorting is therefore turned back on
    // only after filling.
    table->setSortingEnabled(false);
    // entryCount is a uint8_t and can reach 255, but the arrays hold 64. For example, 70 shows 64
    // rows.
    const int count = std::min<int>(entryCount, 64);
    table->setRowCount(count);
    auto colourItem = [](const QColor &c, int entry) {
        // The blank text gives resizeColumnsToContents something to measure. Without the editable
        // flag, a double click reaches itemDoubleClicked rather than opening a text editor.
        auto *item = new QTableWidgetItem(QStringLiteral(" \t "));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setBackground(QBrush(c, Qt::SolidPattern));
        item->setData(EntryRole, entry);
        return item;
    };
    for (int i = 0; i < count; ++i) {
        const StructSetColorItem &e = entries[i];
        const uint32_t flags = rowFlags[i];
        auto *name = new QTableWidgetItem(e.name);
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (flags & RowNameEditable)
            f |= Qt::ItemIsEditable;
        if (flags & RowCheckable)
            f |= Qt::ItemIsUserCheckable;
        name->setFlags(f);
        if (flags & RowCheckable)
            name->setCheckState(e.checked ? Qt::Checked : Qt::Unchecked);
        // EntryOfRow reads the entry number from column 0, so the name cell must carry it as well.
        name->setData(EntryRole, i);
        table->setItem(i, 0, name);
        table->setItem(i, 1, colourItem(e.colour, i));
        // This column layout must match ColourField: mode 0 has column 1 only; mode 1 adds Outline
        // at 2; mode 2 adds Outline at 2 and Text at 3; mode 3 puts Text at 2.
        if (tableMode == 1 || tableMode == 2)
            table->setItem(i, 2, colourItem(e.outlineColour, i));
        if (tableMode == 2)
            table->setItem(i, 3, colourItem(e.textColour, i));
        else if (tableMode == 3)
            table->setItem(i, 2, colourItem(e.textColour, i));
    }
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    table->setSortingEnabled(true);
}

int CDlgSetColor::EntryOfRow(int row) const
{
    // Gives -1 for the -1 that currentRow returns with no current cell, for an empty cell, and for
    // a stored number outside the shown entries.
    if (row < 0 || row >= table->rowCount())
        return -1;
    const QTableWidgetItem *item = table->item(row, 0);
    if (!item)
        return -1;
    bool ok = false;
    const int entry = item->data(EntryRole).toInt(&ok);
    if (!ok || entry < 0 || entry >= std::min<int>(entryCount, 64))
        return -1;
    return entry;
}

QColor *CDlgSetColor::ColourField(int entry, int column)
{
    StructSetColorItem &e = entries[entry];
    // For example, mode 3 with column 2 gives textColour, and mode 0 with column 2 gives null.
    switch (column) {
    case 1: return &e.colour;
    case 2:
        if (tableMode == 1 || tableMode == 2)
            return &e.outlineColour;
        if (tableMode == 3)
            return &e.textColour;
        return nullptr;
    case 3: return tableMode == 2 ? &e.textColour : nullptr;
    default: return nullptr;
    }
}

bool CDlgSetColor::ChooseColour(const QColor &initial, QColor *chosen)
{
    QColorDialog dialog(initial, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *chosen = dialog.selectedColor();
    return true;
}

void CDlgSetColor::Button_Edit()
{
    // These are view positions after any sorting. Row 0 may show entry 5, so the entry comes from
    // EntryOfRow.
    const int r = table->currentRow();
    const int c = table->currentColumn();
    const int entry = EntryOfRow(r);
    // Column 0 is the name and has no colour.
    if (entry < 0 || c < 1 || c > 3)
        return;
    QColor *field = ColourField(entry, c);
    if (!field)
        return;
    QColor chosen;
    if (!ChooseColour(*field, &chosen))
        return;
    // Only this cell's background changes, without rebuilding the table.
    QTableWidgetItem *item = table->item(r, c);
    if (!item)
        return;
    *field = chosen;
    item->setBackground(QBrush(chosen, Qt::SolidPattern));
    // Clears the current cell, so a second Edit press does nothing until a cell is picked again.
    table->setCurrentCell(-1, -1);
}

void CDlgSetColor::itemDoubleClicked(QTableWidgetItem *pclItem)
{
    (void)pclItem;
    Button_Edit();
}

void CDlgSetColor::Button_Reset()
{
    // Names and check states come back from startValues too, because whole entries are copied.
    table->setCurrentCell(-1, -1);
    for (int i = 0; i < std::min<int>(entryCount, 64); ++i)
        entries[i] = startValues[i];
    FillTable();
}

void CDlgSetColor::Button_Ok()
{
    // Rows are walked rather than entries, because sorting reorders rows. Only fields whose
    // rowFlags bit allows editing are copied back.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, 0);
        const int entry = EntryOfRow(row);
        if (!item || entry < 0)
            continue;
        if (rowFlags[entry] & RowNameEditable)
            entries[entry].name = item->text();
        if (rowFlags[entry] & RowCheckable)
            entries[entry].checked = item->checkState() == Qt::Checked;
    }
    accept();
}
