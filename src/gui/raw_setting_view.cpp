/*
 * Builds the signature editor dialog on top of a RawSettingDlg controller. The constructor calls
 * OnInitDialog first, then lays out one grid row per field: a label, a line edit and an
 * information button that carries the explanation as its tooltip. User edits are written straight
 * back into the controller's ControlState text or checked flag, so the controller already holds
 * the values when OnSave runs or the dialog is accepted. The path box is read-only and gets its
 * text only after OnChooseFile returns.
 */
#include "gui/raw_setting_view.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "gui/control_binding.h"

namespace velmara {

RawSettingView::RawSettingView(RawSettingDlg& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
  setObjectName("RawSettingDlg");
  // OnInitDialog runs before any widget is made, so the caption and every label text read below
  // come from the initialised controller.
  editor_.OnInitDialog();
  setWindowTitle(Text(editor_.caption));
  auto* grid = new QGridLayout(this);
  int row = 0;
  // Makes the third-column button of a row; its explanation lives only in the tooltip, and no
  // click handler is connected.
  auto info = [this](const ControlState& state) {
    auto* button = new QToolButton(this);
    button->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    button->setToolTip(Text(state.tooltip));
    button->setAutoRaise(true);
    return button;
  };
  // Adds one row at the current value of row and then advances it; grid and row are captured by
  // reference, so successive calls stack rows downward.
  auto field = [&](const ControlState& label, ControlState& box, const ControlState& help, const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    grid->addWidget(new QLabel(Text(label.text), this), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(info(help), row, 2);
    ++row;
    // The lambda keeps a reference to a ControlState inside editor_. textEdited fires only for
    // user typing and not for setText, so programmatic changes never write back.
    connect(edit, &QLineEdit::textEdited, this, [&box](const QString& text) { box.text = text.toStdString(); });
  };
  field(editor_.extensionLabel, editor_.extensionBox, editor_.extensionInfo, "extensionBox");
  field(editor_.startSignatureLabel, editor_.startSignatureBox, editor_.startSignatureInfo, "startSignatureBox");
  field(editor_.startOffsetLabel, editor_.startOffsetBox, editor_.startOffsetInfo, "startOffsetBox");
  field(editor_.endSignatureLabel, editor_.endSignatureBox, editor_.endSignatureInfo, "endSignatureBox");
  field(editor_.sizeOffsetLabel, editor_.sizeOffsetBox, editor_.sizeOffsetInfo, "sizeOffsetBox");
  field(editor_.sizeLengthLabel, editor_.sizeLengthBox, editor_.sizeLengthInfo, "sizeLengthBox");
  // The checkbox is not added through field, so it sits in column 1 with no label in column 0.
  auto* includes = new QCheckBox(Text(editor_.sizeIncludesHeader.text), this);
  includes->setObjectName("sizeIncludesHeader");
  grid->addWidget(includes, row, 1);
  // row++ here steps past the checkbox row, which field would otherwise have done.
  grid->addWidget(info(editor_.sizeIncludesHeaderInfo), row++, 2);
  // clicked, unlike toggled, is emitted only for user interaction.
  connect(includes, &QCheckBox::clicked, this, [this](bool on) { editor_.sizeIncludesHeader.checked = on; });
  field(editor_.headerSizeLabel, editor_.headerSizeBox, editor_.headerSizeInfo, "headerSizeBox");
  field(editor_.skipSizeLabel, editor_.skipSizeBox, editor_.skipSizeInfo, "skipSizeBox");
  field(editor_.approxSizeLabel, editor_.approxSizeBox, editor_.approxSizeInfo, "approxSizeBox");
  field(editor_.categoryLabel, editor_.categoryBox, editor_.categoryInfo, "categoryBox");

  grid->addWidget(new QLabel(Text(editor_.pathLabel.text), this), row, 0);
  auto* path = new QLineEdit(this);
  path->setObjectName("pathBox");
  path->setReadOnly(true);
  grid->addWidget(path, row, 1);
  auto* choose = new QPushButton(Text(editor_.chooseButton.text), this);
  choose->setObjectName("chooseButton");
  // Choose and Save both go in column 2 on consecutive rows, so Save sits directly under the
  // chooser.
  grid->addWidget(choose, row++, 2);
  auto* save = new QPushButton(Text(editor_.saveButton.text), this);
  save->setObjectName("saveButton");
  grid->addWidget(save, row++, 2);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(Text(editor_.okButton.text), QDialogButtonBox::AcceptRole);
  buttons->addButton(Text(editor_.cancelButton.text), QDialogButtonBox::RejectRole);
  // The OK and Cancel box spans all three columns on the last row.
  grid->addWidget(buttons, row, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // After OnChooseFile returns, the controller's pathBox text is copied into the read-only box.
  connect(choose, &QPushButton::clicked, this, [this, path] {
    editor_.OnChooseFile();
    path->setText(Text(editor_.pathBox.text));
  });
  // Saving leaves the dialog open; only the accept and reject roles close it.
  connect(save, &QPushButton::clicked, this, [this] { editor_.OnSave(); });
}

}  // namespace velmara
