// The masked field: what typing puts in it, what it reads and shows, and when it refuses
// to be left.

#include "modalboxes.h"
#include "typing.h"
#include "widgets/maskedfield.h"
#include "widgets/messageboxes.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The tests put a MaskedField in a live window, send it keys, pastes and clicks, and compare the
// stored text, the shown text, the signals and the focus with what is expected. A _data function
// lists the cases, press() or leave() acts them out, and maskedText() and displayText() give the
// result. A refused leaving travels by the leavingRefused signal to Fixture, which opens the error
// box that a ModalBoxes object answers and counts; the answers are lined up before the step that
// opens the box. Each test has a field of its own, but the clipboard is shared, so paste tests
// fill it first.
const QString Phone = QStringLiteral("8 (000) 000-00-00;1;X");
// A mask has three parts split by semicolons: the template, where 0 is a digit position and the
// rest is literal; 1 or 0 for whether the read text keeps the literals; and the character shown at
// an unfilled position. In the read text an unfilled position is a space whatever the third part
// says.
const QString Date = QStringLiteral("0000-00-00;1;X");
const QString Year = QStringLiteral("0000;1;X");
// Written out in full, two spaces included, rather than taken from
// MaskedField::InvalidInputMessage, so a changed message fails the test until this line is changed
// too.
const QString Refusal = QStringLiteral("Invalid input value.  Use escape key to abandon changes.");

// Types like a user; "\b" is Backspace, "\x7f" is Delete, "\x01" is Home, "\x02" is Ctrl+A.
void press(QWidget *field, const QString &keys)
{
    // In the strings passed here a hex escape takes in every hex digit after it, so "\x7f" must
    // not be followed directly by a digit or a letter from a to f in the same literal.
    for (const QChar ch : keys) {
        if (ch == QLatin1Char('\b'))
            QTest::keyClick(field, Qt::Key_Backspace);
        else if (ch == QChar(0x7f))
            QTest::keyClick(field, Qt::Key_Delete);
        else if (ch == QChar(0x01))
            QTest::keyClick(field, Qt::Key_Home);
        else if (ch == QChar(0x02))
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        else
            typeText(field, QString(ch));
    }
}

// A window with the field, two other controls and a second page: every way out. Like the
// program's window, it explains a refused leaving with the error box.
struct Fixture
{
    // Held by value and parent of everything below, so the pointers own nothing and become invalid
    // together with the fixture.
    QWidget window;
    QTabWidget *tabs;
    MaskedField *field;
    QLineEdit *other;
    QPushButton *button;
    // Clicks that really reached the button; it stays 0 when a refusal swallowed the press.
    int clicks = 0;

    explicit Fixture(const QString &mask)
    {
        auto *layout = new QVBoxLayout(&window);
        tabs = new QTabWidget(&window);
        layout->addWidget(tabs);
        // Made without a parent: addTab() puts it under the tab widget, and so under the window
        // that deletes it.
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        // The order of creation sets the Tab order, so Tab from the field goes to the line edit.
        // The tests that leave freely check for exactly that widget.
        field = new MaskedField(QStringLiteral("Masked"), mask, page);
        other = new QLineEdit(page);
        button = new QPushButton(QStringLiteral("Додати"), page);
        column->addWidget(field);
        column->addWidget(other);
        column->addWidget(button);
        tabs->addTab(page, QStringLiteral("Перша"));
        tabs->addTab(new QLineEdit, QStringLiteral("Друга"));
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        // Stands in for the program's window. A test that wants the bare signal cuts this
        // connection first.
        QObject::connect(field, &MaskedField::leavingRefused, &window, [this] {
            MessageBoxes::showError(&window, QString::fromLatin1(MaskedField::InvalidInputMessage));
        });
        window.show();
        window.activateWindow();
        // A QVERIFY here would only return from the constructor and the test would carry on
        // without keyboard focus, so the whole run is stopped instead.
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
        // Focus is given only once the window is active; before that the field would not become
        // the application's focus widget.
        field->setFocus();
    }
};

} // namespace

