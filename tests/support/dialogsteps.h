#pragma once

#include "widgets/recorddialog.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

// Runs steps on the record dialog once it is open, inside its own loop (the action that opens
// it returns only when it closes). A dialog the steps leave open is cancelled then, so a
// failed check inside them never leaves the test waiting.
inline void onDialog(std::function<void(RecordDialog *)> steps)
{
    QTimer::singleShot(0, [steps] {
        QPointer<RecordDialog> dialog;
        for (int waited = 0; !dialog && waited < 5000; waited += 10) {
            dialog = qobject_cast<RecordDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                QTest::qWait(10);
        }
        if (!dialog)
            return;
        // A modal dialog is active once the window system says so, a little after it shows.
        dialog->activateWindow();
        for (int waited = 0; QApplication::activeWindow() != dialog && waited < 5000; waited += 10)
            QTest::qWait(10);
        steps(dialog);
        if (dialog && dialog->isVisible())
            dialog->reject();
    });
}
