#include "app/HistoryTreeModel.h"
#include "app/AppImages.h"
#include "app/LocaleFormats.h"
#include <QColor>
#include <QFont>
#include <cmath>

namespace {
static_assert(sizeof(quintptr) >= 8, "row ids need 64 bits");

// Internal ids. A record row: its day's number plus one in the high 32 bits, its position in
// the row list in the low ones. A day row: high bits zero, a scrambled day number below.
// The view looks rows up in hash tables keyed by row, column and id, with the low bits picking
// the bucket: ids that differ there keep a million rows from piling into a few buckets.
quintptr DayRowId(int ADay)
{
    return quintptr((uint32_t(ADay) * 2654435761u) & 0x7FFFFFFFu);
}

quintptr RecordRowId(int ADay, int32_t APosition)
{
    return (quintptr(uint32_t(ADay) + 1) << 32) | quintptr(uint32_t(APosition));
}

bool IsDayRowId(quintptr AId)
{
    return (AId >> 32) == 0;
}

int DayOfRecordRowId(quintptr AId)
{
    return int(AId >> 32) - 1;
}

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kNavy(0x00, 0x00, 0x80);
} // namespace

THistoryTreeModel::THistoryTreeModel(QObject *AParent) : QAbstractItemModel(AParent)
{
}

void THistoryTreeModel::SetSource(const TQVT_Browser *ASource)
{
    beginResetModel();
    FSource = ASource;
    FRows.clear();
    FDayStart.clear();
    endResetModel();
}

void THistoryTreeModel::Clear()
{
    beginResetModel();
    FRows.clear();
    FRows.shrink_to_fit();
    FDayStart.clear();
    endResetModel();
}

// The whole-day part, truncated toward zero: days since 1899-12-30.
int64_t THistoryTreeModel::DayOf(TDateTime AValue)
{
    return std::isfinite(AValue) ? int64_t(std::trunc(AValue)) : 0;
}

int THistoryTreeModel::ChildCount(int ADay) const
{
    if (ADay < 0 || ADay >= DayCount())
        return 0;
    const int32_t end = ADay + 1 < DayCount() ? FDayStart[size_t(ADay) + 1] : int32_t(FRows.size());
    return end - FDayStart[size_t(ADay)];
}

QModelIndex THistoryTreeModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    if (AColumn < 0 || AColumn > 1 || ARow < 0)
        return QModelIndex();
    if (!AParent.isValid())
        return ARow < DayCount() ? createIndex(ARow, AColumn, DayRowId(ARow)) : QModelIndex();
    if (!IsDayRowId(AParent.internalId()) || ARow >= ChildCount(AParent.row()))
        return QModelIndex();
    const int day = AParent.row();
    return createIndex(ARow, AColumn, RecordRowId(day, FDayStart[size_t(day)] + ARow));
}

QModelIndex THistoryTreeModel::parent(const QModelIndex &AChild) const
{
    if (!AChild.isValid() || IsDayRowId(AChild.internalId()))
        return QModelIndex();
    const int day = DayOfRecordRowId(AChild.internalId());
    return createIndex(day, 0, DayRowId(day));
}

int THistoryTreeModel::rowCount(const QModelIndex &AParent) const
{
    if (!AParent.isValid())
        return DayCount();
    if (AParent.column() != 0 || !IsDayRowId(AParent.internalId()))
        return 0;
    return ChildCount(AParent.row());
}

int THistoryTreeModel::columnCount(const QModelIndex &) const
{
    return 2;
}

bool THistoryTreeModel::hasChildren(const QModelIndex &AParent) const
{
    if (!AParent.isValid())
        return DayCount() > 0;
    return IsDayRowId(AParent.internalId()) && AParent.column() == 0;
}

int THistoryTreeModel::RecordIndex(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return -1;
    if (IsDayRowId(AIndex.internalId()))
        return AIndex.row() < DayCount() ? FRows[size_t(FDayStart[size_t(AIndex.row())])] : -1;
    const int day = DayOfRecordRowId(AIndex.internalId());
    if (AIndex.row() >= ChildCount(day))
        return -1;
    return FRows[size_t(FDayStart[size_t(day)]) + size_t(AIndex.row())];
}

bool THistoryTreeModel::IsDayRow(const QModelIndex &AIndex) const
{
    return AIndex.isValid() && IsDayRowId(AIndex.internalId());
}

const TURLRecord *THistoryTreeModel::Record(const QModelIndex &AIndex) const
{
    const int i = RecordIndex(AIndex);
    if (!FSource || i < 0 || i >= FSource->RecordCount())
        return nullptr;
    return &FSource->RecordAt(i);
}

QString THistoryTreeModel::CellText(const QModelIndex &AIndex) const
{
    const TURLRecord *r = Record(AIndex);
    if (!r)
        return QString();
    if (IsDayRow(AIndex))
        return AIndex.column() == 0 ? FormatDayText(r->LastVisited) : QString();
    if (AIndex.column() == 0)
        return FormatLongTime(r->LastVisited);
    return r->Title.isEmpty() ? r->URL : r->Title;
}

QVariant THistoryTreeModel::data(const QModelIndex &AIndex, int ARole) const
{
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return CellText(AIndex);
    case Qt::DecorationRole: {
        if (IsDayRow(AIndex) || AIndex.column() != 1)
            return QVariant();
        const TURLRecord *r = Record(AIndex);
        if (!r || !BrowserImages16().IsValidIndex(r->Browser))
            return QVariant();
        return BrowserImages16().Icon(r->Browser);
    }
    case Qt::ForegroundRole: {
        if (IsDayRow(AIndex))
            return QVariant();
        const TURLRecord *r = Record(AIndex);
        if (!r)
            return QVariant();
        return AIndex.column() == 0 || r->Title.isEmpty() ? kGrey : kNavy;
    }
    case UnderlineRole:
        return !IsDayRow(AIndex) && AIndex.column() == 1 && Record(AIndex);
    default:
        return QVariant();
    }
}

QVariant THistoryTreeModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QVariant();
    return ASection == 0 ? QStringLiteral("Timestamp") : QStringLiteral("Text");
}

Qt::ItemFlags THistoryTreeModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    // Said of record rows, this keeps the view from remembering each of them as expanded.
    return IsDayRow(AIndex) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                            : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QSize THistoryTreeDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    size.setHeight(20);
    return size;
}

void THistoryTreeDelegate::initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const
{
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    AOption->state &= ~QStyle::State_HasFocus;
    if (!(AOption->state & QStyle::State_Selected)) {
        AOption->font.setUnderline(AIndex.data(THistoryTreeModel::UnderlineRole).toBool());
    } else {
        AOption->palette.setColor(QPalette::Text, AOption->widget ? AOption->widget->palette().color(QPalette::Text) : Qt::black);
        // The style would tint a selected row's icon; the browser stays recognisable in its colours.
        if (!AOption->icon.isNull()) {
            const QPixmap pixmap = AOption->icon.pixmap(AOption->decorationSize);
            QIcon icon(pixmap);
            icon.addPixmap(pixmap, QIcon::Selected);
            AOption->icon = icon;
        }
    }
}
