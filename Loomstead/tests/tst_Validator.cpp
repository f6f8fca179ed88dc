// Reading and validating the catalogue feed: limits, every rule and its message, the link rule.
#include "TestSupport.hpp"

#include "loomstead/MoreAppsFeed.hpp"

using namespace loomstead;
using namespace testsupport;

namespace {
// The error decode throws, or none.
std::optional<MoreAppsError> decodeError(const QByteArray& data) {
    // decode is called only for its throw: a feed that decodes returns nullopt, so callers either
    // compare the optional with one expected MoreAppsError or test that it is empty.
    try {
        MoreAppsValidator::decode(data);
    } catch (const MoreAppsError& e) {
        return e;
    }
    return std::nullopt;
}

// Builds boundary strings for the length rules, e.g. repeat("a", 61) gives one letter past the
// 60-letter id limit.
QString repeat(const QString& s, int n) {
    return s.repeated(n);
}

// A valid one-entry feed with raw JSON text put in as one more member of the entry.
QByteArray withMember(const QByteArray& member) {
    // The member is spliced in by replacing the id text, so its raw bytes reach the parser as
    // written instead of passing through QJsonObject; this is how raw tabs and lone surrogate
    // escapes get into an entry.
    return feedOf({"a"}).replace("\"id\":\"a\"", "\"id\":\"a\"," + member);
}
}  // namespace

class ValidatorTest : public QObject {
    Q_OBJECT
private slots:
    // The size check runs before parsing: a valid feed padded with spaces to exactly maxBytes
    // (262144) still decodes, one more space gives tooLarge, and 262145 bytes of 'x', which are
    // not JSON at all, also give tooLarge rather than notJSON.
    void sizeLimitIsTestedBeforeParsing() {
        QByteArray valid = feedOf({"one"});
        valid.append(QByteArray(MoreAppsValidator::maxBytes - valid.size(), ' '));
        QCOMPARE(valid.size(), 262144);
        QCOMPARE(MoreAppsValidator::decode(valid).apps.size(), 1);
        valid.append(' ');
        QCOMPARE(decodeError(valid), MoreAppsError::tooLarge());
        QCOMPARE(decodeError(QByteArray(262145, 'x')), MoreAppsError::tooLarge());
    }

