/*
 * Stands in for the window host by recording calls in its public fields. Creating a window fails,
 * with nothing recorded, for ids in failingResourceIds; showing does nothing; modal runs and
 * terminations are only logged.
 */
#include "recording_page_host.h"

namespace velmara::test {

bool RecordingPageHost::CreatePageWindow(WizardPage& page) {
  if (failingResourceIds.count(page.resourceId())) return false;
  windows.insert(&page);
  createdResourceIds.push_back(page.resourceId());
  return true;
}

void RecordingPageHost::ShowPageWindow(WizardPage&, bool) {}

void RecordingPageHost::DestroyPageWindow(WizardPage& page) { windows.erase(&page); }

void RecordingPageHost::RunModal(WizardPage& page) { modalRuns.push_back(page.resourceId()); }

void RecordingPageHost::EndModalRun(WizardPage&) { ++modalRunsEnded; }

void RecordingPageHost::TerminateProcess(int exitCode) { terminations.push_back(exitCode); }

}  // namespace velmara::test
