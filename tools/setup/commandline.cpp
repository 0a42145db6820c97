/*
 * Turns the setup program's argument list into one command with its table, file, encoding and
 * account words, or into a Ukrainian message about what is wrong, and builds the help, usage and
 * version texts. Two tables drive it: the command forms give the accepted names and the usage
 * shown, and m_options feeds the parser, the help and the search for a mistaken option. read()
 * runs the parser first, then looks at help and version, then matches the plain words to a
 * command, and only then checks --encoding, which depends on the command found. The take...
 * methods return an empty string for success and a finished message otherwise. Nothing here runs a
 * command: the results stay in member fields.
 */
#include "commandline.h"

#include "csvtables.h"
#include "exportcsv.h"

#include "csv/csvreader.h"

#ifndef BIBLIOTEKA_VERSION
#error "BIBLIOTEKA_VERSION must be the project's version (tools/setup/CMakeLists.txt)"
#endif

namespace {

using Command = SetupCommandLine::Command;

// Widths are counted in QString characters, one column each, which holds for the Ukrainian and
// Latin text used here.
constexpr int LineWidth = 80;
constexpr int CommandIndent = 6; // where a command's description begins
constexpr int OptionColumn = 22; // where an option's description begins

// One way to write a command; init has two, for a file of its own and for a server.
struct CommandForm
{
    // Forms that share a name must share this value too, because takeCommand() takes it from the
    // first form of that name.
    Command command;
    QString name;
    // Also read from the first form of a name only, so two forms of one command cannot differ in
    // whether they take a file.
    bool takesFile;
    // Text for people only: the parsing code never reads it, so a change here must be matched by
    // hand in takeCommand(), takeAccountCommand() or m_options.
    QString arguments; // as the usage shows what follows the name
    QString summary; // one line, for the short usage
    // May be empty. commandList() joins it to the summary with "; ", so it starts in lower case
    // and neither text ends with a full stop.
    QString details; // the rest, for the full help
};

// The column lists come from the CsvTables descriptions, so the help follows them when a column
// changes. Both values go into one arg() call, which replaces the markers in a single pass and
// leaves a percent sign inside a value alone.
QString importDetails()
{
    return QStringLiteral("стовпці за назвами в рядку заголовка, у будь-якому порядку; readers: %1; books: %2; "
                          "назви можна писати будь-якими літерами, невідомий стовпець — помилка; роздільник «,», «;» або "
                          "табуляція, значення в лапках як у RFC 4180; текст UTF-8 (з міткою порядку байтів чи без), "
                          "UTF-16 з міткою («Текст Юнікод») або cp1251, якщо весь файл читається в ньому як "
                          "кириличний текст; інакше кодування вказує --encoding; "
                          "рядок без ідентифікатора отримує його від генератора, як у вікні, а вказаний ідентифікатор "
                          "не може повторюватися ні у файлі, ні в бібліотеці; телефон, дата й рік — як у полях вікна "
                          "або порожньо; додаються всі рядки або жоден, про кожен хибний рядок сказано з його "
                          "номером; для бази на сервері — вхід як root, пароль запитується один раз")
        .arg(CsvTables::describeColumns(CsvTables::readers()), CsvTables::describeColumns(CsvTables::books()));
}

// The order here is the order of the help, of the usage lines in messages and of the names listed
// for an unknown command. A new entry is enough for a command that takes no words or one file; one
// with a table also needs tablesOf(), and a new account action needs the list in
// takeAccountCommand().
const QList<CommandForm> &commandForms()
{
    // Built once, on the first call, and kept until the program ends, so the reference returned
    // stays valid.
    static const QList<CommandForm> forms = {
        {Command::Init, QStringLiteral("init"), false, QStringLiteral("[--demo] [--password-stdin]"),
         QStringLiteral("створити нову вбудовану базу даних з користувачем root"),
         QStringLiteral("пароль запитується двічі в терміналі; з --demo у ній буде невелика демонстраційна бібліотека")},
        {Command::Init, QStringLiteral("init"), false,
         QStringLiteral("--driver mariadb СЕРВЕР --database НАЗВА [--user ІМ'Я] [--password-stdin]"),
         QStringLiteral("створити базу даних і таблиці на сервері MariaDB і підключити до неї це робоче місце"),
         QStringLiteral("вхід як root, пароль запитується один раз")},
        {Command::Connect, QStringLiteral("connect"), false,
         QStringLiteral("--driver mariadb СЕРВЕР --database НАЗВА [--user ІМ'Я] [--replace]"),
         QStringLiteral("підключити це робоче місце до вже створеної бази на сервері MariaDB"),
         QStringLiteral("з --replace — замість наявного розділу [LibraryDB]")},
        {Command::Connect, QStringLiteral("connect"), false, QStringLiteral("--driver sqlite --path ФАЙЛ [--replace]"),
         QStringLiteral("підключити це робоче місце до файлу вбудованої бази"),
         QStringLiteral("з --replace — замість наявного розділу [LibraryDB]")},
        {Command::Index, QStringLiteral("index"), false, QStringLiteral("[--password-stdin]"),
         QStringLiteral("додати до наявної бази (вбудованої або на сервері) пошуковий індекс"),
         QStringLiteral("він пришвидшує пошук у великій бібліотеці; для бази на сервері — вхід як root, пароль "
                        "запитується один раз")},
        {Command::Path, QStringLiteral("path"), false, QString(),
         QStringLiteral("показати, де лежить (або ляже) файл вбудованої бази даних"), QString()},
        {Command::Backup, QStringLiteral("backup"), true, QStringLiteral("ФАЙЛ"),
         QStringLiteral("записати цілісну копію вбудованої бази у новий ФАЙЛ"), QStringLiteral("можна під час роботи")},
        {Command::Restore, QStringLiteral("restore"), true, QStringLiteral("ФАЙЛ"),
         QStringLiteral("перевірити ФАЙЛ і поставити його на місце вбудованої бази"),
         QStringLiteral("стара лишається як .bak")},
        {Command::Migrate, QStringLiteral("migrate"), false,
         QStringLiteral("--driver mariadb СЕРВЕР --database НАЗВА [--password-stdin]"),
         QStringLiteral("перенести бібліотеку джерела «LibraryDB» у нову базу на сервері MariaDB"),
         QStringLiteral("читачі, книги, видачі й стан генератора ідентифікаторів переносяться такими, як вони збережені, "
                        "нова база отримує таблиці й пошукові індекси, як від init; наприкінці кількість рядків і "
                        "контрольна сума кожної таблиці звіряються на обох боках, джерело не змінюється; базу, що вже "
                        "має таблиці бібліотеки, не чіпає; вхід як root, пароль запитується один раз")},
        {Command::Migrate, QStringLiteral("migrate"), false, QStringLiteral("--driver sqlite --path ФАЙЛ [--password-stdin]"),
         QStringLiteral("перенести бібліотеку джерела «LibraryDB» у новий ФАЙЛ вбудованої бази"),
         QStringLiteral("з сервера — з паролем root на сервері й новим паролем root для файлу (з --password-stdin: "
                        "перший рядок входу — пароль сервера, другий — новий пароль); з вбудованої бази облікові "
                        "записи переносяться, пароль не потрібен")},
        {Command::Import, QStringLiteral("import"), true, QStringLiteral("readers|books ФАЙЛ.csv [--encoding КОДУВАННЯ] [--password-stdin]"),
         QStringLiteral("додати до бібліотеки джерела «LibraryDB» читачів або книги з файлу CSV"), importDetails()},
        {Command::Export, QStringLiteral("export"), true, QStringLiteral("readers|books|loans ФАЙЛ.csv [--password-stdin]"),
         QStringLiteral("записати читачів, книги або видачі бібліотеки у ФАЙЛ CSV"),
         QStringLiteral("для електронної таблиці: UTF-8 з міткою порядку байтів, роздільник «;», рядки в порядку "
                        "додавання, заголовки стовпців як у списках програми; файл читачів чи книг import читає назад; "
                        "видачі (loans) — з назвою й автором книги та іменем і прізвищем читача; наявний ФАЙЛ "
                        "замінюється цілим; для бази на сервері — вхід як root, пароль запитується один раз")},
        {Command::Account, QStringLiteral("account"), false,
         QStringLiteral("add ІМ'Я [--from АДРЕСА] [--password-stdin]"),
         QStringLiteral("створити на сервері бібліотеки обліковий запис бібліотекаря"),
         QStringLiteral("він може лише читати й змінювати рядки цієї бібліотеки (SELECT, INSERT, UPDATE, DELETE на її "
                        "базу), як робоче місце; --from — з якого комп'ютера можна входити (типово з будь-якого, «%»; "
                        "наприклад 192.168.1.%); вхід як root, пароль запитується один раз, потім двічі новий пароль "
                        "(з --password-stdin: рядок — пароль root, наступний — новий пароль)")},
        {Command::Account, QStringLiteral("account"), false, QStringLiteral("list [--password-stdin]"),
         QStringLiteral("показати облікові записи бібліотеки: імена й адреси, без паролів"), QString()},
        {Command::Account, QStringLiteral("account"), false,
         QStringLiteral("password ІМ'Я [--from АДРЕСА] [--password-stdin]"),
         QStringLiteral("задати обліковому запису бібліотеки новий пароль"), QString()},
        {Command::Account, QStringLiteral("account"), false, QStringLiteral("remove ІМ'Я [--from АДРЕСА] [--password-stdin]"),
         QStringLiteral("видалити обліковий запис бібліотеки з сервера"), QString()},
    };
    return forms;
}

// The tables a command takes before its file, or none.
QStringList tablesOf(Command command)
{
    // An empty list means that the command takes no table, and takeCommand() then expects one word
    // less. The words come from the import and export code, so what is accepted here cannot drift
    // from what those know.
    if (command == Command::Import)
        return {CsvTables::readers().word, CsvTables::books().word};
    if (command == Command::Export)
        return CsvExport::tableWords();
    return {};
}

// Compares the whole name, case included: "Init" finds nothing. An empty result is how
// takeCommand() recognises an unknown command.
QList<CommandForm> formsOf(const QString &name)
{
    QList<CommandForm> found;
    for (const CommandForm &form : commandForms()) {
        if (form.name == name)
            found << form;
    }
    return found;
}

// Each name once, in table order, though init, connect, migrate and account have several forms.
QStringList commandNames()
{
    QStringList names;
    for (const CommandForm &form : commandForms()) {
        if (!names.contains(form.name))
            names << form.name;
    }
    return names;
}

// The blank is added only when arguments follow, so "path" is shown without a trailing one.
QString written(const CommandForm &form)
{
    return form.arguments.isEmpty() ? form.name : form.name + QLatin1Char(' ') + form.arguments;
}

QString quoted(const QStringList &words)
{
    QStringList out;
    for (const QString &word : words)
        out << QStringLiteral("«%1»").arg(word);
    return out.join(QStringLiteral(", "));
}

// `text` broken between words into lines of at most LineWidth columns; the first line
// goes on where the caller's text ends at column `indent`, the others are indented to it.
QString wrapped(const QString &text, int indent)
{
    // Line breaks come only from here: the text is split at blanks, runs of blanks shrink to one,
    // and a newline inside the text would not reset the column count.
    QString out;
    int column = indent;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word: at column 70 a word of 9 ends at 80 and stays, one
        // of 10 would end at 81 and moves down. A word at the start of a line is written whatever
        // its length, so a very long one overruns the width instead of leaving an empty line or
        // being cut.
        if (column > indent && column + 1 + word.size() > LineWidth) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
        } else if (column > indent) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += int(word.size());
    }
    return out;
}