    // Each row must end in the one notJSON error, whether the syntax is broken or a member has the
    // wrong type; schema must be a whole number, so "1" as text or 1.5 fail here rather than as a
    // schema error.
    void notAFeed_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not JSON") << QByteArray("schema: 1");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("top-level list") << QByteArray("[]");
        QTest::newRow("no schema") << QByteArray(R"({"apps":[]})");
        QTest::newRow("no apps") << QByteArray(R"({"schema":1})");
        QTest::newRow("schema as text") << feed({entry("a")}).replace("\"schema\":1", "\"schema\":\"1\"");
        QTest::newRow("schema with a fraction")
            << feed({entry("a")}).replace("\"schema\":1", "\"schema\":1.5");
        QTest::newRow("apps not a list") << QByteArray(R"({"schema":1,"apps":{}})");
        QTest::newRow("entry not an object") << QByteArray(R"({"schema":1,"apps":["a"]})");
        // url is required: kRemove drops it from the default entry, and a missing url counts as
        // not a feed rather than as an invalid entry.
        QTest::newRow("entry without url") << feed({entry("a", {{"url", kRemove}})});
        QTest::newRow("name as number") << feed({entry("a", {{"name", 5}})});
        QTest::newRow("bundleId as number") << feed({entry("a", {{"bundleId", 5}})});
        QTest::newRow("localized as text") << feed({entry("a", {{"localized", "es"}})});
        QTest::newRow("localized entry as text")
            << feed({entry("a", {{"localized", QJsonObject{{"es", "x"}}}})});
        QTest::newRow("localized name as list")
            << feed({entry("a", {{"localized", QJsonObject{{"es", QJsonObject{{"name", QJsonArray{}}}}}}})});
        // Bytes after a complete JSON document are rejected, not ignored.
        QTest::newRow("trailing garbage") << feedOf({"a"}) + "x";
        QTest::newRow("invalid UTF-8") << QByteArray("{\"schema\":1,\"apps\":[{\"id\":\"\xff\"}]}");
        // JSON text holds no raw control character in a string and no half of a surrogate pair,
        // not even in a member that is otherwise ignored.
        QTest::newRow("raw tab in an ignored string") << withMember("\"extra\":\"a\tb\"");
        // The replacement puts a real line feed inside a JSON string, which is refused, while the
        // escaped form is read normally.
        QTest::newRow("raw line feed in a name") << feedOf({"a"}).replace("\"App a\"", "\"App\na\"");
        QTest::newRow("lone high surrogate") << withMember("\"extra\":\"\\ud800\"");
        QTest::newRow("lone low surrogate") << withMember("\"extra\":\"x\\uDC00\"");
        // A high surrogate escape followed by an escape that is not a low surrogate is just as
        // unpaired as one standing alone.
        QTest::newRow("high surrogate then no low") << withMember("\"extra\":\"\\ud83d\\u0041\"");
        QTest::newRow("surrogate in a key") << withMember("\"\\ud800\":1");
        // Here the lone surrogate comes from a QChar set in the name through the JSON helpers
        // rather than from escaped text.
        QTest::newRow("name with lone surrogate")
            << feed({entry("x", {{"name", QString("a") + QChar(0xd800)}})});
    }

    // Every notAFeed_data row, however it fails, maps to the same notJSON error.
    void notAFeed() {
        QFETCH(QByteArray, data);
        QCOMPARE(decodeError(data), MoreAppsError::notJSON());
    }

    void strictJsonStillReadsEscapes() {
        // An escaped pair, escaped controls and quotes, and a backslash before the letters "ud800".
        const QByteArray data =
            withMember("\"extra\":\"\\ud83d\\ude00 \\t \\u0009 \\\" \\\\ud800 \\\\\\\"\"");
        QCOMPARE(MoreAppsValidator::decode(data).apps.size(), 1);
        // The decoded name must equal the string given as UTF-8 bytes, showing that the escapes
        // become the characters they name.
        const QByteArray named = feedOf({"a"}).replace("\"App a\"", "\"\\ud83d\\ude00 \\u00e9\"");
        QCOMPARE(MoreAppsValidator::decode(named).apps.first().name,
                 QString::fromUtf8("\xf0\x9f\x98\x80 \xc3\xa9"));
    }

    // Schema is checked before the entries and their count: schema 2 reports schemaError(2) even
    // with a bad tint or no apps, and 0 is refused too; with schema 1, zero apps give
    // countError(0), 61 give countError(61) and 60 decode, so 1 to 60 entries are allowed.
    void schemaAndCount() {
        QCOMPARE(decodeError(feed({entry("a", {{"tint", "Blue"}})}, 2)), MoreAppsError::schemaError(2));
        QCOMPARE(decodeError(feed({}, 2)), MoreAppsError::schemaError(2));
        QCOMPARE(decodeError(feed({entry("a")}, 0)), MoreAppsError::schemaError(0));
        QCOMPARE(decodeError(feed({})), MoreAppsError::countError(0));
        QJsonArray many;
        for (int i = 0; i < 61; ++i) many.append(entry(QStringLiteral("app-%1").arg(i)));
        QCOMPARE(decodeError(feed(many)), MoreAppsError::countError(61));
        many.removeLast();
        QCOMPARE(MoreAppsValidator::decode(feed(many)).apps.size(), 60);
        // Optional members may be null, and unknown members are ignored.
        QVERIFY(!decodeError(feed({entry(
            "a", {{"bundleId", QJsonValue::Null}, {"localized", QJsonValue::Null}, {"extra", "ignored"}})})));
        // The error kind takes part in equality: the same number in a schema and a count error
        // does not compare equal.
        QVERIFY(MoreAppsError::schemaError(2) != MoreAppsError::countError(2));
    }

    // Each row overrides members of an entry whose id is x unless the row sets id; the message is
    // the text of the expected invalid error, naming the member and the entry id, e.g. "name of
    // x", while id failures quote the bad id itself.
    void entryRules_data() {
        QTest::addColumn<QJsonObject>("overrides");
        QTest::addColumn<QString>("message");  // empty: valid
        const QString letters61 = repeat("a", 61);
        // The expected message holds only 60 of the 61 letters, so the id quoted in the error is
        // cut to 60 characters.
        QTest::newRow("id of 61 letters") << QJsonObject{{"id", letters61}} << "id " + repeat("a", 60);
        QTest::newRow("id of 60 letters") << QJsonObject{{"id", repeat("a", 60)}} << "";
        // An empty id is quoted as nothing, leaving "id " with a trailing space.
        QTest::newRow("empty id") << QJsonObject{{"id", ""}} << "id ";
        QTest::newRow("id begins with -") << QJsonObject{{"id", "-app"}} << "id -app";
        // Ids take lower-case letters, digits and inner hyphens; a leading hyphen, capitals,
        // underscore, dot and space each fail.
        QTest::newRow("id with a hyphen inside") << QJsonObject{{"id", "my-app2"}} << "";
        QTest::newRow("id upper case") << QJsonObject{{"id", "App"}} << "id App";
        QTest::newRow("id underscore") << QJsonObject{{"id", "my_app"}} << "id my_app";
        QTest::newRow("id dot") << QJsonObject{{"id", "my.app"}} << "id my.app";
        QTest::newRow("id space") << QJsonObject{{"id", "my app"}} << "id my app";
        // bundleId must be 1 to 100 characters of letters in either case, digits, hyphens and
        // dots; an underscore fails it.
        QTest::newRow("empty bundleId") << QJsonObject{{"bundleId", ""}} << "bundleId of x";
        QTest::newRow("bundleId underscore") << QJsonObject{{"bundleId", "com.x_y"}} << "bundleId of x";
        QTest::newRow("bundleId of 100") << QJsonObject{{"bundleId", repeat("A", 100)}} << "";
        QTest::newRow("bundleId of 101") << QJsonObject{{"bundleId", repeat("A", 101)}} << "bundleId of x";
        QTest::newRow("bundleId allowed letters") << QJsonObject{{"bundleId", "com.Vandrel-2.App"}} << "";
        // Name is limited to 40 characters as a reader sees them: 40 e-plus-combining-accent pairs
        // are 80 UTF-16 units and still pass, while 41 pairs fail.
        QTest::newRow("name of 40") << QJsonObject{{"name", repeat("n", 40)}} << "";
        QTest::newRow("name of 41") << QJsonObject{{"name", repeat("n", 41)}} << "name of x";
        QTest::newRow("name of 40 accented characters") << QJsonObject{{"name", repeat("e\u0301", 40)}} << "";
        QTest::newRow("name of 41 accented characters")
            << QJsonObject{{"name", repeat("e\u0301", 41)}} << "name of x";
        // Markup in a name is accepted; it is only text here, and the views show it as plain text.
        QTest::newRow("name with markup is text") << QJsonObject{{"name", "<b>Bold</b>"}} << "";
        // A name must hold something besides whitespace, tab and no-break space included; spaces
        // around real text are allowed.
        QTest::newRow("name of spaces") << QJsonObject{{"name", "   "}} << "name of x";
        QTest::newRow("name of tab and no-break space") << QJsonObject{{"name", "\t\u00a0"}} << "name of x";
        QTest::newRow("name with spaces around") << QJsonObject{{"name", " a "}} << "";
        // Line breaks of any kind, NUL, a zero-width joiner, a joined emoji sequence, private-use
        // and unassigned code points each make the name invalid.
        QTest::newRow("name with line feed") << QJsonObject{{"name", "a\nb"}} << "name of x";
        QTest::newRow("name with line separator") << QJsonObject{{"name", "a\u2028b"}} << "name of x";
        QTest::newRow("name with paragraph separator") << QJsonObject{{"name", "a\u2029b"}} << "name of x";
        QTest::newRow("name with NUL") << QJsonObject{{"name", QString("a") + QChar(0) + "b"}} << "name of x";
        QTest::newRow("name with zero-width joiner") << QJsonObject{{"name", "a\u200db"}} << "name of x";
        QTest::newRow("name with emoji sequence")
            << QJsonObject{{"name", QString::fromUtf8("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb")}}
            << "name of x";
        QTest::newRow("name with private use") << QJsonObject{{"name", "a\ue000"}} << "name of x";
        QTest::newRow("name with unassigned") << QJsonObject{{"name", "a\U000e0fff"}} << "name of x";
        // detail is required in the 1 to 120 range, so an empty detail fails where an absent
        // optional member would not.
        QTest::newRow("detail of 120") << QJsonObject{{"detail", repeat("d", 120)}} << "";
        QTest::newRow("detail of 121") << QJsonObject{{"detail", repeat("d", 121)}} << "detail of x";
        QTest::newRow("detail empty") << QJsonObject{{"detail", ""}} << "detail of x";
        // symbol takes 1 to 60 lower-case letters, digits and dots; capitals and underscores fail.
        QTest::newRow("symbol upper case") << QJsonObject{{"symbol", "Doc"}} << "symbol of x";
        QTest::newRow("symbol empty") << QJsonObject{{"symbol", ""}} << "symbol of x";
        QTest::newRow("symbol underscore") << QJsonObject{{"symbol", "doc_text"}} << "symbol of x";
        QTest::newRow("symbol of 61") << QJsonObject{{"symbol", repeat("s", 61)}} << "symbol of x";
        QTest::newRow("symbol with digits") << QJsonObject{{"symbol", "battery.100"}} << "";
        // tint must match a name from tintNames exactly: "gray" passes, "grey" and "Blue" do not.
        QTest::newRow("tint Blue") << QJsonObject{{"tint", "Blue"}} << "tint of x";
        QTest::newRow("tint grey") << QJsonObject{{"tint", "grey"}} << "tint of x";
        QTest::newRow("tint gray") << QJsonObject{{"tint", "gray"}} << "";
        // url goes through isAllowedURL; linkRule covers its cases one by one.
        QTest::newRow("url http") << QJsonObject{{"url", "http://" + maker() + "/x"}} << "url of x";
        QTest::newRow("url other host") << QJsonObject{{"url", "https://example.com/x"}} << "url of x";
        // Language keys must be two lower-case letters; localized texts keep the name and detail
        // rules, with the language put before the message, e.g. "es name of x", while missing or
        // null texts and an empty localized object pass.
        QTest::newRow("language upper case")
            << QJsonObject{{"localized", QJsonObject{{"ES", QJsonObject{{"name", "N"}}}}}} << "language of x";
        QTest::newRow("language of three letters")
            << QJsonObject{{"localized", QJsonObject{{"esp", QJsonObject{}}}}} << "language of x";
        QTest::newRow("language with digit")
            << QJsonObject{{"localized", QJsonObject{{"e1", QJsonObject{}}}}} << "language of x";
        QTest::newRow("localized name of a space")
            << QJsonObject{{"localized", QJsonObject{{"es", QJsonObject{{"name", " "}}}}}} << "es name of x";
        QTest::newRow("localized detail of 121")
            << QJsonObject{{"localized", QJsonObject{{"fr", QJsonObject{{"detail", repeat("d", 121)}}}}}}
            << "fr detail of x";
        QTest::newRow("localized without texts")
            << QJsonObject{{"localized", QJsonObject{{"es", QJsonObject{}}}}} << "";
        QTest::newRow("localized null texts")
            << QJsonObject{{"localized", QJsonObject{{"es", QJsonObject{{"name", QJsonValue::Null}}}}}} << "";
        QTest::newRow("empty localized") << QJsonObject{{"localized", QJsonObject{}}} << "";
    }
    // The entry under test comes second, after the valid entry "ok", so a reported error shows
    // that later entries are checked; for an expected pass the failure text shows what was thrown.
    void entryRules() {
        QFETCH(QJsonObject, overrides);
        QFETCH(QString, message);
        const auto error = decodeError(feed({entry("ok"), entry("x", overrides)}));
        if (message.isEmpty()) {
            QVERIFY2(!error, error ? error->what() : "");
        } else {
            QCOMPARE(error, MoreAppsError::invalid(message));
        }
    }

    // The first failure stops decoding: entry a's empty name wins over its tint and over the bad
    // id of the next entry, bundleId is checked before name, and a duplicate id is reported before
    // the repeated entry's own name error.
    void checksRunInOrderAndEntriesInFeedOrder() {
        // The first broken check of the first broken entry is the one reported.
        QCOMPARE(decodeError(feed({entry("a", {{"name", ""}, {"tint", "Blue"}}), entry("B")})),
                 MoreAppsError::invalid("name of a"));
        QCOMPARE(decodeError(feed({entry("a"), entry("a")})), MoreAppsError::invalid("duplicate id a"));
        QCOMPARE(decodeError(feed({entry("a"), entry("a", {{"name", ""}})})),
                 MoreAppsError::invalid("duplicate id a"));
        QCOMPARE(decodeError(feed({entry("a", {{"bundleId", ""}, {"name", ""}})})),
                 MoreAppsError::invalid("bundleId of a"));
    }

    // Hosts allowed: maker() and its www form, appStore(), store() and any sub-domain of store();
    // the scheme must be lower-case https, the host may be in any case, and port, user, password,
    // query, fragment, whitespace, controls, backslashes, non-ASCII text, bad escapes, IP
    // literals, escaped hosts and a trailing dot are refused.
    void linkRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        const QString m = maker();
        QTest::newRow("maker site") << "https://" + m + "/mac/app" << true;
        QTest::newRow("maker site, no path") << "https://" + m << true;
        QTest::newRow("maker site with www") << "https://www." + m + "/mac/app" << true;
        QTest::newRow("host in upper case") << "https://" + m.toUpper() + "/x" << true;
        QTest::newRow("App Store") << "https://" + appStore() + "/app/x/id123" << true;
        QTest::newRow("store") << "https://" + store() + "/buy" << true;
        QTest::newRow("store sub-domain") << "https://shop." + store() + "/buy" << true;
        // A store sub-domain needs a non-empty label before the dot, and a name glued to store()
        // without a dot is a different host.
        QTest::newRow("dot and store alone") << "https://." + store() + "/buy" << false;
        QTest::newRow("store name glued to another") << "https://evil" + store() + "/buy" << false;
        // The maker host allows only the www sub-domain, unlike store().
        QTest::newRow("other sub-domain of the maker") << "https://shop." + m + "/x" << false;
        QTest::newRow("maker as a prefix") << "https://" + m + ".evil.test/x" << false;
        QTest::newRow("maker in the path") << "https://evil.test/" + m << false;
        QTest::newRow("http") << "http://" + m + "/x" << false;
        QTest::newRow("scheme in capitals") << "HTTPS://" + m + "/x" << false;
        QTest::newRow("port") << "https://" + m + ":443/x" << false;
        QTest::newRow("empty port") << "https://" + m + ":/x" << false;
        QTest::newRow("user") << "https://user@" + m + "/x" << false;
        QTest::newRow("empty user") << "https://@" + m + "/x" << false;
        QTest::newRow("password") << "https://:pw@" + m + "/x" << false;
        QTest::newRow("query") << "https://" + m + "/x?a=1" << false;
        QTest::newRow("empty query") << "https://" + m + "/x?" << false;
        QTest::newRow("fragment") << "https://" + m + "/x#top" << false;
        // A fragment starting with @ must not let the maker name pass as the host.
        QTest::newRow("fragment hiding a host") << "https://evil.test#@" + m << false;
        QTest::newRow("space") << "https://" + m + "/a b" << false;
        QTest::newRow("tab") << "https://" + m + "/a\tb" << false;
        QTest::newRow("no-break space") << "https://" + m + "/a\u00a0b" << false;
        QTest::newRow("line separator") << "https://" + m + "/a\u2028b" << false;
        QTest::newRow("control") << "https://" + m + "/a\u0007" << false;
        QTest::newRow("backslash") << "https://evil.test\\@" + m + "/" << false;
        QTest::newRow("escaped slash in user") << "https://" + m + "%2F@evil.test/" << false;
        QTest::newRow("non-ASCII path") << "https://" + m + "/caf\u00e9" << false;
        QTest::newRow("bad escape") << "https://" + m + "/%zz" << false;
        // A well-formed percent escape in the path is allowed; only malformed ones like %zz fail.
        QTest::newRow("good escape") << "https://" + m + "/%41b" << true;
        QTest::newRow("no authority") << "https:" + m + "/x" << false;
        QTest::newRow("empty host") << "https:///x" << false;
        QTest::newRow("trailing dot") << "https://" + m + "./x" << false;
        QTest::newRow("IP literal") << "https://[::1]/x" << false;
        QTest::newRow("escaped host") << "https://%77ww." + m + "/x" << false;
        QTest::newRow("relative") << "//" + m + "/x" << false;
        const QString prefix = "https://" + m + "/";
        // The limit counts the whole link: padded to 200 characters it passes, to 201 it fails.
        QTest::newRow("200 characters") << prefix + repeat("p", 200 - prefix.size()) << true;
        QTest::newRow("201 characters") << prefix + repeat("p", 201 - prefix.size()) << false;
    }
    void linkRule() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // The rule is checked both directly and through decode, where a refused link must give
        // exactly invalid("url of x").
        QCOMPARE(MoreAppsValidator::isAllowedURL(url), allowed);
        const auto error = decodeError(feed({entry("x", {{"url", url}})}));
        QCOMPARE(error.has_value(), !allowed);
        if (error) QCOMPARE(*error, MoreAppsError::invalid("url of x"));
    }

    // checkText applies a length limit counted in characters as read and also refuses controls:
    // "\r\n" counts as one character yet fails.
    void textRuleAndScalars() {
        QVERIFY(MoreAppsValidator::checkText("a", 1));
        QVERIFY(!MoreAppsValidator::checkText("ab", 1));
        QVERIFY(MoreAppsValidator::checkText("\r\n", 1) == false);  // one character, but a control
        // A lone low surrogate is unsafe; accented letters and a whole emoji are not.
        QVERIFY(MoreAppsValidator::hasUnsafeScalar(QString(QChar(0xdc00))));
        QVERIFY(!MoreAppsValidator::hasUnsafeScalar(QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80")));
        // The tint list holds 13 names, the set the tint rule and tintColor draw on.
        QCOMPARE(MoreAppsValidator::tintNames().size(), 13);
        QVERIFY(MoreAppsValidator::tintNames().contains("mint"));
    }

    // Link kind comes from the host: the appStore() host makes an App-Store-kind link, the maker
    // host with www and in capitals is still a maker-site link, and text that is no link gives
    // false for both.
    void derivedValues() {
        const MoreAppsEntry storeApp("s", "S", "D", "doc", "blue", "https://" + appStore() + "/app/s/id1");
        QVERIFY(storeApp.isAppStoreLink());
        QVERIFY(!storeApp.isMakerSiteLink());
        const MoreAppsEntry site("m", "M", "D", "doc", "blue", "https://WWW." + maker().toUpper() + "/m");
        QVERIFY(site.isMakerSiteLink());
        QVERIFY(!site.isAppStoreLink());
        const MoreAppsEntry broken("b", "B", "D", "doc", "blue", "not a url");
        QVERIFY(!broken.isAppStoreLink());
        QVERIFY(!broken.isMakerSiteLink());

        // Localized texts fall back member by member: es has only a detail, so its name is the
        // base name, and unknown or upper-case languages get the base texts, so lookup is
        // case-sensitive.
        QMap<QString, MoreAppsEntry::Localized> texts{{"es", {std::nullopt, QString("Detalle")}},
                                                      {"fr", {QString("Nom"), std::nullopt}}};
        const MoreAppsEntry localized("l", "Name", "Detail", "doc", "blue", "https://" + maker(),
                                      std::nullopt, texts);
        QCOMPARE(localized.localizedName("es"), QString("Name"));
        QCOMPARE(localized.localizedDetail("es"), QString("Detalle"));
        QCOMPARE(localized.localizedName("fr"), QString("Nom"));
        QCOMPARE(localized.localizedName("de"), QString("Name"));
        QCOMPARE(localized.localizedName("ES"), QString("Name"));
    }

    // toJson must read back through decode to an equal feed, and the keys must come in the listed
    // order, checked by each first occurrence following the one before.
    void encodesInFieldOrderAndReadsBack() {
        QMap<QString, MoreAppsEntry::Localized> texts{{"es", {QString("Nombre \"x\""), std::nullopt}}};
        const MoreAppsFeed full(1, {MoreAppsEntry("a", "A/\u00e9", "D", "doc", "red",
                                                  "https://" + maker() + "/a", QString("com.a"), texts),
                                    MoreAppsEntry("b", "B", "D", "doc", "red", "https://" + maker() + "/b")});
        const QByteArray json = full.toJson();
        QCOMPARE(MoreAppsValidator::decode(json), full);
        const char* keys[] = {"\"schema\"", "\"apps\"", "\"id\"",  "\"name\"",     "\"detail\"",
                              "\"symbol\"", "\"tint\"", "\"url\"", "\"bundleId\"", "\"localized\""};
        qsizetype last = -1;
        for (const char* key : keys) {
            const qsizetype at = json.indexOf(key);
            QVERIFY2(at > last, key);
            last = at;
        }
        // The second entry has no bundleId and its key is not written at all, so absent optional
        // members are left out rather than written as null.
        QCOMPARE(json.count("bundleId"), 1);
        QVERIFY(!json.contains("\"detail\":null"));
        // Feed equality compares the entries too: dropping one makes the feeds differ.
        QVERIFY(full != MoreAppsFeed(1, {full.apps.first()}));
    }
};

QTEST_GUILESS_MAIN(ValidatorTest)
#include "tst_Validator.moc"
