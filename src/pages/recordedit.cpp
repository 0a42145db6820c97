// Correcting a record of the reader or the book list: what the two dialogs share. The
// record is read afresh when its dialog opens, stored by one update of its row, and the
// list then shows the same search again with the record still current.

#include "app/unit1.h"
#include "datasource/dbconnection.h"
#include "engine/dberror.h"
#include "datasource/dbquery.h"
#include "db/statements.h"
#include "pages/recordcorrection.h"
#include "widgets/listview.h"
#include "widgets/recorddialog.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QLineEdit>
#include <QStandardItemModel>

namespace {

const QString IdentifierLabel = QStringLiteral("Ідентифікатор");

int identifierColumn(const DbQuery *query)
{
    for (int column = 0; column < query->columnCount(); ++column) {
        if (query->columnLabel(column) == IdentifierLabel)
            return column;
    }
    return -1;
}

// The row that shows the identifier: at its former place, where it stays unless rows
// before it went away meanwhile, or else among the rows before. -1 when it is not there.
int rowOf(const DbQuery *query, int formerRow, const QString &identifier)
{
    const int column = identifierColumn(query);
    if (column < 0)
        return -1;
    const auto holds = [&](int row) { return query->value(row, column).toString() == identifier; };
    if (formerRow >= 0 && formerRow < query->fetchedRowCount() && holds(formerRow))
        return formerRow;
    for (int row = 0; row < query->fetchedRowCount(); ++row) {
        if (holds(row))
            return row;
    }
    return -1;
}

} // namespace

// The dialog on the list's current record, filled from its row as stored now. A record
// already gone is told at once.
void TForm1::editCurrentRecord(const RecordCorrection &correction)
{
    requireCurrentRow(Query1, correction.noRowMessage);
    const QString identifier = Query1->fieldText(IdentifierLabel);
    RecordDialog dialog(correction.dialogName, correction.title, this);
    RecordFields fields = correction.fields(&dialog, RecordFields::Form::Dialog);
    if (!fillRecordFields(fields, correction.kind, identifier))
        reportGone(correction.reopenList, correction.kind, identifier);
    fields.addLabels();
    dialog.addButtons(correction.firstButton);
    if (correction.listsHeldBooks)
        dialog.addList(QStringLiteral("HeldBooks"), QStringLiteral("Книги, які читач має зараз:"),
                       readAllRows(Statements::readerBooks(identifier), &dialog));
    dialog.setSave(
        [&] { return storeCorrection(fields, correction.kind, identifier); },
        goneMessage(correction.kind, identifier), &TForm1::errorText);
    runCorrection(dialog, correction.reopenList, identifier);
}

// The action goes into the list's context menu; double-click and Enter on a row do the same.
void TForm1::addEditAction(ListView *list, const QString &actionName, void (TForm1::*edit)())
{
    auto *action = new QAction(QStringLiteral("Змінити…"), list);
    action->setObjectName(actionName);
    list->addAction(action);
    on(action, &QAction::triggered, edit);
    // A list with no rows has nothing to correct: the menu offers the item disabled.
    QAbstractItemModel *rows = list->model();
    const auto followRows = [action, rows] { action->setEnabled(rows->rowCount() > 0); };
    connect(rows, &QAbstractItemModel::modelReset, action, followRows);
    connect(rows, &QAbstractItemModel::rowsInserted, action, followRows);
    connect(rows, &QAbstractItemModel::rowsRemoved, action, followRows);
    followRows();
    on(list, &QAbstractItemView::activated, edit);
}

// The fields hold the record's stored values, the identifier shown and not editable. False,
// with nothing filled, when no row carries the identifier any more.
bool TForm1::fillRecordFields(RecordFields &fields, IdentifierKind kind, const QString &identifier)
{
    const std::optional<RecordColumns::Values> values = readRecord(kind, Statements::record(kind, identifier));
    if (!values)
        return false;
    fields.fill(*values);
    fields.identifier()->setText(identifier);
    fields.identifier()->setReadOnly(true);
    fields.fields.first()->setFocus(Qt::TabFocusReason);
    fields.fields.first()->selectAll();
    return true;
}

// Every row of a statement at once, with its column labels: a short list for a dialog.
QAbstractItemModel *TForm1::readAllRows(const Statements::Command &read, QObject *owner)
{
    Query2->close();
    Query2->open(read.sql, read.values);
    while (Query2->canFetchMore())
        Query2->fetchMore();
    auto *rows = new QStandardItemModel(Query2->fetchedRowCount(), Query2->columnCount(), owner);
    for (int column = 0; column < Query2->columnCount(); ++column) {
        rows->setHeaderData(column, Qt::Horizontal, Query2->columnLabel(column));
        for (int row = 0; row < Query2->fetchedRowCount(); ++row)
            rows->setItem(row, column, new QStandardItem(Query2->value(row, column).toString()));
    }
    Query2->close();
    return rows;
}

