#pragma once
// The catalogue list's view: a report view that paints each row itself (selected-row colours,
// the export's progress bars and words) and leaves keyboard handling to its window.

#include <QTreeView>

class CatalogueListView : public QTreeView {
    Q_OBJECT
public:
    explicit CatalogueListView(QWidget* parent = nullptr);

    // The whole bounds of a row (all columns), in viewport coordinates.
    QRect rowBounds(int row) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
