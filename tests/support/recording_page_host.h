// A PageHost for controller tests: every page window "exists" as a record;
// the modal run returns at once and the process is never really ended.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "app/wizard_page.h"

namespace velmara::test {

class RecordingPageHost final : public PageHost {
 public:
  bool CreatePageWindow(WizardPage& page) override;
  void ShowPageWindow(WizardPage& page, bool show) override;
  void DestroyPageWindow(WizardPage& page) override;
  void RunModal(WizardPage& page) override;
  void EndModalRun(WizardPage& page) override;
  void TerminateProcess(int exitCode) override;
  void OpenWebPage(const std::string& address) override { openedAddresses.push_back(address); }
  void ShowAboutBox(const AboutBoxContent& content) override { aboutBoxes.push_back(content); }

  // Resource ids whose windows cannot be created.
  std::set<int> failingResourceIds;

  std::set<const WizardPage*> windows;  // pages whose window exists
  std::vector<int> createdResourceIds;
  std::vector<int> modalRuns;
  int modalRunsEnded = 0;
  std::vector<int> terminations;  // exit codes
  std::vector<std::string> openedAddresses;
  std::vector<AboutBoxContent> aboutBoxes;
};

}  // namespace velmara::test
