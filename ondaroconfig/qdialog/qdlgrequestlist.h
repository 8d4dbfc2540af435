#pragma once
// A modal list of everything an operation is about to affect, shown as a tree with caller-given
// columns: the user accepts or cancels the whole list. Rows are top-level (selectable), child or
// grand-child rows (shown disabled).
#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QList>
#include <QStringList>
#include <QVariant>

class QHBoxLayout;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class QDlgRequestList : public QDialog
{
    Q_OBJECT

public:
    explicit QDlgRequestList(Qt::WindowFlags flags = Qt::WindowFlags());
    ~QDlgRequestList() override;

    bool AddTopLevelItem(const QStringList &texts, const QList<QVariant> &data = {},
                         const QList<QBrush> &backgrounds = {}, const QList<QColor> &colors = {});
    bool AddChildItem(const QStringList &texts, const QList<QVariant> &data = {}, const QList<QBrush> &backgrounds = {},
                      const QList<QColor> &colors = {});
    bool AddGrandChildItem(const QStringList &texts, const QList<QVariant> &data = {},
                           const QList<QBrush> &backgrounds = {}, const QList<QColor> &colors = {});

    QTreeWidget *Tree() const { return m_pTree; }
    // Widget slots: 0 question label, 1 tree, 2 "Ok", 3 "Cancel".
    QWidget *Widget(int slot) const { return slot >= 0 && slot < m_Widgets.size() ? m_Widgets[slot] : nullptr; }

    QString strTitle;
    QString strRequest;
    QStringList listHeader;

public slots:
    void Raw_Button_Ok();

protected:
    void showEvent(QShowEvent *event) override;
    virtual void BuildForm();
    virtual void BuildButtons();

    QHBoxLayout *Raw_NewRow();
    void Raw_FillItem(QTreeWidgetItem *item, const QStringList &texts, const QList<QVariant> &data,
                      const QList<QBrush> &backgrounds, const QList<QColor> &colors);

    QTreeWidget *m_pTree = nullptr;
    QTreeWidgetItem *m_pLastTop = nullptr;
    QTreeWidgetItem *m_pLastChild = nullptr;
    QVBoxLayout *m_pMainLayout = nullptr;
    QList<QHBoxLayout *> m_Rows;
    QList<QWidget *> m_Widgets;
};
