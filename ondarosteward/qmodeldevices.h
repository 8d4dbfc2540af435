#pragma once
// The device list as a table: number, address, name, status word and message, one row per
// device; the device number lies in role 257 of the row's first item.
#include <QStandardItemModel>

class QOndaroStewardDoc;

class QModelDevices : public QStandardItemModel
{
    Q_OBJECT
public:
    static constexpr int DeviceNrRole = Qt::UserRole + 1; // 257
    explicit QModelDevices(QOndaroStewardDoc *pclDoc);

    void UpdateFullList();
    void UpdateDevice(uint ulDeviceNr, bool bAdjustColumns);
    int RowOfDevice(uint ulDeviceNr) const;

    // The status word (first tag) and the message (text after the last tag) of a status text.
    static QString StatusWord(const QString &clstrStatus);
    static QString StatusMessage(const QString &clstrStatus);

signals:
    void Signal_AdjustColumns();

private:
    void Raw_FillRow(int lRow, uint ulDeviceNr);
    QOndaroStewardDoc *m_pclDoc;
};
