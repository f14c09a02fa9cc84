/*
 * Keeps named text values in groups and shows them in a two-column tree with a description area
 * below. The records in m_groups and m_props are the truth, and the tree rows are a view of them,
 * tied to a property by the id stored in column 0. Edits travel from the delegate's editor to
 * SetValue, which checks and stores the value, redraws the row and emits propertyChanged. Rebuild
 * recreates the rows from the records when the mode changes or everything is removed.
 */
#include "ui/PropertyGrid.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr int kIdRole = Qt::UserRole + 1;   //!< property id of a row; -1 for a group row

/// Value editor: a drop-down for properties with options (not editable when locked), a line
/// edit otherwise. Values go back through CPropertyGrid::SetValue, which refuses what a
/// locked drop-down does not offer.
class CValueDelegate : public QStyledItemDelegate
{
public:
    explicit CValueDelegate(CPropertyGrid* pGrid) : QStyledItemDelegate(pGrid), m_pGrid(pGrid) {}

    // The id is read from column 0 because the value cell carries none. Returning no editor keeps
    // names read-only, although the editable flag of a row covers all its columns.
    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        const int nId = index.siblingAtColumn(0).data(kIdRole).toInt();
        if (index.column() != 1 || nId < 0)
            return nullptr;
        const QStringList options = m_pGrid->GetOptions(nId);
        if (options.isEmpty())
            return QStyledItemDelegate::createEditor(pParent, option, index);
        auto* pCombo = new QComboBox(pParent);
        pCombo->addItems(options);
        // Options and the lock are read whenever an editor opens, so AddOption and AllowEdit have
        // no row to refresh.
        pCombo->setEditable(m_pGrid->IsEditAllowed(nId));
        // A choice from the list takes effect at once, as typing does on Enter.
        auto* pSelf = const_cast<CValueDelegate*>(this);
        // activated comes only from the operator's choice, not from setCurrentIndex in
        // setEditorData, so filling the editor commits nothing. commitData makes the view call
        // setModelData and leaves the editor open. The cast is needed because the signal is not
        // const.
        connect(pCombo, &QComboBox::activated, pSelf, [pSelf, pCombo] { emit pSelf->commitData(pCombo); });
        return pCombo;
    }

    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override
    {
        const int nId = index.siblingAtColumn(0).data(kIdRole).toInt();
        if (auto* pCombo = qobject_cast<QComboBox*>(pEditor))
        {
            const int nAt = pCombo->findText(m_pGrid->GetValue(nId), Qt::MatchExactly);
            if (nAt >= 0)
                pCombo->setCurrentIndex(nAt);
            // An editable drop-down may hold a value outside its options, which no list index can
            // show, so the text is set as well.
            if (pCombo->isEditable())
                pCombo->setEditText(m_pGrid->GetValue(nId));
        }
        else if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor))
            pEdit->setText(m_pGrid->GetValue(nId));
    }

    // Goes through SetValue instead of writing to the model, as the base class would do; that
    // would change the cell and leave m_props behind. A refused value leaves both as they were.
    void setModelData(QWidget* pEditor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const int nId = index.siblingAtColumn(0).data(kIdRole).toInt();
        if (auto* pCombo = qobject_cast<QComboBox*>(pEditor))
            m_pGrid->SetValue(nId, pCombo->currentText());
        else if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor))
            m_pGrid->SetValue(nId, pEdit->text());
    }

private:
    CPropertyGrid* m_pGrid;
};
} // namespace

CPropertyGrid::CPropertyGrid(QWidget* pParent)
    : QWidget(pParent), m_pTree(new QTreeWidget), m_pDescriptionTitle(new QLabel), m_pDescription(new QLabel)
{
    m_pTree->setColumnCount(2);
    m_pTree->setHeaderLabels({ tr("Property"), tr("Value") });
    m_pTree->header()->hide();
    m_pTree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_pTree->header()->setStretchLastSection(true);
    m_pTree->setColumnWidth(0, 200);
    m_pTree->setAlternatingRowColors(false);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The delegate is a child of the grid, not of the tree, so it still exists when the destructor
    // deletes the tree and an open editor commits.
    m_pTree->setItemDelegate(new CValueDelegate(this));
    QFont bold = font();
    bold.setBold(true);
    m_pDescriptionTitle->setFont(bold);
    m_pDescriptionTitle->setTextFormat(Qt::PlainText);
    m_pDescription->setTextFormat(Qt::PlainText);
    m_pDescription->setWordWrap(true);
    m_pDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for the title and three lines of description: the area's layout adds its margins.
    m_pDescription->setMinimumHeight(3 * fontMetrics().lineSpacing());
    auto* pArea = new QFrame;
    pArea->setFrameShape(QFrame::StyledPanel);
    auto* pAreaLayout = new QVBoxLayout(pArea);
    pAreaLayout->addWidget(m_pDescriptionTitle);
    pAreaLayout->addWidget(m_pDescription, 1);

    auto* pSplitter = new QSplitter(Qt::Vertical);
    pSplitter->addWidget(m_pTree);
    pSplitter->addWidget(pArea);
    // Extra height goes to the tree; the description area keeps its size.
    pSplitter->setStretchFactor(0, 1);
    pSplitter->setStretchFactor(1, 0);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pSplitter);

    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { UpdateDescription(); });
}

