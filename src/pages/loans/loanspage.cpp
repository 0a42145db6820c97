// Page 5, "В користуванні": the open loans, their search, recording a returned book,
// and the way to page 6.

#include "app/unit1.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "datasource/searchindex.h"
#include "widgets/listview.h"
#include "widgets/messageboxes.h"
#include "widgets/controls.h"
#include "widgets/panels.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

const QString LoanColumns = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор',books.kniga AS 'Ідентифікатор Книги',user.name AS 'Імя', "
    "user.sename AS 'Прізвище',user.klient AS 'Ідентифікатор читача',inuse.vudana AS 'Видана'");
const QString LoanSources = QStringLiteral("books,user,inuse");
const QString LoanJoin = QStringLiteral("inuse.bookid=books.kniga AND inuse.userid=user.klient");
const QString LoanLikes = QStringLiteral(
    "(user.name LIKE ? OR user.sename LIKE ? OR books.name LIKE ? OR books.avtor LIKE ?)");

// The loans in the order of the plan, which scans inuse and looks the book and the reader up
// by their identifiers: rowid order of inuse.
const ListSql LoanListSql = ListSql::inTableOrder(LoanColumns, LoanSources, LoanJoin, QStringLiteral("inuse.rowid"));

const ListSql LoanSearchSql = ListSql::inTableOrder(LoanColumns, LoanSources, LoanJoin + QStringLiteral(" AND ") + LoanLikes,
                                                    QStringLiteral("inuse.rowid"));

// The same search narrowed by the search index. While the index finds few books and readers
// for the text, the loans of those books and readers are the candidates, read in rowid
// order, which is the order of the plain search. When it finds many, matching loans are
// dense and the plain search, which also runs as the second part, fills the first screen
// soon; the first part then yields nothing. Either way the LIKE conditions decide.
const QString FewCandidates =
    QStringLiteral("(SELECT count(*) FROM (SELECT 1 FROM books_search WHERE books_search MATCH ? LIMIT %1)) + "
                   "(SELECT count(*) FROM (SELECT 1 FROM user_search WHERE user_search MATCH ? LIMIT %1)) < %1")
        .arg(SearchIndex::ManyCandidates);
const QString LoansOfCandidates = QStringLiteral(
    "inuse.id IN (SELECT inuse.id FROM g CROSS JOIN books_search CROSS JOIN books ON books.id = books_search.rowid "
    "CROSS JOIN inuse ON inuse.bookid = books.kniga WHERE g.few AND books_search MATCH ? "
    "UNION ALL SELECT inuse.id FROM g CROSS JOIN user_search CROSS JOIN user ON user.id = user_search.rowid "
    "CROSS JOIN inuse ON inuse.userid = user.klient WHERE g.few AND user_search MATCH ?)");

const QString IndexedLoanSearch = QStringLiteral("WITH g(few) AS MATERIALIZED (SELECT ") + FewCandidates
    + QStringLiteral(") SELECT * FROM (") + LoanColumns + QStringLiteral(" FROM ") + LoanSources + QStringLiteral(" WHERE ")
    + LoanJoin + QStringLiteral(" AND ") + LoansOfCandidates + QStringLiteral(" AND ") + LoanLikes
    + QStringLiteral(" ORDER BY inuse.id) UNION ALL ") + LoanColumns + QStringLiteral(" FROM g CROSS JOIN ") + LoanSources
    + QStringLiteral(" WHERE NOT g.few AND ") + LoanJoin + QStringLiteral(" AND ") + LoanLikes + QStringLiteral(";");

// Keyed, the key comes in once, beside "few", and each part reads from it on in rowid order.
// The first part still goes by its candidates ("+" keeps the key from driving it instead);
// the second finds nothing to read while the index finds few, since its start is then NULL.
const QString KeyedIndexedLoanSearch = QStringLiteral("WITH g(few, start) AS MATERIALIZED (SELECT ") + FewCandidates
    + QStringLiteral(", ") + ListSql::KeyParameter + QStringLiteral(") SELECT * FROM (") + LoanColumns
    + QStringLiteral(", inuse.rowid FROM ") + LoanSources + QStringLiteral(" WHERE ") + LoanJoin + QStringLiteral(" AND ")
    + LoansOfCandidates + QStringLiteral(" AND ") + LoanLikes
    + QStringLiteral(" AND +inuse.rowid >= (SELECT start FROM g) ORDER BY inuse.rowid) UNION ALL SELECT * FROM (")
    + LoanColumns + QStringLiteral(", inuse.rowid FROM ") + LoanSources + QStringLiteral(" WHERE ") + LoanJoin
    + QStringLiteral(" AND ") + LoanLikes
    + QStringLiteral(" AND inuse.rowid >= (SELECT start FROM g WHERE NOT few) ORDER BY inuse.rowid);");

