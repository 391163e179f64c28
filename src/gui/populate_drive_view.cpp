/*
 * Lays out the volume list page: a volume table with filter and add buttons, a progress row and a
 * status line on the left, and a custom-range group with sector boxes, arrow buttons and a
 * treat-as list on the right. Each user action goes to the PopulateDriveDlg controller.
 * RefreshPage writes the controller's state back and blocks signals, so those writes do not come
 * back as user actions.
 */
#include "gui/populate_drive_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

namespace {


// Makes a small arrow button for the sector steppers; auto-repeat makes a held button emit clicked
// again and again, so each repeat steps the sector once more.
QToolButton* Arrow(QWidget* parent, const char* name, Qt::ArrowType type) {
  auto* button = Named(new QToolButton(parent), name);
  button->setArrowType(type);
  button->setAutoRepeat(true);
  button->setFixedSize(18, 12);
  return button;
}

}  // namespace

PopulateDriveView::PopulateDriveView(PopulateDriveDlg& page) : PageView(page) {
  setObjectName("PopulateDriveDlg");
  QWidget* content = frame()->content();
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(24, 12, 24, 4);

  auto* left = new QVBoxLayout();
  listLabel_ = Named(new QLabel(content), "volumeListLabel");
  // Starts with zero rows; RefreshRows sizes the table from the controller's rows, and the four
  // columns match the four texts each VolumeRow supplies.
  list_ = Named(new QTableWidget(0, 4, content), "volumeList");
  QStringList headers;
  for (const char* column : kVolumeColumns) headers << column;
  list_->setHorizontalHeaderLabels(headers);
  list_->verticalHeader()->setVisible(false);
  // Whole-row, single, read-only selection, so a selection always stands for one volume.
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, 100);  // about 80 dialog units
  auto* buttons = new QHBoxLayout();
  filter_ = Named(new QPushButton(content), "filterButton");
  addCustom_ = Named(new QPushButton(content), "addCustomButton");
  for (QPushButton* b : {filter_, addCustom_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  left->addWidget(listLabel_);
  left->addWidget(list_, 1);
  left->addLayout(buttons);
  auto* progressRow = new QHBoxLayout();
  progress_ = Named(new QProgressBar(content), "progressBar");
  progress_->setTextVisible(false);
  stop_ = Named(new QPushButton(content), "stopButton");
  stop_->setAutoDefault(false);
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(stop_);
  left->addLayout(progressRow);
  status_ = Named(new QLabel(content), "statusText");
  left->addWidget(status_);
  layout->addLayout(left, 3);

  auto* custom = new QGroupBox(content);
  auto* grid = new QGridLayout(custom);
  customSettings_ = Named(new QCheckBox(custom), "customSettings");
  selectedLabel_ = Named(new QLabel(custom), "selectedVolumeLabel");
  selectedValue_ = Named(new QLabel(custom), "selectedVolumeValue");
  startLabel_ = Named(new QLabel(custom), "startSectorLabel");
  startBox_ = Named(new QLineEdit(custom), "startSectorBox");
  startUp_ = Arrow(custom, "startSectorUp", Qt::UpArrow);
  startDown_ = Arrow(custom, "startSectorDown", Qt::DownArrow);
  endLabel_ = Named(new QLabel(custom), "endSectorLabel");
  endBox_ = Named(new QLineEdit(custom), "endSectorBox");
  endUp_ = Arrow(custom, "endSectorUp", Qt::UpArrow);
  endDown_ = Arrow(custom, "endSectorDown", Qt::DownArrow);
  treatAsLabel_ = Named(new QLabel(custom), "treatAsLabel");
  treatAs_ = Named(new QComboBox(custom), "treatAsList");
  for (const char* item : kTreatAsItems) treatAs_->addItem(item);
  // Shows no treat-as item until the controller's treatAsSelection sets one.
  treatAs_->setCurrentIndex(-1);
  // Stacks an up and a down arrow with no gap so the pair fits beside one line edit.
  auto arrows = [](QToolButton* up, QToolButton* down) {
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    column->addWidget(up);
    column->addWidget(down);
    return column;
  };
  grid->addWidget(customSettings_, 0, 0, 1, 3);
  grid->addWidget(selectedLabel_, 1, 0);
  grid->addWidget(selectedValue_, 1, 1, 1, 2);
  grid->addWidget(startLabel_, 2, 0);
  grid->addWidget(startBox_, 2, 1);
  grid->addLayout(arrows(startUp_, startDown_), 2, 2);
  grid->addWidget(endLabel_, 3, 0);
  grid->addWidget(endBox_, 3, 1);
  grid->addLayout(arrows(endUp_, endDown_), 3, 2);
  grid->addWidget(treatAsLabel_, 4, 0);
  grid->addWidget(treatAs_, 4, 1, 1, 2);
  grid->setRowStretch(5, 1);
  layout->addWidget(custom, 2);

  auto page_ = [this] { return As<PopulateDriveDlg>(); };
  // Reports the lowest selected row, or -1 when nothing is selected; with whole-row single
  // selection, picking row 2 yields four items all in row 2, so 2 is passed on.
  connect(list_, &QTableWidget::itemSelectionChanged, this, [this, page_] {
    auto* p = page_();
    if (!p) return;
    const QList<QTableWidgetItem*> selected = list_->selectedItems();
    int row = -1;
    for (QTableWidgetItem* item : selected) row = row < 0 ? item->row() : std::min(row, item->row());
    p->OnRowSelected(row);
  });
  // cellClicked fires even on a row that is already selected, where itemSelectionChanged would
  // not, so the controller hears of both.
  connect(list_, &QTableWidget::cellClicked, this, [page_](int row, int) {
    if (auto* p = page_()) p->OnRowClicked(row);
  });
  connect(filter_, &QPushButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnFilterEntries();
  });
  connect(addCustom_, &QPushButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnAddCustomVolume();
  });
  connect(customSettings_, &QCheckBox::clicked, this, [page_](bool on) {
    if (auto* p = page_()) p->SetCustomSettings(on);
  });
  connect(startBox_, &QLineEdit::textEdited, this, [page_](const QString& text) {
    if (auto* p = page_()) p->SetStartSectorText(text.toStdString());
  });
  connect(endBox_, &QLineEdit::textEdited, this, [page_](const QString& text) {
    if (auto* p = page_()) p->SetEndSectorText(text.toStdString());
  });
  // Pairs each arrow with the controller method that steps its sector, so one loop connects all
  // four; each handler keeps its own copy of the method pointer.
  const std::pair<QToolButton*, void (PopulateDriveDlg::*)()> steps[] = {
      {startUp_, &PopulateDriveDlg::OnStartSectorUp},
      {startDown_, &PopulateDriveDlg::OnStartSectorDown},
      {endUp_, &PopulateDriveDlg::OnEndSectorUp},
      {endDown_, &PopulateDriveDlg::OnEndSectorDown},
  };
  for (const auto& [button, step] : steps) {
    connect(button, &QToolButton::clicked, this, [this, page_, step = step] {
      if (auto* p = page_()) (p->*step)();
    });
  }
  // activated fires only on a user choice, not on the setCurrentIndex that RefreshPage makes under
  // a signal blocker.
  connect(treatAs_, &QComboBox::activated, this, [page_](int index) {
    if (auto* p = page_()) p->SelectTreatAs(index);
  });
  connect(stop_, &QPushButton::clicked, this, [page_] {
    if (auto* p = page_()) p->OnStop();
  });
  Refresh();
}

