#pragma once

// Shared by the environment pages' widget tests: a loaded model on a temporary root, variables
// to fill it with, screenshots, and a sweep of everything a widget tree or an item model hands
// out as tooltip, accessible text or drag data (where a hidden value must never show).

#include <QAbstractItemModel>
#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QWidget>

#include "ModelTestSupport.hpp"
#include "ferrowind/Symbols.hpp"
#include "quillfern/Uuid.hpp"

namespace quillfern::testing {

inline void saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(QUILLFERN_SCREENSHOT_DIR));
    widget.grab().save(QStringLiteral(QUILLFERN_SCREENSHOT_DIR "/%1.png").arg(name));
}

inline EnvVariable envVariable(const std::string& name, const std::string& value = "v", bool secret = false) {
    return EnvVariable{newUuid(), name, value, true, true, true, secret, ""};
}

// A model loaded from a temporary root whose home holds a ~/.zprofile of the user's own.
struct EnvFixture : ModelFixture {
    EnvFixture() {
        ferrowind::installSymbolTheme();
        writeText(paths.zprofile, "export MINE=1\n");
        model->load();
    }

    void setVariables(std::vector<EnvVariable> variables) {
        EnvConfig config = model->envConfig();
        config.variables = std::move(variables);
        model->setEnvConfig(std::move(config));
    }
};

// What a person cannot read in a code box or a wrapped label under the root: a box line whose end
// lies outside its view, or a label shorter than its wrapped text. Empty when all shows.
inline QStringList cutTexts(QWidget& root) {
    QStringList cut;
    for (QPlainTextEdit* view : root.findChildren<QPlainTextEdit*>()) {
        if (!view->isVisibleTo(&root)) continue;
        for (QTextBlock block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
            QTextCursor end(block);
            end.movePosition(QTextCursor::EndOfBlock);
            if (!view->viewport()->rect().contains(view->cursorRect(end))) cut << block.text();
        }
    }
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && label->wordWrap() && !label->text().isEmpty() &&
            label->height() < label->heightForWidth(label->width()))
            cut << label->text();
    }
    return cut;
}

// Every tooltip, status tip, accessible name and description in the widget tree, and the texts
// its accessibility interfaces report.
inline QStringList exposedTexts(QWidget& root) {
    QStringList texts;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets << &root;
    for (QWidget* widget : widgets) {
        texts << widget->toolTip() << widget->statusTip() << widget->whatsThis() << widget->accessibleName()
              << widget->accessibleDescription();
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget)) {
            for (auto kind :
                 {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
                texts << face->text(kind);
        }
    }
    return texts;
}

// Every role of every cell below Qt::UserRole + 16, and the drag data of all cells at once.
inline QStringList exposedTexts(const QAbstractItemModel& model) {
    QStringList texts;
    QModelIndexList all;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            all << index;
            for (int role = 0; role < Qt::UserRole + 16; ++role) {
                const QVariant value = model.data(index, role);
                if (value.canConvert<QString>()) texts << value.toString();
            }
        }
    }
    if (std::unique_ptr<QMimeData> drag{model.mimeData(all)}) {
        for (const QString& format : drag->formats())
            texts << QString::fromLatin1(drag->data(format).toHex());
        texts << drag->text();
    }
    return texts;
}

// Whether the text, as it stands or as drag data holds it (UTF-8 or UTF-16 of either byte order,
// in hexadecimal), shows up.
inline bool leaks(const QStringList& texts, const QString& secret) {
    QByteArray little, big;
    for (const QChar c : secret) {
        little.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const QStringList forms{secret, QString::fromLatin1(little.toHex()), QString::fromLatin1(big.toHex()),
                            QString::fromLatin1(secret.toUtf8().toHex())};
    for (const QString& text : texts) {
        for (const QString& form : forms) {
            if (text.contains(form)) return true;
        }
    }
    return false;
}

}  // namespace quillfern::testing
