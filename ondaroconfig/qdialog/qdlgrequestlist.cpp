/*
 * Collects rows into a tree before the dialog is shown, then builds the form on the first show: a
 * question label, the tree sized to its contents, and Ok and Cancel buttons that accept or reject
 * the dialog. Callers set listHeader, and optionally strTitle and strRequest, then add rows in
 * top, child, grand-child order. Each Add call hangs its row under the most recent row of the
 * level above. With no header text the dialog rejects itself as soon as it is shown.
 */
#include "qdlgrequestlist.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>

#include "appsupport/dialogscreen.h"

QDlgRequestList::QDlgRequestList(Qt::WindowFlags flags) : QDialog(nullptr, flags)
{
    // The tree exists from construction, so rows can be added before the form is built around it.
    m_pTree = new QTreeWidget(this);
    // Ten empty slots let BuildForm and BuildButtons assign slots 0 to 3 by index; Widget()
    // returns null for any slot that is still empty.
    for (int i = 0; i < 10; ++i)
        m_Widgets << nullptr;
}

QDlgRequestList::~QDlgRequestList() = default;

void QDlgRequestList::Raw_FillItem(QTreeWidgetItem *item, const QStringList &texts, const QList<QVariant> &data,
                                   const QList<QBrush> &backgrounds, const QList<QColor> &colors)
{
    // Texts, backgrounds and colours beyond the header's column count are dropped: with three
    // headers, a five-text list fills columns 0 to 2 only. Data has no such limit, and every entry
    // lands on column 0 under Qt::UserRole, UserRole + 1 and so on.
    const int columns = listHeader.size();
    for (int i = 0; i < std::min(int(texts.size()), columns); ++i)
        item->setText(i, texts[i]);
    for (int i = 0; i < std::min(int(backgrounds.size()), columns); ++i)
        item->setBackground(i, backgrounds[i]);
    for (int i = 0; i < std::min(int(colors.size()), columns); ++i)
        item->setForeground(i, QBrush(colors[i]));
    for (int i = 0; i < data.size(); ++i)
        item->setData(0, Qt::UserRole + i, data[i]);
}

bool QDlgRequestList::AddTopLevelItem(const QStringList &texts, const QList<QVariant> &data,
                                      const QList<QBrush> &backgrounds, const QList<QColor> &colors)
{
    // An empty header would leave no column to fill, so adding fails instead.
    if (!m_pTree || listHeader.isEmpty() || texts.isEmpty())
        return false;
    auto *item = new QTreeWidgetItem(m_pTree);
    Raw_FillItem(item, texts, data, backgrounds, colors);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    m_pLastTop = item;
    // Cleared so that a later grand-child cannot land under a child of the previous top-level row.
    m_pLastChild = nullptr;
    return true;
}

bool QDlgRequestList::AddChildItem(const QStringList &texts, const QList<QVariant> &data,
                                   const QList<QBrush> &backgrounds, const QList<QColor> &colors)
{
    if (!m_pTree || !m_pLastTop)
        return false;
    auto *item = new QTreeWidgetItem(m_pLastTop);
    Raw_FillItem(item, texts, data, backgrounds, colors);
    // With no flags, child rows show disabled and cannot be selected.
    item->setFlags(Qt::NoItemFlags);
    m_pLastChild = item;
    return true;
}

bool QDlgRequestList::AddGrandChildItem(const QStringList &texts, const QList<QVariant> &data,
                                        const QList<QBrush> &backgrounds, const QList<QColor> &colors)
{
    if (!m_pTree || (!m_pLastChild && !m_pLastTop))
        return false;
    // With a top-level row but no child yet, the grand-child becomes a child of that row instead.
    if (!m_pLastChild)
        return AddChildItem(texts, data, backgrounds, colors);
    auto *item = new QTreeWidgetItem(m_pLastChild);
    Raw_FillItem(item, texts, data, backgrounds, colors);
    // Only ItemNeverHasChildren is set, so grand-children are neither enabled nor selectable.
    item->setFlags(Qt::ItemNeverHasChildren);
    return true;
}

