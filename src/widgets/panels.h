#pragma once

#include "widgets/alignlayout.h"

#include <QFrame>
#include <QGroupBox>
#include <QWidget>

// Containers whose children dock against their edges (AlignLayout) or keep fixed places.

class Panel : public QFrame
{
    Q_OBJECT
public:
    Panel(const QString &objectName, QWidget *parent);
    AlignLayout *docking() const { return m_layout; }

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    AlignLayout *m_layout;
};

// One page of the tab control. shown() fires every time the page becomes visible
// (not when the window system merely re-exposes it), resized() on every size change.
class TabSheet : public QWidget
{
    Q_OBJECT
public:
    TabSheet(const QString &objectName, QWidget *parent);
    AlignLayout *docking() const { return m_layout; }

signals:
    void shown();
    void resized();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AlignLayout *m_layout;
};

class GroupBox : public QGroupBox
{
    Q_OBJECT
public:
    GroupBox(const QString &objectName, const QString &caption, QWidget *parent);
};
