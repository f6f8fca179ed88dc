#pragma once

#include <QString>

#include "quillfern/Uuid.hpp"

namespace quillfern {

// A titled text the main window shows in a sheet. Every preview gets a new id, so showing the
// same text again still opens a fresh sheet.
struct TextPreview {
    Uuid id;
    QString title;
    QString text;
};

}  // namespace quillfern
