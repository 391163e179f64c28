/*
 * Lays out the raw recovery page in rows: the signature file with its buttons, a tree and a file
 * list side by side, progress with pause, resume and stop, a status line, and the output folder
 * with save. Buttons call RawRecoveryDialog methods. RefreshPage copies the controller's fields
 * back, rebuilds the list only when listVersion changes and repaints the tree each time.
 */
#include "gui/raw_recovery_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/control_binding.h"
#include "gui/raw_setting_view.h"

namespace velmara {

RawRecoveryView::RawRecoveryView(RawRecoveryDialog& page) : PageView(page) {
  setObjectName("RawRecoveryDialog");
  QWidget* content = frame()->content();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(12, 8, 12, 4);

  auto* signatures = new QHBoxLayout();
  settingsPath_ = Named(new QLineEdit(content), "settingsPathBox");
  // The path can't be typed in; it changes only through the controller and shows up on refresh.
  settingsPath_->setReadOnly(true);
  chooseSignatures_ = Named(new QPushButton(content), "chooseSignatureButton");
  parse_ = Named(new QPushButton(content), "parseButton");
  loadDefaults_ = Named(new QCheckBox(content), "loadDefaultItems");
  settings_ = Named(new QPushButton(content), "settingsButton");
  settingsNote_ = Named(new QLabel(content), "settingsNote");
  signatures->addWidget(settingsPath_, 1);
  signatures->addWidget(chooseSignatures_);
  signatures->addWidget(parse_);
  signatures->addWidget(loadDefaults_);
  signatures->addWidget(settings_);
  signatures->addWidget(settingsNote_);
  layout->addLayout(signatures);

  auto* panes = new QHBoxLayout();
  // The tree view is built on the controller's tree; its image list puts the folder icon at index
  // 0 and the file icon at index 1.
  tree_ = Named(new XHtmlTreeView(page.tree, content), "tree");
  tree_->SetImageList({style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon)});
  list_ = Named(new QTreeWidget(content), "fileList");
  // The column title is read only here; RefreshPage does not update it.
  list_->setHeaderLabels({Text(page.listHeader.text)});
  list_->setColumnWidth(0, 300);
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  panes->addWidget(tree_, 1);
  panes->addWidget(list_, 1);
  layout->addLayout(panes, 1);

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
  layout->addWidget(status_);

  auto* saveRow = new QHBoxLayout();
  outputFolder_ = Named(new QLineEdit(content), "outputFolderBox");
  outputFolder_->setReadOnly(true);
  chooseFolder_ = Named(new QPushButton(content), "chooseFolderButton");
  save_ = Named(new QPushButton(content), "saveButton");
  saveRow->addWidget(outputFolder_, 1);
  saveRow->addWidget(chooseFolder_);
  saveRow->addWidget(save_);
  layout->addLayout(saveRow);

  auto page_ = [this] { return As<RawRecoveryDialog>(); };
  // Connects a button to a controller method through a member pointer, with the same null check as
  // the other handlers.
  auto on = [this, page_](QPushButton* button, void (RawRecoveryDialog::*action)()) {
    connect(button, &QPushButton::clicked, this, [page_, action] {
      if (auto* p = page_()) (p->*action)();
    });
  };
  on(chooseSignatures_, &RawRecoveryDialog::OnChooseSignatureFile);
  on(parse_, &RawRecoveryDialog::OnParse);
  on(pause_, &RawRecoveryDialog::OnPause);
  on(resume_, &RawRecoveryDialog::OnResume);
  on(stop_, &RawRecoveryDialog::OnStop);
  on(chooseFolder_, &RawRecoveryDialog::OnChooseOutputFolder);
  on(save_, &RawRecoveryDialog::OnSave);
  // Writes the controller's checked flag directly and asks for no refresh, as the box already
  // shows the new state.
  connect(loadDefaults_, &QCheckBox::clicked, this, [page_](bool checked) {
    if (auto* p = page_()) p->loadDefaultItems.checked = checked;
  });
  // Opens the settings editor only when OnSettings returns true; the editor gets the page
  // context's dialogs, and it and its view live on the stack until exec returns.
  connect(settings_, &QPushButton::clicked, this, [this, page_] {
    auto* p = page_();
    if (!p || !p->OnSettings()) return;
    RawSettingDlg editor(p->context().dialogs);
    RawSettingView dialog(editor, this);
    dialog.exec();
  });
  connect(list_, &QTreeWidget::itemClicked, this, [this, page_](QTreeWidgetItem* item, int) {
    auto* p = page_();
    if (!p || !item) return;
    // Maps the clicked list row to listRows by index; the bounds check skips a row with no entry
    // in listRows.
    const int row = list_->indexOfTopLevelItem(item);
    if (row >= 0 && static_cast<std::size_t>(row) < p->listRows.size()) p->tree.SelectItem(p->listRows[row].item);
  });
  Refresh();
}

void RawRecoveryView::RefreshPage() {
  const auto* p = As<RawRecoveryDialog>();
  Bind(settingsPath_, p->settingsPathBox);
  Bind(chooseSignatures_, p->chooseSignatureButton);
  Bind(parse_, p->parseButton);
  Bind(loadDefaults_, p->loadDefaultItems);
  Bind(settings_, p->settingsButton);
  Bind(settingsNote_, p->settingsNote);
  Bind(progress_, p->progressBar);
  Bind(pause_, p->pauseButton);
  Bind(resume_, p->resumeButton);
  Bind(stop_, p->stopButton);
  Bind(status_, p->statusText);
  Bind(save_, p->saveButton);
  Bind(chooseFolder_, p->chooseFolderButton);
  Bind(outputFolder_, p->outputFolderBox);
  // Rebuilding only on a new listVersion keeps the list's items, and so its selection, across
  // ordinary refreshes.
  if (shownListVersion_ != p->listVersion) {
    shownListVersion_ = p->listVersion;
    list_->clear();
    for (const auto& row : p->listRows) list_->addTopLevelItem(new QTreeWidgetItem(QStringList{Text(row.text)}));
  }
  // The tree's content comes from the controller's tree rather than from a Bind, so its viewport
  // is repainted on every refresh.
  tree_->viewport()->update();
}

}  // namespace velmara