// The short usage and the full help share this layout: the form on a line of its own, then the
// description indented by CommandIndent.
QString commandList(bool withDetails)
{
    QString out = QStringLiteral("Команди:\n");
    for (const CommandForm &form : commandForms()) {
        // Without the check for empty details, a command such as path would end in a dangling "; "
        // in the full help.
        const QString description = withDetails && !form.details.isEmpty()
            ? form.summary + QStringLiteral("; ") + form.details
            : form.summary;
        out += QStringLiteral("  ") + written(form) + QLatin1Char('\n') + QString(CommandIndent, QLatin1Char(' '))
            + wrapped(description, CommandIndent) + QLatin1Char('\n');
    }
    // The forms write only СЕРВЕР for the connection options; this closing paragraph is where that
    // word is spelled out.
    return out + QStringLiteral("\nСЕРВЕР: --host АДРЕСА [--port ПОРТ] або --socket ШЛЯХ; для зашифрованого з'єднання "
                                "через мережу — ще --ssl required|verify [--ssl-ca ФАЙЛ] [--ssl-cert ФАЙЛ --ssl-key ФАЙЛ].\n");
}

QString invocations()
{
    return QStringLiteral("Використання: biblioteka-setup КОМАНДА [ОПЦІЇ]\n"
                          "              biblioteka-setup help | --help | --version\n");
}

