#pragma once
// The device list: one row per managed location with its name, address, status word and
// message, coloured by the status; the device number lies in role 257 of the row's name cell.
#include <QIcon>
#include <QStandardItemModel>

class QOndaroStewardDoc;
struct StructDeviceInstance;

class QModelDevices : public QStandardItemModel
{
    Q_OBJECT
public:
    static constexpr int DeviceNrRole = Qt::UserRole + 1; // 257
    enum EnumColumn : int { Column_Name = 0, Column_Ip = 1, Column_Status = 2, Column_Message = 3, ColumnCount = 4 };

    explicit QModelDevices(QOndaroStewardDoc *pclDoc);

    void SetHeader();
    // The name cell of the device's row; null when it has none.
    QStandardItem *FindDevice(uint ulDeviceNr) const;
    // The item after this one in pre-order; null after the last.
    QStandardItem *NextItem(QStandardItem *pclItem) const;
    // The device number of a row's name cell (0 when it holds none).
    static uint DeviceNrOf(const QStandardItem *pclItem);

    // The status word (last tag removed) and the message (text without its tags) of a status text.
    static QString StatusWord(const QString &clstrStatus);
    static QString StatusMessage(const QString &clstrStatus);
    // Background and text brush of a status word and message.
    static void StatusBrushes(const QString &clstrWord, const QString &clstrMessage, QBrush *pclBackground,
                              QBrush *pclText);

public slots:
    void UpdateFullList();
    void UpdateDevice(StructDeviceInstance *const pstDeviceInstance, bool bAdjustColumnSize = true);

signals:
    void expandAll();
    void collapseAll();
    void expand(const QModelIndex &index);
    void resizeColumnToContents(int iColumn);
    void StoreExpansion();
    void ReStoreExpansion();

private:
    QOndaroStewardDoc *m_pclDoc;
    QIcon m_clRowIcon;
};
