/*
 * Keeps a tree model of the document's devices with four columns and one row per device. The row
 * is found again by the device number stored in its first cell. UpdateFullList clears the model
 * and rebuilds it from the document through UpdateDevice. UpdateDevice creates a row when no cell
 * carries the number and otherwise rewrites only the cells whose text differs. A status text is
 * split into a tag word and a message, and the word and an "Error:" marker choose the colours of
 * both status cells. Signals ask the view to restore its expansion and to fit changed columns.
 */
#include "qmodeldevices.h"

#include "common_files/ondarocontrolbase.h"
#include "qondarostewarddoc.h"

#include <QGuiApplication>
#include <QPalette>

QModelDevices::QModelDevices(QOndaroStewardDoc *pclDoc) : m_pclDoc(pclDoc)
{
    SetHeader();
}

void QModelDevices::SetHeader()
{
    // clear also drops the column count and labels, so both are set again.
    clear();
    setColumnCount(ColumnCount);
    setHorizontalHeaderLabels({tr("Name"), tr("IP"), tr("Status"), tr("Message")});
}

// Every tag pair goes, wherever it stands, while a '<' precedes the first '>'; the last tag
// removed is the status word.
static void splitStatus(const QString &clstrStatus, QString *word, QString *message)
{
    QString text = clstrStatus;
    QString last;
    for (;;) {
        const int open = text.indexOf(QLatin1Char('<'));
        const int close = text.indexOf(QLatin1Char('>'));
        // Example: "<Running>ok" removes "<Running>", giving word "Running" and message "ok";
        // "a>b<c>" stops at once because '>' comes first, so nothing is removed.
        if (open < 0 || close < 0 || open > close)
            break;
        last = text.mid(open + 1, close - open - 1);
        text.remove(open, close - open + 1);
    }
    // Only tags with nothing around them, such as "<>", give the original text back as the
    // message.
    if (last.isEmpty() && text.isEmpty())
        text = clstrStatus;
    *word = last;
    *message = text;
}

QString QModelDevices::StatusWord(const QString &clstrStatus)
{
    QString word, message;
    splitStatus(clstrStatus, &word, &message);
    return word;
}

QString QModelDevices::StatusMessage(const QString &clstrStatus)
{
    QString word, message;
    splitStatus(clstrStatus, &word, &message);
    return message;
}

void QModelDevices::StatusBrushes(const QString &clstrWord, const QString &clstrMessage, QBrush *pclBackground,
                                  QBrush *pclText)
{
    // Each word is compared with its entry in ControlStatusWords.
    auto is = [&clstrWord](int eWord) { return clstrWord == ControlStatusWords[eWord].word; };
    const bool error = clstrMessage.contains(QLatin1String("Error:"));
    Qt::GlobalColor background = Qt::transparent, text = Qt::black;
    if (is(ControlWord_NoConnection))
        background = Qt::lightGray;
    else if (is(ControlWord_Disconnected)) {
        background = Qt::darkGray;
        text = Qt::white;
    }
    else if (is(ControlWord_InternalError))
        background = Qt::red;
    else if (is(ControlWord_Running))
        background = error ? Qt::yellow : Qt::green;
    else if (is(ControlWord_Stopped) && !error)
        background = Qt::cyan;
    else if (is(ControlWord_Stopped) || is(ControlWord_Failed)) {
        background = Qt::darkRed;
        text = Qt::white;
    }
    // Any word that matches none of these, the empty word included, keeps the view's background
    // and the palette's text colour.
    if (background == Qt::transparent) {
        *pclBackground = QBrush();
        *pclText = QBrush(QGuiApplication::palette().color(QPalette::Text));
    } else {
        *pclBackground = QBrush(background);
        *pclText = QBrush(text);
    }
}

uint QModelDevices::DeviceNrOf(const QStandardItem *pclItem)
{
    bool ok = false;
    // A null item or a value that is not a number gives 0, so 0 also means "no number".
    const uint nr = pclItem ? pclItem->data(DeviceNrRole).toUInt(&ok) : 0;
    return ok ? nr : 0;
}

