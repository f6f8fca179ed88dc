#pragma once

#include <filesystem>

namespace quillfern::FileManager {

// Shows the item selected in its folder in the desktop's file manager (the FileManager1 D-Bus
// service), or, where none answers, opens the item itself with the desktop's handler. Returns at
// once; a failure shows nothing.
void reveal(const std::filesystem::path& item);

}  // namespace quillfern::FileManager
