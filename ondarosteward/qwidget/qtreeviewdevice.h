#pragma once
// The view of the device list: finds rows by device number to select them, marks the rows that
// contain a search text, and keeps which rows are expanded across rebuilds of the list.
#include <QBrush>
#include <QList>
#include <QTreeView>
#include <cstdint>

class QOndaroStewardDoc;
class QModelDevices;

struct StructDeviceExpansion {
    uint32_t ulDeviceNr;
    bool bExpanded;
};

class QTreeViewDevice : public QTreeView
{
    Q_OBJECT
public:
    QTreeViewDevice(QOndaroStewardDoc *pclDoc, const QBrush &clMatchBackground, const QBrush &clMatchText,
                    bool bSortingEnabled, QWidget *parent = nullptr);

    const QList<StructDeviceExpansion> &Expansion() const { return m_lstExpansion; }

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SetSelection(const unsigned int ulMagic);
    void Search_TextChanged(const QString &text);

private:
    QModelDevices *devices() const;

    QList<StructDeviceExpansion> m_lstExpansion;
    QOndaroStewardDoc *m_pclDoc;
    QBrush m_clMatchBackground;
    QBrush m_clMatchText;
};