QString pointerToHelp()
{
    return QStringLiteral("Довідка: biblioteka-setup --help\n");
}

// How to write the command `forms` are of, for a message about a mistake in it.
QString usageOf(const QList<CommandForm> &forms)
{
    // Both prefixes are 14 characters wide, so the program name lines up when a command has
    // several forms.
    QString out;
    for (const CommandForm &form : forms) {
        out += (out.isEmpty() ? QStringLiteral("Використання: ") : QStringLiteral("         або: "))
            + QStringLiteral("biblioteka-setup ") + written(form) + QLatin1Char('\n');
    }
    return out;
}

// The extra words are quoted back to the user. A command with a table also takes a file, so
// takesTable is looked at first; otherwise import would be described as taking a file alone.
QString extraMistake(const QString &command, bool takesFile, const QStringList &extra, bool takesTable = false)
{
    const QString what = extra.size() == 1 ? QStringLiteral("Зайвий аргумент") : QStringLiteral("Зайві аргументи");
    const QString why = takesTable  ? QStringLiteral("команда %1 приймає лише таблицю й один ФАЙЛ").arg(command)
                        : takesFile ? QStringLiteral("команда %1 приймає лише один ФАЙЛ").arg(command)
                                    : QStringLiteral("команда %1 аргументів не приймає").arg(command);
    // One arg() call with three values, because the extra words are user input: with chained calls
    // a typed "%3" would be taken for a marker and swallow the explanation.
    return QStringLiteral("%1 %2: %3.\n").arg(what, quoted(extra), why);
}

