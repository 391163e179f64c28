/*
 * InitInstance sets the app's tree root name and clears its sector count. If another instance is
 * running, it informs the user and stops. Otherwise it installs the wizard pages, creates the
 * image-input dialog, preselects an image path when a non-empty one is given, and runs the dialog
 * modally. It returns false on every path.
 */
#include "app/app_start.h"

#include "app/page_factories.h"
#include "app/pages/vhd_input_dialog.h"

namespace velmara {

bool InitInstance(const PageContext& context, const StartOptions& options) {
  context.app.treeRootName = "ROOT";
  context.app.diskSectorCount = 0;
  if (options.anotherInstanceRunning) {
    context.dialogs.Inform(kAnotherInstanceMessage);
    return false;
  }
  InstallWizardPages();
  VhdInputDialog page(context);
  if (!page.Create()) return false;
  if (options.imagePath && !options.imagePath->empty()) page.ChooseImage(*options.imagePath);
  page.Show(true);
  context.host.RunModal(page);
  return false;
}

}  // namespace velmara