class MaskedFieldTest : public QObject
{
    Q_OBJECT

private:
    // The values travel through an int column, which the test data tables take without registering
    // a type of their own.
    enum Leave { Tab, Backtab, CtrlTab, ClickOtherField, ClickButton, ClickOtherPage, WindowSystemClickOnButton };

    // Tries one way out of the field and returns without judging the result; the caller checks
    // focus, page and clicks.
    static void leave(Fixture &f, int how)
    {
        QTabBar *bar = f.tabs->tabBar();
        switch (how) {
        case Tab: QTest::keyClick(f.field, Qt::Key_Tab); break;
        case Backtab: QTest::keyClick(f.field, Qt::Key_Backtab, Qt::ShiftModifier); break;
        // The tab widget takes this key to switch pages, so it tests leaving by page and not just
        // by control.
        case CtrlTab: QTest::keyClick(f.field, Qt::Key_Tab, Qt::ControlModifier); break;
        case ClickOtherField: QTest::mouseClick(f.other, Qt::LeftButton); break;
        case ClickButton: QTest::mouseClick(f.button, Qt::LeftButton); break;
        case ClickOtherPage: // the tab bar takes no focus: only the window sees the press first
            // A press on the window's handle is given in window coordinates, while tabRect()
            // answers in those of the tab bar, hence the mapping. Index 1 is the second page, the
            // one not shown.
            QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              bar->mapTo(&f.window, bar->tabRect(1).center()));
            break;
        case WindowSystemClickOnButton: // as a real click arrives: at the window, then its widget
            QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              f.button->mapTo(&f.window, f.button->rect().center()));
            break;
        }
    }

    // The caller must have added the int column "how" before this, because each row fills exactly
    // one column.
    static void addLeaveRows(const QString &prefix)
    {
        const QList<QPair<const char *, int>> ways = {{"tab", Tab},
                                                     {"backtab", Backtab},
                                                     {"ctrl_tab", CtrlTab},
                                                     {"click_other_field", ClickOtherField},
                                                     {"click_button", ClickButton},
                                                     {"click_other_page", ClickOtherPage},
                                                     {"window_system_click_on_button", WindowSystemClickOnButton}};
        for (const auto &way : ways)
            QTest::newRow(qPrintable(prefix + way.first)) << way.second;
    }

