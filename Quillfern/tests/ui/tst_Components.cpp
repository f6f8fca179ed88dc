// The shared page components: what each shows for its fields, and the sheet presenter's rules.

#include <QAbstractTextDocumentLayout>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "ModelTestSupport.hpp"
#include "components/Card.hpp"
#include "components/Chip.hpp"
#include "components/ClampedLabel.hpp"
#include "components/CodeBox.hpp"
#include "components/IssueList.hpp"
#include "components/NoticeBar.hpp"
#include "components/PaneHeader.hpp"
#include "components/PreviewPresenter.hpp"
#include "components/PreviewSheet.hpp"
#include "components/Stat.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"

using namespace quillfern;

namespace {

std::vector<IssueMessage> numbered(int count) {
    std::vector<IssueMessage> messages;
    // Even-numbered messages carry true, and the test expects the error symbol for them, so true
    // marks an error. For example, numbered(3) gives {false, "finding 1"}, {true, "finding 2"},
    // {false, "finding 3"}.
    for (int i = 1; i <= count; ++i) messages.push_back({i % 2 == 0, QStringLiteral("finding %1").arg(i)});
    return messages;
}

// Every label that shows text shows it as plain text.
bool textsArePlain(const QWidget& widget) {
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        // A label that holds a pixmap is an icon and is skipped. Any other label fails unless its
        // format is exactly Qt::PlainText, so Qt::AutoText fails too.
        if (label->pixmap().isNull() && label->textFormat() != Qt::PlainText) return false;
    }
    return true;
}

QStringList symbolsIn(const QWidget& widget) {
    QStringList names;
    // Only labels given a "symbol" property count, so labels that show text add nothing to the
    // list.
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->property("symbol").isValid()) names << label->property("symbol").toString();
    }
    return names;
}

// Where a tab in the view moves the text on by less than a space: "column: advance" for each
// block that holds one, measured at the text after the first tab.
QStringList shortTabs(QPlainTextEdit& view) {
    QStringList shortOnes;
    // A space's advance in the view's own font is the smallest move allowed. The 0.01 margin keeps
    // fractional rounding from counting as short.
    const qreal space = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char(' '));
    for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
        const int tab = int(block.text().indexOf(QLatin1Char('\t')));
        if (tab < 0) continue;
        // Laying the block out is needed first; before that the block has no lines to measure.
        view.document()->documentLayout()->blockBoundingRect(block);  // lays the block out
        const QTextLine line = block.layout()->lineForTextPosition(tab);
        // The advance is the x just after the first tab minus the x just before it. For example,
        // seven characters ending just short of a tab stop might give "7: 1.5".
        const qreal advance = line.cursorToX(tab + 1) - line.cursorToX(tab);
        if (advance < space - 0.01) shortOnes << QStringLiteral("%1: %2").arg(tab).arg(advance);
    }
    return shortOnes;
}

void saveShot(QWidget& widget, const QString& name) {
    // The folder comes from the build's QUILLFERN_SCREENSHOT_DIR definition and is created first,
    // so the save does not fail for a missing folder. The widget is rendered to <name>.png there.
    QDir().mkpath(QStringLiteral(QUILLFERN_SCREENSHOT_DIR));
    widget.grab().save(QStringLiteral(QUILLFERN_SCREENSHOT_DIR "/%1.png").arg(name));
}

}  // namespace

class ComponentsTest : public QObject {
    Q_OBJECT

private slots:
    // The symbol theme is installed once, before any test builds a widget that shows a symbol.
    void initTestCase() { ferrowind::installSymbolTheme(); }