QStandardItem *QModelDevices::NextItem(QStandardItem *pclItem) const
{
    if (!pclItem)
        return nullptr;
    if (pclItem->rowCount() > 0 && pclItem->child(0, 0))
        return pclItem->child(0, 0);
    // Depth-first order: children of column 0 first, then the next sibling, then the next sibling
    // of each ancestor in turn.
    for (QStandardItem *at = pclItem; at;) {
        QStandardItem *parent = at->parent() ? at->parent() : invisibleRootItem();
        if (at->row() + 1 < parent->rowCount())
            return parent->child(at->row() + 1, 0);
        if (parent == invisibleRootItem())
            return nullptr;
        at = parent;
    }
    return nullptr;
}

QStandardItem *QModelDevices::FindDevice(uint ulDeviceNr) const
{
    for (QStandardItem *it = item(0, 0); it; it = NextItem(it)) {
        const QVariant value = it->data(DeviceNrRole);
        // The isValid check keeps cells that carry no number from matching device number 0.
        if (value.isValid() && DeviceNrOf(it) == ulDeviceNr)
            return it;
    }
    return nullptr;
}

void QModelDevices::UpdateFullList()
{
    SetHeader();
    if (!m_pclDoc)
        return;
    for (StructDeviceInstance *d : m_pclDoc->Devices())
        UpdateDevice(d, false);
    emit ReStoreExpansion();
    for (int c = 0; c < ColumnCount; ++c)
        emit resizeColumnToContents(c);
}

void QModelDevices::UpdateDevice(StructDeviceInstance *const pstDeviceInstance, bool bAdjustColumnSize)
{
    if (!pstDeviceInstance)
        return;
    const StructDeviceInstance *d = pstDeviceInstance;
    QStandardItem *name = FindDevice(d->ulDeviceNr);
    if (!name) {
        QList<QStandardItem *> row;
        for (int c = 0; c < ColumnCount; ++c) {
            auto *cell = new QStandardItem;
            cell->setEditable(false);
            row << cell;
        }
        row[0]->setData(uint(d->ulDeviceNr), DeviceNrRole);
        row[0]->setIcon(m_clRowIcon);
        appendRow(row);
        name = row[0];
    }
    QString word, message;
    splitStatus(d->clstrStatus, &word, &message);
    QBrush background, text;
    // A failed synchronisation is not a green row, even while the recorder runs again.
    StatusBrushes(word, d->clstrSyncFailure.isEmpty() ? message : message + QStringLiteral(" Error:"), &background, &text);

    // The other cells are reached through the name item's parent and row, because the row may sit
    // below another item.
    QStandardItem *parent = name->parent() ? name->parent() : invisibleRootItem();
    const int row = name->row();
    bool changed[ColumnCount] = {};
    if (name->text() != d->clstrName) {
        name->setText(d->clstrName);
        changed[Column_Name] = true;
    }
    if (name->text().contains(QLatin1String("Edit location"))) {
        name->setBackground(QBrush(Qt::yellow));
        name->setForeground(QBrush(Qt::black));
    } else {
        // The name stands on the view's own background: it takes the view's text colour, which
        // follows the style (light text in the dark style), not the status cell's.
        name->setData(QVariant(), Qt::BackgroundRole);
        name->setData(QVariant(), Qt::ForegroundRole);
    }
    QStandardItem *ip = parent->child(row, Column_Ip);
    if (ip && ip->text() != d->clstrAddress) {
        ip->setText(d->clstrAddress);
        changed[Column_Ip] = true;
    }
    const QString texts[2] = {word, message};
    for (int k = 0; k < 2; ++k) {
        QStandardItem *cell = parent->child(row, Column_Status + k);
        // New brushes are applied only to a cell whose text changes; a cell with unchanged text
        // keeps its colours.
        if (!cell || cell->text() == texts[k])
            continue;
        cell->setText(texts[k]);
        cell->setBackground(background);
        cell->setForeground(text);
        changed[Column_Status + k] = true;
    }
    if (bAdjustColumnSize)
        for (int c = 0; c < ColumnCount; ++c)
            if (changed[c])
                emit resizeColumnToContents(c);
}
