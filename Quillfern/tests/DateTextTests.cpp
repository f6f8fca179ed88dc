// Backup dates in the user's locale: the notices' form and the Backups rows' form with seconds.
#include <QtTest>
#include <chrono>
#include <cstdlib>

#include "DateText.hpp"

using namespace quillfern;

class DateTextTests : public QObject {
    Q_OBJECT

private slots:
    void bothForms() {
        using namespace std::chrono;
        const auto date = sys_days(year(2026) / January / 5) + 15h + 4min + 5s + 600ms;
        // ICU puts a narrow no-break space before the day period.
        auto plain = [](QString text) { return text.replace(QChar(0x202F), QChar(' ')); };
        QCOMPARE(plain(DateText::abbreviated(date)), QStringLiteral("Jan 5, 2026, 3:04 PM"));
        QCOMPARE(plain(DateText::withSeconds(date)), QStringLiteral("Jan 5, 2026, 3:04:05 PM"));
    }
};

int main(int argc, char** argv) {
    // A fixed locale and zone, read by ICU when it first formats.
    setenv("TZ", "UTC", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    QCoreApplication app(argc, argv);
    DateTextTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "DateTextTests.moc"