// The option an argument names: "--port=1", "--port" and "-port" all name "port".
QString optionNameIn(const QString &argument)
{
    // Strips two dashes at most: "--port=1" becomes "port=1" and then "port", while "---port"
    // keeps one dash and so matches no option.
    int start = 0;
    while (start < 2 && start < argument.size() && argument.at(start) == QLatin1Char('-'))
        ++start;
    return argument.mid(start).section(QLatin1Char('='), 0, 0);
}

// A lone "-" counts as an ordinary word, and "--" as the end of the options, as the Qt parser
// treats them.
bool looksLikeOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("--");
}

// An option the parser did not know, as the user typed it.
QString asTyped(const QString &name, const QStringList &arguments)
{
    // The parser reports unknown names without dashes, so the first argument with that name is
    // looked up to show the user's own spelling, less any value: "-frob=3" is shown as "-frob".
    for (const QString &argument : arguments) {
        if (looksLikeOption(argument) && optionNameIn(argument) == name)
            return argument.section(QLatin1Char('='), 0, 0);
    }
    // Reached when no argument matches; the dashes are then chosen by the usual convention, one
    // for a single letter and two for a word.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Gives "-h, --help" for an option with two names and "--port ПОРТ" for one that takes a value.
QString optionLabel(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString label = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        label += QLatin1Char(' ') + option.valueName();
    return label;
}

} // namespace