// Group rows are appended in the order of m_groups, so in grouped mode top-level row n is group n,
// which AddProperty relies on. In alphabetical mode only the record is kept, and Rebuild makes the
// row when the groups come back.
int CPropertyGrid::AddGroup(const QString& sName)
{
    m_groups.push_back({ sName, {} });
    if (!m_bAlphabetic)
        AddGroupRow(sName);
    return GetGroupCount() - 1;
}

int CPropertyGrid::AddProperty(int nGroup, const QString& sName, const QString& sValue,
                               const QString& sDescription)
{
    if (nGroup < 0 || nGroup >= GetGroupCount())
        return -1;
    // The id is the index of the new record in m_props: with three properties present it is 3.
    const int nId = GetPropertyCount();
    // The value is stored as both current and original, so a new property counts as unmodified.
    m_props.push_back({ nGroup, sName, sValue, sValue, sDescription, {}, true });
    m_groups[nGroup].props.push_back(nId);
    FitNameColumn(sName);
    // The place in the sorted list depends on the name, so the whole list is made again; this also
    // drops the current row.
    if (m_bAlphabetic)
        Rebuild();
    else if (QTreeWidgetItem* pGroup = m_pTree->topLevelItem(nGroup))
    {
        pGroup->addChild(MakeRow(nId));
        // A group the operator had collapsed opens again when a property is added to it.
        pGroup->setExpanded(true);
    }
    return nId;
}

void CPropertyGrid::FitNameColumn(const QString& sName)
{
    QFont bold = m_pTree->font();
    // Measured in bold, the wider face. With an indentation of 20, a name of 180 pixels needs 180
    // + 20 + 24 = 224 and widens the initial 200; one of 150 needs 194 and changes nothing. The
    // column is never narrowed here.
    bold.setBold(true);
    // A row of a group sits one indentation in; the rest is the cell's margins.
    const int nWidth = QFontMetrics(bold).horizontalAdvance(sName) + m_pTree->indentation() + 2 * 12;
    if (nWidth > m_pTree->columnWidth(0))
        m_pTree->setColumnWidth(0, nWidth);
}

bool CPropertyGrid::AddOption(int nId, const QString& sOption)
{
    if (!IsValid(nId))
        return false;
    m_props[nId].options << sOption;
    return true;
}

bool CPropertyGrid::AllowEdit(int nId, bool bAllow)
{
    if (!IsValid(nId))
        return false;
    m_props[nId].bAllowEdit = bAllow;
    return true;
}

// Ids start from 0 again afterwards, so ids kept by a caller must be dropped. The display mode
// stays as it is.
void CPropertyGrid::RemoveAll()
{
    m_groups.clear();
    m_props.clear();
    Rebuild();
}

QString CPropertyGrid::GetGroupName(int nGroup) const
{
    return (nGroup >= 0 && nGroup < GetGroupCount()) ? m_groups[nGroup].sName : QString();
}

std::vector<int> CPropertyGrid::GetGroupProperties(int nGroup) const
{
    return (nGroup >= 0 && nGroup < GetGroupCount()) ? m_groups[nGroup].props : std::vector<int>();
}

// A deleted child leaves its parent's list, so the splitter does not delete the tree a second
// time. The other children go later, in the QWidget destructor, when the members are already gone.
CPropertyGrid::~CPropertyGrid()
{
    delete m_pTree;
}

QString CPropertyGrid::GetName(int nId) const { return IsValid(nId) ? m_props[nId].sName : QString(); }
QString CPropertyGrid::GetValue(int nId) const { return IsValid(nId) ? m_props[nId].sValue : QString(); }
QString CPropertyGrid::GetOriginalValue(int nId) const { return IsValid(nId) ? m_props[nId].sOriginal : QString(); }
QString CPropertyGrid::GetDescription(int nId) const { return IsValid(nId) ? m_props[nId].sDescription : QString(); }
QStringList CPropertyGrid::GetOptions(int nId) const { return IsValid(nId) ? m_props[nId].options : QStringList(); }
bool CPropertyGrid::IsEditAllowed(int nId) const { return IsValid(nId) && m_props[nId].bAllowEdit; }
bool CPropertyGrid::IsModified(int nId) const
{
    return IsValid(nId) && m_props[nId].sValue != m_props[nId].sOriginal;
}

bool CPropertyGrid::SetValue(int nId, const QString& sValue)
{
    if (!IsValid(nId))
        return false;
    SProperty& prop = m_props[nId];
    // The lock needs options to work: with "On" and "Off" and editing off, "Maybe" is refused, but
    // without options any text is accepted.
    if (!prop.bAllowEdit && !prop.options.isEmpty() && !prop.options.contains(sValue))
        return false;
    // An unchanged value counts as success but emits nothing, so a repeated commit from an editor
    // is not reported twice.
    if (prop.sValue == sValue)
        return true;
    // Record and row are both up to date before the signal, so a handler reads the new value.
    prop.sValue = sValue;
    ShowRow(FindRow(nId), nId);
    emit propertyChanged(nId);
    return true;
}

