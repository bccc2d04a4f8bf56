// Every editor test runs with its own virtual X server: alert windows, the
// editor and the display list need one.

#include "DisplayEnvironment.h"

namespace
{
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new DisplayEnvironment (1920, 1200));
} // namespace
