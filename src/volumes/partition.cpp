/*
 * Forwards scan events to the optional status sink and owner page, skipping each one whose pointer
 * is null. Problem both records the text and shows it as a status.
 */
#include "volumes/partition.h"

namespace velmara {

void Partition::Status(const std::string& text) {
  if (statusControl) statusControl->SetStatus(text);
}

void Partition::Problem(const std::string& text) {
  problems.push_back(text);
  Status(text);
}

void Partition::Found(const VolumeEntry& entry) {
  if (ownerPage) ownerPage->VolumeFound(entry);
}

}  // namespace velmara
