#pragma once
#include "model/Zentu.QVT.Lib.Browser.h"
#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <cstdint>
#include <vector>

// The viewer's tree of day rows and record rows. Every row carries one record index into the
// shown component's list and nothing else: texts, images and colours are worked out from the
// record whenever the view asks. A day row carries the index of the first record under it.
class THistoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // True for the cells drawn underlined (a record row's text) while not selected.
    static constexpr int UnderlineRole = Qt::UserRole + 1;

    explicit THistoryTreeModel(QObject *AParent = nullptr);

    void SetSource(const TQVT_Browser *ASource);
    const TQVT_Browser *Source() const { return FSource; }

    // Rebuilds from the newest record to the oldest: records AShown rejects are left out, and a
    // new day row opens whenever the day differs from that of the current day row's record.
    template <class TShown>
    void Build(TShown AShown);
    void Clear();

    int DayCount() const { return int(FDayStart.size()); }
    int ChildCount(int ADay) const;
    int RowCount() const { return int(FRows.size()); }

    // The record index a row carries; -1 for an invalid index.
    int RecordIndex(const QModelIndex &AIndex) const;
    bool IsDayRow(const QModelIndex &AIndex) const;
    // The record a row carries, or none when the index no longer names a record.
    const TURLRecord *Record(const QModelIndex &AIndex) const;

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &AChild) const override;
    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    // The texts of one cell, as the tree shows them.
    QString CellText(const QModelIndex &AIndex) const;

private:
    static int64_t DayOf(TDateTime AValue);

    const TQVT_Browser *FSource = nullptr;
    // All record rows in display order, grouped by day; FDayStart[d] is where day d's rows begin.
    std::vector<int32_t> FRows;
    std::vector<int32_t> FDayStart;
};

template <class TShown>
void THistoryTreeModel::Build(TShown AShown)
{
    beginResetModel();
    FRows.clear();
    FDayStart.clear();
    if (FSource) {
        const int count = FSource->RecordCount();
        FRows.reserve(size_t(count));
        int64_t currentDay = 0;
        for (int i = count - 1; i >= 0; --i) {
            const TURLRecord &r = FSource->RecordAt(i);
            if (!AShown(r))
                continue;
            const int64_t day = DayOf(r.LastVisited);
            if (FDayStart.empty() || day != currentDay) {
                FDayStart.push_back(int32_t(FRows.size()));
                currentDay = day;
            }
            FRows.push_back(int32_t(i));
        }
    }
    FRows.shrink_to_fit();
    endResetModel();
}

// Row height 20; selected rows keep the view's own colours and font.
class THistoryTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override;
};
