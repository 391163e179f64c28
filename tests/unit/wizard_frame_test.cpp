// The rules every wizard page shares, and application start-up.
#include <gtest/gtest.h>

#include "app/app_start.h"
#include "app/page_ids.h"
#include "app/pages/vhd_input_dialog.h"
#include "app/wizard_page.h"
#include "recording_page_host.h"
#include "scripted_dialogs.h"

namespace velmara {
namespace {

using test::RecordingPageHost;
using test::ScriptedDialogs;

// Exposes the protected AdvanceTo and counts OnClosing calls, so the shared page rules can be
// checked without any real page content.
class PlainPage final : public WizardPage {
 public:
  PlainPage(int id, const PageContext& context, WizardPage* parent) : WizardPage(id, context, parent) {}
  // Returns whatever AdvanceTo returns. It is false when the new page's window cannot be made.
  bool Advance(std::unique_ptr<WizardPage> next) { return AdvanceTo(std::move(next)); }
  void OnClosing() override { ++closingCalls; }
  int closingCalls = 0;
};

// Every page gets the same context, which routes message boxes to ScriptedDialogs and window work
// to RecordingPageHost so both can be inspected.
class WizardFrameTest : public ::testing::Test {
 protected:
  CDunmereApp app;
  ScriptedDialogs dialogs;
  RecordingPageHost host;
  InlineDispatcher dispatcher;
  // Must come after the four members it refers to, since members are built in declaration order.
  PageContext context{app, dialogs, host, dispatcher};
};

// Static, so no page has to exist. Enter and Escape are consumed and every other key is passed on.
TEST_F(WizardFrameTest, EnterAndEscapeAreSwallowedOtherKeysAreNot) {
  EXPECT_TRUE(WizardPage::PreTranslateKey(PageKey::Enter));
  EXPECT_TRUE(WizardPage::PreTranslateKey(PageKey::Escape));
  EXPECT_FALSE(WizardPage::PreTranslateKey(PageKey::Other));
}

// On the first page, with no parent, a Yes ends the modal run instead of terminating the process.
TEST_F(WizardFrameTest, CloseAsksAndEndsTheModalRunOnlyOnYesOnTheFirstPage) {
  PlainPage first(kImagePageId, context, nullptr);
  ASSERT_TRUE(first.Create());
  EXPECT_EQ(first.title, "Velmara v17.0");
  // Each Queue call answers the next message box, so No and then Yes cover both branches of the
  // close prompt.
  dialogs.QueueNo();
  first.OnClose();
  EXPECT_EQ(host.modalRunsEnded, 0);
  EXPECT_TRUE(host.terminations.empty());
  dialogs.QueueYes();
  first.OnClose();
  EXPECT_EQ(host.modalRunsEnded, 1);
  EXPECT_TRUE(host.terminations.empty());

  // Both prompts used the same caption, text, question icon and Yes/No buttons.
  const auto boxes = dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "Velmara v17.0");
    EXPECT_EQ(box.text, "Do you want to Close Application ?");
    EXPECT_EQ(box.icon, MessageIcon::Question);
    EXPECT_EQ(box.buttons, MessageButtons::YesNo);
  }
}

// A page below the first one, on Yes, calls OnClosing once and then terminates with exit code 0.
// It never ends the modal run.
TEST_F(WizardFrameTest, CloseOnALaterPageEndsTheProcessAtOnceWithZero) {
  PlainPage first(kImagePageId, context, nullptr);
  ASSERT_TRUE(first.Create());
  auto second = std::make_unique<PlainPage>(kScanModePageId, context, &first);
  PlainPage* page = second.get();
  ASSERT_TRUE(first.Advance(std::move(second)));
  // With No, neither OnClosing nor termination happens.
  dialogs.QueueNo();
  page->OnClose();
  EXPECT_TRUE(host.terminations.empty());
  EXPECT_EQ(page->closingCalls, 0);
  dialogs.QueueYes();
  page->OnClose();
  EXPECT_EQ(host.terminations, std::vector<int>{0});
  EXPECT_EQ(page->closingCalls, 1);
  EXPECT_EQ(host.modalRunsEnded, 0);
}

// Advancing hides the parent and shows the child, and each page has its own window in the host.
TEST_F(WizardFrameTest, NextShowsTheNewPageBackReturnsAndNextAgainMakesAFreshPage) {
  PlainPage first(kImagePageId, context, nullptr);
  ASSERT_TRUE(first.Create());
  first.Show(true);

  auto second = std::make_unique<PlainPage>(kScanModePageId, context, &first);
  const WizardPage* secondAddress = second.get();
  ASSERT_TRUE(first.Advance(std::move(second)));
  EXPECT_FALSE(first.isVisible());
  ASSERT_EQ(first.childPage(), secondAddress);
  EXPECT_TRUE(first.childPage()->isVisible());
  EXPECT_EQ(first.childPage()->parentPage(), &first);
  EXPECT_EQ(host.windows.size(), 2u);

  // Back destroys the child page together with its window, so only the first page's window is
  // left.
  first.childPage()->OnBack();
  EXPECT_TRUE(first.isVisible());
  EXPECT_EQ(first.childPage(), nullptr);
  EXPECT_EQ(host.windows.size(), 1u);  // the page went with its window

  // A second Next builds a new page, so its resource id is created again and appears twice in the
  // list below.
  auto again = std::make_unique<PlainPage>(kScanModePageId, context, &first);
  ASSERT_TRUE(first.Advance(std::move(again)));
  EXPECT_NE(first.childPage(), nullptr);
  EXPECT_EQ(host.createdResourceIds, (std::vector<int>{kImagePageId, kScanModePageId, kScanModePageId}));
}