void QDlgRequestList::Raw_Button_Ok() { accept(); }

QHBoxLayout *QDlgRequestList::Raw_NewRow()
{
    auto *row = new QHBoxLayout();
    // Rows stack from top to bottom in creation order, each with stretch 0, and are kept in
    // m_Rows.
    m_pMainLayout->addLayout(row, 0);
    m_Rows << row;
    return row;
}

void QDlgRequestList::BuildForm()
{
    m_pMainLayout = new QVBoxLayout(this);
    setLayout(m_pMainLayout);
    if (!strTitle.isEmpty())
        setWindowTitle(strTitle);
    QHBoxLayout *row = Raw_NewRow();
    auto *label = new QLabel(strRequest, this);
    row->addWidget(label, 0);
    m_Widgets[0] = label;
    row->addSpacing(10);
    row = Raw_NewRow();
    row->addWidget(m_pTree, 0);
    m_Widgets[1] = m_pTree;
    // The buttons go last so they sit below the tree; both builders are virtual, so a subclass can
    // replace either part.
    BuildButtons();
}

void QDlgRequestList::BuildButtons()
{
    m_pMainLayout->addSpacing(20);
    QHBoxLayout *row = Raw_NewRow();
    auto *ok = new QPushButton(tr("Ok"), this);
    ok->setToolTip(tr("Accept list"));
    connect(ok, &QPushButton::clicked, this, &QDlgRequestList::Raw_Button_Ok);
    row->addWidget(ok, 0);
    m_Widgets[2] = ok;
    row->addSpacing(30);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setToolTip(tr("Stop here"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel, 0);
    m_Widgets[3] = cancel;
}

void QDlgRequestList::showEvent(QShowEvent *event)
{
    if (listHeader.isEmpty()) {
        // Queued: exec() shows the dialog before it runs its own event loop, which must see it.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    // The form is built once, on the first show; later shows only resize and place the dialog
    // again.
    if (!m_pMainLayout) {
        BuildForm();
        m_pTree->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_pTree->setColumnCount(std::max(1, int(listHeader.size())));
        m_pTree->setHeaderLabels(listHeader);
        m_pTree->expandAll();
        // Width example: columns of 120 and 200 pixels give 10 + 120 + 200 = 330. That value is
        // capped at the available screen width less 10, and it is applied only if it exceeds 100.
        int width = 10;
        for (int i = 0; i < m_pTree->columnCount(); ++i) {
            m_pTree->resizeColumnToContents(i);
            width += m_pTree->columnWidth(i);
        }
        if (QScreen *s = screen())
            width = std::min(width, s->availableGeometry().width() - 10);
        if (width > 100)
            m_pTree->setMinimumWidth(width);
        // Tall enough for the whole list where the screen allows it, so the user sees what goes.
        int height = m_pTree->header()->sizeHint().height() + 2 * m_pTree->frameWidth() + 4;
        // Height example: a 24-pixel header with a 1-pixel frame starts at 24 + 2 + 4 = 30. A
        // one-line row and a two-line row at 16-pixel line spacing add 22 and 38, giving 90, which
        // is then capped at half the available screen height. The iterator also visits children
        // and grand-children.
        for (QTreeWidgetItemIterator it(m_pTree); *it; ++it)
        {
            int lines = 1;
            for (int c = 0; c < m_pTree->columnCount(); ++c)
                lines = std::max(lines, int((*it)->text(c).count(QLatin1Char('\n'))) + 1);
            height += lines * m_pTree->fontMetrics().lineSpacing() + 6;
        }
        if (QScreen *s = screen())
            height = std::min(height, s->availableGeometry().height() / 2);
        m_pTree->setMinimumHeight(height);
    }
    // Sized with its list before the base class centres it over its parent, then kept on the
    // screen with its OK and Cancel row.
    OndaroDialogScreen::SizeBuiltForm(this);
    QDialog::showEvent(event);
    adjustSize();
    OndaroDialogScreen::FitToScreen(this);
}