private slots:
    // The initial text goes in through setMaskedText() and the typed keys through press(). The
    // last two columns are what maskedText() and displayText() must then return.
    void typingFillsTheDigitPositions_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("display");

        QTest::newRow("date_untouched") << Date << "" << "" << "    -  -  " << "XXXX-XX-XX";
        // The digits 2024 fill positions 0 to 3, then the next 0 passes the dash at 4 and lands at
        // 5.
        QTest::newRow("date_digits_skip_literals") << Date << "" << "20240105" << "2024-01-05" << "2024-01-05";
        QTest::newRow("date_typed_dashes_step_over") << Date << "" << "2024-01-05" << "2024-01-05" << "2024-01-05";
        QTest::newRow("date_partly_filled") << Date << "" << "202" << "202 -  -  " << "202X-XX-XX";
        // The letters and the space are dropped without moving the cursor, so 2, 0 and 2 land side
        // by side in positions 0 to 2.
        QTest::newRow("date_letters_refused") << Date << "" << "2a0б2 " << "202 -  -  " << "202X-XX-XX";
        QTest::newRow("date_no_more_than_the_mask") << Date << "" << "202401059999" << "2024-01-05" << "2024-01-05";
        // The first Backspace empties the 1 after the dash, the second passes the dash and empties
        // the 4. Erasing never pulls the later characters to the left.
        QTest::newRow("date_backspace_empties_a_position") << Date << "" << "20241\b\b" << "202 -  -  " << "202X-XX-XX";
        QTest::newRow("date_backspace_over_a_literal") << Date << "" << "20241\b\b\b" << "20  -  -  " << "20XX-XX-XX";
        // No Home key is sent: the row relies on the cursor being at the start after
        // setMaskedText(). The new digits replace the old ones in place and the rest stays.
        QTest::newRow("date_overtyped_from_home") << Date << "2024-01-05" << "1999" << "1999-01-05" << "1999-01-05";
        QTest::newRow("date_delete_at_the_cursor") << Date << "2024-01-05" << "\x7f" << " 024-01-05" << "X024-01-05";
        QTest::newRow("phone_untouched") << Phone << "" << "" << "8 (   )    -  -  " << "8 (XXX) XXX-XX-XX";
        QTest::newRow("phone_ten_digits") << Phone << "" << "0671234567" << "8 (067) 123-45-67" << "8 (067) 123-45-67";
        // Eleven digits for ten positions: the first 8 matches the literal at the cursor and is
        // stepped over, and the other ten fill the mask.
        QTest::newRow("phone_leading_8_steps_over") << Phone << "" << "80671234567" << "8 (067) 123-45-67"
                                                   << "8 (067) 123-45-67";
        QTest::newRow("phone_three_digits") << Phone << "" << "067" << "8 (067)    -  -  " << "8 (067) XXX-XX-XX";
        QTest::newRow("phone_select_all_and_backspace") << Phone << "8 (067) 123-45-67" << "\x02\b" << "8 (   )    -  -  "
                                                            << "8 (XXX) XXX-XX-XX";
        QTest::newRow("year") << Year << "" << "1999" << "1999" << "1999";
        QTest::newRow("year_half") << Year << "" << "19" << "19  " << "19XX";
        QTest::newRow("year_fifth_digit_refused") << Year << "" << "20011" << "2001" << "2001";
        QTest::newRow("year_cyrillic_refused") << Year << "" << "1ї9" << "19  " << "19XX";
        // With 0 in the second part the literals are left out of the read text but still shown, so
        // the two results differ in length, 8 characters against 10.
        QTest::newRow("save_flag_0_drops_literals") << "0000-00-00;0;X" << "" << "20240105" << "20240105"
                                                   << "2024-01-05";
        QTest::newRow("save_flag_0_untouched") << "0000-00-00;0;X" << "" << "" << "        " << "XXXX-XX-XX";
        QTest::newRow("other_blank_character") << "00:00;1;_" << "" << "1" << "1 :  " << "1_:__";
        QTest::newRow("set_text_keeps_the_mask_shape") << Date << "2024-01-05" << "" << "2024-01-05" << "2024-01-05";
        QTest::newRow("set_text_longer_than_the_mask") << Year << "20245" << "" << "2024" << "2024";
        // The a at position 2 and the x at position 9 become unfilled positions; the characters
        // around them keep their places instead of closing up.
        QTest::newRow("set_text_non_digits_stay_unfilled") << Date << "20a4-01-0x" << "" << "20 4-01-0 "
                                                          << "20X4-01-0X";
    }

    void typingFillsTheDigitPositions()
    {
        QFETCH(QString, mask);
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(QString, read);
        QFETCH(QString, display);

        Fixture f(mask);
        f.field->setMaskedText(initial);
        press(f.field, typed);
        QCOMPARE(f.field->maskedText(), read);
        QCOMPARE(f.field->displayText(), display);
        QVERIFY(f.field->displayText().size() <= f.field->maskLength());
    }

    void emptyTextClearsEveryPosition()
    {
        Fixture f(Phone);
        press(f.field, "0671234567");
        // A null string blanks the digit positions and keeps the literals. It also counts as set
        // by the program, so the earlier typing no longer marks the field as changed.
        f.field->setMaskedText(QString());
        QCOMPARE(f.field->maskedText(), QString("8 (   )    -  -  "));
        QCOMPARE(f.field->displayText(), QString("8 (XXX) XXX-XX-XX"));
        QVERIFY(!f.field->isChangedByUser());
    }

    void pasteKeepsOnlyDigitsInTheMask()
    {
        Fixture f(Date);
        QApplication::clipboard()->setText("2024/01/05 і ще 77");
        QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.field->maskedText(), QString("2024-01-05"));
    }

    // However many digits do not fit, a paste beeps once. A phone number is read as it is
    // written, with the mask's prefix or with the country code, or refused whole: never
    // stored as other digits.
    void pasteFillsTheMaskOrIsRefusedWithOneBeep_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("cursor"); // -1: everything selected
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("beeps");

        const QString many(100000, QLatin1Char('7'));
        const QString number = QStringLiteral("8 (067) 123-45-67");
        const QString other = QStringLiteral("8 (050) 111-22-33");
        const QString empty = QStringLiteral("8 (   )    -  -  ");
        // A date takes the first eight digits and beeps once for all the rest. A phone number that
        // does not fit is refused whole, as the rows below show.
        QTest::newRow("date_then_many_digits") << Date << "" << 0 << "20240105" + many << "2024-01-05" << 1;
        QTest::newRow("date_then_text_and_digits") << Date << "" << 0 << "2024/01/05 і ще 77" << "2024-01-05" << 1;
        // With no digit in the clipboard the paste does nothing: the selected date is not erased
        // and there is no beep.
        QTest::newRow("date_without_digits") << Date << "2024-01-05" << -1 << "нічого" << "2024-01-05" << 0;
        QTest::newRow("phone_many_digits") << Phone << "" << 0 << many << empty << 1;
        QTest::newRow("phone_three_digits") << Phone << "" << 0 << "067" << "8 (067)    -  -  " << 0;
        QTest::newRow("phone_ten_digits") << Phone << "" << 0 << "067 123 45 67" << number << 0;
        QTest::newRow("phone_as_the_mask_writes_it") << Phone << "" << 0 << number << number << 0;
        // Position 3 is just after "8 (", so the literal 8 is already behind the cursor; the
        // pasted 8 must still be taken as the prefix and not as the first digit.
        QTest::newRow("phone_prefix_pasted_past_the_prefix") << Phone << "" << 3 << "80671234567" << number << 0;
        // The twelve digits are 380671234567; without the leading 38 the ten that remain fit the
        // mask.
        QTest::newRow("phone_country_code") << Phone << "" << 0 << "+38 (067) 123-45-67" << number << 0;
        QTest::newRow("phone_country_code_digits_only") << Phone << "" << 0 << "380671234567" << number << 0;
        QTest::newRow("phone_country_code_380") << Phone << "" << 0 << "+380 67 123 45 67" << number << 0;
        QTest::newRow("phone_country_code_over_a_selected_number") << Phone << other << -1 << "+38 (067) 123-45-67"
                                                                   << number << 0;
        QTest::newRow("phone_other_country_refused") << Phone << other << -1 << "+1 212 555 1234" << other << 1;
        // Also twelve digits starting with 38, but the next one is 1 and not 0, so the 38 is not
        // cut off and the old number stays.
        QTest::newRow("phone_38_not_before_0_refused") << Phone << other << -1 << "+381 11 123 4567" << other << 1;
        // Thirteen digits: taking off 38 leaves eleven, one more than the mask holds.
        QTest::newRow("phone_one_digit_too_many_refused") << Phone << other << -1 << "+38 (067) 123-45-678" << other << 1;
        // Position 8 is the first digit after the bracket, with seven positions left for ten
        // digits. The number already there must survive whole.
        QTest::newRow("phone_whole_number_into_the_middle_refused") << Phone << number << 8 << "0501112233" << number << 1;
    }

    void pasteFillsTheMaskOrIsRefusedWithOneBeep()
    {
        QFETCH(QString, mask);
        QFETCH(QString, initial);
        QFETCH(int, cursor);
        QFETCH(QString, clip);
        QFETCH(QString, read);
        QFETCH(int, beeps);

        Fixture f(mask);
        f.field->setMaskedText(initial);
        // Read back from the field rather than taken from the row, because an empty initial text
        // reads as the mask with blanks.
        const QString before = f.field->maskedText();
        if (cursor < 0)
            f.field->selectAll();
        else
            f.field->setCursorPosition(cursor);
        // Created after the field is set up, so that only the paste can add to the count.
        QSignalSpy beeped(f.field, &MaskedField::beeped);
        QApplication::clipboard()->setText(clip);
        QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);

        QCOMPARE(f.field->maskedText(), read);
        QCOMPARE(beeped.count(), beeps);
        // A refused paste, or one without digits, must leave the field unchanged in the user's
        // sense too, or it could then refuse to be left.
        QCOMPARE(f.field->isChangedByUser(), read != before);
    }

    void leavingHalfFilledIsRefused_data()
    {
        QTest::addColumn<int>("how");
        addLeaveRows(QString());
    }

    void leavingHalfFilledIsRefused()
    {
        QFETCH(int, how);
        Fixture f(Phone);
        press(f.field, "067");

        ModalBoxes boxes;
        // Lined up before leave(), since the box has to have come and gone by the time the count
        // is read on the next lines.
        boxes.answer({QMessageBox::Ok});
        leave(f, how);

        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, Refusal);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        // The box takes the focus while it is open and the window may get it back only through
        // later events, so this check waits instead of comparing once.
        QTRY_COMPARE(QApplication::focusWidget(), f.field);
        QCOMPARE(f.tabs->currentIndex(), 0);
        // The refusal must also hold back the click itself: keeping the focus is not enough if the
        // button still acts on a half-filled field.
        QCOMPARE(f.clicks, 0);
        QCOMPARE(f.field->maskedText(), QString("8 (067)    -  -  "));

        // Still refused the second time: the box changes nothing.
        boxes.answer({QMessageBox::Ok});
        leave(f, how);
        QCOMPARE(boxes.count(), 2);
        QTRY_COMPARE(QApplication::focusWidget(), f.field);
    }

    // The field says that it refused and the window explains: the field shows no box itself.
    void refusalIsToldNotShown_data()
    {
        QTest::addColumn<int>("how");
        addLeaveRows(QString());
    }

    void refusalIsToldNotShown()
    {
        QFETCH(int, how);
        Fixture f(Date);
        // Drops every receiver of this signal, so the window shows no box. The spy below is a
        // receiver as well and has to be created afterwards.
        QObject::disconnect(f.field, &MaskedField::leavingRefused, nullptr, nullptr);
        QSignalSpy refused(f.field, &MaskedField::leavingRefused);
        // Already listening while the two digits are typed, so the single beep expected below also
        // proves that accepted digits are silent.
        QSignalSpy beeped(f.field, &MaskedField::beeped);
        press(f.field, "20");

        ModalBoxes boxes;
        leave(f, how);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(beeped.count(), 1);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(QApplication::focusWidget(), f.field);
        QCOMPARE(f.tabs->currentIndex(), 0);
        QCOMPARE(f.clicks, 0);
    }

    // While it has the focus the field looks at its own window's presses only: the events of
    // other objects and other windows never pass through it.
    void onlyItsOwnWindowIsWatched()
    {
        // Notes every object whose events are passed to the field's filter, then hands the event
        // on, so the field behaves as usual while being observed.
        struct WatchingField : MaskedField
        {
            using MaskedField::MaskedField;
            QSet<QObject *> seen;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                seen.insert(watched);
                return MaskedField::eventFilter(watched, event);
            }
        };
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new WatchingField(QStringLiteral("Watching"), Date, &window);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QVERIFY(field->hasFocus());
        // Leaves the field changed and half filled, the state in which a press in its own window
        // would be refused.
        press(field, "20");

        QObject elsewhere;
        QEvent nudge(QEvent::User);
        // Delivered at once, and the event stays owned by this function. A filter installed on the
        // whole application would have recorded the object here.
        QCoreApplication::sendEvent(&elsewhere, &nudge);
        QPushButton other(QStringLiteral("Інше вікно"));
        QTest::mouseClick(&other, Qt::LeftButton);
        QCOMPARE(field->seen.contains(&elsewhere), false);
        QCOMPARE(field->seen.contains(&other), false);
        // What has been recorded must be the window's QWindow, where a press arrives before it
        // goes to a widget.
        for (QObject *watched : std::as_const(field->seen))
            QVERIFY2(watched == window.windowHandle(), watched->metaObject()->className());
    }

    // Leaving is refused only when the user changed the field and a position is still blank. Each
    // row lacks at least one of the two.
    void filledOrUnchangedFieldIsLeftFreely_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::newRow("filled_by_typing") << "" << "0671234567";
        QTest::newRow("never_typed_in") << "" << "";
        QTest::newRow("set_half_filled_by_the_program") << "8 (067)    -  -  " << "";
        // These keys match the literals at the cursor, so they only move it; no digit is stored
        // and nothing counts as changed.
        QTest::newRow("only_the_leading_literal_typed") << "" << "8 (";
        QTest::newRow("backspace_on_the_empty_field") << "" << "\b\x7f";
    }

    void filledOrUnchangedFieldIsLeftFreely()
    {
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        Fixture f(Phone);
        f.field->setMaskedText(initial);
        press(f.field, typed);

        ModalBoxes boxes;
        QTest::keyClick(f.field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.other);
        // Goes back to the field to try the second way out, by mouse, in the same state.
        f.field->setFocus();
        QTest::mouseClick(f.button, Qt::LeftButton);
        QCOMPARE(f.clicks, 1);
        QCOMPARE(boxes.count(), 0);
    }

    void typingAndErasingBackIsStillAChange()
    {
        Fixture f(Date);
        // The text ends up as it began, yet the field counts as changed, because the mark follows
        // the edits and not a comparison of texts. Backspace on an empty field differs: it erases
        // nothing.
        press(f.field, "2\b");
        QCOMPARE(f.field->maskedText(), QString("    -  -  "));
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::keyClick(f.field, Qt::Key_Tab);
        QCOMPARE(boxes.count(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), f.field);
    }

    void escapeRestoresTheLastSetText_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("restored");
        QTest::newRow("empty") << "" << "202" << "    -  -  ";
        // 1 and 9 replace the first two digits and Delete empties the third, giving "19 4-01-05"
        // before Escape.
        QTest::newRow("set_date") << "2024-01-05" << "19\x7f" << "2024-01-05";
    }

    void escapeRestoresTheLastSetText()
    {
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(QString, restored);
        Fixture f(Date);
        f.field->setMaskedText(initial);
        press(f.field, typed);
        // Makes sure the typing had an effect; otherwise the restored text would prove nothing
        // about Escape.
        QVERIFY(f.field->maskedText() != restored);

        QTest::keyClick(f.field, Qt::Key_Escape);
        QCOMPARE(f.field->maskedText(), restored);
        // Escape takes away the changed mark along with the text, which is why Tab can leave even
        // the blank date below.
        QVERIFY(!f.field->isChangedByUser());

        ModalBoxes boxes;
        QTest::keyClick(f.field, Qt::Key_Tab);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(QApplication::focusWidget(), f.other);
    }

    void escapeAfterTheRefusalLetsTheUserLeave()
    {
        Fixture f(Date);
        press(f.field, "2024");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(f.button, Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(f.clicks, 0);

        QTest::keyClick(f.field, Qt::Key_Escape);
        QTest::mouseClick(f.button, Qt::LeftButton);
        QCOMPARE(f.clicks, 1);
        // Still the one box from the first click: the second click went through without another.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(f.field->maskedText(), QString("    -  -  "));
    }

    void commandKeysDoNotEditPastTheMask()
    {
        Fixture f(Date);
        f.field->setMaskedText("2024-01-05");
        QTest::keyClick(f.field, Qt::Key_A, Qt::ControlModifier); // select all
        QTest::keyClick(f.field, Qt::Key_X, Qt::ControlModifier); // no cut
        QTest::keyClick(f.field, Qt::Key_Z, Qt::ControlModifier); // no undo
        QCOMPARE(f.field->maskedText(), QString("2024-01-05"));
        typeText(f.field, "б"); // refused over the selection: nothing erased
        QCOMPARE(f.field->maskedText(), QString("2024-01-05"));
        QVERIFY(!f.field->isChangedByUser());
        // The whole text is still selected after the ignored keys, so an accepted digit clears all
        // positions and goes into the first one.
        typeText(f.field, "1");
        QCOMPARE(f.field->maskedText(), QString("1   -  -  "));
    }
};

// The class with Q_OBJECT is defined in this source and not in a header, so its generated moc code
// is included below, after the full definition.
QTEST_MAIN(MaskedFieldTest)
#include "tst_maskedfield.moc"
