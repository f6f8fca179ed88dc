/*
 * Tests the model's plain types without a window: the panes' order, raw values, IDs and parsing
 * back from text; how a numeric service status turns into a helper state; and notice equality.
 * Each slot stands alone, and QTEST_GUILESS_MAIN runs them under a core application.
 */
#include <QtTest>
#include <unordered_set>

#include "HelperState.hpp"
#include "Notice.hpp"
#include "Pane.hpp"

using namespace quillfern;

class ModelTypesTests : public QObject {
    Q_OBJECT

private slots:
    void panesInSidebarOrderWithCaseNames() {
        const QStringList expected{"hosts", "profiles", "environment", "path", "backups", "helper"};
        // The expected names also fix the sidebar order, so a pane added, dropped or moved fails
        // here first.
        QCOMPARE(allPanes.size(), size_t(expected.size()));
        for (size_t i = 0; i < allPanes.size(); ++i) {
            QCOMPARE(rawValue(allPanes[i]), expected[int(i)]);
            QCOMPARE(paneID(allPanes[i]), expected[int(i)]);
            QCOMPARE(paneFromRawValue(expected[int(i)]), std::optional<Pane>(allPanes[i]));
        }
        // Hashing every pane into a set catches two entries of allPanes that are the same value;
        // it also needs std::hash<Pane> to exist.
        std::unordered_set<Pane> distinct(allPanes.begin(), allPanes.end());
        QCOMPARE(distinct.size(), allPanes.size());
    }

    void paneFromRawValueIsExact() {
        QCOMPARE(paneFromRawValue(u"helper"), std::optional<Pane>(Pane::helper));
        // Parsing is exact: case, surrounding spaces, the empty string and unknown words all give
        // no pane.
        for (const char16_t* raw : {u"Helper", u"HOSTS", u" hosts", u"hosts ", u"", u"variables"}) {
            QVERIFY2(!paneFromRawValue(QStringView(raw)), QString::fromUtf16(raw).toUtf8());
        }
    }

    void helperStateFromServiceStatus() {
        // Only statuses 1, 2 and 3 pick a state of their own; 0 and anything unlisted, such as 4,
        // 99 or -1, fall back to off.
        const std::pair<long, HelperState> table[] = {
            {0, HelperState::off},      {1, HelperState::on},  {2, HelperState::needsApproval},
            {3, HelperState::notFound}, {4, HelperState::off}, {99, HelperState::off},
            {-1, HelperState::off},
        };
        for (const auto& [status, state] : table) {
            QVERIFY2(helperStateFromStatus(status) == state, QByteArray::number(qlonglong(status)));
        }
    }

    void noticesAreEqualByBothFields() {
        // Equality compares both the text and the error flag, so the same words as success and as
        // error differ.
        QCOMPARE(Notice::success("a"), (Notice{"a", false}));
        QVERIFY(Notice::success("a") != Notice::error("a"));
        QVERIFY(Notice::error("a") != Notice::error("b"));
    }
};

QTEST_GUILESS_MAIN(ModelTypesTests)
#include "ModelTypesTests.moc"
