// The editor tests through the plug-in ABI run on a virtual X server of
// their own, 1920 x 1200.

#include "DisplayEnvironment.h"

namespace
{
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new DisplayEnvironment (1920, 1200));
} // namespace
