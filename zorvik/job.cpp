#include "zorvik/job.hpp"

namespace zorvik {

std::atomic<bool> stop_requested{false};
unsigned saved_umask = 022;

} // namespace zorvik
