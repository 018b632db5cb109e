// The launcher's exit statuses.
#pragma once

constexpr int kExitSuccess = 0; // a mode ran the child
constexpr int kExitFailure = 1; // a failure, the usage screen or the hint
