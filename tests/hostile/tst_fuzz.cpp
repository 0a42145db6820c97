// Seeded random input, bounded in count: the masked field under random keys, pastes,
// selections and set texts, checked after every step against a model of its rules; and
// the label lookup under random labels in random letter case.

#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "widgets/maskedfield.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sends random events to a MaskedField and compares it after each one with MaskModel, a second
// statement of the mask rules. The model keeps the values and the changed flag but no cursor, so
// each step reads cursor and selection from the field, sends the event, hands those earlier
// positions to the model and then compares. Reading them after the event would give the model the
// wrong starting point. The second test selects constants under generated labels and checks the
// column that DbQuery finds against a search by case folding. Both tests draw from generators with
// constant seeds.
constexpr int StepsPerMask = 1500;
// Each round opens one SELECT and looks up six labels, so 300 rounds make 1800 lookups.
constexpr int LookupRounds = 300;

// The field's rules, kept apart from the field: one value per position, ' ' unfilled.
class MaskModel
{
public:
    // Splits "mask;save;blank". From "00:00;0;_" come the mask 00:00, literals left out of the
    // read text, and '_' shown for an unfilled position. Without a second part literals are saved;
    // without a third the blank is '_'.
    explicit MaskModel(const QString &editMask)
    {
        const QStringList parts = editMask.split(QLatin1Char(';'));
        const QString mask = parts.value(0);
        save = parts.value(1, QStringLiteral("1")) != QLatin1String("0");
        blank = parts.value(2).isEmpty() ? QLatin1Char('_') : parts.value(2).at(0);
        for (int i = 0; i < mask.size(); ++i) {
            // A backslash makes the next character a literal, even a '0': \0\00-00 gives the
            // literals 0 and 0, a digit position, a '-' and two more digit positions, six in all.
            // A backslash at the very end has nothing to escape and stands for itself.
            if (mask.at(i) == QLatin1Char('\\') && i + 1 < mask.size())
                literals << mask.at(++i);
            else
                literals << (mask.at(i) == QLatin1Char('0') ? QChar() : mask.at(i));
        }
        // Values and literals share one index, so both must keep the same length. The entries at
        // literal positions stay ' ' and are not read.
        values = QString(literals.size(), QLatin1Char(' '));
        lastSet = read();
    }

    bool isDigitSlot(int i) const { return literals.at(i).isNull(); }
    int size() const { return literals.size(); }

    // Counts the starting position itself, while previousDigit leaves its own out. In 00:00
    // nextDigit(2) is 3 and previousDigit(3) is 1, both stepping over the colon. Either gives -1
    // when no digit position is left on that side.
    int nextDigit(int from) const
    {
        for (int i = qMax(0, from); i < size(); ++i)
            if (isDigitSlot(i))
                return i;
        return -1;
    }
    int previousDigit(int before) const
    {
        for (int i = qMin(before, size()) - 1; i >= 0; --i)
            if (isDigitSlot(i))
                return i;
        return -1;
    }
    // Empties digit positions only; literals inside the range stay, and a range reaching past the
    // end of the mask is cut there.
    void clear(int from, int length)
    {
        for (int i = from; i < from + length && i < size(); ++i)
            if (isDigitSlot(i))
                values[i] = QLatin1Char(' ');
    }
    // The flag only ever gets set here: putting the old digits back by hand does not clear it. An
    // edit that leaves the values as they were does not set it.
    void change(const QString &before)
    {
        changed = changed || values != before;
    }