// When the host cannot create the new page's window, Advance returns false and the current page
// stays as it was.
TEST_F(WizardFrameTest, APageWhoseWindowCannotBeMadeLeavesTheCurrentPageShown) {
  PlainPage first(kImagePageId, context, nullptr);
  ASSERT_TRUE(first.Create());
  first.Show(true);
  // Marks the second page's resource id so that creating its window fails.
  host.failingResourceIds.insert(kScanModePageId);
  EXPECT_FALSE(first.Advance(std::make_unique<PlainPage>(kScanModePageId, context, &first)));
  EXPECT_TRUE(first.isVisible());
  EXPECT_EQ(first.childPage(), nullptr);
  // The failure is silent: no message box is shown.
  EXPECT_TRUE(dialogs.Boxes().empty());
}

// The Help and Next buttons carry tooltips, and the help menu has exactly three entries in a fixed
// order.
TEST_F(WizardFrameTest, HelpMenuOpensOurPagesAndTheAboutBox) {
  PlainPage page(kImagePageId, context, nullptr);
  ASSERT_TRUE(page.Create());
  EXPECT_EQ(page.helpButton.tooltip, "Help");
  EXPECT_EQ(page.nextButton.tooltip, "Next");
  ASSERT_EQ(std::size(kHelpMenu), 3u);
  EXPECT_STREQ(kHelpMenu[0].label, "Help");
  EXPECT_STREQ(kHelpMenu[1].label, "Software Homepage");
  EXPECT_STREQ(kHelpMenu[2].label, "About");

  page.OnHelpCommand(HelpCommand::Help);
  page.OnHelpCommand(HelpCommand::SoftwareHomepage);
  page.OnHelpCommand(HelpCommand::About);
  // Help and Software Homepage each open one address. About opens an about box instead, so only
  // two addresses are recorded.
  ASSERT_EQ(host.openedAddresses.size(), 2u);
  EXPECT_EQ(host.openedAddresses[0], "https://velmara.example.com/help");
  EXPECT_EQ(host.openedAddresses[1], "https://velmara.example.com/");
  ASSERT_EQ(host.aboutBoxes.size(), 1u);
  const AboutBoxContent& about = host.aboutBoxes[0];
  EXPECT_EQ(about.caption, "Velmara v17.0");
  EXPECT_EQ(about.title, "Velmara v17.0");
  EXPECT_FALSE(about.line.empty());
  ASSERT_EQ(about.links.size(), 3u);
  EXPECT_EQ(about.links[0].tooltip, "Company website");
  EXPECT_EQ(about.links[1].tooltip, "Support email address");
  EXPECT_EQ(about.links[2].tooltip, "Sales email address");
  // Both email links must begin with "mailto:". rfind with position 0 checks only the start.
  EXPECT_EQ(about.links[1].address.rfind("mailto:", 0), 0u);
  EXPECT_EQ(about.links[2].address.rfind("mailto:", 0), 0u);
}

// Another instance is reported in an information box, no page or modal run is created, and
// InitInstance returns false.
TEST_F(WizardFrameTest, SecondInstanceShowsTheMessageAndNoPage) {
  // These values are set beforehand so the last two expectations show that InitInstance resets
  // them even on this early exit.
  app.treeRootName = "other";
  app.diskSectorCount = 7;
  StartOptions options;
  options.anotherInstanceRunning = true;
  EXPECT_FALSE(InitInstance(context, options));
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].text, "Another instance of application is already running");
  EXPECT_EQ(dialogs.Boxes()[0].caption, "Velmara v17.0");
  EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Information);
  EXPECT_TRUE(host.createdResourceIds.empty());
  EXPECT_TRUE(host.modalRuns.empty());
  EXPECT_EQ(app.treeRootName, "ROOT");
  EXPECT_EQ(app.diskSectorCount, 0u);
}

// InitInstance returns false here as well, after the image page's modal run has ended.
TEST_F(WizardFrameTest, FirstInstanceRunsTheImagePageModally) {
  EXPECT_FALSE(InitInstance(context, StartOptions{}));
  EXPECT_TRUE(dialogs.Boxes().empty());
  EXPECT_EQ(host.modalRuns, std::vector<int>{kImagePageId});
  EXPECT_TRUE(host.windows.empty());  // the page and its window are gone when the run ends
  EXPECT_EQ(app.imageSourcePage, 0);
}

}  // namespace
}  // namespace velmara