// A third string in an entry is the value's name, and it is also what makes the option take a
// value: optionMistake() relies on an empty one meaning a plain switch. Help and version are
// ordinary options here, so read() decides what they do and in which order. The list order is the
// order in the help.
SetupCommandLine::SetupCommandLine()
    : m_options{
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Показати цю довідку.")},
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Показати версію програми.")},
        {QStringLiteral("password-stdin"),
         QStringLiteral("Прочитати пароль з першого рядка стандартного входу, а не з термінала.")},
        {QStringLiteral("demo"),
         QStringLiteral("З init: заповнити нову вбудовану базу демонстраційними читачами, книгами й видачами.")},
        {QStringLiteral("driver"), QStringLiteral("Рушій бази даних: sqlite (типово) або mariadb."), QStringLiteral("РУШІЙ")},
        {QStringLiteral("host"), QStringLiteral("Адреса сервера MariaDB."), QStringLiteral("АДРЕСА")},
        {QStringLiteral("port"), QStringLiteral("Порт сервера MariaDB (типово 3306)."), QStringLiteral("ПОРТ")},
        {QStringLiteral("socket"), QStringLiteral("Локальний сокет сервера MariaDB замість адреси й порту."),
         QStringLiteral("ШЛЯХ")},
        {QStringLiteral("database"), QStringLiteral("Назва бази даних бібліотеки на сервері."), QStringLiteral("НАЗВА")},
        {QStringLiteral("path"), QStringLiteral("З migrate і connect: файл вбудованої бази даних."), QStringLiteral("ФАЙЛ")},
        {QStringLiteral("replace"), QStringLiteral("З connect: замінити наявний розділ [LibraryDB].")},
        {QStringLiteral("from"),
         QStringLiteral("З account: комп'ютер або шаблон адрес, з яких входить обліковий запис (типово «%» — будь-який)."),
         QStringLiteral("АДРЕСА")},
        {QStringLiteral("user"),
         QStringLiteral("З init і connect: ім'я, яке вікно входу пропонує на цьому робочому місці (типово root)."),
         QStringLiteral("ІМ'Я")},
        {QStringLiteral("ssl"),
         QStringLiteral("З'єднання із сервером: off (типово, без шифрування), required (лише зашифроване), verify "
                        "(зашифроване, і сертифікат сервера підписано центром --ssl-ca на ім'я з --host)."),
         QStringLiteral("РЕЖИМ")},
        {QStringLiteral("ssl-ca"), QStringLiteral("Сертифікат центру сертифікації (PEM), яким підписано сертифікат сервера."),
         QStringLiteral("ФАЙЛ")},
        {QStringLiteral("ssl-cert"), QStringLiteral("Сертифікат цього робочого місця (PEM), якщо сервер його вимагає."),
         QStringLiteral("ФАЙЛ")},
        {QStringLiteral("encoding"),
         QStringLiteral("З import: кодування файлу — %1 (типово визначається за вмістом файлу).")
             .arg(Csv::choiceWords().join(QStringLiteral(", "))),
         QStringLiteral("КОДУВАННЯ")},
        {QStringLiteral("ssl-key"), QStringLiteral("Ключ до сертифіката --ssl-cert (PEM, без пароля)."), QStringLiteral("ФАЙЛ")},
    }
{
    // "-frobnicate" is then one unknown option, not ten unknown letters.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The list is kept after this, since help() prints from it and findOption() searches it.
    m_parser.addOptions(m_options);
}