// Blocks list_ signals for the whole refresh, so clearing, refilling and reselecting never reach
// the controller as user selections.
void PopulateDriveView::RefreshRows(const PopulateDriveDlg& p) {
  const QSignalBlocker block(list_);
  // Rebuilds the rows only when rowsVersion has moved; the member starts at all ones, so the first
  // refresh rebuilds unless the controller's version holds that same value.
  if (shownRowsVersion_ != p.rowsVersion) {
    shownRowsVersion_ = p.rowsVersion;
    list_->clearContents();
    list_->setRowCount(static_cast<int>(p.rows.size()));
    for (int r = 0; r < static_cast<int>(p.rows.size()); ++r) {
      const VolumeRow& row = p.rows[static_cast<std::size_t>(r)];
      const std::string* texts[] = {&row.volume, &row.fileSystem, &row.volumeSize, &row.startSector};
      for (int c = 0; c < 4; ++c) list_->setItem(r, c, new QTableWidgetItem(Text(*texts[c])));
    }
  }
  // Reselects only when the shown row differs from selectedRow; a selectedRow of -1 leaves the
  // table with no selection.
  const int current = list_->selectedItems().isEmpty() ? -1 : list_->selectedItems().front()->row();
  if (current != p.selectedRow) {
    list_->clearSelection();
    if (p.selectedRow >= 0) list_->selectRow(p.selectedRow);
  }
}

void PopulateDriveView::RefreshPage() {
  const auto* p = As<PopulateDriveDlg>();
  Bind(listLabel_, p->volumeListLabel);
  RefreshRows(*p);
  Bind(filter_, p->filterButton);
  Bind(addCustom_, p->addCustomButton);
  Bind(customSettings_, p->customSettings);
  Bind(selectedLabel_, p->selectedVolumeLabel);
  Bind(selectedValue_, p->selectedVolumeValue);
  Bind(startLabel_, p->startSectorLabel);
  Bind(startBox_, p->startSectorBox);
  // One arrows state drives both start-sector buttons; the end-sector pair below works the same
  // way.
  Bind(startUp_, p->startSectorArrows);
  Bind(startDown_, p->startSectorArrows);
  Bind(endLabel_, p->endSectorLabel);
  Bind(endBox_, p->endSectorBox);
  Bind(endUp_, p->endSectorArrows);
  Bind(endDown_, p->endSectorArrows);
  Bind(treatAsLabel_, p->treatAsLabel);
  // The cast makes overload resolution pick Bind's plain QWidget* form for the combo box.
  Bind(static_cast<QWidget*>(treatAs_), p->treatAsList);
  // The index is written only when it differs, and under its own blocker, so a refresh never
  // reports a treat-as choice back.
  if (treatAs_->currentIndex() != p->treatAsSelection) {
    const QSignalBlocker block(treatAs_);
    treatAs_->setCurrentIndex(p->treatAsSelection);
  }
  Bind(progress_, p->progressBar);
  Bind(stop_, p->stopButton);
  Bind(status_, p->statusText);
}

}  // namespace velmara
