#pragma once
#include "platform/unique_fd.h"

namespace zip {

using UniqueFd = platform::UniqueFd;

}  // namespace zip
