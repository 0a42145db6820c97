#pragma once

#include <QTimer>
#include <QWidget>

// A short line of news in a free corner of a page ("Додано читача 1028: …"): it needs no
// click, takes no focus and moves nothing, and goes away by itself after a while or when
// the next news replaces it. Empty, it is hidden.
//
// Screen readers hear it as a notification whose name is the text: it is shown afresh
// with each text, which is what they announce.
class TransientNote : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ShownMs = 30000;

    TransientNote(const QString &objectName, QWidget *parent, const QRect &place);

    QString text() const { return m_text; }
    void showText(const QString &text);
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QTimer m_timer;
};