    void issueListShowsTheFirstLimitMessagesThenCountsTheRest_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("more");
        // The rows cover more messages than the limit, exactly the limit, a zero limit that shows
        // none and counts all three, and an empty list, which has no more text.
        QTest::newRow("8 of limit 6") << 8 << 6 << 6 << "and 2 more";
        QTest::newRow("exactly 6") << 6 << 6 << 6 << "";
        QTest::newRow("limit 0") << 3 << 0 << 0 << "and 3 more";
        QTest::newRow("none") << 0 << 6 << 0 << "";
    }
    void issueListShowsTheFirstLimitMessagesThenCountsTheRest() {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(int, shown);
        QFETCH(QString, more);
        IssueList list(numbered(count), limit);
        QStringList expected;
        for (int i = 1; i <= shown; ++i) expected << QStringLiteral("finding %1").arg(i);
        // The shown texts must be the first `shown` messages in their original order.
        QCOMPARE(list.shownTexts(), expected);
        QCOMPARE(list.moreText(), more);
        // Errors get the red octagon, warnings the orange triangle, in the order shown.
        QStringList symbols;
        for (int i = 1; i <= shown; ++i) {
            symbols << (i % 2 == 0 ? "xmark.octagon.fill" : "exclamationmark.triangle.fill");
        }
        QCOMPARE(symbolsIn(list), symbols);
    }

    void issueListKeepsTwoFindingsWithTheSameText() {
        // Two findings with equal text both stay, so the list does not merge duplicates.
        IssueList list({{true, "Same"}, {true, "Same"}}, 6);
        QCOMPARE(list.shownTexts(), QStringList({"Same", "Same"}));
        // setMessages replaces the whole list. The markup is shown literally, not rendered.
        list.setMessages({{false, "<b>one</b>"}});
        QCOMPARE(list.shownTexts(), QStringList({"<b>one</b>"}));
        QVERIFY(textsArePlain(list));
    }

    void chipsAndCardsShowAnIconOnlyWithASymbol() {
        Chip bare("Work", std::nullopt, Style::green());
        Chip marked("Work", QString("hammer"), Style::green());
        QCOMPARE(symbolsIn(bare), QStringList());
        QCOMPARE(symbolsIn(marked), QStringList({"hammer"}));
        // No room kept for a missing icon: the bare chip is narrower by the icon and its spacing.
        QVERIFY(bare.sizeHint().width() < marked.sizeHint().width());
        QCOMPARE(bare.text(), QString("Work"));

        Card plain("Title", std::nullopt, Style::red(),
                   [](QVBoxLayout* content) { content->addWidget(new QLabel("inside")); });
        Card withIcon("Title", QString("stethoscope"), Style::red());
        QCOMPARE(symbolsIn(plain), QStringList());
        QCOMPARE(symbolsIn(withIcon), QStringList({"stethoscope"}));
        QCOMPARE(plain.contentLayout()->count(), 1);
    }

    void fieldTextsAreShownAsTheyStand() {
        // Markup, an ampersand and quotes test that no field escapes, parses or trims its text.
        const QString text = "<i>Work</i> & \"home\"";
        Chip chip(text, std::nullopt, Style::accent());
        PaneHeader header(text, text);
        Stat stat("12", text, Style::accent());
        QCOMPARE(chip.text(), text);
        QCOMPARE(header.title(), text);
        QCOMPARE(header.subtitle(), text);
        QCOMPARE(stat.label(), text);
        QVERIFY(textsArePlain(chip));
        QVERIFY(textsArePlain(header));
    }

    void emptyTextsShowTheirPlaceholdersAndASpaceIsNotEmpty() {
        // Only a truly empty text gets a placeholder. A single space is kept as it is, and each
        // component has its own placeholder wording.
        QCOMPARE(CodeBox("").shownText(), QString("(nothing)"));
        QCOMPARE(CodeBox(" ").shownText(), QString(" "));
        QCOMPARE(PreviewSheet(TextPreview{Uuid::random(), "T", ""}).shownText(), QString("(empty)"));
        QCOMPARE(PreviewSheet(TextPreview{Uuid::random(), "T", " "}).shownText(), QString(" "));
    }

    void codeBoxShowsItsTextSelectableInFixedPitchAndIgnoresTheSameText() {
        QString text = "# start";
        // "# start" plus 200 export lines gives 201 lines. That is enough to force a scroll bar if
        // the box did not grow with its text.
        for (int i = 0; i < 200; ++i) text += QString("\nexport VARIABLE_%1='value %1'").arg(i);
        CodeBox box(text);
        QCOMPARE(box.shownText(), text);
        QPlainTextEdit* view = box.view();
        QVERIFY(view->isReadOnly());
        QVERIFY(view->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(QFontInfo(view->font()).fixedPitch());
        QCOMPARE(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        // Every line is shown without a scroll bar of its own.
        box.resize(400, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);

        // The same text again leaves the view's document alone; a new one replaces it.
        QSignalSpy changed(view->document(), &QTextDocument::contentsChanged);
        // Setting the same text must not touch the document, so no contentsChanged signal fires.
        box.setText(text);
        QCOMPARE(changed.count(), 0);
        // After an empty text, shownText is the placeholder while text() stays empty. The view
        // shrinks only after a later layout pass, so QTRY_VERIFY waits for its height to fall
        // under three lines.
        box.setText("");
        QCOMPARE(box.shownText(), QString("(nothing)"));
        QCOMPARE(box.text(), QString());
        QTRY_VERIFY(view->height() < 3 * view->fontMetrics().lineSpacing());
    }

    // A tab moves the text after it on by a space at least, wherever before a tab stop it
    // starts, in a code box and in the preview sheet.
    void aTabAlwaysMovesTheTextOn() {
        QString text = "192.168.1.20\tprinter.home";
        // One hosts-style line is followed by 25 lines with 0 to 24 x's before the tab, so the tab
        // starts at every column from 0 to 24.
        for (int column = 0; column <= 24; ++column) text += "\n" + QString("x").repeated(column) + "\tnext";
        CodeBox box(text);
        box.resize(900, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(shortTabs(*box.view()), QStringList());

        PreviewSheet sheet(TextPreview{Uuid::random(), "Hosts file", text});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(shortTabs(*sheet.findChild<QPlainTextEdit*>()), QStringList());
        // This short text shows in full at once, unlike a large text, which the sheet fills in
        // later.
        QCOMPARE(sheet.shownText(), text);
    }

    // Lines wrap between words; a word longer than the line breaks inside it, and no line is
    // wider than the view.
    void codeBoxWrapsBetweenWordsWhileTheyFit_data() {
        QTest::addColumn<int>("width");
        for (int width : {140, 300, 520, 900}) QTest::addRow("%d", width) << width;
    }
    void codeBoxWrapsBetweenWordsWhileTheyFit() {
        QFETCH(int, width);
        const QString sentence =
            QString("# Added by Quillfern: edit in the app, not in this file. ").repeated(4).trimmed();
        // "/Users/someone/" plus 190 letters makes one 205-character word with no space to break
        // at.
        const QString longWord = "/Users/someone/" + QString("abcdefghij").repeated(19);
        QWidget window;
        auto* stack = new QVBoxLayout(&window);
        auto* box = new CodeBox(sentence + "\nexport P=" + longWord + " done");
        stack->addWidget(box);
        stack->addStretch(1);
        window.resize(width, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPlainTextEdit* view = box->view();
        const QTextBlock words = view->document()->firstBlock();
        const QTextLayout* layout = words.layout();
        // Every line but the last of the first block must end in a space, so the break falls
        // between words. The failure message prints the offending line. At 900 the sentence may
        // fit on one line, so wrapping is only required below that.
        for (int i = 0; i < layout->lineCount() - 1; ++i) {
            const QTextLine line = layout->lineAt(i);
            QVERIFY2(words.text().at(line.textStart() + line.textLength() - 1) == QLatin1Char(' '),
                     qPrintable(words.text().mid(line.textStart(), line.textLength())));
        }
        if (width < 900) QVERIFY(layout->lineCount() > 1);

        const QTextBlock path = words.next();
        const QTextLayout* pathLayout = path.layout();
        QVERIFY(pathLayout->lineCount() > 1);
        bool brokeInside = false;
        for (int i = 0; i < pathLayout->lineCount(); ++i) {
            const QTextLine line = pathLayout->lineAt(i);
            QVERIFY(line.naturalTextWidth() <= view->viewport()->width());
            const int end = line.textStart() + line.textLength();
            // A line that ends between two letters proves the long word was broken inside itself.
            // No line may be wider than the viewport.
            if (end < path.text().size() && path.text().at(end - 1).isLetter() &&
                path.text().at(end).isLetter())
                brokeInside = true;
        }
        QVERIFY(brokeInside);
        QVERIFY(path.text().contains(longWord));
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        // The view's height must equal its height for its width, so the box is exactly as tall as
        // the wrapped text.
        QCOMPARE(view->height(), view->heightForWidth(view->width()));
    }

    // A line wider than the box wraps: the end of every line lies inside the view at any width,
    // with no scroll bar, and the box is as tall as the wrapped text.
    void codeBoxWrapsLongLinesSoEveryCharacterShows_data() {
        QTest::addColumn<int>("width");
        for (int width : {140, 300, 520, 900}) QTest::addRow("%d", width) << width;
    }
    void codeBoxWrapsLongLinesSoEveryCharacterShows() {
        QFETCH(int, width);
        // The text mixes a long colon-separated path, 150 x's with no break point, short lines,
        // many short words and a tab line. Each of these tests wrapping in a different way.
        const QString text = "export PATH='/usr/local/bin:" + QString("/opt/tool/bin:").repeated(20) +
                             "$PATH'\nexport NO_SPACES_AT_ALL=" + QString("x").repeated(150) +
                             "END\nshort\n" + QString("# a comment of many short words ").repeated(8) +
                             "\n10.0.0.1\tname.test";
        QWidget window;
        auto* stack = new QVBoxLayout(&window);
        auto* box = new CodeBox(text);
        stack->addWidget(box);
        stack->addStretch(1);
        window.resize(width, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPlainTextEdit* view = box->view();
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        // The cursor rectangle at each block's end must lie inside the viewport. The failure
        // message names the block that fell outside.
        for (QTextBlock block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
            QTextCursor end(block);
            end.movePosition(QTextCursor::EndOfBlock);
            const QRect at = view->cursorRect(end);
            QVERIFY2(view->viewport()->rect().contains(at), qPrintable(block.text()));
        }
        if (width < 520) QVERIFY(view->document()->firstBlock().layout()->lineCount() > 1);
        // Moving through the text with the keyboard never scrolls it sideways.
        view->setFocus();
        // Ctrl+End goes to the end of the document and End to the end of its line. The horizontal
        // scroll value staying 0 shows the keyboard never scrolled the text sideways.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        QVERIFY(view->viewport()->rect().contains(view->cursorRect()));
        QCOMPARE(view->height(), view->heightForWidth(view->width()));
    }

    void previewSheetShowsALargeTextWholeAfterItsFirstLines() {
        QString text;
        // 40,000 hosts-style lines are enough that the sheet cannot show them all at once.
        for (int i = 0; i < 40000; ++i) text += QString("127.0.0.1 host%1.example\n").arg(i);
        PreviewSheet sheet(TextPreview{Uuid::random(), "Large", text});
        // Right after construction the sheet shows only a leading part of the text, starting with
        // its first two lines. QTRY_VERIFY then waits for the rest to load.
        QVERIFY(!sheet.isComplete());
        QVERIFY(sheet.shownText().startsWith("127.0.0.1 host0.example\n127.0.0.1 host1.example\n"));
        QVERIFY(text.startsWith(sheet.shownText()));
        QTRY_VERIFY(sheet.isComplete());
        QCOMPARE(sheet.shownText(), text);
        // The filling-in leaves no undo history, so the user cannot undo the loaded text away.
        QVERIFY(!sheet.findChild<QPlainTextEdit*>()->document()->isUndoAvailable());
    }

    void noticeBarShowsTheKindOfNoticeAndDismisses() {
        int dismissed = 0;
        NoticeBar bar(Notice::success("Saved."), [&] { ++dismissed; });
        // A success notice shows the check mark and an error the triangle. setNotice swaps the
        // symbol in the same bar.
        QCOMPARE(symbolsIn(bar), QStringList({"checkmark.circle.fill"}));
        bar.setNotice(Notice::error("Failed."));
        QCOMPARE(symbolsIn(bar), QStringList({"exclamationmark.triangle.fill"}));
        QCOMPARE(bar.dismissButton()->accessibleName(), QString("Dismiss"));
        bar.dismissButton()->click();
        QCOMPARE(dismissed, 1);
    }

    void longTextsAreCutAtTheirLineLimit() {
        // Two hundred words cannot fit in three lines at width 300. The label therefore clamps
        // them, ends the third line with an ellipsis (U+2026) and asks for exactly three line
        // heights.
        const QString longText = QString("word ").repeated(200).trimmed();
        NoticeBar bar(Notice::error(longText), [] {});
        bar.resize(400, 200);
        auto* text = bar.findChild<ClampedLabel*>();
        QVERIFY(text);
        const QStringList lines = text->visibleLines(300);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QCOMPARE(text->heightForWidth(300), 3 * text->fontMetrics().lineSpacing());

        // A short notice takes one line; a stat's label stays on one line however narrow.
        QCOMPARE(ClampedLabel("Saved.", 3).visibleLines(300).size(), 1);
        Stat stat("3", "A label much longer than the figure is wide", Style::accent());
        auto* label = stat.findChild<ClampedLabel*>();
        QCOMPARE(label->visibleLines(40).size(), 1);
        QCOMPARE(label->heightForWidth(40), label->fontMetrics().lineSpacing());
    }

    void previewSheetClosesOnReturnAndIsLargeEnough() {
        QWidget window;
        window.show();
        // The sheet is given the shown window as its parent.
        PreviewSheet sheet(TextPreview{Uuid::random(), "Title", "line one\nline two"}, &window);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The sheet must open at least 620 by 440.
        QVERIFY(sheet.minimumWidth() >= 620 && sheet.minimumHeight() >= 440);
        sheet.findChild<QPlainTextEdit*>()->setFocus();
        QSignalSpy finished(&sheet, &QDialog::finished);
        // Return in the focused text view finishes the dialog, once, and hides it.
        QTest::keyClick(sheet.findChild<QPlainTextEdit*>(), Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!sheet.isVisible());
    }

    void previewPresenterFollowsTheModelsPreview() {
        testing::ModelFixture fixture;
        AppModel& model = *fixture.model;
        QWidget window;
        // A preview set before the window shows comes up with the window.
        model.setPreview(TextPreview{Uuid::random(), "First", "one"});
        PreviewPresenter presenter(model, &window);
        QVERIFY(!presenter.sheet());
        window.show();
        QVERIFY(presenter.sheet());
        QPointer<QDialog> first = presenter.sheet();
        QCOMPARE(first->windowModality(), Qt::WindowModal);

        // The same identity keeps the sheet; another replaces it.
        TextPreview second{Uuid::random(), "Second", "two"};
        // Setting the same preview again keeps the sheet. A new preview with a new id replaces it,
        // which shows the sheet follows the preview's id.
        model.setPreview(model.preview());
        QCOMPARE(presenter.sheet(), first.data());
        model.setPreview(second);
        QVERIFY(presenter.sheet() && presenter.sheet() != first.data());
        QCOMPARE(static_cast<PreviewSheet*>(presenter.sheet())->preview().title, QString("Second"));

        // Closing the sheet clears the preview, and the write notifies.
        QSignalSpy changed(&model, &AppModel::previewChanged);
        // Done clears the model's preview with exactly one previewChanged, and the presenter drops
        // its sheet.
        static_cast<PreviewSheet*>(presenter.sheet())->doneButton()->click();
        QVERIFY(!model.preview());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!presenter.sheet());

        // The model clearing its preview closes the sheet without writing again.
        model.setPreview(TextPreview{Uuid::random(), "Third", ""});
        QVERIFY(presenter.sheet());
        changed.clear();
        // When the model clears the preview itself, the sheet closes. Only the model's own change
        // is counted, so closing does not write the preview again.
        model.setPreview(std::nullopt);
        QVERIFY(!presenter.sheet());
        QCOMPARE(changed.count(), 1);
    }

    void screenshot() {
        QWidget page;
        auto* stack = new QVBoxLayout(&page);
        stack->addWidget(
            new PaneHeader("Hosts File", "A subtitle that explains the page in a sentence or two."));
        auto* row = new QHBoxLayout;
        row->addWidget(new Stat("12", "Lines on", Style::accent()));
        row->addWidget(new Stat("3", "Turned off", Style::secondary()));
        row->addWidget(new Stat("1 of 2", "Profiles on", Style::green()));
        row->addWidget(new Stat("2", "Problems to look at", Style::red()));
        stack->addLayout(row);
        stack->addWidget(
            new Card("Fix before saving", QString("stethoscope"), Style::red(),
                     [](QVBoxLayout* content) { content->addWidget(new IssueList(numbered(8), 6)); }));
        auto* chips = new QHBoxLayout;
        chips->addWidget(new Chip("Work", QString("hammer"), Style::green()));
        chips->addWidget(new Chip("Unsaved", std::nullopt, Style::orange()));
        chips->addStretch();
        stack->addLayout(chips);
        stack->addWidget(new CodeBox("export PATH=\"/usr/local/bin:$PATH\""));
        stack->addWidget(
            new NoticeBar(Notice::error(QString("A failure that goes on. ").repeated(20)), [] {}));
        page.resize(720, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        saveShot(page, "components");
        // The preview sheet is its own window, so it is grabbed in a separate shot.
        PreviewSheet sheet(TextPreview{Uuid::random(), "~/.zprofile", "# a preview\nexport A=1\n"});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        saveShot(sheet, "preview-sheet");
    }
};

QTEST_MAIN(ComponentsTest)
#include "tst_Components.moc"
