#pragma once
// The tree views of the five configuration lists: live search that marks the rows containing a
// text, selection of a row by its key, and remembering and restoring which rows are expanded.
// Each view works only with its own model class and does nothing with another.
#include <QBrush>
#include <QList>
#include <QPair>
#include <QTreeView>
#include <cstdint>

class QStandardItemModel;

// What the five views share; the slots are those of the views.
class QTreeViewConfigList : public QTreeView
{
    Q_OBJECT

public:
    void SetMatchBrushes(const QBrush &background, const QBrush &foreground)
    {
        m_MatchBackground = background;
        m_MatchForeground = foreground;
    }
    const QList<QPair<uint64_t, bool>> &Expansion() const { return m_Expansion; }

protected:
    explicit QTreeViewConfigList(QWidget *parent);

    // wide: 64-bit keys (receiver bindings); allColumns: the search looks at every column.
    void Raw_StoreExpansion(QStandardItemModel *model, bool wide);
    void Raw_ReStoreExpansion(QStandardItemModel *model, bool wide);
    void Raw_SetSelection(QStandardItemModel *model, uint64_t key, bool wide);
    void Raw_Search(QStandardItemModel *model, const QString &text, bool allColumns);

    QList<QPair<uint64_t, bool>> m_Expansion;
    QBrush m_MatchBackground;
    QBrush m_MatchForeground;
};

class QTreeViewDeviceSdr : public QTreeViewConfigList
{
    Q_OBJECT

public:
    explicit QTreeViewDeviceSdr(QWidget *parent = nullptr);

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SetSelection(const unsigned long long ullMagic);
    void Search_TextChanged(const QString &text);
};

class QTreeViewRecordCfg : public QTreeViewConfigList
{
    Q_OBJECT

public:
    explicit QTreeViewRecordCfg(QWidget *parent = nullptr);

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SetSelection(const unsigned int ulMagic);
    void Search_TextChanged(const QString &text);
};

class QTreeViewEventCfg : public QTreeViewConfigList
{
    Q_OBJECT

public:
    explicit QTreeViewEventCfg(QWidget *parent = nullptr);

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SetSelection(const unsigned int ulMagic);
    void Search_TextChanged(const QString &text);
};

class QTreeViewAssignedRecord : public QTreeViewConfigList
{
    Q_OBJECT

public:
    explicit QTreeViewAssignedRecord(QWidget *parent = nullptr);

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SetSelection(const unsigned int ulMagic);
    void Search_TextChanged(const QString &text);
};

class QTreeViewAssignedEvent : public QTreeViewConfigList
{
    Q_OBJECT

public:
    explicit QTreeViewAssignedEvent(QWidget *parent = nullptr);

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SetSelection(const unsigned int ulMagic);
    void Search_TextChanged(const QString &text);
};
