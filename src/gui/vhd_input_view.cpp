/*
 * Builds the image page inside the wizard frame's content area: a path row with a browse button,
 * then an information group. The group lays out the controller's InformationFields as label/value
 * pairs, followed by a word-wrapped notices label. Widgets are created once here, and RefreshPage
 * copies controller state into them through Bind on every refresh. The browse button forwards to
 * OnBrowse.
 */
#include "gui/vhd_input_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/control_binding.h"

namespace velmara {

VhdInputView::VhdInputView(VhdInputDialog& page) : PageView(page) {
  setObjectName("VhdInputDialog");
  auto* layout = new QVBoxLayout(frame()->content());
  layout->setContentsMargins(24, 16, 24, 8);

  auto* pathGroup = new QGroupBox(Text(page.pathGroup.text), frame()->content());
  auto* pathRow = new QHBoxLayout(pathGroup);
  pathBox_ = new QLineEdit(pathGroup);
  pathBox_->setObjectName("pathBox");
  pathBox_->setReadOnly(true);
  browse_ = new QPushButton(Text(page.browseButton.text), pathGroup);
  browse_->setObjectName("browseButton");
  browse_->setAutoDefault(false);
  pathRow->addWidget(pathBox_, 1);
  pathRow->addWidget(browse_);
  layout->addWidget(pathGroup);

  auto* infoGroup = new QGroupBox(Text(page.infoGroup.text), frame()->content());
  auto* infoColumn = new QVBoxLayout(infoGroup);
  auto* grid = new QGridLayout();
  infoColumn->addLayout(grid);
  // Object names by position: even indexes are labels and odd ones are values.
  static const char* const kNames[] = {"versionLabel",         "versionValue",         "sizeLabel",
                                       "sizeValue",            "sectorsPerTrackLabel", "sectorsPerTrackValue",
                                       "headLabel",            "headValue",            "cylinderLabel",
                                       "cylinderValue"};
  const std::vector<ControlState*> states = page.InformationFields();
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto* label = new QLabel(infoGroup);
    label->setObjectName(kNames[i]);
    // An odd index is a value in column 1 and can be selected with the mouse; for example i = 3
    // lands at row 1, column 1.
    if (i % 2 == 1) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, static_cast<int>(i / 2), static_cast<int>(i % 2));
    fields_.push_back(label);
  }
  grid->setColumnStretch(1, 1);
  // Below the pairs, wrapped to the group's width: what reading the image told.
  notices_ = new QLabel(infoGroup);
  notices_->setObjectName("noticesValue");
  notices_->setWordWrap(true);
  notices_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  infoColumn->addWidget(notices_);
  layout->addWidget(infoGroup);
  layout->addStretch(1);

  connect(browse_, &QPushButton::clicked, this, [this] {
    // As<> can yield null, and the browse call is then skipped.
    if (auto* dialog = As<VhdInputDialog>()) dialog->OnBrowse();
  });
  // Fills the new widgets from the controller once at construction.
  Refresh();
}

void VhdInputView::RefreshPage() {
  auto* dialog = As<VhdInputDialog>();
  Bind(pathBox_, dialog->pathBox);
  Bind(browse_, dialog->browseButton);
  const std::vector<ControlState*> states = dialog->InformationFields();
  // Binds pairs only up to the shorter of the two lists, so fields beyond those built in the
  // constructor are not shown.
  for (std::size_t i = 0; i < states.size() && i < fields_.size(); ++i) Bind(fields_[i], *states[i]);
  Bind(notices_, dialog->noticesValue);
  // Layouts do not grow a box for a wrapped label on their own: give the lines their height.
  const int width = notices_->width() > 0 ? notices_->width() : notices_->sizeHint().width();
  // Empty notices give back the reserved height.
  notices_->setMinimumHeight(notices_->text().isEmpty() ? 0 : notices_->heightForWidth(width));
  // Activating each layout up to this view applies the new minimum height now rather than on a
  // later layout pass.
  for (QWidget* w = notices_->parentWidget(); w != nullptr && w != this; w = w->parentWidget())
    if (w->layout() != nullptr) w->layout()->activate();
}

}  // namespace velmara