// The first argument must be the program's name, which the parser skips. The checks run from
// general to particular and the first mistake found ends them, so m_mistake holds one message.
SetupCommandLine::Request SetupCommandLine::read(const QStringList &arguments)
{
    // parse() only reports failure, whereas process() would print in English and end the program
    // itself.
    if (!m_parser.parse(arguments)) {
        m_mistake = optionMistake(arguments) + pointerToHelp();
        return Request::Mistaken;
    }
    // Asked before the words are looked at, so "--help" works beside a wrong or incomplete
    // command, and it wins over "--version". An unknown option still comes first, because parsing
    // has failed by then.
    if (m_parser.isSet(QStringLiteral("help")))
        return Request::ShowHelp;
    if (m_parser.isSet(QStringLiteral("version")))
        return Request::ShowVersion;
    const QStringList words = m_parser.positionalArguments();
    // Options without a command, such as "--demo" alone, also end here.
    if (words.isEmpty())
        return Request::ShowUsage;
    if (words.first() == QLatin1String("help")) {
        if (words.size() == 1)
            return Request::ShowHelp;
        // "help" takes no topic: "help init" is reported as having the extra argument «init».
        m_mistake = extraMistake(words.first(), false, words.mid(1)) + pointerToHelp();
        return Request::Mistaken;
    }
    // The order matters: takeEncoding() compares m_command, which takeCommand() sets only on
    // success. After a failed command the encoding is not looked at, so its message cannot replace
    // the first.
    m_mistake = takeCommand(words);
    if (m_mistake.isEmpty())
        m_mistake = takeEncoding();
    return m_mistake.isEmpty() ? Request::RunCommand : Request::Mistaken;
}

// --encoding: only import reads a file whose encoding matters, in one the reader knows.
QString SetupCommandLine::takeEncoding()
{
    // Without the option m_encoding keeps the value it had, and the command is not checked at all.
    if (!m_parser.isSet(QStringLiteral("encoding")))
        return QString();
    const QString word = m_parser.value(QStringLiteral("encoding"));
    // Tested before the value, so with backup the user hears that the option does not belong
    // there, even if the encoding is misspelled too.
    if (m_command != Command::Import)
        return QStringLiteral("Опція --encoding стосується лише команди import.\n") + pointerToHelp();
    // Stores the choice in m_encoding as it looks the word up; a refused word is shown with the
    // list of accepted ones.
    if (!Csv::choiceNamed(word, &m_encoding))
        return QStringLiteral("Невідоме кодування «%1» для --encoding: можна %2.\n")
                   .arg(word, Csv::choiceWords().join(QStringLiteral(", ")))
            + pointerToHelp();
    return QString();
}

