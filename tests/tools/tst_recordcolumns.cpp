// Each column of a reader and of a book the whole way through, as the parts that take their
// columns from one list hand it on: typed into its field on the add page, stored in its own
// table column, shown under its header in the list, read into its field of «Змінити…» and
// corrected there alone, written under its header by export, and stored in the same column
// again by import into a new library.

#include "app/unit1.h"
#include "csv/csvreader.h"
#include "datasource/dbquery.h"
#include "dialogsteps.h"
#include "modalboxes.h"
#include "pages/recordfields.h"
#include "setuprun.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/maskedfield.h"
#include "widgets/recorddialog.h"
#include "windowparts.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

Q_DECLARE_METATYPE(RecordFields::Form)

namespace {

// Where a kind's records are added, listed and kept.
struct KindUnderTest
{
    const char *addPage;
    const char *addButton;
    const char *listPage;
    const char *grid;
    const char *action;
    QString table;
    QStringList columns; // every stored column, as the checks read them
    QString word;        // the setup program's name of its CSV kind
};

const KindUnderTest Readers{"TabSheet2", "Button3", "TabSheet1", "DBGrid1", "EditReaderAction",
                            QStringLiteral("user"),
                            {QStringLiteral("klient"), QStringLiteral("name"), QStringLiteral("sename"),
                             QStringLiteral("phone"), QStringLiteral("reg")},
                            QStringLiteral("readers")};
const KindUnderTest Books{"TabSheet4", "Button6", "TabSheet3", "DBGrid3", "EditBookAction",
                          QStringLiteral("books"),
                          {QStringLiteral("kniga"), QStringLiteral("name"), QStringLiteral("avtor"),
                           QStringLiteral("year"), QStringLiteral("vudavnuk")},
                          QStringLiteral("books")};

const KindUnderTest &kindNamed(const QString &name)
{
    return name == QLatin1String("readers") ? Readers : Books;
}

QString shownIn(const QLineEdit *field)
{
    const auto *masked = qobject_cast<const MaskedField *>(field);
    return masked ? masked->maskedText() : field->text();
}

// The header's values, one for each data line of a CSV file.
QStringList csvColumn(const QByteArray &bytes, const QString &header)
{
    const Csv::Table table = Csv::read(bytes);
    const qsizetype place = table.records.value(0).fields.indexOf(header);
    QStringList out;
    for (qsizetype i = 1; place >= 0 && i < table.records.size(); ++i)
        out << table.records.at(i).fields.value(place);
    return out;
}

} // namespace

class RecordColumnsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    // The one stored row's values by column.
    QHash<QString, QString> storedRow(const KindUnderTest &kind)
    {
        const QStringList rows =
            library->rows(QStringLiteral("SELECT %1 FROM %2;").arg(kind.columns.join(QStringLiteral(", ")), kind.table));
        if (rows.size() != 1)
            return {};
        const QStringList values = rows.first().split(QLatin1Char('|'));
        QHash<QString, QString> out;
        for (qsizetype i = 0; i < kind.columns.size(); ++i)
            out.insert(kind.columns.at(i), values.value(i));
        return out;
    }

    // The columns of row that hold value.
    static QStringList columnsHolding(const QHash<QString, QString> &row, const QString &value)
    {
        QStringList out;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            if (it.value() == value)
                out << it.key();
        }
        out.sort();
        return out;
    }

    QByteArray exported(const KindUnderTest &kind)
    {
        const QString path = library->folder() + QStringLiteral("/export.csv");
        const Outcome run = runSetup({QStringLiteral("export"), kind.word, path});
        if (run.exitCode != 0)
            qWarning("export: %s", qPrintable(run.err));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() { library = std::make_unique<TestLibrary>(); }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    // Every column of a kind's form has a place of its own on both forms, taken from the
    // layout by its name: a field and a label that stand somewhere, over no other field,
    // each under a name no other control of the form has.
    void everyFormColumnHasItsOwnPlace_data()
    {
        QTest::addColumn<bool>("readers");
        QTest::addColumn<RecordFields::Form>("form");
        QTest::newRow("reader_add_page") << true << RecordFields::Form::AddPage;
        QTest::newRow("reader_dialog") << true << RecordFields::Form::Dialog;
        QTest::newRow("book_add_page") << false << RecordFields::Form::AddPage;
        QTest::newRow("book_dialog") << false << RecordFields::Form::Dialog;
    }

    void everyFormColumnHasItsOwnPlace()
    {
        QFETCH(bool, readers);
        QFETCH(RecordFields::Form, form);
        QWidget page;
        RecordFields fields = readers ? RecordFields::reader(&page, form) : RecordFields::book(&page, form);
        fields.addLabels();
        const RecordColumns::Kind &kind = readers ? RecordColumns::readers() : RecordColumns::books();
        QCOMPARE(fields.fields.size(), kind.form.size());
        QSet<QString> names;
        for (int i = 0; i < fields.fields.size(); ++i) {
            const QRect place = fields.fields.at(i)->geometry();
            QVERIFY2(!place.isEmpty(), qPrintable(kind.form.at(i)));
            QVERIFY2(!fields.labels.at(i)->pos().isNull(), qPrintable(kind.form.at(i)));
            for (int j = 0; j < i; ++j)
                QVERIFY2(!place.intersects(fields.fields.at(j)->geometry()), qPrintable(kind.form.at(i)));
            names << fields.fields.at(i)->objectName() << fields.labels.at(i)->objectName();
        }
        QCOMPARE(names.size(), 2 * fields.fields.size());
    }

    void eachColumnGoesItsOwnWay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("addField");
        QTest::addColumn<QString>("dialogField");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QString>("storedCorrection");
        QTest::newRow("reader_name") << "readers" << "name" << "Імя" << "Edit2" << "NameEdit" << "Ярина" << "Ярина"
                                     << "Ганна" << "Ганна";
        QTest::newRow("reader_surname") << "readers" << "sename" << "Прізвище" << "Edit3" << "SurnameEdit" << "Бойчук"
                                        << "Бойчук" << "Ткачук" << "Ткачук";
        QTest::newRow("reader_phone") << "readers" << "phone" << "Телефон" << "MaskEdit1" << "PhoneEdit" << "0671112233"
                                      << "8 (067) 111-22-33" << "0509998877" << "8 (050) 999-88-77";
        QTest::newRow("reader_registered") << "readers" << "reg" << "Дата" << "MaskEdit2" << "RegisteredEdit" << "20240229"
                                           << "2024-02-29" << "20251130" << "2025-11-30";
        QTest::newRow("book_title") << "books" << "name" << "Назва" << "Edit6" << "TitleEdit" << "Тіні" << "Тіні"
                                    << "Земля" << "Земля";
        QTest::newRow("book_author") << "books" << "avtor" << "Автор" << "Edit7" << "AuthorEdit" << "Коцюбинський"
                                     << "Коцюбинський" << "Кобилянська" << "Кобилянська";
        QTest::newRow("book_publisher") << "books" << "vudavnuk" << "Видавництво" << "Edit8" << "PublisherEdit"
                                        << "Дніпро" << "Дніпро" << "Смолоскип" << "Смолоскип";
        QTest::newRow("book_year") << "books" << "year" << "Рік" << "MaskEdit3" << "YearEdit" << "1911" << "1911"
                                   << "1902" << "1902";
    }

    void eachColumnGoesItsOwnWay()
    {
        QFETCH(QString, kind);
        QFETCH(QString, column);
        QFETCH(QString, header);
        QFETCH(QString, addField);
        QFETCH(QString, dialogField);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, corrected);
        QFETCH(QString, storedCorrection);
        const KindUnderTest &tested = kindNamed(kind);

        // Added through its field: the value lands in its column and no other.
        form = library->openActiveWindow();
        Parts::showPage(form, tested.addPage);
        typeOver(Parts::edit(form, qPrintable(addField)), typed);
        QTest::mouseClick(Parts::button(form, tested.addButton), Qt::LeftButton);
        const QHash<QString, QString> added = storedRow(tested);
        QCOMPARE(columnsHolding(added, stored), QStringList{column});

        // Listed under its header, and under no other.
        Parts::showPage(form, tested.listPage);
        waitForLists(form.get());
        DbQuery *list = Parts::query(form, "Query1");
        QCOMPARE(list->fetchedRowCount(), 1);
        QStringList headersHolding;
        for (int i = 0; i < list->columnCount(); ++i) {
            if (list->value(0, i).toString() == stored)
                headersHolding << list->columnLabel(i);
        }
        QCOMPARE(headersHolding, QStringList{header});

        // Read into its field of the dialog, and corrected there alone.
        QString shownInDialog;
        ModalBoxes boxes;
        boxes.handleDialog([](QWidget *) {}); // the dialog is driven below
        onDialog([&](RecordDialog *dialog) {
            auto *field = dialog->findChild<QLineEdit *>(dialogField);
            if (!field)
                return;
            shownInDialog = shownIn(field);
            typeOver(field, corrected);
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        });
        Parts::grid(form, tested.grid)->findChild<QAction *>(tested.action)->trigger();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(shownInDialog, stored);
        QHash<QString, QString> expected = added;
        expected.insert(column, storedCorrection);
        const QHash<QString, QString> correctedRow = storedRow(tested);
        QCOMPARE(correctedRow, expected);
        form.reset();

        // Exported under its header; imported into a new library, in its column again.
        const QByteArray csv = exported(tested);
        QCOMPARE(csvColumn(csv, header), QStringList{storedCorrection});
        library = std::make_unique<TestLibrary>();
        const QString path = library->folder() + QStringLiteral("/import.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
        file.close();
        const Outcome run = runSetup({QStringLiteral("import"), tested.word, path});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(storedRow(tested), correctedRow);
    }
};

QTEST_MAIN(RecordColumnsTest)
#include "tst_recordcolumns.moc"