// Only the fields the user changed are written, so a field another desk corrected meanwhile
// keeps its correction. A changed field that another desk changed too since the dialog
// read the record is not overwritten: the save is refused and shows the other desk's
// value. The row is read held for the update (see recordForUpdate); false when it is gone.
// When the answer to the commit is lost, the row is read again to tell whether the change
// was stored.
bool TForm1::storeCorrection(const RecordFields &fields, IdentifierKind kind, const QString &identifier)
{
    const QStringList changed = fields.changed();
    const RecordColumns::Values values = fields.values();
    RecordColumns::Values changedValues;
    for (const QString &column : changed)
        changedValues.insert(column, values.value(column));
    bool stillThere = false;
    const auto holdsNewValues = [&] {
        const std::optional<RecordColumns::Values> stored = readRecord(kind, Statements::record(kind, identifier));
        for (const QString &column : changed) {
            if (!stored || stored->value(column) != values.value(column))
                return false;
        }
        return stored.has_value();
    };
    Database1->runInTransaction(
        [&] {
            const std::optional<RecordColumns::Values> stored =
                readRecord(kind, Statements::recordForUpdate(Statements::Target::of(*Database1), kind, identifier));
            stillThere = stored.has_value();
            if (!stillThere || changed.isEmpty())
                return;
            refuseChangedMeanwhile(fields, changed, *stored);
            const Statements::Command update = Statements::updateRecord(kind, identifier, changedValues);
            Query2->execute(update.sql, update.values);
        },
        holdsNewValues);
    return stillThere;
}

// The first row's values of a record's read, as the fields take them, each under the
// column its label names; none when no row carries the identifier.
std::optional<RecordColumns::Values> TForm1::readRecord(IdentifierKind kind, const Statements::Command &read)
{
    const RecordColumns::Kind &columns = RecordColumns::of(kind);
    Query2->close();
    Query2->open(read.sql, read.values);
    if (Query2->isEmpty()) {
        Query2->close();
        return std::nullopt;
    }
    RecordColumns::Values values;
    for (int column = 0; column < Query2->columnCount(); ++column) {
        const RecordColumns::Column *read = columns.headed(Query2->columnLabel(column));
        const QVariant value = Query2->value(0, column);
        if (read)
            values.insert(read->name, value.isNull() ? QString() : value.toString());
    }
    Query2->close();
    return values;
}

void TForm1::refuseChangedMeanwhile(const RecordFields &fields, const QStringList &changed,
                                    const RecordColumns::Values &stored)
{
    for (const QString &column : changed) {
        const QString now = stored.value(column);
        if (now == fields.filled().value(column))
            continue;
        throw DbError(QStringLiteral("Поки вікно було відкрите, з іншого робочого місця змінили поле «%1»: тепер там «%2». "
                                     "Ваші зміни не збережено, щоб не затерти чужого виправлення. Закрийте вікно і "
                                     "відкрийте запис знову, щоб виправити його з нинішніх значень.")
                          .arg(fields.fieldName(column), now));
    }
}

bool TForm1::recordExists(IdentifierKind kind, const QString &identifier)
{
    return Statements::countsAny(*Query2, Statements::countWithIdentifier(kind, identifier));
}

// Inside an action's transaction: a record the action needs, gone since its list was read,
// ends the action with nothing changed.
void TForm1::requireRecordThere(IdentifierKind kind, const QString &identifier)
{
    if (!recordExists(kind, identifier))
        throw DbError(goneMessage(kind, identifier));
}

// Cancelling changes nothing; after a save, or when the record turned out to be gone, the
// list shows its rows again.
void TForm1::runCorrection(RecordDialog &dialog, void (TForm1::*reopenList)(), const QString &identifier)
{
    const int formerRow = Query1->currentRow();
    if (dialog.exec() == RecordDialog::Cancelled)
        return;
    showListAgain(reopenList, formerRow, identifier);
}

void TForm1::reportGone(void (TForm1::*reopenList)(), IdentifierKind kind, const QString &identifier)
{
    showListAgain(reopenList, Query1->currentRow(), identifier);
    throw DbError(goneMessage(kind, identifier));
}

// The same search again, and the record current where it still shows (or the row that
// took its place). The rows up to its former place are read for that, as scrolling there
// would read them.
void TForm1::showListAgain(void (TForm1::*reopenList)(), int formerRow, const QString &identifier)
{
    (this->*reopenList)();
    Query1->settle();
    while (Query1->fetchedRowCount() <= formerRow && Query1->canFetchMore())
        Query1->fetchMore();
    const int row = rowOf(Query1, formerRow, identifier);
    Query1->setCurrentRow(row >= 0 ? row : qMin(formerRow, Query1->fetchedRowCount() - 1));
}

QString TForm1::goneMessage(IdentifierKind kind, const QString &identifier)
{
    return kind == IdentifierKind::Reader
        ? QStringLiteral("Читача %1 уже немає в базі: його видалили з іншого робочого місця. Нічого не змінено.").arg(identifier)
        : QStringLiteral("Книги %1 уже немає в базі: її видалили з іншого робочого місця. Нічого не змінено.").arg(identifier);
}
