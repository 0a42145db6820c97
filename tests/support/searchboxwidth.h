#pragma once

#include "app/unit1.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

// A search box spans its panel less margin on each side, at margin from the left, and
// follows the panel when the window is resized by widen pixels, also while another page
// shows. The page with the box must be the current one.
inline void checkSearchBoxFollowsPanel(TForm1 &form, QWidget *page, QWidget *panel, QLineEdit *box, int margin,
                                       int widen, bool resizedWhileHidden)
{
    QCOMPARE(box->x(), margin);
    QCOMPARE(box->width(), panel->width() - 2 * margin);
    const int before = panel->width();
    const int pageBefore = page->width();
    if (resizedWhileHidden)
        Parts::showPage(form, "TabSheet1");
    form.resize(form.width() + widen, form.height() + 10);
    QTRY_COMPARE(Parts::pageControl(form)->currentWidget()->width(), pageBefore + widen);
    Parts::pageControl(form)->setCurrentWidget(page);
    QTRY_COMPARE(panel->width(), before + widen);
    QCOMPARE(box->width(), panel->width() - 2 * margin);
    QCOMPARE(box->x(), margin);
}
