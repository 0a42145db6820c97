#pragma once

#include "db/identifiers.h"
#include "db/statements.h"
#include "pages/recordfields.h"

#include <QRect>
#include <QString>

#include <functional>

class TForm1;

// What correcting one kind of record takes: its dialog, its add page's fields (whose kind
// names the statements that read and update its row), and the list it was chosen from.
struct RecordCorrection
{
    IdentifierKind kind;
    QString dialogName;
    QString title;
    RecordFields (*fields)(QWidget *parent, RecordFields::Form form);
    QRect firstButton; // «Зберегти»; «Скасувати» stands right of it
    QString noRowMessage; // when the list is empty
    void (TForm1::*reopenList)();
    bool listsHeldBooks; // a reader's: the books they hold now
};