    // One typed character at the cursor, or over the selection; the cursor and selection
    // the field would have afterwards. False when the character is refused.
    bool type(QChar ch, int &cursor, int &selStart, int &selLength)
    {
        const QString before = values;
        int pos = selLength > 0 ? selStart : cursor;
        // The selection is emptied before the character is judged, so a refusal has to put the old
        // values back.
        if (selLength > 0)
            clear(selStart, selLength);
        // Typing the literal that stands at the cursor steps over it and fills nothing. In the
        // phone mask an '8' at position 0 moves the cursor to 1, while a '5' there goes to the
        // first digit position, 3.
        if (pos < size() && !isDigitSlot(pos) && literals.at(pos) == ch) {
            cursor = pos + 1;
            selLength = 0;
            change(before);
            return true;
        }
        const int slot = nextDigit(pos);
        // The comparison is with ASCII '0' to '9', so digits of other scripts are refused here
        // although QChar::isDigit accepts them. A digit is also refused when no digit position
        // follows.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9') || slot < 0) {
            values = before; // refused: nothing moves
            return false;
        }
        values[slot] = ch;
        // The cursor jumps over literals to the next digit position: in 00:00 a digit put at 1
        // leaves it at 3. After the last digit position it goes to the end of the mask.
        const int next = nextDigit(slot + 1);
        cursor = next < 0 ? size() : next;
        selLength = 0;
        change(before);
        return true;
    }

    // The clip's digits typed one after another. When some are refused, a mask without
    // digits of its own keeps those that fitted; one that writes digits before its
    // positions (a phone number's "8 (") takes only the whole number, written with those
    // digits or, for "8", with 38 and a 0 in their place, pasted where no position is
    // before it; otherwise nothing.
    void paste(const QString &clip, int cursor, int selStart, int selLength)
    {
        const QString before = values;
        const bool changedBefore = changed;
        // Taken now because the type() calls below move the cursor and use up the selection, and
        // the whole-number rule needs the place where the paste began.
        const int from = selLength > 0 ? selStart : cursor;
        QString digits;
        bool allTaken = true;
        for (const QChar ch : clip) {
            if (ch.isDigit()) {
                digits += ch;
                // type() stands on the left of && so that it still runs after an earlier refusal;
                // the other way round, the first refused digit would stop the rest from being
                // tried.
                allTaken = type(ch, cursor, selStart, selLength) && allTaken;
            }
        }
        // Gathers the digits among the literals ahead of the first digit position: "8" for the
        // phone mask, "00" for the mask with escaped zeros, nothing for the date.
        QString prefix;
        for (int i = 0; i < size() && !isDigitSlot(i); ++i)
            if (literals.at(i).isDigit())
                prefix += literals.at(i);
        if (allTaken || prefix.isEmpty())
            return;
        // Undoes the digit-by-digit attempt, the changed flag included, since those type() calls
        // may have set it.
        values = before;
        changed = changedBefore;
        const int positions = int(std::count_if(literals.cbegin(), literals.cend(), [](QChar c) { return c.isNull(); }));
        QString number;
        // The phone mask has 10 digit positions, so 11 digits starting with 8 lose the 8. Of 12
        // digits starting with 380 the first two go: 380501234567 becomes 0501234567 and shows as
        // 8 (050) 123-45-67.
        if (digits.size() == prefix.size() + positions && digits.startsWith(prefix))
            number = digits.mid(prefix.size());
        else if (prefix == QLatin1String("8") && digits.size() == 2 + positions && digits.startsWith(QLatin1String("380")))
            number = digits.mid(2);
        // Rejects an empty number, which is what remains when neither form fitted, and digits of
        // other scripts, which the collecting loop let in.
        static const QRegularExpression asciiDigits(QStringLiteral("^[0-9]+$"));
        if (previousDigit(from) >= 0 || !asciiDigits.match(number).hasMatch())
            return;
        // Both forms above leave exactly one digit for each digit position, so the index into the
        // number cannot run past its end.
        for (int i = 0, next = 0; i < size(); ++i)
            if (isDigitSlot(i))
                values[i] = number.at(next++);
        // Compared with the values from before the paste as a whole, so pasting the number already
        // in the field does not mark it changed.
        change(before);
    }

    void erase(bool backwards, int cursor, int selStart, int selLength)
    {
        const QString before = values;
        if (selLength > 0) {
            clear(selStart, selLength);
        } else {
            // Without a selection one digit position is emptied and literals are skipped: in the
            // phone mask, backspace at 8 empties position 5, beyond the ") ". With no digit
            // position on that side nothing happens.
            const int slot = backwards ? previousDigit(cursor) : nextDigit(cursor);
            if (slot >= 0)
                values[slot] = QLatin1Char(' ');
        }
        change(before);
    }

    // Reads the text by position. When literals are saved, each one uses up a character whatever
    // that character is: "20240501" set into 0000-00-00 loses its fifth character to the first
    // dash and reads back as "2024-50-  ". When they are not saved, only digit positions take
    // characters. Anything but an ASCII digit leaves its position unfilled.
    void set(const QString &text)
    {
        values = QString(size(), QLatin1Char(' '));
        int source = 0;
        for (int i = 0; i < size() && source < text.size(); ++i) {
            if (!isDigitSlot(i)) {
                if (save)
                    ++source;
                continue;
            }
            const QChar ch = text.at(source++);
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
                values[i] = ch;
        }
    }

    void setByProgram(const QString &text)
    {
        set(text);
        // Remembers the text as the mask reads it, not as it was passed in; the escape step sets
        // this text again.
        lastSet = read();
        changed = false;
    }

    // Unfilled positions read as spaces, not as the blank character. With the mask 000;1;5 this is
    // what tells a typed 5 from an empty position, which look alike on screen.
    QString read() const
    {
        QString out;
        for (int i = 0; i < size(); ++i) {
            if (isDigitSlot(i))
                out += values.at(i);
            else if (save)
                out += literals.at(i);
        }
        return out;
    }

    QString display() const
    {
        QString out;
        for (int i = 0; i < size(); ++i)
            out += isDigitSlot(i) ? (values.at(i) == QLatin1Char(' ') ? blank : values.at(i)) : literals.at(i);
        return out;
    }

    QList<QChar> literals; // a null QChar marks a digit position
    bool save = true;
    QChar blank;
    QString values;
    QString lastSet;
    bool changed = false;
};

