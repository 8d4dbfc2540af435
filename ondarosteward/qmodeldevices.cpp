#include "qmodeldevices.h"

#include "qondarostewarddoc.h"

QModelDevices::QModelDevices(QOndaroStewardDoc *pclDoc) : m_pclDoc(pclDoc)
{
    setHorizontalHeaderLabels({tr("Nr"), tr("Address"), tr("Name"), tr("State"), tr("Message")});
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
        if (open < 0 || close < 0 || open > close)
            break;
        last = text.mid(open + 1, close - open - 1);
        text.remove(open, close - open + 1);
    }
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

int QModelDevices::RowOfDevice(uint ulDeviceNr) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) && item(r, 0)->data(DeviceNrRole).toUInt() == ulDeviceNr)
            return r;
    return -1;
}

void QModelDevices::Raw_FillRow(int lRow, uint ulDeviceNr)
{
    const StructDeviceInstance *d = m_pclDoc ? m_pclDoc->GetDevice(ulDeviceNr) : nullptr;
    if (!d)
        return;
    const QStringList texts{QString::number(d->ulDeviceNr), d->clstrAddress, d->clstrName,
                            StatusWord(d->clstrStatus), StatusMessage(d->clstrStatus)};
    for (int c = 0; c < texts.size(); ++c) {
        QStandardItem *it = item(lRow, c);
        if (!it) {
            it = new QStandardItem;
            it->setEditable(false);
            setItem(lRow, c, it);
        }
        if (it->text() != texts[c])
            it->setText(texts[c]);
    }
    item(lRow, 0)->setData(d->ulDeviceNr, DeviceNrRole);
}

void QModelDevices::UpdateFullList()
{
    if (!m_pclDoc)
        return;
    const auto &devices = m_pclDoc->Devices();
    if (rowCount() > devices.size())
        removeRows(devices.size(), rowCount() - devices.size());
    for (int r = 0; r < devices.size(); ++r) {
        if (r >= rowCount())
            appendRow(QList<QStandardItem *>());
        Raw_FillRow(r, devices[r]->ulDeviceNr);
    }
    emit Signal_AdjustColumns();
}

void QModelDevices::UpdateDevice(uint ulDeviceNr, bool bAdjustColumns)
{
    const int row = RowOfDevice(ulDeviceNr);
    if (row < 0) {
        UpdateFullList();
        return;
    }
    Raw_FillRow(row, ulDeviceNr);
    if (bAdjustColumns)
        emit Signal_AdjustColumns();
}