// Checks the command's name, then the number of words, then the table, and stores the result last.
// Needs at least one word, which read() has made sure of.
QString SetupCommandLine::takeCommand(const QStringList &words)
{
    const QString &name = words.first();
    const QList<CommandForm> forms = formsOf(name);
    // account is split off because its second word is an action, and the action decides how many
    // words follow; the counting below knows only a table and a file.
    if (!forms.isEmpty() && forms.first().command == Command::Account)
        return takeAccountCommand(words);
    if (forms.isEmpty())
        return QStringLiteral("Невідома команда «%1». Команди: %2.\n").arg(name, commandNames().join(QStringLiteral(", ")))
            + pointerToHelp();
    const bool takesFile = forms.first().takesFile;
    const QStringList tables = tablesOf(forms.first().command);
    // The exact number of words, command included: 1 for init, 2 for backup with its file, 3 for
    // import with table and file.
    const int wordCount = 1 + (tables.isEmpty() ? 0 : 1) + (takesFile ? 1 : 0);
    if (words.size() < wordCount) {
        // With a table command, "import" alone lacks both arguments, while "import readers" lacks
        // only the file.
        const QString missing = words.size() == 1 && !tables.isEmpty() ? QStringLiteral("аргументів ТАБЛИЦЯ і ФАЙЛ")
                                                                       : QStringLiteral("аргументу ФАЙЛ");
        return QStringLiteral("Команді %1 бракує %2.\n").arg(name, missing) + usageOf(forms) + pointerToHelp();
    }
    // What stands beyond the expected words is named: for "import books a.csv b.csv" that is
    // mid(3), so «b.csv».
    if (words.size() > wordCount)
        return extraMistake(name, takesFile, words.mid(wordCount), !tables.isEmpty()) + usageOf(forms) + pointerToHelp();
    // Safe to index only after the count check, which guarantees a second word whenever there are
    // tables. The comparison is case-sensitive.
    if (!tables.isEmpty() && !tables.contains(words.at(1)))
        return QStringLiteral("Невідома таблиця «%1» для команди %2: можна %3.\n")
                   .arg(words.at(1), name, tables.join(QStringLiteral(", ")))
            + usageOf(forms) + pointerToHelp();
    // Nothing is stored before this point, so a refused command leaves these fields as they were.
    m_command = forms.first().command;
    m_table = tables.isEmpty() ? QString() : words.at(1);
    // The word count is exact by now, so the last word is the file, with or without a table before
    // it.
    m_file = takesFile ? words.last() : QString();
    return QString();
}

// account ACTION [NAME]: list takes no name, the others one.
QString SetupCommandLine::takeAccountCommand(const QStringList &words)
{
    const QList<CommandForm> forms = formsOf(words.first());
    // These words must agree with the account forms, whose arguments are display text and are not
    // compared.
    const QStringList actions = {QStringLiteral("add"), QStringLiteral("list"), QStringLiteral("password"),
                                 QStringLiteral("remove")};
    // The size test comes first in both places, so at(1) is not reached when "account" stands
    // alone.
    if (words.size() < 2 || !actions.contains(words.at(1)))
        return (words.size() < 2 ? QStringLiteral("Команді account бракує дії: %1.\n").arg(actions.join(QStringLiteral(", ")))
                                 : QStringLiteral("Невідома дія «%1» для команди account: можна %2.\n")
                                       .arg(words.at(1), actions.join(QStringLiteral(", "))))
            + usageOf(forms) + pointerToHelp();
    // Counts "account" and the action: 2 for list, 3 where a name follows.
    const int wordCount = words.at(1) == QLatin1String("list") ? 2 : 3;
    if (words.size() < wordCount)
        return QStringLiteral("Команді account %1 бракує імені облікового запису.\n").arg(words.at(1)) + usageOf(forms)
            + pointerToHelp();
    if (words.size() > wordCount)
        return QStringLiteral("Зайві аргументи %1: команда account %2 %3.\n")
                   .arg(quoted(words.mid(wordCount)), words.at(1),
                        wordCount == 2 ? QStringLiteral("аргументів не приймає")
                                       : QStringLiteral("приймає лише ім'я облікового запису"))
            + usageOf(forms) + pointerToHelp();
    m_command = Command::Account;
    m_accountAction = words.at(1);
    // Empty for list, even if an earlier call had stored a name.
    m_accountName = wordCount == 3 ? words.at(2) : QString();
    return QString();
}