QString randomText(QRandomGenerator &random, int maxLength)
{
    // Besides plain digits there are '٣' and '５', which isDigit accepts but the field's rules
    // refuse, as well as tab, newline and some characters the masks use as literals.
    static const QString alphabet = QStringLiteral("0123456789012345-() :aЖї٣５\t\n'%_");
    QString out;
    const int length = random.bounded(maxLength + 1);
    for (int i = 0; i < length; ++i) {
        // The emoji takes two UTF-16 units, so the result can be longer than maxLength.
        if (random.bounded(20) == 0)
            out += QStringLiteral("📚");
        else
            out += alphabet.at(random.bounded(alphabet.size()));
    }
    return out;
}

// A label of random letters, some of them with unusual case rules.
QString randomLabel(QRandomGenerator &random)
{
    // Several pieces change oddly with case: 'ς' and 'σ' fold to the same letter, and 'ǅ' is a
    // title-case form beside 'Ǆ' and 'ǆ'. "%s" and "%1" show whether a label is mistaken for a
    // format string.
    static const QList<QString> pieces = {
        "І", "і", "Ї", "ї", "Є", "є", "Ґ", "ґ", "Й", "й", "Ж", "ж", "а", "Б", "x", "X", "Z", "ß", "ẞ", "Σ", "σ",
        "ς", "İ", "ı", "i", "I", "ǅ", "ǆ", "Ǆ", "\u0301", "📚", " ", "'", "%s", "%1", "_", "%", "1", "-"};
    QString out;
    const int length = random.bounded(10);
    for (int i = 0; i < length; ++i)
        out += pieces.at(random.bounded(pieces.size()));
    return out;
}

