// The Qt view of a CCheckListCtrl: a report list with grid lines, a check box
// per row and a check box in the header of the first column. Clicks on the
// boxes go to the list model, which decides what changes.
#pragma once
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <array>

#include "controls/check_list_ctrl.h"

namespace velmara {

class CheckListItemModel final : public QAbstractTableModel, private CheckListObserver {
  Q_OBJECT

 public:
  explicit CheckListItemModel(CCheckListCtrl& list, QObject* parent = nullptr);
  ~CheckListItemModel() override;

  CCheckListCtrl& list() const { return list_; }
  void SetHeaderImages(const std::array<QPixmap, 3>& images);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void columnsReset();

 private:
  void BeginInsertRow(int row) override;
  void EndInsertRow() override;
  void BeginRemoveRow(int row) override;
  void EndRemoveRow() override;
  void BeginReset() override;
  void EndReset() override;
  void RowChanged(int row) override;
  void HeaderChanged() override;

  CCheckListCtrl& list_;
  std::array<QPixmap, 3> headerImages_;
};

// Forwards clicks on header items to the list's header control.
class CheckHeaderView final : public QHeaderView {
  Q_OBJECT

 public:
  CheckHeaderView(CCheckListCtrl& list, QWidget* parent = nullptr);
  QRect CheckBoxRect() const;  // the box of item 0, in header coordinates

 private:
  CCheckListCtrl& list_;
};

class CheckListView final : public QTableView {
  Q_OBJECT

 public:
  explicit CheckListView(CCheckListCtrl& list, QWidget* parent = nullptr);

  CCheckListCtrl& list() const { return list_; }
  CheckListItemModel* itemModel() const { return model_; }
  CheckHeaderView* checkHeader() const { return header_; }
  QRect CheckBoxRect(int row) const;  // viewport coordinates
  unsigned HitTest(const QPoint& viewportPosition, int* row) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColumnWidths();

  CCheckListCtrl& list_;
  CheckListItemModel* model_;
  CheckHeaderView* header_;
};

}  // namespace velmara