// The parser explains why it refused the options only in English; this says it in
// Ukrainian, finding the argument it stumbled on the way the parser reads them.
QString SetupCommandLine::optionMistake(const QStringList &arguments) const
{
    // Meant for use after parse() has failed. Unknown options are reported first and all together;
    // only when there are none are the arguments walked to find a missing or unwanted value.
    const QStringList unknown = m_parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QStringList typed;
        for (const QString &name : unknown)
            typed << asTyped(name, arguments);
        return (typed.size() == 1 ? QStringLiteral("Невідома опція %1.\n") : QStringLiteral("Невідомі опції: %1.\n"))
            .arg(quoted(typed));
    }
    // Starts at 1 to pass over the program's name and stops at "--", after which the parser takes
    // everything as plain words.
    for (int i = 1; i < arguments.size() && arguments.at(i) != QLatin1String("--"); ++i) {
        const QString &argument = arguments.at(i);
        // Null for plain words, which are skipped: the command, its table and its file may stand
        // between the options.
        const QCommandLineOption *option = looksLikeOption(argument) ? findOption(optionNameIn(argument)) : nullptr;
        if (!option)
            continue;
        const bool takesValue = !option->valueName().isEmpty();
        // "--port=" counts as having a value, though an empty one, so it is not reported as
        // missing.
        const bool valueAttached = argument.contains(QLatin1Char('='));
        if (!takesValue && valueAttached)
            return QStringLiteral("Опція «%1» не приймає значення.\n").arg(argument.section(QLatin1Char('='), 0, 0));
        if (takesValue && !valueAttached) {
            // A value is missing only at the very end of the line: in "--host --port", the word
            // "--port" is the value of --host.
            if (i + 1 == arguments.size())
                return QStringLiteral("Після опції «%1» бракує значення %2.\n").arg(argument, option->valueName());
            ++i; // the option's value, even one that begins with "-"
        }
    }
    // Reached when the walk finds no cause; the parser's own text is better than no reason.
    return QStringLiteral("Помилка в командному рядку: %1\n").arg(m_parser.errorText());
}

const QCommandLineOption *SetupCommandLine::findOption(const QString &name) const
{
    // Iterates by reference because the address is handed out: it points into m_options and stays
    // valid only while that list is unchanged. Any name of an option matches, so "h" and "help"
    // find the same one.
    for (const QCommandLineOption &option : m_options) {
        if (option.names().contains(name))
            return &option;
    }
    return nullptr;
}

QString SetupCommandLine::help() const
{
    QString options = QStringLiteral("Опції:\n");
    for (const QCommandLineOption &option : m_options) {
        // Two blanks, a label padded to 19 and one blank make 22, which is OptionColumn, where
        // wrapped() assumes the text begins; change these numbers together. A longer label is not
        // cut but pushes its first line to the right.
        options += QStringLiteral("  ") + optionLabel(option).leftJustified(OptionColumn - 3) + QLatin1Char(' ')
            + wrapped(option.description(), OptionColumn) + QLatin1Char('\n');
    }
    // The introduction is broken into lines by hand, since it does not go through wrapped(); keep
    // its lines within LineWidth when editing.
    return invocations() + QLatin1Char('\n')
        + QStringLiteral("Створює базу даних бібліотеки для джерела даних «LibraryDB», підключає до неї\n"
                         "робочі місця, робить і відновлює резервні копії вбудованої бази, переносить\n"
                         "бібліотеку з вбудованої бази на сервер і назад, додає до неї читачів і книги\n"
                         "з файлів CSV і записує її таблиці у файли CSV.\n\n")
        + commandList(true) + QLatin1Char('\n') + options
        + QStringLiteral("\nКод виходу: 0 — виконано, 1 — команда не вдалася, 2 — помилка в командному рядку.\n");
}

// The short counterpart of help(): the same command table without details or options, ending with
// the pointer to the full text.
QString SetupCommandLine::usage()
{
    return invocations() + QLatin1Char('\n') + commandList(false) + QLatin1Char('\n') + pointerToHelp();
}

QString SetupCommandLine::version()
{
    // The version is joined to the text by the compiler, so BIBLIOTEKA_VERSION must be defined as
    // a quoted string, not as bare digits.
    return QStringLiteral("biblioteka-setup " BIBLIOTEKA_VERSION "\n");
}