// The same label with each letter's case changed at random.
QString inRandomCase(const QString &label, QRandomGenerator &random)
{
    QString out;
    // Works by code point so that an emoji is not split. The result need not fold to the same text
    // as the label: 'ı' raised to 'I' folds to 'i', while 'ı' folds to itself. That is why the
    // caller works out the expected column afresh.
    for (const uint c : label.toUcs4()) {
        const int roll = random.bounded(3);
        const char32_t changed = roll == 0 ? QChar::toUpper(char32_t(c)) : roll == 1 ? QChar::toLower(char32_t(c)) : char32_t(c);
        out += QString::fromUcs4(&changed, 1);
    }
    return out;
}

// An inner double quote is doubled, as SQL wants: a"b becomes "a""b".
QString quotedIdentifier(const QString &label)
{
    return QLatin1Char('"') + QString(label).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

class FuzzTest : public QObject
{
    Q_OBJECT

private:
    // Compares the field with the model, and checks the shape the field must always have.
    static QString mismatch(const MaskedField &field, const MaskModel &model)
    {
        const QString display = field.displayText();
        // Comes first because the loop below indexes the display text by mask position.
        if (display.size() != model.size())
            return QStringLiteral("display length %1, mask length %2").arg(display.size()).arg(model.size());
        const QString read = field.maskedText();
        // Past the end of the read text this gives a null QChar, which is neither a space nor a
        // digit, so a text that is too short is reported as a mismatch instead of being indexed
        // out of range.
        const auto at = [&read](int r) { return r < read.size() ? read.at(r) : QChar(); };
        for (int i = 0, r = 0; i < model.size(); ++i) {
            if (!model.isDigitSlot(i)) {
                if (display.at(i) != model.literals.at(i))
                    return QStringLiteral("literal %1 moved").arg(i);
                // r moves past a literal only when literals are saved; && skips the r++ otherwise,
                // keeping r on the next digit position.
                if (model.save && at(r++) != model.literals.at(i))
                    return QStringLiteral("read text lost literal %1").arg(i);
                continue;
            }
            const QChar value = at(r++);
            if (value != QLatin1Char(' ') && (value < QLatin1Char('0') || value > QLatin1Char('9')))
                return QStringLiteral("position %1 reads '%2'").arg(i).arg(value);
        }
        // Also catches extra characters at the end of the read text, which the loop above does not
        // look at.
        if (read != model.read())
            return QStringLiteral("reads '%1', the rules say '%2'").arg(read, model.read());
        if (display != model.display())
            return QStringLiteral("shows '%1', the rules say '%2'").arg(display, model.display());
        if (field.isChangedByUser() != model.changed)
            return QStringLiteral("changed-by-user is %1").arg(field.isChangedByUser());
        if (field.cursorPosition() < 0 || field.cursorPosition() > model.size())
            return QStringLiteral("cursor at %1").arg(field.cursorPosition());
        return QString();
    }

private slots:
    // Each mask has its own seed. The empty mask has no positions at all, so every edit there must
    // leave an empty text.
    void maskedFieldKeepsItsShapeUnderRandomInput_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("phone") << "8 (000) 000-00-00;1;X" << 1u;
        QTest::newRow("date") << "0000-00-00;1;X" << 2u;
        QTest::newRow("year") << "0000;1;X" << 3u;
        QTest::newRow("literals_not_saved") << "00:00;0;_" << 4u;
        QTest::newRow("escaped_zero_literals_and_space_blank") << "\\0\\00-00;1; " << 5u;
        QTest::newRow("blank_is_a_digit") << "000;1;5" << 6u;
        QTest::newRow("letters_as_literals") << "a0b0;1;*" << 7u;
        QTest::newRow("empty_mask") << ";1;X" << 8u;
    }

    void maskedFieldKeepsItsShapeUnderRandomInput()
    {
        QFETCH(QString, mask);
        QFETCH(quint32, seed);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new MaskedField(QStringLiteral("Fuzzed"), mask, &window);
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ModalBoxes boxes;
        MaskModel model(mask);
        QRandomGenerator random(seed);
        QStringList steps;

        for (int step = 0; step < StepsPerMask; ++step) {
            int cursor = field->cursorPosition();
            // Without a selection the start falls back to the cursor and the length is 0, which
            // the model takes as "no selection".
            int selStart = field->hasSelectedText() ? field->selectionStart() : cursor;
            int selLength = field->hasSelectedText() ? field->selectedText().size() : 0;
            const int roll = random.bounded(100);
            QString did;
            if (roll < 40) {
                const QString text = randomText(random, 1);
                // Half the draws are empty and become '7', so digits are typed often. From an
                // emoji only the first surrogate is sent.
                const QChar ch = text.isEmpty() ? QLatin1Char('7') : text.at(0);
                did = QStringLiteral("type U+%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                // Unprintable characters, such as tab, newline or a lone surrogate, are sent too,
                // but the model stays as it is: the field must ignore them.
                if (ch.isPrint())
                    model.type(ch, cursor, selStart, selLength);
            } else if (roll < 50) {
                const bool backwards = random.bounded(2) == 0;
                // One time in four Ctrl is held. The model makes no difference: Ctrl with
                // backspace or delete must also empty a single position, not a word.
                const auto modifiers = random.bounded(4) == 0 ? Qt::KeyboardModifiers(Qt::ControlModifier)
                                                              : Qt::KeyboardModifiers(Qt::NoModifier);
                did = backwards ? QStringLiteral("backspace") : QStringLiteral("delete");
                QTest::keyClick(field, backwards ? Qt::Key_Backspace : Qt::Key_Delete, modifiers);
                model.erase(backwards, cursor, selStart, selLength);
            } else if (roll < 65) {
                static const Qt::Key moves[] = {Qt::Key_Home, Qt::Key_End, Qt::Key_Left, Qt::Key_Right};
                // Moves and selections have no counterpart in the model; the comparison then shows
                // that they changed no value, and the next step reads the new cursor from the
                // field.
                const Qt::Key key = moves[random.bounded(4)];
                const bool shift = random.bounded(2) == 0;
                did = QStringLiteral("move %1%2").arg(key, 0, 16).arg(shift ? "+shift" : "");
                QTest::keyClick(field, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
            } else if (roll < 70) {
                did = QStringLiteral("select all");
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            } else if (roll < 76) {
                const int start = random.bounded(model.size() + 1);
                // Start plus length never exceeds the mask's size, and the + 1 keeps the bound
                // above zero even for the empty mask.
                const int length = random.bounded(model.size() + 1 - start);
                did = QStringLiteral("select %1+%2").arg(start).arg(length);
                field->setSelection(start, length);
            } else if (roll < 84) {
                const QString clip = randomText(random, 14);
                did = QStringLiteral("paste '%1'").arg(clip);
                QApplication::clipboard()->setText(clip);
                QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                model.paste(clip, cursor, selStart, selLength);
            } else if (roll < 88) {
                const QString commit = randomText(random, 4);
                did = QStringLiteral("input method '%1'").arg(commit);
                QInputMethodEvent event;
                event.setCommitString(commit);
                QApplication::sendEvent(field, &event);
                // The committed text counts as typed characters: a refused one is skipped, and the
                // cursor carries on from one to the next.
                for (const QChar ch : commit)
                    model.type(ch, cursor, selStart, selLength);
            } else if (roll < 93) {
                // One time in three the text is empty; otherwise it is a leading part of the
                // current text with random characters after it, so positions partly line up with
                // the mask.
                const QString text = random.bounded(3) == 0 ? QString() : model.read().left(random.bounded(model.size() + 1)) + randomText(random, 6);
                did = QStringLiteral("set '%1'").arg(text);
                field->setMaskedText(text);
                model.setByProgram(text);
            } else if (roll < 96) {
                did = QStringLiteral("escape");
                QTest::keyClick(field, Qt::Key_Escape);
                // Escape brings back the last text set by the program, but only after a change by
                // the user.
                if (model.changed)
                    model.setByProgram(model.lastSet);
            } else {
                // The model does nothing for these, so undo, redo, cut and the other Ctrl keys
                // must leave the values and the changed flag alone.
                static const Qt::Key commands[] = {Qt::Key_Z, Qt::Key_Y, Qt::Key_X, Qt::Key_K, Qt::Key_U, Qt::Key_Insert};
                const Qt::Key key = commands[random.bounded(6)];
                did = QStringLiteral("ctrl+%1").arg(key, 0, 16);
                QTest::keyClick(field, key, Qt::ControlModifier);
            }
            steps << did;
            // The newest step is added first, so a failure report ends with the step that caused
            // it, after at most seven earlier ones.
            if (steps.size() > 8)
                steps.removeFirst();
            const QString wrong = mismatch(*field, model);
            if (!wrong.isEmpty())
                QFAIL(qPrintable(QStringLiteral("step %1: %2; last steps: %3").arg(step).arg(wrong, steps.join(" | "))));
            // A text read from the field sets the same text again.
            MaskedField twin(QStringLiteral("Twin"), mask, nullptr);
            twin.setMaskedText(field->maskedText());
            QCOMPARE(twin.maskedText(), field->maskedText());
        }
        QCOMPARE(boxes.count(), 0);
    }

    void labelLookupFindsExactlyTheCaseFoldedEqualLabel()
    {
        TestLibrary library;
        DbConnection connection(QStringLiteral("Fuzz"), nullptr);
        connection.open(TestLibrary::loginAs(QStringLiteral("root"), TestLibrary::Password));
        DbQuery query(&connection, QStringLiteral("Query"), nullptr);
        QRandomGenerator random(20240917);

        for (int round = 0; round < LookupRounds; ++round) {
            QStringList labels;
            QStringList values;
            QStringList columns;
            const int count = 1 + random.bounded(5);
            for (int c = 0; c < count; ++c) {
                labels << randomLabel(random);
                const int kind = random.bounded(3);
                values << (kind == 0 ? QString() : kind == 1 ? QString::number(random.bounded(1000)) : QStringLiteral("т%1").arg(c));
                // A number goes into the SQL bare and must come back as the same digits; a text
                // goes in quotes. NULL is expected as a null string, which QCOMPARE treats as
                // equal to an empty one.
                columns << (kind == 0 ? QStringLiteral("NULL") : kind == 1 ? values.last() : QStringLiteral("'%1'").arg(values.last()))
                               + QStringLiteral(" AS ") + quotedIdentifier(labels.last());
            }
            query.open(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QLatin1Char(';'));
            QCOMPARE(query.columnCount(), count);

            for (int n = 0; n < 6; ++n) {
                // Even turns start from a label in the query and mostly hit; odd turns use a fresh
                // random label and mostly miss.
                const QString wanted = n % 2 == 0 ? inRandomCase(labels.at(random.bounded(count)), random) : randomLabel(random);
                int expected = -1;
                // Stops at the first match: when two labels fold alike, such as "Ж" and "ж", the
                // column further left is expected.
                for (int c = 0; c < count && expected < 0; ++c)
                    if (labels.at(c).toCaseFolded() == wanted.toCaseFolded())
                        expected = c;
                try {
                    const QString got = query.fieldText(wanted);
                    // Both texts go in through one arg() call. With two calls, a "%1" inside a
                    // label could be taken for a place to fill.
                    QVERIFY2(expected >= 0, qPrintable(QStringLiteral("'%1' found among [%2]").arg(wanted, labels.join("|"))));
                    QCOMPARE(got, values.at(expected));
                } catch (const DbError &error) {
                    QVERIFY2(expected < 0, qPrintable(QStringLiteral("'%1' not found among [%2]").arg(wanted, labels.join("|"))));
                    // The message must quote the label as it was asked for, not its folded form.
                    QCOMPARE(error.message(), QStringLiteral("Field '%1' not found").arg(wanted));
                }
            }
        }
    }
};

QTEST_MAIN(FuzzTest)
#include "tst_fuzz.moc"
