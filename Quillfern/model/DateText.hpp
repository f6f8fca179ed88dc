#pragma once

#include <QString>
#include <chrono>

namespace quillfern::DateText {

// A date in the user's locale with an abbreviated date and a shortened time, as notices and the
// Backups page show backup dates (in English, "Jan 5, 2026, 3:04 PM").
QString abbreviated(std::chrono::system_clock::time_point date);

// The same with the standard time style, seconds included, as the Backups page's rows show them
// (in English, "Jan 5, 2026, 3:04:05 PM").
QString withSeconds(std::chrono::system_clock::time_point date);

}  // namespace quillfern::DateText
