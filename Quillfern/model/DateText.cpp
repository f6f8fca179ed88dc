#include "DateText.hpp"

#include <unicode/udat.h>
#include <unicode/utypes.h>

#include <QDateTime>
#include <QLocale>
#include <memory>

namespace quillfern::DateText {

namespace {

// ICU's medium date style is the abbreviated one; its default locale and time zone are the
// user's. The time is ICU's short style (no seconds) or medium style (with seconds).
QString formatted(std::chrono::system_clock::time_point date, UDateFormatStyle timeStyle,
                  QLocale::FormatType fallback) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(timeStyle, UDAT_MEDIUM, nullptr, nullptr, -1, nullptr, -1, &status), &udat_close);
    if (U_SUCCESS(status)) {
        UChar buffer[256];
        const int32_t length =
            udat_format(format.get(), static_cast<UDate>(millis), buffer, 256, nullptr, &status);
        if (U_SUCCESS(status) && length <= 256) {
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
        }
    }
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(millis), fallback);
}

}  // namespace

QString abbreviated(std::chrono::system_clock::time_point date) {
    return formatted(date, UDAT_SHORT, QLocale::ShortFormat);
}

QString withSeconds(std::chrono::system_clock::time_point date) {
    return formatted(date, UDAT_MEDIUM, QLocale::LongFormat);
}

}  // namespace quillfern::DateText
