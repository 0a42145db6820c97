#include "widgets/transientnote.h"

#include "widgets/accessibleroles.h"

#include <QPainter>

TransientNote::TransientNote(const QString &objectName, QWidget *parent, const QRect &place)
    : QWidget(parent)
{
    announceClassAs(QStringLiteral("TransientNote"), QAccessible::Notification);
    setObjectName(objectName);
    setGeometry(place);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setSingleShot(true);
    m_timer.setInterval(ShownMs);
    connect(&m_timer, &QTimer::timeout, this, &TransientNote::clear);
    hide();
}

// Hidden first, so that showing it again tells screen readers about the new text even
// when the old one was still on show.
void TransientNote::showText(const QString &text)
{
    hide();
    m_text = text;
    setAccessibleName(text);
    update();
    show();
    m_timer.start();
}

void TransientNote::clear()
{
    m_timer.stop();
    m_text.clear();
    setAccessibleName(QString());
    hide();
}

void TransientNote::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}
