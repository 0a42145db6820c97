#pragma once

#include "datasource/dbconnection.h"
#include "db/identifiers.h"
#include "db/idgenerator.h"
#include "db/recordcolumns.h"

#include <QHash>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DbQuery;
class GroupBox;
class ListView;
class MaskedField;
class Panel;
class QAbstractItemModel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TabSheet;
// Correcting a record, and the note after an add or an issue.
class RecordDialog;
class TransientNote;
struct RecordCorrection;
struct RecordFields;
namespace Statements {
struct Command;
}

// The program's one window: a tab control with six pages. It owns the connection, the
// three queries and every control; the page handlers are its methods, each defined in
// its page's source under pages/.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // What the error box says of a failure.
    static QString errorText(const std::exception &error);
    // Builds every component, then opens the connection, which asks for the login first.
    // Throws DbError when the connection cannot be opened.
    explicit TForm1(const DbConnection::LoginPrompt &login, QWidget *parent = nullptr);
    ~TForm1() override;

protected:
    void showEvent(QShowEvent *event) override;   // keeps the window on the screen
    void closeEvent(QCloseEvent *event) override; // keeps the window's place for the next start

private:
    // Runs one handler; a failure ends it at the failing step and shows the error box.
    void guard(void (TForm1::*handler)());

    // Components (Database1 and the queries first: the pages' controls use them).
    DbConnection *Database1;
    DbQuery *Query1; // the list of the visible list page, and the issue page's readers
    DbQuery *Query2; // every insert, delete and update, and the generator state
    DbQuery *Query3; // the issue page's books
    // What the lists show: each a QueryModel over its query.
    QAbstractItemModel *DataSource1;
    QAbstractItemModel *DataSource2;
    QAbstractItemModel *DataSource3;

    QTabWidget *PageControl1;
    TabSheet *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet6;

    // Page 1: readers
    Panel *Panel1, *Panel2;
    QPushButton *Button1, *Button2;
    ListView *DBGrid1;
    GroupBox *GroupBox1;
    QLineEdit *Edit1;
    // Page 2: add a reader
    QLineEdit *Edit4; // the identifier on offer
    QPushButton *Button3;
    // Page 3: books
    Panel *Panel3, *Panel4;
    QPushButton *Button4, *Button5;
    ListView *DBGrid3;
    GroupBox *GroupBox2;
    QLineEdit *Edit5;
    // Page 4: add a book
    QLineEdit *Edit9; // the identifier on offer
    QPushButton *Button6;
    // Page 5: loans
    Panel *Panel5, *Panel6;
    QPushButton *Button7, *Button8;
    ListView *DBGrid4;
    GroupBox *GroupBox3;
    QLineEdit *Edit10;
    // Page 6: issue a book
    Panel *Panel7, *Panel8, *Panel9, *Panel10;
    QPushButton *Button9;
    MaskedField *MaskEdit4;
    ListView *DBGrid5, *DBGrid6;
    GroupBox *GroupBox4, *GroupBox5;
    QLineEdit *Edit11, *Edit12;

    // Page 1 (pages/readers/readerlistpage.cpp)
    void TabSheet1Show();
    void Edit1Change();
    void Button1Click();
    void Button2Click();
    void Panel2Resize();
    // Page 2 (pages/readers/addreaderpage.cpp)
    void TabSheet2Show();
    void Button3Click();
    // Page 3 (pages/books/booklistpage.cpp)
    void TabSheet3Show();
    void Edit5Change();
    void Button4Click();
    void Button5Click();
    void Panel4Resize();
    // Page 4 (pages/books/addbookpage.cpp)
    void TabSheet4Show();
    void Button6Click();
    // Page 5 (pages/loans/loanspage.cpp)
    void TabSheet5Show();
    void Edit10Change();
    void Button7Click();
    void Button8Click();
    void Panel6Resize();
    // Page 6 (pages/loans/issuepage.cpp)
    void TabSheet6Show();
    void Edit11Change();
    void Edit12Change();
    void Button9Click();
    void TabSheet6Resize();

    // The reader and book statements, shared by the list pages and the issue page.
    static void openReaderList(DbQuery *query);
    void openReaderSearch(DbQuery *query, const QString &text);
    static void openBookList(DbQuery *query);
    void openBookSearch(DbQuery *query, const QString &text);

    void createTabSheet1();
    void createTabSheet2();
    void createTabSheet3();
    void createTabSheet4();
    void createTabSheet5();
    void createTabSheet6();

    // The keyboard: the control each page starts at (the focus goes there whenever the
    // page becomes current) and the page switches that work wherever the focus is.
    void setFirstControl(TabSheet *page, QWidget *control);
    void focusFirstControl(TabSheet *page);
    void addPageSwitchKeys();
    void explainRefusedLeaving();
    void fitColumnsOnceShown(ListView *list);
    QHash<QWidget *, QWidget *> m_firstControl;

    // Runs handler through guard() whenever sender emits signal.
    template <typename Sender, typename Signal>
    void on(Sender *sender, Signal signal, void (TForm1::*handler)());

    // Fails with message when the query has no current row to read (an empty list).
    static void requireCurrentRow(DbQuery *query, const QString &message);
    void requireRecordThere(IdentifierKind kind, const QString &identifier);
    bool recordExists(IdentifierKind kind, const QString &identifier);
    // Deletes the list's current record and its loans once the user answers yes to question
    // (pages/recorddelete.cpp). False when the user said no.
    bool deleteCurrentRecord(IdentifierKind kind, const QString &noRowMessage, const QString &question,
                             Statements::Command (*deleteRecord)(const QString &),
                             Statements::Command (*deleteLoans)(const QString &));

    // The add pages' shared steps.
    static void requireIdentifier(const QString &identifier, IdentifierKind kind);
    void offerFreshIdentifier(QLineEdit *field, IdentifierKind kind);
    void answerRefusedAdd(const DbError &error, QLineEdit *field, IdentifierKind kind,
                          const std::function<bool()> &storedAlready);
    static DbError identifierTakenError(const QString &taken, const QString &offered);
    // Adds the record typed into fields under the identifier on offer in identifierField and
    // returns its values as stored, for the page's note (pages/recordadd.cpp).
    RecordColumns::Values addTypedRecord(IdentifierKind kind, const RecordFields &fields, QLineEdit *identifierField);

    IdGenerator m_generator; // one state for the whole program, loaded before every draw

    // Overdue loans (pages/loans/loanspage.cpp): the loans list's marking model, and why the
    // desk's loan period could not be read (told once, on the loans page).
    QAbstractItemModel *overdueLoansModel();
    QString m_loanPeriodProblem;

    // A file with only the older search index searches without one: told once a session,
    // after the first search shows its rows (app/unit1.cpp).
    void tellOnceIfSearchIsSlow();
    bool m_slowSearchTold = false;

    // Correcting a record of the reader or book list in a dialog: by double-click, Enter or
    // the list's action «Змінити…» (pages/readers/readerlistpage.cpp,
    // pages/books/booklistpage.cpp; what both share, pages/recordedit.cpp). And the note
    // that confirms an add or an issue (the add pages and the issue page).
    void editCurrentReader();
    void editCurrentBook();
    void editCurrentRecord(const RecordCorrection &correction);
    void reopenReaders();
    void reopenBooks();
    void addEditAction(ListView *list, const QString &actionName, void (TForm1::*edit)());
    bool fillRecordFields(RecordFields &fields, IdentifierKind kind, const QString &identifier);
    QAbstractItemModel *readAllRows(const Statements::Command &read, QObject *owner);
    bool storeCorrection(const RecordFields &fields, IdentifierKind kind, const QString &identifier);
    std::optional<QHash<QString, QString>> readRecord(IdentifierKind kind, const Statements::Command &read);
    static void refuseChangedMeanwhile(const RecordFields &fields, const QStringList &changed,
                                       const QHash<QString, QString> &stored);
    void runCorrection(RecordDialog &dialog, void (TForm1::*reopenList)(), const QString &identifier);
    [[noreturn]] void reportGone(void (TForm1::*reopenList)(), IdentifierKind kind, const QString &identifier);
    void showListAgain(void (TForm1::*reopenList)(), int formerRow, const QString &identifier);
    static QString goneMessage(IdentifierKind kind, const QString &identifier);
    // The add pages' fields, one for each column of their kind's form. Made by the pages,
    // whose shared_ptr carries the deleter: the window's own source needs no page header.
    std::shared_ptr<RecordFields> m_readerFields;
    std::shared_ptr<RecordFields> m_bookFields;
    TransientNote *m_addedReaderNote = nullptr;
    TransientNote *m_addedBookNote = nullptr;
    TransientNote *m_issuedNote = nullptr;
};

template <typename Sender, typename Signal>
void TForm1::on(Sender *sender, Signal signal, void (TForm1::*handler)())
{
    connect(sender, signal, this, [this, handler] { guard(handler); });
}
