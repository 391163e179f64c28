/*
 * Builds the browser page. The top row holds the volume data and the search box, and below it a
 * splitter holds the folder tree and the file check list, each built on the controller's own tree
 * and fileList. Under these come progress controls, status and an output-folder row. Buttons
 * forward to controller methods through a helper that looks the controller up on each click. The
 * constructor gives the controller two callbacks: one pumps events during a save, the other
 * deletes the tree and list views. The destructor clears both. RefreshPage binds each widget to
 * its ControlState and resends tree icons when their count changes.
 */
#include "gui/volume_scan_view.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

VolumeScanView::VolumeScanView(VolumeScanDlg& page) : PageView(page) {
  setObjectName("VolumeScanDlg");
  setMinimumSize(960, 620);  // the tree beside a six-column list
  QWidget* content = frame()->content();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(12, 8, 12, 4);

  auto* top = new QHBoxLayout();
  volumeDataLabel_ = Named(new QLabel(content), "volumeDataLabel");
  volumeData_ = Named(new QLineEdit(content), "volumeDataBox");
  volumeData_->setReadOnly(true);
  search_ = Named(new QLineEdit(content), "searchBox");
  searchHint_ = Named(new QLabel(content), "searchHint");
  searchButton_ = Named(new QPushButton(content), "searchButton");
  top->addWidget(volumeDataLabel_);
  top->addWidget(volumeData_, 1);
  top->addSpacing(12);
  top->addWidget(search_, 2);
  top->addWidget(searchButton_);
  layout->addLayout(top);
  layout->addWidget(searchHint_, 0, Qt::AlignRight);

  auto* panes = new QSplitter(Qt::Horizontal, content);
  panes->setObjectName("panes");
  // Neither pane can be dragged shut.
  panes->setChildrenCollapsible(false);
  tree_ = Named(new XHtmlTreeView(page.tree, panes), "tree");
  list_ = Named(new CheckListView(page.fileList, panes), "fileList");
  panes->addWidget(tree_);
  panes->addWidget(list_);
  // Extra width is shared between the tree and the list in a 2:3 ratio.
  panes->setStretchFactor(0, 2);
  panes->setStretchFactor(1, 3);
  layout->addWidget(panes, 1);

  auto* progressRow = new QHBoxLayout();
  progress_ = Named(new QProgressBar(content), "progressBar");
  progress_->setTextVisible(false);
  pause_ = Named(new QPushButton(content), "pauseButton");
  resume_ = Named(new QPushButton(content), "resumeButton");
  stop_ = Named(new QPushButton(content), "stopButton");
  progressRow->addWidget(progress_, 1);
  for (QPushButton* b : {pause_, resume_, stop_}) progressRow->addWidget(b);
  layout->addLayout(progressRow);
  status_ = Named(new QLabel(content), "statusText");
  status_->setTextFormat(Qt::PlainText);
  fileSize_ = Named(new QLabel(content), "fileSizeLabel");
  auto* statusRow = new QHBoxLayout();
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(fileSize_);
  layout->addLayout(statusRow);

  auto* saveRow = new QHBoxLayout();
  outputFolderButton_ = Named(new QPushButton(content), "outputFolderButton");
  outputFolder_ = Named(new QLineEdit(content), "outputFolderText");
  outputFolder_->setReadOnly(true);
  save_ = Named(new QPushButton(content), "saveButton");
  saveRow->addWidget(outputFolderButton_);
  saveRow->addWidget(outputFolder_, 1);
  saveRow->addWidget(save_);
  layout->addLayout(saveRow);
  // None of these buttons takes part in automatic default-button handling.
  for (QPushButton* b : {searchButton_, pause_, resume_, stop_, outputFolderButton_, save_}) b->setAutoDefault(false);

  // The controller is looked up at click time rather than captured, so a null result simply skips
  // the action.
  auto page_ = [this] { return As<VolumeScanDlg>(); };
  // Connects a button to a VolumeScanDlg member function, called through a pointer to member.
  auto on = [this, page_](QPushButton* button, void (VolumeScanDlg::*action)()) {
    connect(button, &QPushButton::clicked, this, [page_, action] {
      if (auto* p = page_()) (p->*action)();
    });
  };
  on(searchButton_, &VolumeScanDlg::OnSearch);
  on(pause_, &VolumeScanDlg::OnPause);
  on(resume_, &VolumeScanDlg::OnResume);
  on(stop_, &VolumeScanDlg::OnStop);
  on(outputFolderButton_, &VolumeScanDlg::OnChooseOutputFolder);
  on(save_, &VolumeScanDlg::OnSave);
  // textEdited carries only user typing to SetSearchText, so Bind setting the box's text in
  // RefreshPage does not echo back.
  connect(search_, &QLineEdit::textEdited, this, [page_](const QString& text) {
    if (auto* p = page_()) p->SetSearchText(text.toStdString());
  });

  // A save runs on this thread: let the window repaint meanwhile, without taking input.
  page.pumpEvents = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  // The tree and the list go before the page's controls do.
  page.releaseViews = [this] {
    // Nulling the pointers makes treeView and listView return null and makes RefreshPage skip the
    // icon step.
    delete tree_;
    tree_ = nullptr;
    delete list_;
    list_ = nullptr;
  };
  Refresh();
}

// Clears both callbacks so the controller cannot call into this view once it is destroyed.
VolumeScanView::~VolumeScanView() {
  if (auto* p = As<VolumeScanDlg>()) {
    p->pumpEvents = nullptr;
    p->releaseViews = nullptr;
  }
}

void VolumeScanView::RefreshPage() {
  const auto* p = As<VolumeScanDlg>();
  Bind(volumeDataLabel_, p->volumeDataLabel);
  Bind(volumeData_, p->volumeDataBox);
  Bind(search_, p->searchBox);
  Bind(searchHint_, p->searchHint);
  Bind(searchButton_, p->searchButton);
  Bind(progress_, p->progressBar);
  Bind(pause_, p->pauseButton);
  Bind(resume_, p->resumeButton);
  Bind(stop_, p->stopButton);
  Bind(status_, p->statusText);
  Bind(fileSize_, p->fileSizeLabel);
  Bind(outputFolderButton_, p->outputFolderButton);
  Bind(outputFolder_, p->outputFolderText);
  Bind(save_, p->saveButton);
  // Icons are resent only when their count changes. For example, growing from 3 to 5 entries
  // resends all five. Because shownIcons_ starts at 0, an empty list never triggers a send. tree_
  // is null after releaseViews.
  if (tree_ && p->icons.size() != shownIcons_) {
    shownIcons_ = p->icons.size();
    tree_->SetImageList(fileIcons_.IconsFor(p->icons));
  }
}

}  // namespace velmara
