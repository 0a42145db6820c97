// The command line of biblioteka-setup: which command it asks for, with which options,
// and the texts that explain the program when it is asked for help or asked wrongly.
#pragma once

#include "csv/csvreader.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

class SetupCommandLine
{
public:
    enum class Command { Init, Connect, Index, Path, Backup, Restore, Migrate, Import, Export, Account };
    enum class Request { RunCommand, ShowHelp, ShowVersion, ShowUsage, Mistaken };

    SetupCommandLine();

    // `arguments` as QCoreApplication::arguments() gives them: the program first.
    Request read(const QStringList &arguments);

    // After RunCommand: the command, its table (import, export: "readers", ...), its file
    // (backup, restore, import, export) and the options given.
    Command command() const { return m_command; }
    QString table() const { return m_table; }
    QString file() const { return m_file; }
    // After RunCommand with Command::Import: the file's encoding as --encoding names it.
    Csv::Choice encoding() const { return m_encoding; }
    const QCommandLineParser &options() const { return m_parser; }
    // After RunCommand with Command::Account: add, list, password or remove, and the name
    // of the account (none for list).
    QString accountAction() const { return m_accountAction; }
    QString accountName() const { return m_accountName; }

    // After Mistaken: what was wrong, naming the word, and where to read more.
    QString mistake() const { return m_mistake; }

    QString help() const;
    static QString usage();
    static QString version();

private:
    QString optionMistake(const QStringList &arguments) const;
    // Takes the command from `words`; says what is wrong with them, or nothing.
    QString takeCommand(const QStringList &words);
    QString takeAccountCommand(const QStringList &words);
    QString takeEncoding();
    const QCommandLineOption *findOption(const QString &name) const;

    QList<QCommandLineOption> m_options;
    QCommandLineParser m_parser;
    Command m_command = Command::Init;
    QString m_table;
    QString m_file;
    Csv::Choice m_encoding = Csv::Choice::Guess;
    QString m_accountAction;
    QString m_accountName;
    QString m_mistake;
};
