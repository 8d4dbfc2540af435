#pragma once
// CDlgSetColor: the user reviews and changes a table of named colours (a name column and one
// to three colour columns), with a colour chooser for the cell in hand, Reset to the starting
// values, Cancel and Ok. The caller fills the public members, runs exec and, when it returns 1,
// reads the entries back.
#include <QColor>
#include <QDialog>
#include <QString>
#include <cstdint>

class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;

struct StructSetColorItem
{
    QString name;
    QColor colour;          // "Colour" column
    QColor outlineColour;   // "Outline" column
    QColor textColour;      // "Text" column
    bool checked = false;   // check box of the name cell, for rows that have one
};

class CDlgSetColor : public QDialog
{
    Q_OBJECT
public:
    enum : uint32_t {
        RowNameEditable = 0x1,  // the name may be edited in place
        RowCheckable = 0x2,     // the name cell has a check box for the checked flag
    };

    CDlgSetColor();
    ~CDlgSetColor() override;

    // 0 "Name","Colour"; 1 + "Outline"; 2 + "Outline","Text"; 3 "Name","Colour","Text".
    int32_t tableMode = 1;
    StructSetColorItem entries[64];
    StructSetColorItem startValues[64];
    uint32_t rowFlags[64];
    uint8_t entryCount = 0;

    QVBoxLayout *mainLayout;
    QHBoxLayout *buttonRow;
    QTableWidget *table;
    QPushButton *buttonEdit;
    QPushButton *buttonReset;
    QPushButton *buttonCancel;
    QPushButton *buttonOk;

    // Rebuilds all rows from the entries.
    void FillTable();

public slots:
    void Button_Edit();
    void Button_Reset();
    void itemDoubleClicked(QTableWidgetItem *pclItem);
    void Button_Ok();

protected:
    void showEvent(QShowEvent *event) override;
    // The colour chooser, modal to this dialog; false when cancelled. Tests replace it.
    virtual bool ChooseColour(const QColor &initial, QColor *chosen);

private:
    // The entry a table row shows (rows can be sorted); -1 when none.
    int EntryOfRow(int row) const;
    // The colour field a column shows in the current mode; null for the name column.
    QColor *ColourField(int entry, int column);
    void SetColumns();
};
