#pragma once

namespace brimvale {

// The user's reduce-motion choice: with it on, nothing moves continuously. The desktop offers no common
// setting that Qt reads, so the application sets it (off by default).
bool reduceMotion();
void setReduceMotion(bool reduce);

} // namespace brimvale
