#pragma once
// What a session found, for people (a text table), for scripts (JSON) and for looking at (a
// self-contained HTML page with SVG figures). All three show the same numbers.

#include "Session.h"

#include <string>

namespace render {

std::string textTable(const SessionResult& result);
std::string jsonReport(const SessionResult& result);
std::string htmlReport(const SessionResult& result);

// "-12.34" with a sign for positives where `sign`; "-inf" for no level.
std::string decibels(double db, int decimals = 2, bool sign = false);
// 0:12.345 (or 1:02:03.456)
std::string clock(double seconds);

} // namespace render