const ListSql IndexedLoanSearchSql = {IndexedLoanSearch, KeyedIndexedLoanSearch, KeyedIndexedLoanSearch};

const QString ReturnBookSql = QStringLiteral("DELETE FROM inuse WHERE bookid=? AND userid=?;");

} // namespace

void TForm1::createTabSheet5()
{
    TabSheet5 = new TabSheet(QStringLiteral("TabSheet5"), PageControl1);
    PageControl1->addTab(TabSheet5, QStringLiteral("В користуванні"));

    Panel5 = Controls::dockedPanel(QStringLiteral("Panel5"), TabSheet5->docking(), AlignLayout::Edge::Right, 120);
    Button7 = Controls::button(QStringLiteral("Button7"), QStringLiteral("Видати"), Panel5, {8, 8, 105, 25});
    Button8 = Controls::button(QStringLiteral("Button8"), QStringLiteral("Видалити"), Panel5, {8, 40, 105, 25});
    Panel6 = Controls::dockedPanel(QStringLiteral("Panel6"), TabSheet5->docking(), AlignLayout::Edge::Client);
    const auto lower = Controls::searchedList(Panel6, QStringLiteral("DBGrid4"), DataSource1, QStringLiteral("GroupBox3"),
                                              QStringLiteral(" Пошук "), QStringLiteral("Edit10"), 4);
    DBGrid4 = lower.list;
    GroupBox3 = lower.box;
    Edit10 = lower.search;
    DBGrid4->setAccessibleName(QStringLiteral("В користуванні"));
    setTabOrder(Edit10, DBGrid4);
    setTabOrder(DBGrid4, Button7);
    setTabOrder(Button7, Button8);
    setFirstControl(TabSheet5, Edit10);

    on(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    on(Button8, &QPushButton::clicked, &TForm1::Button8Click);
    on(Edit10, &QLineEdit::textChanged, &TForm1::Edit10Change);
    on(Panel6, &Panel::resized, &TForm1::Panel6Resize);
}

// The search box keeps its text: the full list shows under the old search text until
// the text next changes.
void TForm1::TabSheet5Show()
{
    Query1->close();
    Query1->open(LoanListSql);
}

// Reader's first name or surname, book title or author: one pattern bound for each.
void TForm1::Edit10Change()
{
    const QString pattern = QLatin1Char('%') + Edit10->text() + QLatin1Char('%');
    const QString match = Database1->hasSearchIndex() ? SearchIndex::matchFor(Edit10->text()) : QString();
    if (!match.isEmpty())
        Query1->open(IndexedLoanSearchSql, {match, match, match, match, pattern, pattern, pattern, pattern, pattern,
                                            pattern, pattern, pattern});
    else
        Query1->open(LoanSearchSql, {pattern, pattern, pattern, pattern});
}

void TForm1::Button7Click()
{
    PageControl1->setCurrentWidget(TabSheet6);
}

void TForm1::Button8Click()
{
    requireCurrentRow(Query1, QStringLiteral("Не вибрано жодної видачі: список виданих книг порожній."));
    if (!MessageBoxes::confirm(this, QStringLiteral("Читач дійсно повернув книгу?")))
        return;
    const QString reader = Query1->fieldText(QStringLiteral("Ідентифікатор читача"));
    const QString book = Query1->fieldText(QStringLiteral("Ідентифікатор книги"));
    Query2->close();
    Query2->clearText();
    // In a transaction of its own, as every change: a desk left open through a restore is
    // told so here too, instead of returning a loan it never saw.
    Database1->runInTransaction([&] { Query2->execute(ReturnBookSql, {book, reader}); });
    TabSheet5Show();
}

void TForm1::Panel6Resize()
{
    Edit10->resize(Panel6->width() - 2 * Edit10->x(), Edit10->height());
}
