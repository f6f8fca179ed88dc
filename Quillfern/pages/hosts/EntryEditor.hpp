#pragma once

#include <QDialog>
#include <vector>

#include "EditRequest.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillfern {

class AppModel;
class IssueList;

// The sheet in which one hosts line is added or changed. It edits a private copy of the request;
// Add or Done hands the copy to the model, which writes it and closes the sheet; Cancel (Escape)
// closes it and changes nothing. Nothing invalid is committed: while the entry has findings, or
// while the edited entry is no longer where the request found it (the file was read again), Add
// or Done is off and the problem is listed.
class EntryEditor : public QDialog {
    Q_OBJECT

public:
    EntryEditor(AppModel& model, EntryEditRequest request, QWidget* parent = nullptr);

    const EntryEditRequest& request() const { return _request; }
    // The lines listed under the form.
    QStringList problems() const;
    QPushButton* commitButton() const { return commit; }
    QLineEdit* addressField() const { return address; }
    QLineEdit* namesField() const { return names; }
    QLineEdit* commentField() const { return comment; }
    QCheckBox* onBox() const { return on; }
    // What the comment field shows in place of each line feed.
    static const QChar lineBreakMark;

    // Add or Done: hands the request to the model when nothing stands in the way.
    void save();

private:
    void updateProblems();
    // Whether the edited entry is still where the model's save will look for it.
    bool entryStillThere() const;
    void showComment(const QString& text);
    // The comment for the field's text after an edit.
    QString commentFromField(const QString& edited);

    AppModel& model;
    EntryEditRequest _request;
    QLineEdit* address;
    QLineEdit* names;
    QLineEdit* comment;
    QString shownComment;      // the field's text as last seen
    std::vector<bool> breaks;  // which of its characters stand for a line feed
    QCheckBox* on;
    IssueList* issues;
    QPushButton* commit;
};

}  // namespace quillfern