void CPropertyGrid::ResetOriginalValues()
{
    for (int nId = 0; nId < GetPropertyCount(); ++nId)
    {
        if (!IsModified(nId))
            continue;
        // Written directly and not through SetValue, whose lock would refuse an original value
        // that is not among the options. Each restored property is reported on its own.
        m_props[nId].sValue = m_props[nId].sOriginal;
        ShowRow(FindRow(nId), nId);
        emit propertyChanged(nId);
    }
}

void CPropertyGrid::SetAlphabeticMode(bool bAlphabetic)
{
    if (m_bAlphabetic == bAlphabetic)
        return;
    // Rebuild deletes the rows and the current one with them, so the id is remembered and selected
    // again in the new layout.
    const int nCurrent = GetCurrentProperty();
    m_bAlphabetic = bAlphabetic;
    Rebuild();
    SetCurrentProperty(nCurrent);
}

int CPropertyGrid::GetCurrentProperty() const
{
    const QTreeWidgetItem* pItem = m_pTree->currentItem();
    return pItem ? pItem->data(0, kIdRole).toInt() : -1;
}

// An unknown id leaves the current row alone. Otherwise the tree's signal brings the description
// up to date.
void CPropertyGrid::SetCurrentProperty(int nId)
{
    if (QTreeWidgetItem* pRow = FindRow(nId))
        m_pTree->setCurrentItem(pRow);
}

QString CPropertyGrid::GetDescriptionTitle() const
{
    return m_pDescriptionTitle->text();
}

QString CPropertyGrid::GetDescriptionText() const
{
    return m_pDescription->text();
}

QTreeWidgetItem* CPropertyGrid::AddGroupRow(const QString& sName) const
{
    auto* pGroup = new QTreeWidgetItem(m_pTree);
    pGroup->setText(0, sName);
    pGroup->setData(0, kIdRole, -1);
    // Neither selectable nor editable, as a group is only a heading.
    pGroup->setFlags(Qt::ItemIsEnabled);
    QFont font = m_pTree->font();
    font.setBold(true);
    pGroup->setFont(0, font);
    // Works only on an item that is already in a tree, which is why the row is constructed with
    // m_pTree as its parent.
    pGroup->setFirstColumnSpanned(true);
    return pGroup;
}

// The row belongs to no tree yet; the caller must add it.
QTreeWidgetItem* CPropertyGrid::MakeRow(int nId) const
{
    auto* pRow = new QTreeWidgetItem;
    pRow->setText(0, m_props[nId].sName);
    pRow->setData(0, kIdRole, nId);
    pRow->setToolTip(0, m_props[nId].sDescription);
    pRow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    ShowRow(pRow, nId);
    return pRow;
}

void CPropertyGrid::ShowRow(QTreeWidgetItem* pRow, int nId) const
{
    if (!pRow)
        return;
    pRow->setText(1, m_props[nId].sValue);
    QFont font = m_pTree->font();
    // Bold follows the comparison with the original, so typing the original value again removes
    // it.
    font.setBold(IsModified(nId));
    pRow->setFont(1, font);
}

QTreeWidgetItem* CPropertyGrid::FindRow(int nId) const
{
    if (!IsValid(nId))
        return nullptr;
    // Walks all rows, since their order differs between the modes. The check above matters for -1,
    // which would otherwise match the first group row.
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it)
        if ((*it)->data(0, kIdRole).toInt() == nId)
            return *it;
    return nullptr;
}

void CPropertyGrid::Rebuild()
{
    m_pTree->clear();
    if (m_bAlphabetic)
    {
        std::vector<int> ids(m_props.size());
        for (int i = 0; i < GetPropertyCount(); ++i)
            ids[i] = i;
        // Ids are sorted, not records, so ids stay valid. Equal names keep the order of adding:
        // "b", "A", "a" with ids 0, 1, 2 are listed as 1, 2, 0.
        std::stable_sort(ids.begin(), ids.end(), [this](int a, int b) {
            return m_props[a].sName.compare(m_props[b].sName, Qt::CaseInsensitive) < 0;
        });
        for (int nId : ids)
            m_pTree->addTopLevelItem(MakeRow(nId));
    }
    else
    {
        for (const SGroup& group : m_groups)
        {
            QTreeWidgetItem* pGroup = AddGroupRow(group.sName);
            for (int nId : group.props)
                pGroup->addChild(MakeRow(nId));
            pGroup->setExpanded(true);
        }
    }
    // Clearing the tree resets its selection model without a signal, so the old description would
    // otherwise remain.
    UpdateDescription();
}

void CPropertyGrid::UpdateDescription()
{
    // With no property current the id is -1, for which both getters return an empty string, and
    // the area is cleared.
    const int nId = GetCurrentProperty();
    m_pDescriptionTitle->setText(GetName(nId));
    m_pDescription->setText(GetDescription(nId));
}
