/*
 * Fills the About box: the application title serves as both caption and bold title, followed by
 * one descriptive line and three links, each with its tooltip.
 */
#include "app/help_menu.h"

#include "app/user_dialogs.h"

namespace velmara {

AboutBoxContent AboutBox() {
  AboutBoxContent about;
  about.caption = kAppTitle;
  about.title = kAppTitle;
  about.line = "Recovers files and folders from virtual hard-disk images.";
  about.links = {
      {kHomePageAddress, "Company website"},
      {"mailto:support@velmara.example.com", "Support email address"},
      {"mailto:sales@velmara.example.com", "Sales email address"},
  };
  return about;
}

}  // namespace velmara
