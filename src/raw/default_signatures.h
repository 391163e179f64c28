// The signature records shipped as the default "FileSetting.txt".
#pragma once
#include <vector>

#include "raw/signature_record.h"

namespace velmara {

std::vector<SignatureRecord> DefaultSignatures();

}  // namespace velmara
